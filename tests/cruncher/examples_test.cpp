// The worked examples and edge cases of the coefficient library, as tables.
#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

// 2^31, the first value past the top of a signed 32-bit word; results at or above it cannot be
// stored as a word.
constexpr double kQ31 = 2147483648.0;
const double kInf = std::numeric_limits<double>::infinity();

// The limiter's reference level, computed the way the library documents it:
// a rounded literal such as 47.0927 would miss 2^31 by about ten words.
double limiterReference()
{
    // The rows that use this value compare with zero tolerance, so keep this exact expression: a
    // regrouped sum could round differently in the last bit and miss the exact 2^31.
    return 20.0 * (std::log10(16.0) + 1.0) + 10.0 * std::log10(2.0);
}

// One documented example: a label printed on failure, the library call deferred until the test
// body runs, the value it must give, and how far it may stray.
struct Example {
    const char* what;
    std::function<double()> call;
    double expected;
    double tolerance; // 0: the double must be exactly this
};

class CruncherExample : public ::testing::TestWithParam<Example> {};

TEST_P(CruncherExample, GivesTheDocumentedValue)
{
    // Each row of the Documented table arrives here as the test parameter.
    const Example& e = GetParam();
    const double got = e.call();
    // A zero tolerance means bit-for-bit equality, which the infinite results, the exact words
    // such as 2^29 and the rows that compare two library calls rely on.
    if (e.tolerance == 0.0)
        EXPECT_EQ(got, e.expected) << e.what;
    else
        EXPECT_NEAR(got, e.expected, e.tolerance) << e.what;
}

