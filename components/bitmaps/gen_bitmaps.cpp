// Draws every control face of the package with QPainter and writes them as
// PNGs plus the resource list. Deterministic: no text, no fonts, no time.
//
//   gen_bitmaps OUTPUT_DIR

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Face {
    QString name;
    int w, h;
    std::function<void(QPainter&)> draw;
};

QColor mix(QColor a, QColor b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// 35 x 35 knob: a shaded skirt and a raised cap. Only the disc inside the
// control's clip ellipse shows, so the corners just carry the skirt colour.
void drawKnob(QPainter& p, QColor base)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRect(0, 0, 35, 35), base.darker(180));
    const QPointF c(17.5, 17.5);
    QRadialGradient skirt(c, 16.0, QPointF(12, 11));
    skirt.setColorAt(0.0, mix(base, Qt::white, 0.45));
    skirt.setColorAt(0.6, base);
    skirt.setColorAt(1.0, base.darker(200));
    p.setPen(Qt::NoPen);
    p.setBrush(skirt);
    p.drawEllipse(c, 16.0, 16.0);
    // Knurls around the skirt.
    p.setPen(QPen(base.darker(150), 1.0));
    for (int i = 0; i < 24; ++i) {
        const double a = i * 15.0 * M_PI / 180.0;
        p.drawLine(QPointF(c.x() + 12.5 * std::cos(a), c.y() + 12.5 * std::sin(a)),
                   QPointF(c.x() + 15.0 * std::cos(a), c.y() + 15.0 * std::sin(a)));
    }
    QRadialGradient cap(c, 11.0, QPointF(14, 13));
    cap.setColorAt(0.0, mix(base, Qt::white, 0.35));
    cap.setColorAt(1.0, base.darker(130));
    p.setPen(QPen(base.darker(220), 1.0));
    p.setBrush(cap);
    p.drawEllipse(c, 11.0, 11.0);
}

// Hard one-pixel lines as filled boxes: a line's pen straddles its
// coordinate, so at 2x it would land half a pixel off the 1x drawing.
void hline(QPainter& p, int x0, int x1, int y, QColor c) { p.fillRect(QRect(x0, y, x1 - x0 + 1, 1), c); }
void vline(QPainter& p, int x, int y0, int y1, QColor c) { p.fillRect(QRect(x, y0, 1, y1 - y0 + 1), c); }
void frame(QPainter& p, QRect r, QColor c)
{
    hline(p, r.left(), r.right(), r.top(), c);
    hline(p, r.left(), r.right(), r.bottom(), c);
    vline(p, r.left(), r.top(), r.bottom(), c);
    vline(p, r.right(), r.top(), r.bottom(), c);
}

// 19 x 43 fader handle, opaque: a ridged cap with a centre line.
void drawFader(QPainter& p, QColor body, QColor line)
{
    QLinearGradient g(0, 0, 19, 0);
    g.setColorAt(0.0, mix(body, Qt::white, 0.5));
    g.setColorAt(0.45, body);
    g.setColorAt(1.0, body.darker(170));
    p.fillRect(QRect(0, 0, 19, 43), g);
    frame(p, QRect(0, 0, 19, 43), body.darker(300));
    for (int y = 4; y <= 38; y += 4) {
        if (y == 20)
            continue;
        hline(p, 2, 16, y, body.darker(160));
        hline(p, 2, 16, y + 1, mix(body, Qt::white, 0.4));
    }
    p.fillRect(QRect(1, 20, 17, 3), line);
}

// 15 x 15 button face, ANDed over a black caption at the top: the upper part
// stays light so the caption reads; the lamp strip below carries the state.
void drawButton(QPainter& p, QColor tint, QColor lamp)
{
    p.fillRect(QRect(0, 0, 15, 15), tint);
    p.fillRect(QRect(2, 11, 11, 3), lamp);
    hline(p, 1, 13, 1, QColor(255, 255, 255));
    vline(p, 1, 1, 10, QColor(255, 255, 255));
    frame(p, QRect(0, 0, 15, 15), QColor(72, 72, 72));
}

// 15 x 15 lamp: a shaded disc with a glint.
void drawLed(QPainter& p, QColor base, bool lit)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRect(0, 0, 15, 15), base.darker(200));
    const QPointF c(7.5, 7.5);
    QRadialGradient g(c, 7.5, QPointF(5.5, 5.0));
    g.setColorAt(0.0, lit ? mix(base, Qt::white, 0.7) : mix(base, Qt::white, 0.25));
    g.setColorAt(0.55, base);
    g.setColorAt(1.0, base.darker(lit ? 160 : 140));
    p.setPen(QPen(QColor(40, 40, 40), 1.0));
    p.setBrush(g);
    p.drawEllipse(c, 7.0, 7.0);
}

