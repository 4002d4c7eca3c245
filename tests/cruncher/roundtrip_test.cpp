// CRUNCHER then UNCRUNCH over the ranges of the panels' controls: the value
// read back from the truncated word must be the value set, within what one
// unit of the word can tell apart.
#include "cruncher/cruncher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Fn = std::function<double(double)>;

// The words either side of the value's exact word: the truncated one and the
// next one away from zero. The inverse of the one must lie on one side of
// the value, the inverse of the other on the other side (the inverses are
// monotonic), so the value comes back to the precision of the word.
void expectBracketed(const Fn& forward, const Fn& inverse, double x, const std::string& what)
{
    // The setting is encoded to its exact, untruncated word value.
    const double c = forward(x);
    ASSERT_TRUE(std::isfinite(c)) << what << " at " << x;
    // The value must stay below 2^31 in magnitude, so that both the truncated word and its
    // neighbour fit in a signed 32-bit word.
    ASSERT_LT(std::fabs(c), 2147483648.0) << what << " at " << x;
    const double w0 = std::trunc(c);
    // The neighbour is one unit further from zero. For c = 480.7 the words are 480 and 481, and
    // for c = -480.7 they are -480 and -481. For c exactly 0.0 the neighbour is +1.
    const double w1 = w0 + (c < 0.0 ? -1.0 : 1.0);
    const double a = inverse(w0), b = inverse(w1);
    // The relative slack allows for rounding in the inverse, with a floor of 1e-9 for values near
    // zero.
    const double slack = 1e-9 * std::fmax(1.0, std::fabs(x));
    // min and max are used because the inverse may be increasing or decreasing, so either word can
    // give the lower end of the bracket.
    EXPECT_LE(std::fmin(a, b) - slack, x) << what << " at " << x << ": " << a << " " << b;
    EXPECT_GE(std::fmax(a, b) + slack, x) << what << " at " << x << ": " << a << " " << b;
}

// Each point is computed as from + i*step rather than by repeated addition, so errors do not
// accumulate. The end is included when it lies within step*1e-9 of a grid point. For example,
// linear(-100, 12, 0.25) gives 449 points.
std::vector<double> linear(double from, double to, double step)
{
    std::vector<double> v;
    for (int i = 0;; ++i) {
        const double x = from + i * step;
        if (x > to + step * 1e-9)
            break;
        v.push_back(x);
    }
    return v;
}

// Geometric spacing from `from` to `to` with both ends included. For logarithmic(20, 20000, 61)
// each step multiplies by 1000^(1/60) = 10^0.05, which is 20 points per decade.
std::vector<double> logarithmic(double from, double to, int points)
{
    std::vector<double> v;
    for (int i = 0; i < points; ++i)
        v.push_back(from * std::pow(to / from, double(i) / (points - 1)));
    return v;
}

// One control under test: its label, the encoding from setting to word, the decoding from word
// back to setting, and the settings to try.
struct Pair {
    const char* what;
    Fn forward;
    Fn inverse;
    std::vector<double> values;
};

class CruncherRoundTrip : public ::testing::TestWithParam<Pair> {};

// A failed ASSERT inside expectBracketed only returns from that helper, so the loop still checks
// the remaining values.
TEST_P(CruncherRoundTrip, ValueComesBackWithinOneWord)
{
    const Pair& p = GetParam();
    for (double x : p.values)
        expectBracketed(p.forward, p.inverse, x, p.what);
}

const auto kFaders = linear(-100.0, 12.0, 0.25);
const auto kEqGains = linear(-12.0, 12.0, 0.5);
const auto kFrequencies = logarithmic(20.0, 20000.0, 61);