// Values from the documented examples, and from the formulas worked at 40
// digits where the example says "about".
INSTANTIATE_TEST_SUITE_P(
    Documented, CruncherExample,
    ::testing::Values(
        Example{"Gain 0 dB is 2^29", [] { return CRUNCHER_Gain(0.0); }, 536870912.0, 0},
        Example{"Gain at 20 log10(4) reaches 2^31", [] { return CRUNCHER_Gain(20.0 * std::log10(4.0)); }, kQ31, 1e-3},
        Example{"Gain -6 dB", [] { return CRUNCHER_Gain(-6.0); }, 269072847.20023074, 1e-3},
        Example{"Gain +12 dB", [] { return CRUNCHER_Gain(12.0); }, 2137321597.28795614, 1e-3},
        Example{"Gain -100 dB", [] { return CRUNCHER_Gain(-100.0); }, 5368.70912, 1e-6},
        Example{"UNCRUNCH_Gain of 0 is -inf", [] { return UNCRUNCH_Gain(0.0); }, -kInf, 0},
        Example{"first-order all-pass 1 kHz", [] { return CRUNCHER_AllPass1stOrderFilter(1000.0); }, -1883292613.95782255, 1e-3},
        Example{"low shelf corner, boost = plain all-pass", [] { return CRUNCHER_LowShelf(1, 1000.0, 6.0); }, -1883292613.95782255, 1e-3},
        Example{"low shelf corner, cut", [] { return CRUNCHER_LowShelf(1, 1000.0, -6.0); }, -1650762663.89746254, 1e-3},
        Example{"high shelf corner, cut", [] { return CRUNCHER_HighShelf(1, 1000.0, -6.0); }, -2010883182.15661966, 1e-3},
        Example{"bell bandwidth, cut", [] { return CRUNCHER_ParaEQ(0, 1000.0, -6.0, 1.0); }, 1784646871.65452971, 1e-3},
        Example{"bell bandwidth, boost", [] { return CRUNCHER_ParaEQ(0, 1000.0, 6.0, 1.0); }, 1957634339.87934532, 1e-3},
        Example{"bell centre", [] { return CRUNCHER_ParaEQ(1, 1000.0, 99.0, 99.0); }, 2129111627.69388468, 1e-3},
        Example{"bell bandwidth at 20 Hz", [] { return CRUNCHER_ParaEQ(0, 20.0, 0.0, 1.0); }, 2143511901.02747905, 1e-3},
        Example{"high pass a_1 at 1 kHz", [] { return CRUNCHER_HP_LP_Filter(0, 2, 2, 1000.0, 0.0, 0); }, 1784570914.51876489, 1e-3},
        Example{"high pass k at 0 dB", [] { return CRUNCHER_HP_LP_Filter(6, 2, 2, 1000.0, 0.0, 0); }, 1073741824.0, 0},
        Example{"FIR 1 kHz", [] { return CRUNCHER_FIRFilter(1000.0); }, 1883865338.52449905, 1e-3},
        Example{"second-order sign at 11999 Hz", [] { return CRUNCHER_HP_LP_Filter(0, 2, 2, 11999.0, 0.0, 0); }, 368449952.976, 1e-3},
        Example{"second-order sign at 12001 Hz", [] { return CRUNCHER_HP_LP_Filter(0, 2, 2, 12001.0, 0.0, 0); }, -368449952.976, 1e-3},
        Example{"telescoped below -100 dB", [] { return CRUNCHER_AllPassTelescopedFilter(-100.5); }, 0.0, 0},
        Example{"telescoped 0 dB capped", [] { return CRUNCHER_AllPassTelescopedFilter(0.0); }, 2147483647.0, 0},
        Example{"telescoped +3 dB capped", [] { return CRUNCHER_AllPassTelescopedFilter(3.0); }, 2147483647.0, 0},
        Example{"ratio 1:1", [] { return CRUNCHER_Compressor(4, 1.0); }, 0.0, 0},
        Example{"ratio 2:1", [] { return CRUNCHER_Compressor(4, 2.0); }, -1073741824.0, 0},
        Example{"ratio 0 gives infinity", [] { return CRUNCHER_Compressor(4, 0.0); }, kInf, 0},
        Example{"compressor attack 10 ms", [] { return CRUNCHER_Compressor(0, 0.01); }, 70402888.13256741, 1e-3},
        Example{"ducker attack = compressor attack", [] { return CRUNCHER_Ducker(2, 0.01); }, CRUNCHER_Compressor(0, 0.01), 0},
        Example{"ducker hold 3000 ticks is 1 s", [] { return UNCRUNCH_Ducker(4, 3000.0); }, 1.0, 0},
        Example{"time 0 gives exactly 2^31", [] { return CRUNCHER_Compressor(1, 0.0); }, kQ31, 0},
        Example{"gate depth -100 dB", [] { return CRUNCHER_GateZeroCross(1, -100.0); }, -21474.83648, 1e-6},
        Example{"delay 10 ms", [] { return CRUNCHER_Delay(1, 0, 10.0); }, 480.5, 0},
        Example{"delay 20 ms", [] { return CRUNCHER_Delay(1, 0, 20.0); }, 960.5, 0},
        Example{"delay word 480", [] { return UNCRUNCH_Delay(1, 0, 480.0); }, 10.0, 1e-9},
        Example{"delay word 485", [] { return UNCRUNCH_Delay(1, 0, 485.0); }, 10.1, 1e-9},
        Example{"delay word 960", [] { return UNCRUNCH_Delay(1, 0, 960.0); }, 20.0, 1e-9},
        Example{"delay unit 5 is samples", [] { return CRUNCHER_Delay(1, 5, 100.0); }, 100.5, 0},
        Example{"delay unit 5 back", [] { return UNCRUNCH_Delay(1, 5, 100.0); }, 100.0, 0},
        Example{"delay one metre", [] { return CRUNCHER_Delay(1, 2, 1.0); }, 141.6764705882353, 1e-9},
        Example{"delay one foot", [] { return CRUNCHER_Delay(1, 3, 1.0); }, 43.53058823529412, 1e-9},
        Example{"sine 1 kHz", [] { return CRUNCHER_SineWaveGenerator(1, 1000.0); }, 89478485.33333333, 1e-6},
        Example{"sine +20 dB", [] { return CRUNCHER_SineWaveGenerator(0, 20.0); }, -134217728.0, 0},
        Example{"sine 0 dB", [] { return CRUNCHER_SineWaveGenerator(0, 0.0); }, -13421772.8, 1e-6},
        Example{"quadrature swaps the selectors", [] { return CRUNCHER_QuadratureGenerator(0, 1000.0); }, 89478485.33333333, 1e-6},
        Example{"quadrature level", [] { return CRUNCHER_QuadratureGenerator(1, 20.0); }, -134217728.0, 0},
        Example{"limiter threshold at its reference", [] { return CRUNCHER_HardLimiter(0, limiterReference()); }, kQ31, 0},
        Example{"limiter threshold 0 dB", [] { return CRUNCHER_HardLimiter(0, 0.0); }, 9490626.56242516, 1e-3},
        Example{"detector threshold 0 dB", [] { return CRUNCHER_SignalPresenceDetector(1, 0.0); }, 9490626.51504770, 1e-3},
        Example{"DC generator uses Q2.30", [] { return CRUNCHER_DCGenerator(0.0); }, 4745313.25752385, 1e-3},
        Example{"white noise 0 dB", [] { return CRUNCHER_WhiteNoiseGenerator(0.0); }, 16435952.70623609, 1e-3},
        Example{"meter selector 0", [] { return CRUNCHER_TruePeakandRMSMeter(0, 0.1); }, 7146374.81898331, 1e-3},
        Example{"meter selector 1", [] { return CRUNCHER_TruePeakandRMSMeter(1, 0.1); }, 2140337273.18101669, 1e-3},
        Example{"meter search lands on the running sum", [] { return UNCRUNCH_TruePeakandRMSMeter(0, std::trunc(CRUNCHER_TruePeakandRMSMeter(0, 0.1))); }, 0.10000000000000184, 1e-9},
        Example{"FIR at 0 Hz is FIR at 0.001 Hz", [] { return CRUNCHER_FIRFilter(0.0); }, CRUNCHER_FIRFilter(0.001), 0},
        Example{"first-order all-pass found again exactly", [] { return UNCRUNCH_AllPass1stOrderFilter(std::trunc(CRUNCHER_AllPass1stOrderFilter(1000.0))); }, 1000.0, 0},
        Example{"bell centre read back with other frequency and gain", [] { return UNCRUNCH_ParaEQ(3, std::trunc(CRUNCHER_ParaEQ(1, 1000.0, 5.0, 1.0)), 50.0, -9.0); }, 1000.0, 1e-4}));