std::vector<Face> faces()
{
    std::vector<Face> out;
    const struct { const char* stem; QColor c; } knobs[] = {
        {"BLACK", QColor(44, 44, 48)},      {"BLUE", QColor(38, 78, 200)},    {"GRAY", QColor(128, 128, 132)},
        {"GREEN", QColor(30, 150, 50)},     {"LT_BLUE", QColor(70, 185, 235)}, {"ORANGE", QColor(240, 135, 20)},
        {"PURPLE", QColor(128, 44, 150)},   {"RED", QColor(200, 32, 32)},     {"YELLOW", QColor(230, 205, 30)},
    };
    for (const auto& k : knobs) {
        const QColor c = k.c;
        out.push_back({QString::fromLatin1(k.stem) + "_KNOB", 35, 35, [c](QPainter& p) { drawKnob(p, c); }});
        out.push_back({QString::fromLatin1(k.stem) + "_FADER", 19, 43, [c](QPainter& p) {
                           drawFader(p, c, c.lightness() > 150 ? QColor(0, 0, 0) : QColor(255, 255, 255));
                       }});
    }
    out.push_back({"INACTIVE_KNOB", 35, 35, [](QPainter& p) { drawKnob(p, QColor(178, 178, 178)); }});
    out.push_back({"FADER_HANDLE", 19, 43, [](QPainter& p) { drawFader(p, QColor(196, 198, 204), QColor(0, 0, 0)); }});

    const struct { const char* name; QColor tint, lamp; } buttons[] = {
        {"RED", QColor(255, 168, 160), QColor(240, 20, 20)},
        {"GREEN", QColor(170, 255, 170), QColor(20, 210, 40)},
        {"YELLOW", QColor(255, 250, 160), QColor(250, 215, 0)},
        {"DARK_RED", QColor(200, 160, 160), QColor(110, 10, 10)},
        {"DARK_GREEN", QColor(160, 196, 160), QColor(10, 95, 20)},
        {"DARK_YELLOW", QColor(204, 200, 150), QColor(125, 110, 0)},
        {"INACTIVE", QColor(208, 208, 208), QColor(140, 140, 140)},
    };
    for (const auto& b : buttons) {
        const QColor t = b.tint, l = b.lamp;
        out.push_back({QString::fromLatin1(b.name), 15, 15, [t, l](QPainter& p) { drawButton(p, t, l); }});
    }

    const struct { const char* name; QColor c; bool lit; } leds[] = {
        {"LED_OFF", QColor(88, 88, 88), false},      {"LED_DARKRED", QColor(110, 16, 16), false},
        {"LED_RED", QColor(245, 30, 30), true},      {"LED_GREEN", QColor(30, 220, 50), true},
        {"LED_YELLOW", QColor(250, 220, 20), true},  {"LED_BLUE", QColor(40, 90, 250), true},
        {"LED_PURPLE", QColor(170, 50, 210), true},
    };
    for (const auto& l : leds) {
        const QColor c = l.c;
        const bool lit = l.lit;
        out.push_back({QString::fromLatin1(l.name), 15, 15, [c, lit](QPainter& p) { drawLed(p, c, lit); }});
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_bitmaps OUTPUT_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "gen_bitmaps: cannot create %s\n", argv[1]);
        return 1;
    }
    QString qrc = "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/QuenlorComponents\">\n";
    // Every face at 1x and, drawn again at twice the resolution, as NAME@2x
    // for HiDPI screens.
    for (const Face& f : faces()) {
        for (int scale : {1, 2}) {
            QImage img(f.w * scale, f.h * scale, QImage::Format_RGB32);
            img.fill(Qt::black);
            {
                QPainter p(&img);
                p.scale(scale, scale);
                f.draw(p);
            }
            const QString file = f.name + (scale == 2 ? "@2x.png" : ".png");
            if (!img.save(dir + "/" + file, "PNG")) {
                std::fprintf(stderr, "gen_bitmaps: cannot write %s\n", qPrintable(file));
                return 1;
            }
            qrc += "  <file>" + file + "</file>\n";
        }
    }
    qrc += "</qresource>\n</RCC>\n";
    QFile out(dir + "/bitmaps.qrc");
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(qrc.toUtf8()) < 0) {
        std::fprintf(stderr, "gen_bitmaps: cannot write bitmaps.qrc\n");
        return 1;
    }
    return 0;
}
