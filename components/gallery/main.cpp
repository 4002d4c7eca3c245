// Shows every control of the package in its main states, to look them over.
//   qc-gallery [--screenshot FILE]

#include "ColoredGrid.h"
#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QTimer>
#include <cstdio>

namespace {

// Puts the control above a 7-point centred caption in a new container widget. Both are added to
// the container's layout, so Qt reparents them to the container and callers only need to place the
// returned widget.
QWidget* captioned(QWidget* control, const QString& caption)
{
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    v->addWidget(control, 0, Qt::AlignHCenter);
    auto* l = new QLabel(caption);
    QFont f = l->font();
    f.setPointSize(7);
    l->setFont(f);
    l->setAlignment(Qt::AlignHCenter);
    v->addWidget(l);
    return box;
}

// setLayout hands the layout and every widget already in it to the new group box, so callers build
// the layout first and keep no pointer to it.
QGroupBox* group(const QString& title, QLayout* layout)
{
    auto* g = new QGroupBox(title);
    g->setLayout(layout);
    return g;
}

// Fills a grid: row 0 holds one plain knob per colour and then a disabled one, and row 1 holds
// labelled knobs that differ in range, scale and number format.
QGroupBox* knobs()
{
    auto* h = new QGridLayout;
    const struct { VclColor c; const char* n; } colours[] = {
        {clBlack, "clBlack"}, {clRed, "clRed"}, {clGreen, "clGreen"}, {clYellow, "clYellow"}, {clPurple, "clPurple"},
        {clGray, "clGray"}, {clBlue, "clBlue"}, {clAqua, "clAqua"}, {clWhite, "clWhite"}, {clLime, "other"},
    };
    // The column counter keeps going after the loop, so the disabled knob lands in column 10,
    // right after the ten colour knobs.
    int col = 0;
    for (const auto& c : colours) {
        auto* k = new TControlKnob;
        k->SetMax(100);
        k->SetKnobColor(c.c);
        // Spreads the ten knobs across a 0..100 range: column 0 gets 0, column 5 gets 55.5, column
        // 9 gets 99.9.
        k->SetKnobPosition(col * 11.1);
        h->addWidget(captioned(k, QString::fromLatin1(c.n)), 0, col++);
    }
    auto* off = new TControlKnob;
    off->setEnabled(false);
    off->SetKnobColor(clRed);
    off->SetMax(100);
    off->SetKnobPosition(50);
    h->addWidget(captioned(off, "disabled"), 0, col++);

    // Fields: range, starting value, units text, then the flags passed to SetScaleUnits,
    // SetLogScale and SetAllowDecimals, and the knob colour.
    struct L { double min, max, v; const char* units; bool scale, log, dec; VclColor c; };
    const L labelled[] = {
        {20, 20000, 1500, "Hz", true, true, true, clBlue},
        {20, 20000, 20000, "Hz", true, true, true, clGreen},
        {-60, 12, -12.5, "dB", false, false, true, clRed},
        {0.001, 2, 0.05, "s", true, false, true, clYellow},
        {0, 100, 0, "%", false, false, false, clPurple},
        {0, 10, 7, "", false, false, false, clWhite},
    };
    // Starts the labelled knobs again at column 0, this time in row 1.
    col = 0;
    for (const L& l : labelled) {
        auto* k = new TLabeledKnob;
        // Range, scale and format are all set before SetKnobPosition, so the position is given to
        // a knob whose settings are already final.
        k->SetMax(l.max);
        k->SetMin(l.min);
        k->SetLogScale(l.log);
        k->SetUnits(QString::fromLatin1(l.units));
        k->SetScaleUnits(l.scale);
        k->SetAllowDecimals(l.dec);
        k->SetKnobColor(l.c);
        k->SetKnobPosition(l.v);
        h->addWidget(captioned(k, l.log ? "log" : "linear"), 1, col++);
    }
    return group("TControlKnob / TLabeledKnob", h);
}

// One fader per entry in the list, side by side in a single row.
QGroupBox* faders()
{
    auto* h = new QHBoxLayout;
    struct F { int min, max; double pos; VclColor c; const char* caption; const char* units; };
    // The positions include -1 on a 0..100 fader, exactly the top (12) of a -100..12 range, and
    // 200, which is above that range.
    const F list[] = {
        {0, 100, -1, clBlack, "new", ""},
        {-100, 12, 0, clRed, "0 dB", "dB"},
        {-100, 12, 12, clGreen, "top", "dB"},
        {-100, 12, -44, clBlue, "-44", ""},
        {-100, 12, 200, clYellow, "above", ""},
        {0, 100, 50, clAqua, "clAqua", ""},
        {0, 100, 75, clWhite, "clWhite", ""},
        {0, 100, 25, clPurple, "clPurple", ""},
        {0, 100, 60, clGray, "clGray", ""},
    };
    bool first = true;
    for (const F& f : list) {
        auto* fd = new TFader;
        // The first fader is 23 px wide and every later one is 31 px.
        fd->setFixedWidth(first ? 23 : 31);
        first = false;
        fd->SetMin(f.min);
        fd->SetMax(f.max);
        fd->SetUnits(QString::fromLatin1(f.units));
        fd->SetFaderColor(f.c);
        fd->SetFaderPosition(f.pos);
        fd->setFixedHeight(200);
        h->addWidget(captioned(fd, QString::fromLatin1(f.caption)));
    }
    return group("TFader", h);
}

// Each call to add builds a fixed-size meter. Gradient meters get a dark background and thresholds
// of 93 and 75 through SetRed and SetYellow. Plain meters get a lime bar on a green background.
QGroupBox* meters()
{
    auto* h = new QHBoxLayout;
    auto add = [&](int w, int hgt, int level, bool gradient, bool inverted, const char* caption) {
        auto* m = new TLevelMeter;
        m->setFixedSize(w, hgt);
        m->SetColourGradient(gradient);
        if (gradient) {
            m->SetBackground(VclColor(0x003000));
            m->SetRed(93);
            m->SetYellow(75);
        } else {
            m->SetBarColour(clLime);
            m->SetBackground(clGreen);
        }
        m->SetInverted(inverted);
        m->SetLevel(level);
        h->addWidget(captioned(m, QString::fromLatin1(caption)));
    };
    // The same 12 x 160 meter is shown at levels 0, 30, 80 and 100.
    add(12, 160, 0, true, false, "0");
    add(12, 160, 30, true, false, "30");
    add(12, 160, 80, true, false, "80");
    add(12, 160, 100, true, false, "100");
    add(9, 165, 100, true, false, "9 wide");
    add(12, 120, 60, false, false, "plain");
    add(12, 120, 40, true, true, "inverted");
    // Built outside add, so its bar and background colours stay at their defaults; only the
    // coloured background is turned off.
    auto* bg = new TLevelMeter;
    bg->setFixedSize(12, 120);
    bg->SetColouredBg(false);
    bg->SetLevel(50);
    h->addWidget(captioned(bg, "no bg"));
    return group("TLevelMeter", h);
}

// Grid layout: row 0 holds the lit buttons, row 1 holds the dark-colour buttons with the same
// colours, column 4 holds the inactive and disabled buttons, column 5 of row 0 holds the flashing
// button, and row 2 holds the seven LEDs.
QGroupBox* buttons()
{
    auto* g = new QGridLayout;
    const struct { VclColor c; const char* n; } colours[] = {{clRed, "red"}, {clGreen, "green"}, {clYellow, "yellow"}, {clBlue, "blue"}};
    int col = 0;
    for (const auto& c : colours) {
        auto* on = new TControlButton;
        on->SetColor(c.c);
        on->SetCaption("M");
        on->TurnOn();
        g->addWidget(captioned(on, QString("%1 on").arg(c.n)), 0, col);
        auto* dark = new TControlButton;
        // SetColorInactive is called before SetColor here, while the lit buttons only get
        // SetColor.
        dark->SetColorInactive(true);
        dark->SetColor(c.c);
        dark->SetCaption("B");
        g->addWidget(captioned(dark, QString("%1 dark").arg(c.n)), 1, col);
        ++col;
    }
    auto* off = new TControlButton;
    off->SetCaption("I");
    g->addWidget(captioned(off, "inactive"), 0, col);
    auto* dis = new TControlButton;
    dis->SetCaption("D");
    // The button is turned on before it is disabled, so it shows a lit button in the disabled
    // state.
    dis->TurnOn();
    dis->setEnabled(false);
    g->addWidget(captioned(dis, "disabled"), 1, col++);
    auto* flash = new TControlButton;
    flash->SetCaption("F");
    flash->SetColor(clGreen);
    flash->SetFlashing(true);
    flash->TurnOn();
    g->addWidget(captioned(flash, "flashing"), 0, col);

    const char* names[] = {"off", "dark red", "red", "yellow", "green", "blue", "purple"};
    // Index 0 falls through to the default branch and calls SetOff, which keeps each LED in step
    // with its caption in names[].
    for (int i = 0; i < 7; ++i) {
        auto* led = new TLED;
        switch (i) {
        case 1: led->SetDarkRed(); break;
        case 2: led->SetRed(); break;
        case 3: led->SetYellow(); break;
        case 4: led->SetGreen(); break;
        case 5: led->SetBlue(); break;
        case 6: led->SetPurple(); break;
        default: led->SetOff(); break;
        }
        g->addWidget(captioned(led, QString::fromLatin1(names[i])), 2, i);
    }
    return group("TControlButton / TLED", g);
}

QGroupBox* grid()
{
    // Row 0 and column 0 hold headers: SetCell takes the column first, so the first loop writes
    // "Ch 1".."Ch 4" across the top and the second writes "B1".."B3" down the left side.
    auto* grid = new TColoredGrid;
    grid->SetColCount(5);
    grid->SetRowCount(4);
    grid->SetBitDepthEnable(true);
    for (int c = 1; c < 5; ++c)
        grid->SetCell(c, 0, QString("Ch %1").arg(c));
    for (int r = 1; r < 4; ++r)
        grid->SetCell(0, r, QString("B%1").arg(r));
    grid->SetCell(1, 1, "1");
    grid->SetCell(2, 1, "2");
    grid->ColorCell(1, 1, clLime);
    grid->ColorCell(2, 2, clRed);
    grid->ColorCell(3, 3, clYellow);
    grid->SetSubformat(1, 2, 0x44000);
    grid->SetSubformat(3, 1, 0x64000);
    grid->SetSubformat(4, 3, 0x74000);
    // Fixes the grid at 5 x 64 + 4 = 324 by 4 x 24 + 4 = 100 pixels.
    grid->setFixedSize(5 * 64 + 4, 4 * 24 + 4);
    auto* v = new QVBoxLayout;
    v->addWidget(grid);
    return group("TColoredGrid", v);
}

} // namespace

