/*
 * Drives TControlKnob through its public setters and simulated mouse input, and checks the stored
 * value, the signals it raises, its repaints, its locked size, its round mask and the drawn
 * indicator. The Events helper connects to OnSelected, OnChange, OnUpdate and OnClick and counts
 * each one, so a test can compare the counts and the OnChange values after a gesture. Every test
 * calls qcApp() before making any widget.
 */
#include "QcTestSupport.h"
#include "TControlKnob.h"

#include <gtest/gtest.h>
#include <limits>

namespace {
// Counts each of the knob's four signals and records every value sent with OnChange, in order.
struct Events {
    int selected = 0, changed = 0, updated = 0, clicked = 0;
    QList<double> values;
    void attach(TControlKnob* k)
    {
        // The OnSelected and OnChange handlers also check that the signal names the knob it was
        // attached to.
        QObject::connect(k, &TControlKnob::OnSelected, [this, k](TControlKnob* s) { EXPECT_EQ(s, k); ++selected; });
        QObject::connect(k, &TControlKnob::OnChange, [this, k](TControlKnob* s, double v) {
            EXPECT_EQ(s, k);
            ++changed;
            values << v;
        });
        QObject::connect(k, &TControlKnob::OnUpdate, [this](TControlKnob*) { ++updated; });
        QObject::connect(k, &TControlKnob::OnClick, [this](TControlKnob*) { ++clicked; });
    }
};
} // namespace

TEST(TControlKnob, SetKnobPositionClampsAndRounds)
{
    qcApp();
    // Values are stored rounded to thousandths and clamped to the range: 12.34567 becomes 12.346,
    // -0.0005 becomes -0.001 (the half goes away from zero), 0.0004 becomes 0, and an empty 0..0
    // range keeps 0.
    const struct { double min, max, set, stored; } table[] = {
        {0, 100, 12.34567, 12.346}, {0, 100, 150, 100}, {0, 100, -3, 0}, {-10, 10, -0.0005, -0.001},
        {-10, 10, 0.0004, 0},       {0, 0, 5, 0},
    };
    for (auto c : table) {
        TControlKnob k;
        k.SetMax(c.max);
        k.SetMin(c.min);
        k.SetKnobPosition(c.set);
        EXPECT_EQ(k.GetKnobPosition(), c.stored) << c.set;
    }
}

TEST(TControlKnob, CodeSetValuesRaiseNothingAndEqualValuesDoNotRedraw)
{
    qcApp();
    QWidget top;
    auto* k = new TControlKnob(&top);
    k->SetMax(100);
    showActive(&top);
    Events ev;
    ev.attach(k);
    // Values set from code raise no signal; this first one only makes the knob repaint once,
    // giving a baseline paint count.
    k->SetKnobPosition(40);
    QCoreApplication::processEvents();
    const int paints = k->PaintCount();
    EXPECT_GT(paints, 0);
    k->SetKnobPosition(40);
    // 40.0002 rounds to 40.000, so it equals the stored value and must not schedule a repaint
    // either.
    k->SetKnobPosition(40.0002); // rounds to the same thousandth
    QCoreApplication::processEvents();
    EXPECT_EQ(k->PaintCount(), paints);
    EXPECT_EQ(ev.changed + ev.selected + ev.updated + ev.clicked, 0);
}

TEST(TControlKnob, DragReportsPressEveryStepAndRelease)
{
    qcApp();
    QWidget top;
    auto* k = new TControlKnob(&top);
    k->SetMax(100);
    k->SetKnobPosition(50);
    showActive(&top);
    Events ev;
    ev.attach(k);

    press(k, Qt::LeftButton, QPoint(18, 20));
    EXPECT_EQ(ev.selected, 1);
    moveHeld(k, Qt::LeftButton, QPoint(18, 19)); // 1 pixel: no step
    moveHeld(k, Qt::LeftButton, QPoint(18, 14)); // 6 up: +3 %
    moveHeld(k, Qt::LeftButton, QPoint(18, 14)); // same place: nothing
    // Moving from y=14 to y=-80 is far more than the rest of the range, so the value stops at the
    // maximum of 100.
    moveHeld(k, Qt::LeftButton, QPoint(18, -80)); // far outside: the grab keeps the drag
    release(k, Qt::LeftButton, QPoint(18, -80));

    EXPECT_EQ(ev.selected, 1);
    // Only the 6-pixel move and the move off the knob change the value; the 1-pixel move and the
    // repeated position send nothing.
    ASSERT_EQ(ev.changed, 2);
    EXPECT_DOUBLE_EQ(ev.values[0], 53);
    EXPECT_DOUBLE_EQ(ev.values[1], 100);
    // OnUpdate comes once, on the release, however many steps the drag took.
    EXPECT_EQ(ev.updated, 1);
    EXPECT_EQ(ev.clicked, 0); // released outside the knob
    EXPECT_DOUBLE_EQ(k->GetKnobPosition(), 100);
}