// The second call must return the very same pointer, not just equal text, so the version string is
// one static buffer.
TEST(CruncherVersion, IsTheSameStaticTextEveryTime)
{
    const char* first = CRUNCHER_DLLVersion();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "1.9");
    EXPECT_EQ(CRUNCHER_DLLVersion(), first);
}

// Selectors a block does not define: 0.0, except the shelves and the bell,
// which hand back one of their arguments, and the high/low pass, which gives
// the plain output gain.
struct Undefined {
    const char* what;
    std::function<double(int32_t)> call;
    std::vector<int32_t> selectors;
    double expected;
};

// The fixture has no state; its rows come from the Blocks table.
class CruncherUndefinedSelector : public ::testing::TestWithParam<Undefined> {};

TEST_P(CruncherUndefinedSelector, FallsThrough)
{
    const Undefined& u = GetParam();
    // One row checks several selectors, so each failure message names the selector.
    for (int32_t s : u.selectors)
        EXPECT_EQ(u.call(s), u.expected) << u.what << " selector " << s;
}

// The extremes test that a selector far outside the defined range still falls through rather than
// misbehaving.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// The expected values echo an argument: the CRUNCHER shelves return their frequency 1000, the
// UNCRUNCH shelves their word 12345, the bell its gain -3, and the high/low pass 10.0, the plain
// ratio for 20 dB, since 10^(20/20) = 10.
INSTANTIATE_TEST_SUITE_P(
    Blocks, CruncherUndefinedSelector,
    ::testing::Values(
        Undefined{"CRUNCHER_LowShelf returns a", [](int32_t s) { return CRUNCHER_LowShelf(s, 1000.0, -6.0); }, {7, 2, -1, kMin, kMax}, 1000.0},
        Undefined{"CRUNCHER_HighShelf returns a", [](int32_t s) { return CRUNCHER_HighShelf(s, 1000.0, -6.0); }, {7, 2, -1, kMin}, 1000.0},
        Undefined{"UNCRUNCH_LowShelf returns word", [](int32_t s) { return UNCRUNCH_LowShelf(s, 12345.0, -3.0); }, {9, 2, -1, kMin}, 12345.0},
        Undefined{"UNCRUNCH_HighShelf returns word", [](int32_t s) { return UNCRUNCH_HighShelf(s, 12345.0, -3.0); }, {9, 2, -1, kMax}, 12345.0},
        Undefined{"CRUNCHER_ParaEQ returns gain", [](int32_t s) { return CRUNCHER_ParaEQ(s, 1000.0, -3.0, 1.0); }, {5, 3, -1, kMin}, -3.0},
        Undefined{"UNCRUNCH_ParaEQ", [](int32_t s) { return UNCRUNCH_ParaEQ(s, 1e9, 1000.0, 0.0); }, {0, 1, 5, -1, kMin}, 0.0},
        Undefined{"CRUNCHER_HP_LP_Filter gives V", [](int32_t s) { return CRUNCHER_HP_LP_Filter(s, 2, 2, 1000.0, 20.0, 0); }, {7, -1, kMin, kMax}, 10.0},
        Undefined{"CRUNCHER_AllPass2ndOrderFilter", [](int32_t s) { return CRUNCHER_AllPass2ndOrderFilter(s, 1.0, 1000.0); }, {2, -1, kMin}, 0.0},
        Undefined{"UNCRUNCH_AllPass2ndOrderFilter", [](int32_t s) { return UNCRUNCH_AllPass2ndOrderFilter(s, 1.0, 1e9); }, {2, -1}, 0.0},
        Undefined{"CRUNCHER_Compressor", [](int32_t s) { return CRUNCHER_Compressor(s, 0.5); }, {3, 6, -1, kMin}, 0.0},
        Undefined{"UNCRUNCH_Compressor", [](int32_t s) { return UNCRUNCH_Compressor(s, 1e6); }, {3, 5, 6, -1}, 0.0},
        Undefined{"CRUNCHER_Ducker", [](int32_t s) { return CRUNCHER_Ducker(s, 0.5); }, {5, -1, kMax}, 0.0},
        Undefined{"UNCRUNCH_Ducker", [](int32_t s) { return UNCRUNCH_Ducker(s, 1e6); }, {5, -1}, 0.0},
        Undefined{"CRUNCHER_GateZeroCross", [](int32_t s) { return CRUNCHER_GateZeroCross(s, 0.5); }, {3, -1}, 0.0},
        Undefined{"UNCRUNCH_GateZeroCross", [](int32_t s) { return UNCRUNCH_GateZeroCross(s, -1e6); }, {3, -1}, 0.0},
        Undefined{"CRUNCHER_HardLimiter", [](int32_t s) { return CRUNCHER_HardLimiter(s, 0.5); }, {3, -1, -2, kMin}, 0.0},
        Undefined{"UNCRUNCH_HardLimiter", [](int32_t s) { return UNCRUNCH_HardLimiter(s, 1e6); }, {3, -1}, 0.0},
        Undefined{"CRUNCHER_Delay", [](int32_t s) { return CRUNCHER_Delay(s, 0, 10.0); }, {2, -1}, 0.0},
        Undefined{"UNCRUNCH_Delay", [](int32_t s) { return UNCRUNCH_Delay(s, 0, 480.0); }, {2, -1}, 0.0},
        Undefined{"CRUNCHER_SignalPresenceDetector", [](int32_t s) { return CRUNCHER_SignalPresenceDetector(s, 1.0); }, {2, -1}, 0.0},
        Undefined{"UNCRUNCH_SignalPresenceDetector", [](int32_t s) { return UNCRUNCH_SignalPresenceDetector(s, 1e6); }, {2, -1}, 0.0},
        Undefined{"CRUNCHER_SineWaveGenerator", [](int32_t s) { return CRUNCHER_SineWaveGenerator(s, 1000.0); }, {2, -1}, 0.0},
        Undefined{"UNCRUNCH_SineWaveGenerator", [](int32_t s) { return UNCRUNCH_SineWaveGenerator(s, -1e6); }, {2, -1}, 0.0},
        Undefined{"CRUNCHER_QuadratureGenerator", [](int32_t s) { return CRUNCHER_QuadratureGenerator(s, 1000.0); }, {2, -1}, 0.0},
        Undefined{"UNCRUNCH_QuadratureGenerator", [](int32_t s) { return UNCRUNCH_QuadratureGenerator(s, -1e6); }, {2, -1}, 0.0},
        Undefined{"CRUNCHER_TruePeakandRMSMeter", [](int32_t s) { return CRUNCHER_TruePeakandRMSMeter(s, 0.1); }, {3, -1}, 0.0},
        Undefined{"UNCRUNCH_TruePeakandRMSMeter", [](int32_t s) { return UNCRUNCH_TruePeakandRMSMeter(s, 1e6); }, {3, -1}, 0.0}));

