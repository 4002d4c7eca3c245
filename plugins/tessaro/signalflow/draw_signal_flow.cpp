// Draws the TessaroRev2 signal-flow picture the mixer page shows and writes
// it as a JPEG:  draw_signal_flow OUT.jpg
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Draws fixed boxes and arrows with a QPainter on a 680 x 250 white image, with no display, then
// saves it. box draws a rounded, filled and labelled rectangle and returns it, so later arrows can
// attach to its edges. arrow draws a line with a filled head at its end point. The input chain and
// matrix are drawn first, then the six zone stages, then the logic inputs with dashed links in
// kLogic.
const QColor kBlock(0xE8, 0xF0, 0xFA);
const QColor kLine(0x20, 0x30, 0x50);
const QColor kLogic(0xC0, 0x50, 0x10);

// Returns the rectangle so callers can anchor arrows to its sides and centre.
QRectF box(QPainter& p, double x, double y, double w, double h, const QString& text, const QColor& fill = kBlock) {
    const QRectF r(x, y, w, h);
    p.setPen(QPen(kLine, 1.4));
    p.setBrush(fill);
    p.drawRoundedRect(r, 4, 4);
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, text);
    return r;
}

void arrow(QPainter& p, QPointF a, QPointF b, const QColor& c = kLine, bool dashed = false) {
    QPen pen(c, 1.4);
    if (dashed)
        pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.drawLine(a, b);
    // The line is reversed from B toward A and cut to 7 px. Two copies turned 25 degrees either
    // way give the back corners of the head.
    QLineF l(b, a);
    l.setLength(7);
    QLineF l1 = l, l2 = l;
    l1.setAngle(l.angle() + 25);
    l2.setAngle(l.angle() - 25);
    // The pen is set solid again, so the head of a dashed arrow is still drawn solid.
    p.setPen(QPen(c, 1.4));
    p.setBrush(c);
    QPolygonF head;
    head << b << l1.p2() << l2.p2();
    p.drawPolygon(head);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_signal_flow OUT.jpg\n");
        return 2;
    }
    // Set before QGuiApplication is made, so the program runs with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage img(680, 250, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f(QStringLiteral("Sans"));
    f.setPixelSize(10);
    p.setFont(f);

    // Input chain, eight times: gain, automixer, shelves.
    const double y = 40, h = 40;
    p.setPen(kLine);
    p.drawText(QRectF(4, y, 40, h), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("8 Inputs"));
    QRectF g = box(p, 48, y, 60, h, QStringLiteral("Input\nGain"));
    QRectF am = box(p, 126, y, 66, h, QStringLiteral("Auto\nMixer"));
    QRectF sh = box(p, 210, y, 70, h, QStringLiteral("Bass/Treble\nShelves"));
    // The matrix box starts 10 px higher and is 60 px taller than the chain boxes. The chain arrow
    // at y + h/2 therefore meets its left side, and the sine box below points up into its bottom.
    QRectF mx = box(p, 300, y - 10, 70, h + 60, QStringLiteral("9x4\nMatrix\nMixer"));
    QRectF sine = box(p, 300, y + 110, 70, 30, QStringLiteral("Sine Tone"));
    arrow(p, QPointF(44, y + h / 2), QPointF(g.left(), y + h / 2));
    arrow(p, QPointF(g.right(), y + h / 2), QPointF(am.left(), y + h / 2));
    arrow(p, QPointF(am.right(), y + h / 2), QPointF(sh.left(), y + h / 2));
    arrow(p, QPointF(sh.right(), y + h / 2), QPointF(mx.left(), y + h / 2));
    arrow(p, QPointF(sine.center().x(), sine.top()), QPointF(sine.center().x(), mx.bottom()));

    // Zone chain, four times.
    const double zx0 = 384, zw = 44, gap = 6;
    const QStringList zone = {QStringLiteral("PEQ"), QStringLiteral("Limiter"), QStringLiteral("Output\nGain"),
                              QStringLiteral("Priority\nDucker"), QStringLiteral("Source\nSelect"),
                              QStringLiteral("Mute /\nVolume")};
    QPointF from(mx.right(), y + h / 2);
    QList<QRectF> zr;
    for (int i = 0; i < zone.size(); ++i) {
        QRectF r = box(p, zx0 + i * (zw + gap), y, zw, h, zone[i]);
        arrow(p, from, QPointF(r.left(), y + h / 2));
        from = QPointF(r.right(), y + h / 2);
        zr << r;
    }
    // A 12 px stub after the last stage stands for the output.
    arrow(p, from, QPointF(from.x() + 12, from.y()));
    p.setPen(kLine);
    // The width 6*(zw + gap) = 300 spans all six zone stages.
    p.drawText(QRectF(zx0, y - 30, 6 * (zw + gap), 16), Qt::AlignCenter, QStringLiteral("4 Output Zones"));
    p.drawText(QRectF(48, y - 30, 232, 16), Qt::AlignCenter, QStringLiteral("per input"));

    // Logic inputs and what they drive.
    QRectF li = box(p, 450, 180, 120, 34, QStringLiteral("8 Logic Inputs"), QColor(0xFA, 0xEC, 0xDC));
    arrow(p, QPointF(li.left() + 10, li.top()), QPointF(g.center().x(), g.bottom() + 2), kLogic, true);
    p.setPen(kLogic);
    p.drawText(QRectF(70, 150, 200, 14), Qt::AlignLeft, QStringLiteral("input mutes"));
    // zr[3], zr[4] and zr[5] are the Priority Ducker, Source Select and Mute / Volume boxes.
    arrow(p, QPointF(li.center().x() - 20, li.top()), QPointF(zr[3].center().x(), zr[3].bottom() + 2), kLogic, true);
    arrow(p, QPointF(li.center().x() + 10, li.top()), QPointF(zr[4].center().x(), zr[4].bottom() + 2), kLogic, true);
    arrow(p, QPointF(li.right() - 10, li.top()), QPointF(zr[5].center().x(), zr[5].bottom() + 2), kLogic, true);
    p.setPen(kLogic);
    p.drawText(QRectF(590, 196, 90, 50), Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("pre-ducker volume, source override, output mute and volume"));
    p.end();
    // The JPEG is saved at quality 92. A failed save returns 1, while a wrong argument count
    // returned 2.
    if (!img.save(QString::fromLocal8Bit(argv[1]), "JPG", 92)) {
        std::fprintf(stderr, "draw_signal_flow: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
