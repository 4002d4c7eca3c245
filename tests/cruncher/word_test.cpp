/*
 * Checks that cruncher::toWord truncates a double toward zero into an optional int32 word,
 * saturates values outside the int32 range and infinities at the limits, and returns empty for NaN
 * of either sign. The same behaviour is checked at run time through a parameterised table and at
 * compile time through static_assert.
 */
#include "cruncher/word.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// An empty word marks an input that toWord must refuse.
struct WordCase {
    double value;
    std::optional<std::int32_t> word;
};

class CruncherWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(CruncherWord, TruncatesSaturatesAndRefusesNaN)
{
    const auto [value, word] = GetParam();
    EXPECT_EQ(cruncher::toWord(value), word) << value;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CruncherWord,
    ::testing::Values(
        WordCase{0.0, 0}, WordCase{-0.0, 0}, WordCase{-0.7, 0}, WordCase{0.7, 0},
        WordCase{480.5, 480}, WordCase{-480.5, -480}, WordCase{536870912.0, 536870912},
        WordCase{2147483646.9999998, 2147483646}, WordCase{2147483647.0, kMax},
        WordCase{2147483647.9999998, kMax},
        // 2^31 would come out as the most negative word if its low bits were kept.
        WordCase{2147483648.0, kMax}, WordCase{2147483648.0000005, kMax}, WordCase{4751938100.127677, kMax},
        WordCase{1e300, kMax}, WordCase{std::numeric_limits<double>::infinity(), kMax},
        WordCase{-2147483648.0, kMin}, WordCase{-2147483648.9999995, kMin}, WordCase{-2147483649.0, kMin},
        WordCase{-2604454452.127677, kMin}, WordCase{-std::numeric_limits<double>::infinity(), kMin},
        WordCase{std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        WordCase{-std::numeric_limits<double>::quiet_NaN(), std::nullopt}));

// These compile only if toWord is usable in constant expressions.
static_assert(cruncher::toWord(-0.7) == 0);
static_assert(cruncher::toWord(2147483648.0) == kMax);

} // namespace