TEST(CruncherShelf, CutMovesTheCornerBoostDoesNot)
{
    for (double f : {20.0, 1000.0, 16000.0}) {
        // 0.0 is grouped with the boosts; only strictly negative gains move the corner.
        for (double b : {0.0, 0.5, 6.0, 12.0})
            EXPECT_EQ(CRUNCHER_LowShelf(1, f, b), CRUNCHER_HighShelf(1, f, b)) << f << " Hz " << b << " dB";
        for (double b : {-0.5, -6.0, -12.0})
            EXPECT_NE(CRUNCHER_LowShelf(1, f, b), CRUNCHER_HighShelf(1, f, b)) << f << " Hz " << b << " dB";
    }
    // The gain selector ignores b.
    EXPECT_EQ(CRUNCHER_LowShelf(0, -6.0, 100.0), CRUNCHER_Gain(-6.0));
    // Even b = ±100 leaves the gain word unchanged, so for selector 0 only the first value counts.
    EXPECT_EQ(CRUNCHER_HighShelf(0, -6.0, -100.0), CRUNCHER_Gain(-6.0));
}

// Sections of the high/low pass: for each order and bypass state, the six
// section selectors at 1 kHz. 'A' is the second-order k, 'F' the first-order
// k, 'C' the cosine word; a section the order does not have reads as a
// bypassed one.
TEST(CruncherHighLowPass, SectionsByOrderAndBypass)
{
    const double f = 1000.0;
    // The constant turns f into the angle fed to cos and sin; it must match the library's exactly,
    // or the exact cosine checks below fail.
    const double w = f * 0.0001308996938995747;
    // Compared with EXPECT_EQ, so this must be computed in the same order as the library's cosine
    // word.
    const double cosine = std::cos(w) * kQ31;
    // Section i of an order-n filter: theta = (2(n/2 - i) - 1)pi/(2n), using integer division, so
    // n = 5 gives 3pi/10 for i = 0 and pi/10 for i = 1; r = 2 sin(theta) sin(w) and k = (2 - r)/(2
    // + r) in Q31.
    auto second = [&](int n, int i) {
        const double theta = (2.0 * (n / 2 - i) - 1.0) * std::numbers::pi / (2.0 * n);
        const double r = 2.0 * std::sin(theta) * std::sin(w);
        return (2.0 - r) / (2.0 + r) * kQ31;
    };
    const double first = CRUNCHER_AllPass1stOrderFilter(f); // the same all-pass
    // kind is 1 for a second-order section, 0 for a first-order one and -1 for a bypassed or
    // absent one; k0 and k1 are the two sections' coefficients.
    struct Case {
        int order;
        unsigned char bypass;
        double k0, k1, kind0, kind1;
    };
    // Second-order sections come first and an odd order puts its first-order section after them; a
    // non-zero bypass (1 or 7) or an order of zero or below blanks both sections.
    const Case cases[] = {
        {1, 0, first, 0.0, 0.0, -1.0},           // low pass as the devices use it
        {2, 0, second(2, 0), 0.0, 1.0, -1.0},    // high pass as the devices use it
        {2, 1, 0.0, 0.0, -1.0, -1.0},
        {3, 0, second(3, 0), first, 1.0, 0.0},   // theta = pi/6, then first order
        {4, 0, second(4, 0), second(4, 1), 1.0, 1.0}, // 3pi/8 then pi/8
        {5, 0, second(5, 0), second(5, 1), 1.0, 1.0},
        {5, 7, 0.0, 0.0, -1.0, -1.0},
        {0, 0, 0.0, 0.0, -1.0, -1.0},
        {-1, 0, 0.0, 0.0, -1.0, -1.0},
        {-6, 0, 0.0, 0.0, -1.0, -1.0},
        {std::numeric_limits<int32_t>::min(), 0, 0.0, 0.0, -1.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("order " + std::to_string(c.order) + " bypass " + std::to_string(c.bypass));
        // The k values go through sine and cosine on both sides, so they are compared within 1e-3
        // rather than exactly.
        EXPECT_NEAR(CRUNCHER_HP_LP_Filter(0, c.order, 0, f, 0.0, c.bypass), c.k0, 1e-3);
        EXPECT_NEAR(CRUNCHER_HP_LP_Filter(1, c.order, 0, f, 0.0, c.bypass), c.k1, 1e-3);
        // The cosine word depends only on the frequency: it is the same for every order and bypass
        // state, including blanked ones.
        EXPECT_EQ(CRUNCHER_HP_LP_Filter(2, c.order, 0, f, 0.0, c.bypass), cosine);
        EXPECT_EQ(CRUNCHER_HP_LP_Filter(3, c.order, 0, f, 0.0, c.bypass), cosine);
        EXPECT_EQ(CRUNCHER_HP_LP_Filter(4, c.order, 0, f, 0.0, c.bypass), c.kind0);
        EXPECT_EQ(CRUNCHER_HP_LP_Filter(5, c.order, 0, f, 0.0, c.bypass), c.kind1);
    }
    // The largest order is computed without walking a billion sections.
    const double big = CRUNCHER_HP_LP_Filter(0, std::numeric_limits<int32_t>::max(), 0, f, 0.0, 0);
    EXPECT_TRUE(std::isfinite(big));
    EXPECT_EQ(CRUNCHER_HP_LP_Filter(4, std::numeric_limits<int32_t>::max(), 0, f, 0.0, 0), 1.0);
}

TEST(CruncherHighLowPass, FrequencyIsHeldWithinItsLimitsAndTheReservedArgumentIgnored)
{
    // Selectors 0 to 5 and orders 1 to 4 are all held to the same frequency limits.
    for (int sel = 0; sel <= 5; ++sel) {
        for (int order : {1, 2, 3, 4}) {
            // 30000 Hz and 1e9 Hz both give the 22000 Hz word, so the upper limit is at most
            // 22000; the 21000 Hz check below shows it lies above 21000.
            EXPECT_EQ(CRUNCHER_HP_LP_Filter(sel, order, 0, 30000.0, 0.0, 0),
                      CRUNCHER_HP_LP_Filter(sel, order, 0, 22000.0, 0.0, 0));
            EXPECT_EQ(CRUNCHER_HP_LP_Filter(sel, order, 0, 1e9, 0.0, 0),
                      CRUNCHER_HP_LP_Filter(sel, order, 0, 22000.0, 0.0, 0));
            // Zero and negative frequencies give the 0.0025 Hz word, the lower limit.
            EXPECT_EQ(CRUNCHER_HP_LP_Filter(sel, order, 0, 0.0, 0.0, 0),
                      CRUNCHER_HP_LP_Filter(sel, order, 0, 0.0025, 0.0, 0));
            EXPECT_EQ(CRUNCHER_HP_LP_Filter(sel, order, 0, -500.0, 0.0, 0),
                      CRUNCHER_HP_LP_Filter(sel, order, 0, 0.0025, 0.0, 0));
            // The third argument, 12345 against -7, changes nothing.
            EXPECT_EQ(CRUNCHER_HP_LP_Filter(sel, order, 12345, 440.0, 0.0, 0),
                      CRUNCHER_HP_LP_Filter(sel, order, -7, 440.0, 0.0, 0));
        }
    }
    // Just below the upper limit the value still follows the frequency.
    EXPECT_NE(CRUNCHER_HP_LP_Filter(0, 2, 2, 21000.0, 0.0, 0), CRUNCHER_HP_LP_Filter(0, 2, 2, 22000.0, 0.0, 0));
    // The second-order k is negated only above a quarter of the sample rate.
    EXPECT_GT(CRUNCHER_HP_LP_Filter(0, 2, 2, 12000.0, 0.0, 0), 0.0);
    // 12000 Hz still gives a positive k while 12000.5 Hz gives a negative one; the table rows at
    // 11999 and 12001 Hz show the same magnitude, 368449952.976, with opposite signs.
    EXPECT_LT(CRUNCHER_HP_LP_Filter(0, 2, 2, 12000.5, 0.0, 0), 0.0);
    // Output gain: Q2.30 on selector 6, plain on any other.
    EXPECT_EQ(CRUNCHER_HP_LP_Filter(6, 2, 2, 1000.0, 0.0, 1), 1073741824.0);
    // -6 dB is a ratio of 10^(-6/20) ≈ 0.501187, scaled by 2^30.
    EXPECT_NEAR(CRUNCHER_HP_LP_Filter(6, 2, 2, 1000.0, -6.0, 0), 0.501187233627272 * 1073741824.0, 1e-3);
}

TEST(CruncherBandwidth, BisectionStaysWithinItsInterval)
{
    // A word no bandwidth reaches: the lower end stays at 0.1, or climbs to
    // the last interval below 3.
    EXPECT_EQ(UNCRUNCH_ParaEQ(4, 2147483647.0, 1000.0, 0.0), 0.1);
    // The most negative word pushes the lower end up to the last interval, within 0.001 below 3.
    const double top = UNCRUNCH_ParaEQ(4, -2147483648.0, 1000.0, 0.0);
    EXPECT_LT(top, 3.0);
    EXPECT_GT(top, 3.0 - 0.001);
    // Bad arguments end the halving too.
    EXPECT_EQ(UNCRUNCH_ParaEQ(4, std::nan(""), 1000.0, 0.0), 0.1);
    EXPECT_EQ(UNCRUNCH_ParaEQ(4, 1e9, std::nan(""), 0.0), 0.1);
}

// Arguments outside the useful range flow through the arithmetic.
TEST(CruncherNoValidation, NonFiniteResultsAsTheArithmeticGivesThem)
{
    EXPECT_EQ(UNCRUNCH_Gain(0.0), -kInf);
    EXPECT_TRUE(std::isnan(UNCRUNCH_Gain(-1.0)));
    // A bandwidth of zero octaves yields NaN rather than an error.
    EXPECT_TRUE(std::isnan(CRUNCHER_ParaEQ(0, 1000.0, 0.0, 0.0))); // 0 octaves
    EXPECT_LT(CRUNCHER_Compressor(0, -0.01), 0.0);                  // negative time
    EXPECT_TRUE(std::isnan(UNCRUNCH_SineWaveGenerator(0, 1000.0)));  // wrong sign
    EXPECT_TRUE(std::isnan(UNCRUNCH_DCGenerator(-1000.0)));
    EXPECT_EQ(UNCRUNCH_Compressor(0, 0.0), -kInf);                  // log 1 = 0
    // A full-scale word gives 0 through -1/(-inf); one of 0 gives -inf.
    EXPECT_EQ(UNCRUNCH_Compressor(0, kQ31), 0.0);                    // -1/(-inf)
    // These reach past the 32-bit range; the word helper holds them at its
    // ends instead of letting them wrap to the opposite sign.
    const double above[] = {
        CRUNCHER_Gain(20.0 * std::log10(4.0)),
        CRUNCHER_Compressor(0, 0.0),
        CRUNCHER_SineWaveGenerator(1, 24000.0),
        CRUNCHER_Compressor(4, 0.5),
        CRUNCHER_TruePeakandRMSMeter(0, 0.0001),
    };
    // toWord saturates at INT32_MAX for anything from 2^31 up; without that, a value such as the
    // 2^31 gain would wrap to a negative word.
    for (double b : above) {
        EXPECT_GE(b, kQ31);
        EXPECT_EQ(cruncher::toWord(b), std::numeric_limits<int32_t>::max());
    }
    const double below[] = {
        CRUNCHER_SineWaveGenerator(0, 44.1),
        CRUNCHER_QuadratureGenerator(1, 44.1),
        CRUNCHER_GateZeroCross(1, 0.1),
    };
    // Only values strictly below -2^31 - 1 are listed, and toWord holds them all at INT32_MIN.
    for (double b : below) {
        EXPECT_LT(b, -kQ31 - 1.0);
        EXPECT_EQ(cruncher::toWord(b), std::numeric_limits<int32_t>::min());
    }
}

TEST(CruncherMeter, SelectorsZeroAndOneAddUpToFullScale)
{
    // The time constant grows by a factor of 1.37 from 1 ms to 10 s, about thirty values; at 0.1
    // s, 7146374.81898331 + 2140337273.18101669 = 2147483648 exactly.
    for (double tau = 0.001; tau <= 10.0; tau *= 1.37)
        EXPECT_EQ(CRUNCHER_TruePeakandRMSMeter(0, tau) + CRUNCHER_TruePeakandRMSMeter(1, tau), kQ31) << tau;
}

} // namespace