// Builds six fixed gains times two shelf types, giving 12 pairs. Each pair sweeps the corner
// frequency through selector 1 while the gain is held.
std::vector<Pair> shelfPairs()
{
    std::vector<Pair> pairs;
    for (double g : {-12.0, -6.0, -0.5, 0.0, 6.0, 12.0}) {
        pairs.push_back({"low shelf corner",
                         [g](double f) { return CRUNCHER_LowShelf(1, f, g); },
                         [g](double w) { return UNCRUNCH_LowShelf(1, w, g); }, kFrequencies});
        pairs.push_back({"high shelf corner",
                         [g](double f) { return CRUNCHER_HighShelf(1, f, g); },
                         [g](double w) { return UNCRUNCH_HighShelf(1, w, g); }, kFrequencies});
    }
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(Shelves, CruncherRoundTrip, ::testing::ValuesIn(shelfPairs()));

// Each lambda pins the arguments that are not under test. The limiter threshold pair encodes x +
// 23 and subtracts 23 after decoding, so its grid of -100 to 0 dB exercises the export from -77 to
// +23 dB.
INSTANTIATE_TEST_SUITE_P(
    Controls, CruncherRoundTrip,
    ::testing::Values(
        Pair{"gain", CRUNCHER_Gain, UNCRUNCH_Gain, kFaders},
        Pair{"low shelf gain", [](double x) { return CRUNCHER_LowShelf(0, x, 0.0); },
             [](double w) { return UNCRUNCH_LowShelf(0, w, 0.0); }, kEqGains},
        Pair{"high shelf gain", [](double x) { return CRUNCHER_HighShelf(0, x, 0.0); },
             [](double w) { return UNCRUNCH_HighShelf(0, w, 0.0); }, kEqGains},
        Pair{"bell gain", [](double x) { return CRUNCHER_ParaEQ(2, 1000.0, x, 1.0); },
             [](double w) { return UNCRUNCH_ParaEQ(2, w, 1000.0, 0.0); }, kEqGains},
        Pair{"bell centre", [](double x) { return CRUNCHER_ParaEQ(1, x, 0.0, 1.0); },
             [](double w) { return UNCRUNCH_ParaEQ(3, w, 0.0, 0.0); }, kFrequencies},
        Pair{"limiter threshold (+23 dB)", [](double x) { return CRUNCHER_Compressor(2, x + 23.0); },
             [](double w) { return UNCRUNCH_Compressor(2, w) - 23.0; }, linear(-100.0, 0.0, 0.5)},
        Pair{"limiter attack", [](double x) { return CRUNCHER_Compressor(0, x); },
             [](double w) { return UNCRUNCH_Compressor(0, w); }, logarithmic(0.001, 1.0, 31)},
        Pair{"limiter release", [](double x) { return CRUNCHER_Compressor(1, x); },
             [](double w) { return UNCRUNCH_Compressor(1, w); }, logarithmic(0.01, 30.0, 31)},
        Pair{"compressor ratio", [](double x) { return CRUNCHER_Compressor(4, x); },
             [](double w) { return UNCRUNCH_Compressor(4, w); }, linear(1.0, 100.0, 0.5)},
        Pair{"ducker threshold", [](double x) { return CRUNCHER_Ducker(0, x); },
             [](double w) { return UNCRUNCH_Ducker(0, w); }, linear(-60.0, 0.0, 0.5)},
        Pair{"ducker depth", [](double x) { return CRUNCHER_Ducker(1, x); },
             [](double w) { return UNCRUNCH_Ducker(1, w); }, linear(-100.0, -10.0, 0.5)},
        Pair{"ducker attack", [](double x) { return CRUNCHER_Ducker(2, x); },
             [](double w) { return UNCRUNCH_Ducker(2, w); }, logarithmic(0.001, 1.0, 31)},
        Pair{"ducker release", [](double x) { return CRUNCHER_Ducker(3, x); },
             [](double w) { return UNCRUNCH_Ducker(3, w); }, logarithmic(0.01, 30.0, 31)},
        Pair{"ducker hold", [](double x) { return CRUNCHER_Ducker(4, x); },
             [](double w) { return UNCRUNCH_Ducker(4, w); }, logarithmic(0.1, 10.0, 31)},
        Pair{"gate threshold", [](double x) { return CRUNCHER_GateZeroCross(0, x); },
             [](double w) { return UNCRUNCH_GateZeroCross(0, w); }, linear(-100.0, 0.0, 0.5)},
        Pair{"gate depth", [](double x) { return CRUNCHER_GateZeroCross(1, x); },
             [](double w) { return UNCRUNCH_GateZeroCross(1, w); }, linear(-100.0, -0.5, 0.5)},
        Pair{"gate hold", [](double x) { return CRUNCHER_GateZeroCross(2, x); },
             [](double w) { return UNCRUNCH_GateZeroCross(2, w); }, logarithmic(0.1, 10.0, 31)},
        Pair{"hard limiter threshold", [](double x) { return CRUNCHER_HardLimiter(0, x); },
             [](double w) { return UNCRUNCH_HardLimiter(0, w); }, linear(-100.0, 0.0, 0.5)},
        Pair{"hard limiter attack", [](double x) { return CRUNCHER_HardLimiter(1, x); },
             [](double w) { return UNCRUNCH_HardLimiter(1, w); }, logarithmic(0.0001, 1.0, 31)},
        Pair{"hard limiter release", [](double x) { return CRUNCHER_HardLimiter(2, x); },
             [](double w) { return UNCRUNCH_HardLimiter(2, w); }, logarithmic(0.001, 10.0, 31)},
        Pair{"delay gain", [](double x) { return CRUNCHER_Delay(0, 0, x); },
             [](double w) { return UNCRUNCH_Delay(0, 0, w); }, kFaders},
        Pair{"detector time", [](double x) { return CRUNCHER_SignalPresenceDetector(0, x); },
             [](double w) { return UNCRUNCH_SignalPresenceDetector(0, w); }, logarithmic(0.01, 10.0, 31)},
        Pair{"detector threshold", [](double x) { return CRUNCHER_SignalPresenceDetector(1, x); },
             [](double w) { return UNCRUNCH_SignalPresenceDetector(1, w); }, linear(-80.0, 20.0, 0.5)},
        Pair{"sine level", [](double x) { return CRUNCHER_SineWaveGenerator(0, x); },
             [](double w) { return UNCRUNCH_SineWaveGenerator(0, w); }, linear(-100.0, 20.0, 0.5)},
        Pair{"sine frequency", [](double x) { return CRUNCHER_SineWaveGenerator(1, x); },
             [](double w) { return UNCRUNCH_SineWaveGenerator(1, w); }, kFrequencies},
        Pair{"quadrature frequency", [](double x) { return CRUNCHER_QuadratureGenerator(0, x); },
             [](double w) { return UNCRUNCH_QuadratureGenerator(0, w); }, kFrequencies},
        Pair{"quadrature level", [](double x) { return CRUNCHER_QuadratureGenerator(1, x); },
             [](double w) { return UNCRUNCH_QuadratureGenerator(1, w); }, linear(-100.0, 20.0, 0.5)},
        Pair{"DC level", CRUNCHER_DCGenerator, UNCRUNCH_DCGenerator, linear(-80.0, 20.0, 0.5)},
        Pair{"pink noise level", CRUNCHER_PinkNoiseGenerator, UNCRUNCH_PinkNoiseGenerator, linear(-80.0, 20.0, 0.5)},
        Pair{"white noise level", CRUNCHER_WhiteNoiseGenerator, UNCRUNCH_WhiteNoiseGenerator, linear(-80.0, 20.0, 0.5)},
        Pair{"meter ticks", [](double x) { return CRUNCHER_TruePeakandRMSMeter(2, x); },
             [](double w) { return UNCRUNCH_TruePeakandRMSMeter(2, w); }, logarithmic(0.001, 10.0, 31)}));

// Delay lengths round to the nearest sample, so the value comes back within
// half a sample.
TEST(CruncherRoundTripDelay, MillisecondsComeBackOnTheirTenthGrid)
{
    // There are 10001 values from 0 to 1000 ms. Each is computed as tenths * 0.1 rather than
    // summed, so the grid carries no accumulated error.
    for (int tenths = 0; tenths <= 10000; ++tenths) {
        const double ms = tenths * 0.1;
        const double back = UNCRUNCH_Delay(1, 0, std::trunc(CRUNCHER_Delay(1, 0, ms)));
        // ASSERT_NEAR stops the loop at the first millisecond value that fails to come back within
        // 1e-9.
        ASSERT_NEAR(back, ms, 1e-9) << ms;
    }
}

TEST(CruncherRoundTripDelay, OtherUnitsComeBackWithinHalfASample)
{
    // The unit selector passed to the delay export, the samples per unit used to size the
    // half-sample allowance, and the upper end of the sweep.
    struct Unit {
        int unit;
        double samplesPerUnit;
        double to;
    };
    for (const Unit& u : {Unit{2, 141.1764705882353, 100.0}, Unit{3, 43.03058823529412, 300.0},
                          Unit{1, 1.0, 48000.0}, Unit{4, 1.0, 48000.0}, Unit{-1, 1.0, 48000.0}}) {
        // The sweep has 398 points from 0 to `to` in steps of to/397.
        for (double x : linear(0.0, u.to, u.to / 397.0)) {
            const double back = UNCRUNCH_Delay(1, u.unit, std::trunc(CRUNCHER_Delay(1, u.unit, x)));
            // The allowance is half a sample in the unit's terms, 0.5/samplesPerUnit. For
            // samplesPerUnit 1.0 that is 0.5 (plus 1e-9).
            EXPECT_LE(std::fabs(back - x), 0.5 / u.samplesPerUnit + 1e-9) << "unit " << u.unit << " at " << x;
        }
    }
}

// The bandwidth comes back by halving: within 0.001 octave below the value.
TEST(CruncherRoundTripBandwidth, BisectionLandsJustBelowTheBandwidth)
{
    // The sweep covers 5 frequencies, 5 gains and 8 bandwidths, which is 200 combinations.
    for (double f : {20.0, 100.0, 1000.0, 10000.0, 20000.0})
        for (double g : {-12.0, -3.0, 0.0, 3.0, 12.0})
            for (double bw : {0.1, 0.25, 0.5, 1.0, 1.5, 2.0, 2.5, 2.9}) {
                // The word is encoded with selector 0, then decoded with selector 4. The frequency
                // and gain are passed as context.
                const double back = UNCRUNCH_ParaEQ(4, std::trunc(CRUNCHER_ParaEQ(0, f, g, bw)), f, g);
                // Together with the next check, this requires the decoded bandwidth to lie in (bw
                // - 0.001, bw]. It may never overshoot.
                EXPECT_GT(back, bw - 0.001) << f << " Hz " << g << " dB " << bw;
                EXPECT_LE(back, bw) << f << " Hz " << g << " dB " << bw;
            }
}

} // namespace
