// The stepping searches: first match wins, candidates by repeated addition,
// nothing found is told apart from a genuine 0 by the core and is 0.0 at the
// exports.
#include "cruncher/cruncher.h"
#include "stepping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(CruncherSteppingSearch, FirstCandidateWithinToleranceWins)
{
    auto identity = [](double x) { return x; };
    // 2, 3, ..., 8 are all within 3 of 5; the first one is the answer.
    EXPECT_EQ(cruncher::steppingSearch(identity, 5.0, 0.0, 1.0, 10.0, 3.0), 2.0);
    // Both ends of the tolerance count as a match.
    EXPECT_EQ(cruncher::steppingSearch(identity, 5.0, 0.0, 1.0, 10.0, 5.0), 0.0);
    EXPECT_EQ(cruncher::steppingSearch(identity, 10.0, 0.0, 1.0, 10.0, 0.0), 10.0);
    // Nothing within tolerance: empty, not 0.
    EXPECT_EQ(cruncher::steppingSearch(identity, 10.5, 0.0, 1.0, 10.0, 0.25), std::nullopt);
    EXPECT_EQ(cruncher::steppingSearch(identity, std::nan(""), 0.0, 1.0, 10.0, 100.0), std::nullopt);
}

TEST(CruncherSteppingSearch, CandidatesAreRunningSums)
{
    std::vector<double> seen;
    auto record = [&](double x) {
        seen.push_back(x);
        return 1e300;
    };
    EXPECT_EQ(cruncher::steppingSearch(record, 0.0, 0.0, 0.1, 100.0, 1.0), std::nullopt);
    // 0.1 added a thousand times falls short of 100, so 100 itself is never
    // tried and the last candidate carries the rounding of the sum.
    ASSERT_EQ(seen.size(), 1001u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 99.99999999999859);
    double sum = 0.0;
    for (double x : seen) {
        EXPECT_EQ(x, sum);
        sum += 0.1;
    }
}

// Searches through the exports.
TEST(CruncherInverseSearch, FindsTheCandidateThatMadeTheWord)
{
    // Quarter-hertz steps are exact sums, so a word made at 1 kHz leads back
    // to exactly 1 kHz.
    EXPECT_EQ(UNCRUNCH_AllPass1stOrderFilter(std::trunc(CRUNCHER_AllPass1stOrderFilter(1000.0))), 1000.0);
    for (double q : {0.5, 1.0, 5.0})
        for (double f : {20.0, 100.0, 1000.0, 5000.0})
            EXPECT_EQ(UNCRUNCH_AllPass2ndOrderFilter(0, q, std::trunc(CRUNCHER_AllPass2ndOrderFilter(0, q, f))), f)
                << q << " " << f;
    EXPECT_NEAR(UNCRUNCH_AllPass2ndOrderFilter(1, 1.0, CRUNCHER_AllPass2ndOrderFilter(1, 1.0, 5.0)), 5.0, 1e-9);
    EXPECT_NEAR(UNCRUNCH_AllPassTelescopedFilter(std::trunc(CRUNCHER_AllPassTelescopedFilter(-6.0))), -6.0, 1e-9);
    EXPECT_NEAR(UNCRUNCH_AllPassTelescopedFilter(std::trunc(CRUNCHER_AllPassTelescopedFilter(-99.9))), -99.9, 1e-9);
    EXPECT_NEAR(UNCRUNCH_TruePeakandRMSMeter(1, std::trunc(CRUNCHER_TruePeakandRMSMeter(1, 1.0))), 1.0, 1e-9);
}

TEST(CruncherInverseSearch, FirstMatchWinsOverACloserLaterOne)
{
    // Near Nyquist the bandwidth word of a broad all-pass turns back on
    // itself: an earlier frequency already lies within tolerance.
    const double word = std::trunc(CRUNCHER_AllPass2ndOrderFilter(0, 0.5, 19999.0));
    const double found = UNCRUNCH_AllPass2ndOrderFilter(0, 0.5, word);
    EXPECT_LT(found, 19999.0);
    EXPECT_LE(std::fabs(CRUNCHER_AllPass2ndOrderFilter(0, 0.5, found) - word), 2500.0);
}

TEST(CruncherInverseSearch, FirFilterSearchesTheMagnitudeOfANegativeWord)
{
    double candidate = 0.0;
    for (int i = 0; i < 5000; ++i)
        candidate += 0.0001;
    const double word = CRUNCHER_FIRFilter(candidate);
    EXPECT_EQ(UNCRUNCH_FIRFilter(word), candidate);
    EXPECT_EQ(UNCRUNCH_FIRFilter(-word), -candidate);
    // 0 Hz is a genuine candidate, taken as 0.001 Hz.
    EXPECT_EQ(UNCRUNCH_FIRFilter(std::trunc(CRUNCHER_FIRFilter(0.0))), 0.0);
}

TEST(CruncherInverseSearch, NothingFoundIsZero)
{
    // The cosine word of 1 kHz is far from every candidate of 0.1 to 10 Hz.
    EXPECT_EQ(UNCRUNCH_AllPass2ndOrderFilter(1, 1.0, std::trunc(CRUNCHER_AllPass2ndOrderFilter(1, 1.0, 1000.0))), 0.0);
    EXPECT_EQ(UNCRUNCH_AllPass1stOrderFilter(3e9), 0.0);
    EXPECT_EQ(UNCRUNCH_FIRFilter(0.0), 0.0);
    EXPECT_EQ(UNCRUNCH_TruePeakandRMSMeter(0, -5e9), 0.0);
    EXPECT_EQ(UNCRUNCH_TruePeakandRMSMeter(1, std::nan("")), 0.0);
    // Below the last candidate (-99.99... dB) nothing matches: the answer 0.0
    // looks like the genuine answer for full scale.
    EXPECT_EQ(UNCRUNCH_AllPassTelescopedFilter(0.0), 0.0);
    EXPECT_EQ(UNCRUNCH_AllPassTelescopedFilter(2147483647.0), 0.0);
    EXPECT_FALSE(std::signbit(UNCRUNCH_AllPassTelescopedFilter(2147483647.0)));
}

} // namespace
