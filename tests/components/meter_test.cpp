/*
 * Checks TLevelMeter, a bar meter widget, in two ways: through its layout queries and through
 * pixels grabbed from the painted widget. Each test builds its meter with meter(), which fixes the
 * size and shows the widget before any query, because the bar count and bar positions follow the
 * height. The tests cover gradient colours, how many bars a level lights and when a repaint
 * happens. They also cover the threshold setter rules, degenerate sizes, and levels posted by name
 * from another thread.
 */
#include "QcTestSupport.h"
#include "TLevelMeter.h"

#include <QScreen>
#include <gtest/gtest.h>

namespace {
QColor rgbOf(VclColor c) { return c.toQColor(); }

// Fixes the size before showing, so that BarCount and BarCentreY reflect the final height; the
// unique_ptr owns the top-level widget.
std::unique_ptr<TLevelMeter> meter(int w, int h)
{
    auto m = std::make_unique<TLevelMeter>();
    m->setFixedSize(w, h);
    showActive(m.get());
    return m;
}
} // namespace

// The example meter: 160 high, bars 5 + 1, red from 93 %, yellow from 75 %.
TEST(TLevelMeter, GradientExampleLayoutAndColours)
{
    qcApp();
    auto m = meter(12, 160);
    m->SetColourGradient(true);
    m->SetRed(93);
    m->SetYellow(75);
    m->SetBackground(clBlack);
    // With 5-pixel bars and a 1-pixel gap the pitch is 6. So 160 / 6 truncates to 26 bars, and the
    // centres run from 155 down to 155 - 25 * 6 = 5, which puts bar 0 at the bottom.
    ASSERT_EQ(m->BarCount(), 26);
    EXPECT_EQ(m->BarCentreY(0), 155);
    EXPECT_EQ(m->BarCentreY(25), 5);
    // The zone step indices are pinned here; the probes below sample bars on either side of them.
    EXPECT_EQ(m->GreenStep(), 13);
    EXPECT_EQ(m->YellowStep(), 25);
    EXPECT_EQ(m->RedStep(), 26);

    // Level 100 lights every bar, so each probed bar shows its zone colour.
    m->SetLevel(100);
    const QImage img = grabImage(m.get());
    const struct { int bar; QColor rgb; } probes[] = {
        {0, QColor(0, 255, 0)}, {19, QColor(247, 255, 0)}, {20, QColor(255, 255, 0)},
        {24, QColor(255, 155, 0)}, {25, QColor(255, 51, 0)},
    };
    for (auto p : probes) {
        const int y = m->BarCentreY(p.bar);
        // Three columns inside the 12-pixel width, clear of the frame at x 0 and 11.
        for (int x : {3, 6, 8})
            EXPECT_EQ(QColor(img.pixel(x, y)), p.rgb) << "bar " << p.bar << " x " << x;
        // The bar is 5 rows thick and the gap row between bars is not painted.
        EXPECT_EQ(QColor(img.pixel(6, y - 2)), p.rgb) << "bar " << p.bar;
        EXPECT_EQ(QColor(img.pixel(6, y + 2)), p.rgb) << "bar " << p.bar;
        EXPECT_NE(QColor(img.pixel(6, y + 3)), p.rgb) << "bar " << p.bar;
    }
    // Frame in black.
    EXPECT_EQ(QColor(img.pixel(0, 80)), QColor(Qt::black));
    EXPECT_EQ(QColor(img.pixel(11, 80)), QColor(Qt::black));
}

TEST(TLevelMeter, LitBarsFollowTheLevel)
{
    qcApp();
    // 63 / 6 truncates to 10 bars.
    auto m = meter(12, 63); // ten bars
    ASSERT_EQ(m->BarCount(), 10);
    m->SetBarColour(clLime);
    m->SetBackground(clBlack);
    // The expected counts fit level * 10 / 100, truncated and held to 0..10. For example, 39 gives
    // 3, 99 gives 9, -5 gives 0 and 250 gives 10.
    const struct { int level, lit; } table[] = {{0, 0}, {-5, 0}, {9, 0}, {10, 1}, {30, 3}, {39, 3}, {99, 9}, {100, 10}, {250, 10}};
    for (auto c : table) {
        m->SetLevel(c.level);
        const QImage img = grabImage(m.get());
        int lit = 0;
        for (int i = 0; i < 10; ++i) {
            const bool on = QColor(img.pixel(6, m->BarCentreY(i))) == rgbOf(clLime);
            // Each bar's pixel is checked against BarLit, so the painted state and the query agree
            // bar by bar.
            EXPECT_EQ(on, m->BarLit(c.level, i)) << c.level << " bar " << i;
            if (on) {
                EXPECT_EQ(i, lit) << "lit bars start at the bottom";
                ++lit;
            }
        }
        EXPECT_EQ(lit, c.lit) << "level " << c.level;
    }
    // When inverted, bar 0 moves to the top. At level 30 the top bar is lit, and the bottom bar at
    // y 58 shows the background.
    m->SetInverted(true);
    m->SetLevel(30);
    const QImage inv = grabImage(m.get());
    EXPECT_EQ(QColor(inv.pixel(6, 4)), rgbOf(clLime)); // bar 0 at the top
    EXPECT_EQ(QColor(inv.pixel(6, 58)), rgbOf(clBlack));
}

