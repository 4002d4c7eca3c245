// The interface families' decoders against their encoders (IoWords, which
// the device objects send with): every value a panel shows for a unit's word
// is one its encoder turns back into that word, a control's end exactly
// where the end makes the word, and past it otherwise. Scanned over words,
// over values typed at the boxes' steps and over values a drag can leave.
#include "IoDevice.h"
#include "IoWords.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using IoWords::Coding;

struct Ranged {
    const char* name;
    const Coding* coding;
    double lo, hi;     // the control's range
    double step;       // what its box takes typed (0: whole numbers only)
    bool log;          // a logarithmic knob: drags spread by ratio
};

const std::vector<Ranged>& controls() {
    static const std::vector<Ranged> all = {
        {"threshold", &IoWords::Threshold(), -100, 0, 0.001, false},
        {"ratio", &IoWords::Ratio(), 1, 100, 0.001, false},
        {"attack", &IoWords::Attack(), 0.001, 1, 0.001, true},
        {"release", &IoWords::Release(), 0.01, 30, 0.001, true},
        {"shelf and mid sweep gain", &IoWords::Level(), -12, 12, 0.001, false},
        {"mid frequency", &IoWords::MidFreq(), 300, 3000, 0, true},
    };
    return all;
}

// The word of V as the device sends it; the value the panel shows for it
// gives that word back.
void expectRoundTrip(const Ranged& r, int32_t word, const char* how, double from) {
    const double v = r.coding->Value(word, r.lo, r.hi);
    if (!std::isfinite(v))
        return;
    EXPECT_EQ(r.coding->Word(v), word) << r.name << ' ' << how << ' ' << from << " -> " << v;
}

}  // namespace

TEST(IoWords, AControlsEndIsItsEndExactlyWhereItMakesTheUnitsWord) {
    for (const Ranged& r : controls()) {
        SCOPED_TRACE(r.name);
        for (double end : {r.lo, r.hi}) {
            const std::optional<int32_t> w = r.coding->Word(end);
            ASSERT_TRUE(w);
            EXPECT_EQ(r.coding->Value(*w, r.lo, r.hi), end);
            // A word a step past it is past it, and kept as the unit's.
            const bool down = end == r.lo;
            for (int d : {1, 2, 5}) {
                // Which way the word moves past the end depends on the coding.
                for (int32_t other : {*w - d, *w + d}) {
                    const double v = r.coding->Value(other, r.lo, r.hi);
                    if (!std::isfinite(v) || r.coding->Word(end) == other)
                        continue;
                    if (down ? v < end : v > end) {
                        EXPECT_NE(v, end);
                        EXPECT_EQ(r.coding->Word(v), other);
                    }
                }
            }
        }
    }
}

TEST(IoWords, EveryWordAPanelShowsGivesTheSameWordBack) {
    std::mt19937_64 rng(20261215);
    for (const Ranged& r : controls()) {
        SCOPED_TRACE(r.name);
        // Values typed at the box's step over the whole range.
        const double step = r.step > 0 ? r.step : 1;
        const double span = r.hi - r.lo;
        const int n = std::min(200000, int(span / step) + 1);
        for (int i = 0; i < n; ++i) {
            const double typed = r.lo + std::round(i * (span / std::max(1, n - 1)) / step) * step;
            expectRoundTrip(r, *r.coding->Word(std::min(typed, r.hi)), "typed", typed);
        }
        // Values a drag leaves (any double inside), and past the ends.
        std::uniform_real_distribution<double> u(0, 1);
        for (int i = 0; i < 100000; ++i) {
            const double f = u(rng) * 1.2 - 0.1;
            const double v = r.log ? r.lo * std::pow(r.hi / r.lo, f) : r.lo + f * span;
            const std::optional<int32_t> w = r.coding->Word(v);
            ASSERT_TRUE(w);
            expectRoundTrip(r, *w, "dragged", v);
            // And the words beside it, as another controller may leave them.
            expectRoundTrip(r, *w + 1, "word beside", v);
            expectRoundTrip(r, *w - 1, "word beside", v);
        }
    }
}

TEST(IoWords, TheShelvesGainWordsAreTheLevelCodings) {
    // The shelf gain words go out through the shelf encoders; the panel reads
    // them with the level coding: the same word for every value.
    for (int i = -14000; i <= 14000; ++i) {
        const double dB = i * 0.001;
        const std::optional<int32_t> level = IoWords::Level().Word(dB);
        EXPECT_EQ(cruncher::toWord(CRUNCHER_LowShelf(0, dB, 0.0)), level) << dB;
        EXPECT_EQ(cruncher::toWord(CRUNCHER_HighShelf(0, dB, 0.0)), level) << dB;
    }
}

TEST(IoWords, DelaysAndGainsComeBackAsTheirOwnWords) {
    // Every delay word a 50 ms knob covers, and beyond; its ends exactly.
    for (int32_t s = 0; s <= 2600; ++s)
        EXPECT_EQ(IoWords::DelayWord(IoWords::DelayMs(s)), s) << s;
    EXPECT_EQ(IoWords::DelayMs(0), 0.0);
    EXPECT_EQ(IoWords::DelayMs(480), 10.0);
    EXPECT_EQ(IoWords::DelayMs(2400), 50.0);
    // A typed gain's word (the fader takes 0.1 dB), read back as the gain it
    // plays.
    for (int i = -1000; i <= 120; ++i) {
        const double dB = i * 0.1;
        const int32_t word = *IoDevice::GainWord(dB, false, false);
        const double back = IoWords::Exact(word, [](double w) { return UNCRUNCH_Gain(w); },
                                           [](double v) { return CRUNCHER_Gain(v); });
        EXPECT_EQ(IoDevice::GainWord(back, false, false), word) << dB;
    }
}

TEST(IoWords, ABandsBandwidthGivesItsOwnWordBack) {
    // Whole hertz as the mid frequency knob takes them, the gains of the
    // mid sweep knob, widths at and between the decoder's ends and beyond:
    // the bandwidth found with the frequency and gain the panel keeps makes
    // the unit's "a" word again.
    for (int hz = 300; hz <= 3000; hz += 37) {
        const double kept = IoWords::MidFreq().Value(*IoWords::MidFreq().Word(hz), 300, 3000);
        for (double dB : {-12.0, -7.5, -0.5, 0.0, 3.0, 12.0}) {
            const double gain = IoWords::Level().Value(*IoWords::Level().Word(dB), -12, 12);
            for (double octaves : {0.1, 0.1001, 0.25, 1.0, 2.999, 3.0, 5.0, 0.05}) {
                const int32_t word = *IoWords::BandWord(hz, dB, octaves);
                const std::optional<double> found = IoWords::Bandwidth(word, kept, gain);
                ASSERT_TRUE(found) << hz << ' ' << dB << ' ' << octaves;
                EXPECT_EQ(IoWords::BandWord(kept, gain, *found), word) << hz << ' ' << dB << ' ' << octaves;
            }
        }
    }
}