TEST(TControlKnob, LogScaleDragTruncatesToThousandths)
{
    qcApp();
    TControlKnob k;
    k.SetMax(20000);
    k.SetMin(20);
    k.SetLogScale(true);
    Events ev;
    ev.attach(&k);
    press(&k, Qt::LeftButton, QPoint(18, 30));
    moveHeld(&k, Qt::LeftButton, QPoint(18, 0)); // 30 px: 19 %
    release(&k, Qt::LeftButton, QPoint(18, 0));
    ASSERT_EQ(ev.changed, 1);
    // The expected value follows the exponential curve min + m*(e^(8f) - 1), which gives 20 at f=0
    // and 20000 at f=1; here f is 0.19 and the result is truncated, not rounded, to thousandths.
    const double m = (20000.0 - 20.0) / (std::exp(8.0) - 1);
    const double raw = 20 + m * (std::exp(8 * (19 * 0.01)) - 1);
    EXPECT_DOUBLE_EQ(ev.values[0], std::trunc(raw * 1000) * 0.001);
    EXPECT_DOUBLE_EQ(k.GetFraction(), 0.19);
}

TEST(TControlKnob, RightButtonSelectsButNeverDrags)
{
    qcApp();
    TControlKnob k;
    k.SetMax(100);
    k.SetKnobPosition(20);
    Events ev;
    ev.attach(&k);
    // A right press raises OnSelected, but the held move that follows changes nothing and the
    // release sends no OnUpdate.
    press(&k, Qt::RightButton, QPoint(18, 18));
    moveHeld(&k, Qt::RightButton, QPoint(18, 0));
    release(&k, Qt::RightButton, QPoint(18, 0));
    EXPECT_EQ(ev.selected, 1);
    EXPECT_EQ(ev.changed, 0);
    EXPECT_EQ(ev.updated, 0);
    EXPECT_EQ(k.GetKnobPosition(), 20);
}

TEST(TControlKnob, ClickWithoutMovement)
{
    qcApp();
    TControlKnob k;
    k.SetMax(100);
    Events ev;
    ev.attach(&k);
    // A press and release on the spot selects, updates and clicks without sending OnChange.
    click(&k, Qt::LeftButton, QPoint(18, 18));
    EXPECT_EQ(ev.selected, 1);
    EXPECT_EQ(ev.changed, 0);
    EXPECT_EQ(ev.updated, 1);
    EXPECT_EQ(ev.clicked, 1);
}

TEST(TControlKnob, SizeIsLockedAndTheIndicatorIsDrawn)
{
    qcApp();
    TControlKnob k;
    // Whatever size is asked for, the knob stays 35 by 35.
    k.resize(50, 50);
    EXPECT_EQ(k.width(), 35);
    EXPECT_EQ(k.height(), 35);
    {
        // Nor does a caller's fixed size or geometry, given before the knob
        // shows or after: the face would be cut.
        QWidget top;
        auto* fixed = new TControlKnob(&top);
        fixed->setFixedSize(30, 30);
        auto* placed = new TControlKnob(&top);
        placed->setGeometry(40, 5, 50, 40);
        showActive(&top);
        EXPECT_EQ(fixed->size(), QSize(35, 35));
        // The position from setGeometry is kept; only the size is forced back.
        EXPECT_EQ(placed->geometry(), QRect(40, 5, 35, 35));
        placed->setFixedSize(30, 30);
        EXPECT_EQ(placed->size(), QSize(35, 35));
    }
    // The round window: corners are outside, the centre inside.
    EXPECT_FALSE(k.mask().contains(QPoint(3, 3)));
    EXPECT_TRUE(k.mask().contains(QPoint(18, 18)));
    EXPECT_TRUE(k.mask().contains(QPoint(32, 18)));
    EXPECT_FALSE(k.mask().contains(QPoint(33, 18))); // right edge excluded

    k.SetMax(100);
    k.SetKnobPosition(50); // straight up: line from (18,18) to (17,0)
    k.SetTickColor(clLime);
    const QImage img = grabImage(&k);
    // Pixel (17,8) lies on the indicator line drawn in the tick colour, while (26,18), right of
    // the centre, is off it.
    EXPECT_EQ(QColor(img.pixel(17, 8)), QColor(0, 255, 0));
    EXPECT_NE(QColor(img.pixel(26, 18)), QColor(0, 255, 0));
}