TEST(TLevelMeter, SameLevelDrawsNothingAndDrawIsNotKept)
{
    qcApp();
    auto m = meter(12, 63);
    m->SetBarColour(clLime);
    m->SetBackground(clBlack);
    m->SetLevel(40);
    QCoreApplication::processEvents();
    // Counting starts after the first level's paint has been processed, so only later paints are
    // compared.
    const int paints = m->PaintCount();
    m->SetLevel(40);
    QCoreApplication::processEvents();
    EXPECT_EQ(m->PaintCount(), paints);
    m->SetLevel(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(m->PaintCount(), paints + 1);
    // Draw paints once with the given level but leaves the stored level at 50, as GetLevel shows.
    m->Draw(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(m->PaintCount(), paints + 2);
    EXPECT_EQ(m->GetLevel(), 50);
    // The frame that paint put on the screen shows the level given to Draw.
    const QImage shown = m->screen()->grabWindow(m->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_GE(shown.height(), m->height());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(QColor(shown.pixel(6, m->BarCentreY(i))), rgbOf(clLime)) << "bar " << i;
    // Rendering afresh uses the stored 50, which by the 10-bar rule above lights bars 0 to 4 only.
    const QImage img = grabImage(m.get()); // an ordinary repaint: the stored level again
    EXPECT_EQ(QColor(img.pixel(6, m->BarCentreY(4))), rgbOf(clLime));
    EXPECT_EQ(QColor(img.pixel(6, m->BarCentreY(5))), rgbOf(clBlack));
}

TEST(TLevelMeter, ThresholdSetters)
{
    qcApp();
    TLevelMeter m;
    // Without the gradient the setters keep the defaults of 75 and 50.
    m.SetRed(90); // ignored without the gradient
    m.SetYellow(20);
    EXPECT_EQ(m.GetRed(), 75);
    EXPECT_EQ(m.GetYellow(), 50);
    m.SetColourGradient(true);
    m.SetRed(40); // below yellow
    EXPECT_EQ(m.GetRed(), 75);
    m.SetYellow(80); // above red
    EXPECT_EQ(m.GetYellow(), 50);
    // Both 0 and 101 are rejected and leave 75; RedAtOneHundredHasNoRedZone shows that 100 is
    // accepted.
    m.SetRed(0);
    m.SetRed(101);
    EXPECT_EQ(m.GetRed(), 75);
    // The value read back can differ from the one set: 95 reads as 94 and 76 as 75, while 93 and
    // 97 stay.
    const struct { int set, reads; } table[] = {{95, 94}, {93, 93}, {97, 97}, {76, 75}};
    for (auto c : table) {
        m.SetRed(c.set);
        EXPECT_EQ(m.GetRed(), c.reads) << c.set;
    }
}

TEST(TLevelMeter, SmallAndDegenerateLayouts)
{
    qcApp();
    // Height 10 holds one 6-pixel pitch, and height 5 holds none.
    auto tiny = meter(12, 10);
    EXPECT_EQ(tiny->BarCount(), 1);
    auto none = meter(12, 5);
    EXPECT_EQ(none->BarCount(), 0);
    none->SetColourGradient(true);
    // Painting a meter with no bars, with the gradient on and at full level, must still complete;
    // grabbing forces that paint.
    none->SetLevel(100);
    (void)grabImage(none.get());

    auto m = meter(12, 100);
    m->SetBarHeight(0);
    m->SetBarGap(0); // would divide by zero
    EXPECT_EQ(m->BarCount(), 0);
    m->SetLevel(50);
    (void)grabImage(m.get());
    // Negative sizes also give no bars.
    m->SetBarHeight(-4);
    m->SetBarGap(-1);
    EXPECT_EQ(m->BarCount(), 0);
}

TEST(TLevelMeter, RedAtOneHundredHasNoRedZone)
{
    qcApp();
    auto m = meter(12, 160);
    m->SetColourGradient(true);
    m->SetRed(100);
    EXPECT_EQ(m->GetRed(), 100);
    // At red 100 the red zone is empty, so even full level paints no bar in the reddish range
    // tested below.
    EXPECT_EQ(m->RedStep(), 0);
    m->SetLevel(100);
    const QImage img = grabImage(m.get());
    for (int i = 0; i < m->BarCount(); ++i) {
        const QColor c(img.pixel(6, m->BarCentreY(i)));
        EXPECT_EQ(c.red() == 255 && c.green() <= 51, false) << "bar " << i << " is in a red zone";
    }
}

TEST(TLevelMeter, NarrowMeterStillShowsItsBars)
{
    qcApp();
    // At width 9 the middle column is x 4, and every bar must still reach it.
    auto m = meter(9, 165);
    m->SetBarColour(clLime);
    m->SetBackground(clBlack);
    m->SetLevel(100);
    const QImage img = grabImage(m.get());
    for (int i = 0; i < m->BarCount(); ++i)
        EXPECT_EQ(QColor(img.pixel(4, m->BarCentreY(i))), rgbOf(clLime)) << "bar " << i;
}

// Meter threads hand their levels over with a queued call by name.
TEST(TLevelMeter, QueuedLevelsFromAnotherThread)
{
    qcApp();
    auto m = meter(12, 63);
    std::thread worker([&] {
        // SetLevel is called by name, so it must be invokable through Qt's meta-object system; the
        // queued call runs in the widget's thread, not the worker's.
        QMetaObject::invokeMethod(m.get(), "SetLevel", Qt::QueuedConnection, Q_ARG(int, 30));
    });
    worker.join();
    // qWaitFor processes events until the level arrives or 5000 ms pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->GetLevel() == 30; }, 5000));
}