// Accepts only "--screenshot FILE". Any other argument, or a trailing --screenshot with no file
// after it, prints the usage and exits with 2 before any window is built.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString shot;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--screenshot" && i + 1 < args.size()) {
            shot = args[++i];
        } else {
            std::fprintf(stderr, "usage: qc-gallery [--screenshot FILE]\n");
            return 2;
        }
    }

    // The window lives on the stack, and every group and layout created below becomes its child,
    // so they are all destroyed with it.
    QWidget window;
    window.setWindowTitle("QuenlorComponents gallery");
    auto* top = new QVBoxLayout(&window);
    top->addWidget(knobs());
    auto* row = new QHBoxLayout;
    row->addWidget(faders());
    row->addWidget(meters());
    top->addLayout(row);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(buttons());
    row2->addWidget(grid());
    top->addLayout(row2);
    window.show();

    // With no screenshot path, the gallery just runs interactively until the user closes it.
    if (shot.isEmpty())
        return app.exec();

    // Let the layout settle, then grab the whole window.
    QTimer::singleShot(100, &window, [&] {
        const QPixmap pm = window.grab();
        // The result of mkpath is ignored; if the folder cannot be created, the save below fails
        // and reports the error.
        QDir().mkpath(QFileInfo(shot).absolutePath());
        const bool ok = !pm.isNull() && pm.save(shot, "PNG");
        if (!ok)
            std::fprintf(stderr, "qc-gallery: cannot write %s\n", qPrintable(shot));
        // Ends the event loop that was started on the last line, so main returns 0 after a good
        // save and 1 after any failure.
        app.exit(ok ? 0 : 1);
    });
    return app.exec();
}
