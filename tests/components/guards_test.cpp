// Values from a unit can be NaN or infinite; no control may hang, crash or
// take them over unchecked.

#include "QcTestSupport.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "TLevelMeter.h"

#include <gtest/gtest.h>
#include <limits>

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

// Infinities clamp to the range end and move the handle there; NaN is dropped and the previous
// value stays.
TEST(NonFinite, FaderClampsInfinityAndIgnoresNaN)
{
    qcApp();
    Watchdog dog("fader with infinite values");
    TFader f;
    f.SetMin(-100);
    f.SetMax(12);
    f.SetScaleUnits(true);
    f.SetUnits("dB");
    showActive(&f);
    f.SetFaderPosition(-kInf); // a gain word of 0
    EXPECT_EQ(f.GetFaderPosition(), -100);
    EXPECT_EQ(f.HandleY(), 131);
    f.SetFaderPosition(kInf);
    EXPECT_EQ(f.GetFaderPosition(), 12);
    EXPECT_EQ(f.HandleY(), 3);
    f.SetFaderPosition(kNaN);
    EXPECT_EQ(f.GetFaderPosition(), 12);
    // A NaN default is refused; the default stays 0.
    f.SetDefaultValue(kNaN);
    EXPECT_EQ(f.GetDefaultValue(), 0);
    // A huge finite value is stored unclamped, like any code-set value, and still yields a text.
    f.SetFaderPosition(1e300);
    EXPECT_EQ(f.GetFaderPosition(), 1e300);
    EXPECT_FALSE(f.ValueBox()->text().isEmpty());
    (void)grabImage(&f);
}

TEST(NonFinite, KnobsClampInfinityAndIgnoreNaN)
{
    qcApp();
    Watchdog dog("knobs with infinite values");
    TControlKnob k;
    k.SetMax(10);
    k.SetMin(-10);
    k.SetKnobPosition(3);
    // NaN leaves the knob at 3; the infinities below clamp to Max and Min.
    k.SetKnobPosition(kNaN);
    EXPECT_EQ(k.GetKnobPosition(), 3);
    k.SetKnobPosition(kInf);
    EXPECT_EQ(k.GetKnobPosition(), 10);
    k.SetKnobPosition(-kInf);
    EXPECT_EQ(k.GetKnobPosition(), -10);
    // Non-finite range ends are refused, so Min and Max stay -10 and 10.
    k.SetMin(kNaN);
    k.SetMax(-kInf);
    EXPECT_EQ(k.GetMin(), -10);
    EXPECT_EQ(k.GetMax(), 10);
    (void)grabImage(&k);

    TLabeledKnob lk;
    lk.SetMax(20000);
    lk.SetMin(20);
    lk.SetLogScale(true);
    lk.SetScaleUnits(true);
    lk.SetUnits("Hz");
    lk.SetKnobPosition(1000);
    lk.SetKnobPosition(kNaN);
    EXPECT_EQ(lk.GetKnobPosition(), 1000);
    lk.SetKnobPosition(-kInf);
    EXPECT_EQ(lk.GetKnobPosition(), 20);
    lk.SetKnobPosition(kInf);
    EXPECT_EQ(lk.GetKnobPosition(), 20000);
    // At Max the scaled units show 20000 as 20.0kHz.
    EXPECT_EQ(lk.ValueBox()->text(), "20.0kHz");
    (void)grabImage(&lk);
}

TEST(NonFinite, HugeTypedValuesAreClamped)
{
    qcApp();
    Watchdog dog("typed huge values");
    QWidget top;
    auto* f = new TFader(&top);
    f->SetMin(-100);
    f->SetMax(12);
    showActive(&top);
    TAlignedEdit* box = f->ValueBox();
    click(box, Qt::LeftButton, QPoint(5, 7));
    // The text is set directly, not typed key by key, and Return still clamps the result to Max.
    box->setText("9999M"); // as if pasted
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(f->GetFaderPosition(), 12);
}

TEST(NonFinite, MeterLevelsOfAnySize)
{
    qcApp();
    TLevelMeter m;
    m.setFixedSize(12, 160);
    m.SetColourGradient(true);
    showActive(&m);
    // Levels far below 0 and far above 100 are all taken, and the meter must still draw.
    for (int level : {INT_MIN, -1, 0, 1, 99, 100, 101, INT_MAX})
        m.SetLevel(level);
    (void)grabImage(&m);
}
