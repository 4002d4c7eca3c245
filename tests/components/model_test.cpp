/*
 * Tests the arithmetic behind the knob and the value texts, with no widgets involved. It covers
 * KnobModel's fraction, angle, drag and range rules, the thousandths rounding, and the formatting
 * and parsing of displayed values. Each KnobModel test builds a model through model(), stores a
 * value and then reads the quantities derived from it. The text tests are tables pairing an input
 * with its expected string or parse result.
 */
#include "KnobModel.h"
#include "ValueText.h"

#include <QString>
#include <gtest/gtest.h>
#include <ostream>

// Gives gtest a printer for QString, so a failed comparison of texts shows the strings quoted.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
#include <cmath>
#include <limits>

using qc::KnobModel;

namespace {
// Sets the maximum before the minimum, starting from the 0..0 range of a new model, and then sets
// the scale.
KnobModel model(double min, double max, bool log = false)
{
    KnobModel m;
    m.SetMax(max);
    m.SetMin(min);
    m.SetLogScale(log);
    return m;
}
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST(KnobModel, LinearAndLogFractions)
{
    KnobModel lin = model(0, 100);
    lin.StoreValue(25);
    EXPECT_DOUBLE_EQ(lin.Fraction(), 0.25);
    // -78.75 equals -157.5 + 0.25 * 315, where -157.5 is the start angle that
    // AnglesKeepTheirOrderAndBounds reads.
    EXPECT_DOUBLE_EQ(lin.IndicatorAngle(), -78.75);

    KnobModel log = model(0, 100, true);
    log.StoreValue(100);
    EXPECT_EQ(log.Fraction(), 1.0); // exactly, not just close
    log.StoreValue(0);
    EXPECT_EQ(log.Fraction(), 0.0);
    // On 0..100 with the log scale, a travel fraction f maps to 100 * (e^(8f) - 1) / (e^8 - 1). At
    // f = 0.5 that is about 1.7986, far below the linear 50.
    EXPECT_NEAR(log.CalculateActualPos(0.5), 100 * (std::exp(4.0) - 1) / (std::exp(8.0) - 1), 1e-12);
    EXPECT_NEAR(log.CalculateActualPos(0.5), 1.7986, 1e-4);
    // A whole travel maps back onto the range ends.
    EXPECT_NEAR(log.CalculateActualPos(1.0), 100, 1e-9);
}

TEST(KnobModel, DegenerateRangesGiveFractionZero)
{
    KnobModel empty; // 0..0 after construction
    empty.StoreValue(0);
    EXPECT_EQ(empty.Fraction(), 0.0);
    KnobModel emptyLog = model(5, 5, true);
    emptyLog.StoreValue(5);
    EXPECT_EQ(emptyLog.Fraction(), 0.0);
    KnobModel log = model(10, 100, true);
    log.StoreValue(3); // below the minimum: no logarithm
    EXPECT_EQ(log.Fraction(), 0.0);
    int x = -1, y = -1;
    // At fraction 0 the tip for size 17 and offset 0 is (10, 32), the same point
    // IndicatorEndPoints expects for f = 0.
    empty.IndicatorEnd(17, 0, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 32);
}

// The drag factor is the double just below 2/3, multiplied with extended
// precision: the integer form must agree for every distance.
TEST(KnobModel, DragStepsMatchExtendedPrecisionRule)
{
    // Each pair is a pixel distance and its whole steps. For example, 3 * 0.666... falls just
    // short of 2 and truncates to 1, and 300 gives 199 rather than 200.
    const struct { int d, k; } table[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {6, 3}, {9, 5}, {300, 199}};
    for (auto c : table)
        EXPECT_EQ(KnobModel::DragSteps(c.d), c.k) << "d=" << c.d;
#if defined(__x86_64__) || defined(__i386__)
    // On x86 only, every distance up to 3000 is checked against the long double product truncated.
    for (int d = 1; d <= 3000; ++d) {
        const long double k = std::trunc((long double)d * (long double)0.6666666666666666);
        ASSERT_EQ(KnobModel::DragSteps(d), (int)k) << "d=" << d;
    }
#endif
}

TEST(KnobModel, DragMovesThePercentageAndStopsAtTheEnds)
{
    KnobModel m = model(0, 100);
    m.StoreValue(50);
    // The drag begins at y 100 from 50 percent, and upward motion means a smaller y.
    m.BeginDrag(100);
    // Two pixels up adds one step, six pixels down removes three, and one-pixel remainders are
    // dropped. Far moves clamp to 0 and 100.
    const struct { int y; double p; } table[] = {
        {100, 50}, {99, 50}, {98, 51}, {97, 51}, {96, 52}, {102, 49}, {103, 49}, {106, 47}, {400, 0}, {-200, 100},
    };
    for (auto c : table)
        EXPECT_EQ(m.DragPercent(c.y), c.p) << "y=" << c.y;

    m.StoreValue(90);
    m.BeginDrag(100);
    // From 90, moving 30 pixels up is 20 steps, clamped at 100.
    EXPECT_EQ(m.DragPercent(70), 100.0); // not 110
    // SetFractionPercent returns whether the stored percentage changed.
    EXPECT_TRUE(m.SetFractionPercent(100));
    EXPECT_FALSE(m.SetFractionPercent(100)); // the same percentage changes nothing
}

TEST(KnobModel, AnglesKeepTheirOrderAndBounds)
{
    KnobModel m;
    // Each rejected start angle returns false and keeps -157.5, including a repeat of the current
    // value.
    EXPECT_FALSE(m.SetStartAngle(-200));
    EXPECT_FALSE(m.SetStartAngle(160));
    EXPECT_FALSE(m.SetStartAngle(-157.5));
    EXPECT_EQ(m.StartAngle(), -157.5);
    EXPECT_TRUE(m.SetStartAngle(-90));
    // An end angle below the start, or above 180, is rejected.
    EXPECT_FALSE(m.SetEndAngle(-100));
    EXPECT_FALSE(m.SetEndAngle(181));
    EXPECT_TRUE(m.SetEndAngle(90));
    EXPECT_EQ(m.EndAngle(), 90);
}

TEST(KnobModel, IndicatorEndPoints)
{
    KnobModel m = model(0, 1);
    // On 0..1 the stored value equals the fraction; each row gives the tip for size 17.
    const struct { double f; int x, y; } table[] = {{0, 10, 32}, {0.25, 0, 13}, {0.5, 17, 0}, {1, 23, 32}};
    for (auto c : table) {
        m.StoreValue(c.f);
        int x = 0, y = 0;
        m.IndicatorEnd(17, 0, &x, &y);
        EXPECT_EQ(x, c.x) << "f=" << c.f;
        EXPECT_EQ(y, c.y) << "f=" << c.f;
        // The second argument shifts only x, and by the same amount.
        m.IndicatorEnd(17, 2, &x, &y);
        EXPECT_EQ(x, c.x + 2) << "f=" << c.f;
    }
}

TEST(KnobModel, RangeSettersIgnoreNonFiniteAndPullTheValueIn)
{
    KnobModel m = model(0, 100);
    m.StoreValue(80);
    // Non-finite bounds are refused with false. Shrinking the max to 50 then pulls the stored 80
    // down, and raising the min to 60 pulls it up.
    EXPECT_FALSE(m.SetMin(kNaN));
    EXPECT_FALSE(m.SetMax(kInf));
    EXPECT_TRUE(m.SetMax(50));
    EXPECT_EQ(m.Value(), 50);
    EXPECT_TRUE(m.SetMin(60));
    EXPECT_EQ(m.Value(), 60);
}

TEST(Rounding, ThousandthsHalvesAwayFromZero)
{
    // Rounds to three decimals with ties going away from zero for both signs; huge values stay
    // finite and NaN passes through.
    EXPECT_EQ(qc::RoundThousandthsAway(12.34567), 12.346);
    EXPECT_EQ(qc::RoundThousandthsAway(-0.0005), -0.001);
    EXPECT_EQ(qc::RoundThousandthsAway(0.0005), 0.001);
    EXPECT_TRUE(std::isfinite(qc::RoundThousandthsAway(1e307)));
    EXPECT_TRUE(std::isnan(qc::RoundThousandthsAway(kNaN)));
}

TEST(ValueText, KnobTexts)
{
    // With scaling on, larger values move to k or M and smaller ones to m or u. Yet 1000 stays in
    // Hz, and 0.9996 rounds up to 1.00.
    const struct { double v; const char* units; bool scale; const char* text; } table[] = {
        {1500, "Hz", true, "1.50kHz"},   {1000, "Hz", true, "1000Hz"}, {20000, "Hz", true, "20.0kHz"},
        {-12.5, "dB", false, "-12.5dB"}, {0.05, "s", true, "50.0ms"},  {0.9996, "dB", false, "1.00dB"},
        {1500, "", true, "1.50"},        {0, "dB", false, "0dB"},      {-0.0004, "", false, "0"},
        {2e6, "Hz", true, "2.00MHz"},    {5e-6, "s", true, "5.00us"},   {250, "ms", false, "250ms"},
        {1e9, "Hz", true, "1000MHz"}, {1e10, "Hz", true, "10.0Hz"}, // three steps up has no prefix
    };
    for (auto c : table)
        EXPECT_EQ(qc::KnobPosText(c.v, QString::fromLatin1(c.units), c.scale), QString::fromLatin1(c.text))
            << c.v << " " << c.units;
}

TEST(ValueText, FaderTexts)
{
    // Fader texts round to whole numbers, so with scaling 1500 Hz becomes 2kHz; -0.4 rounds to 0
    // with no sign.
    const struct { double v; const char* units; bool scale; const char* text; } table[] = {
        {-1, "", false, "-1"},       {5.25, "", false, "5"},    {2.5, "", false, "3"}, // ties away from zero
        {-44, "dB", false, "-44dB"}, {1500, "Hz", true, "2kHz"}, {1500, "Hz", false, "1500Hz"},
        {-0.4, "", false, "0"},      {0.05, "s", true, "50ms"},
    };
    for (auto c : table)
        EXPECT_EQ(qc::FaderPosText(c.v, QString::fromLatin1(c.units), c.scale), QString::fromLatin1(c.text))
            << c.v << " " << c.units;
}

TEST(ValueText, NonFiniteValuesFormatWithoutLooping)
{
    // The scaling loops never end on infinity; the texts must come back.
    EXPECT_FALSE(qc::FaderPosText(kInf, "dB", true).isEmpty());
    EXPECT_FALSE(qc::FaderPosText(-kInf, "", false).isEmpty());
    EXPECT_FALSE(qc::KnobPosText(kInf, "Hz", true).isEmpty());
    EXPECT_FALSE(qc::FaderPosText(kNaN, "", true).isEmpty());
}

TEST(ValueText, TypedEntryGrammar)
{
    // Accepted forms are an optional sign, digits with at most one point, surrounding spaces, and
    // an optional prefix letter after spaces, with m and M giving different values. Text after a
    // prefix is ignored. Exponents, a letter that is not a prefix, doubled signs or points, and a
    // second digit group are rejected.
    const struct { const char* typed; bool ok; double v; } table[] = {
        {"2k", true, 2000},   {"2 k", true, 2000},    {"2  k", true, 2000},  {"25000", true, 25000},
        {"5u", true, 5e-6},   {"5 u", true, 5e-6},    {"1.5M", true, 1.5e6}, {"12kx", true, 12000},
        {"12k3", true, 12000}, {"+5", true, 5},       {"-.5", true, -0.5},   {"5.", true, 5},
        {"3m", true, 0.003},  {"2K", true, 2000},     {" 7 ", true, 7},      {"\t8\n", true, 8},
        {"1..5", false, 0},   {"abc", false, 0},      {"-", false, 0},       {"k5", false, 0},
        {"", false, 0},       {"12x", false, 0},      {"5-", false, 0},      {"1e5", false, 0},
        {".5.", false, 0},    {",5", false, 0},       {"+-5", false, 0},     {"5 5", false, 0},
        {"\xc3\xa9" "5", false, 0}, {".", false, 0},  {"   ", false, 0},
    };
    for (auto c : table) {
        double v = -999;
        // v starts at -999, so the check below can show that a failed parse leaves the output
        // untouched.
        const bool ok = qc::ParseTypedValue(QString::fromUtf8(c.typed), &v);
        EXPECT_EQ(ok, c.ok) << '"' << c.typed << '"';
        if (c.ok)
            EXPECT_NEAR(v, c.v, std::fabs(c.v) * 1e-12) << '"' << c.typed << '"';
        else
            EXPECT_EQ(v, -999) << '"' << c.typed << '"';
    }
}
