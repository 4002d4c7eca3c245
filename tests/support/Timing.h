// Upper time limits are asserted only where the code runs at its own speed:
// a sanitizer tree (HALVANE_SANITIZED) runs it many times slower, and a limit
// there would fail on a loaded machine, not on a fault.
#pragma once

#include <gtest/gtest.h>

namespace testsupport {
#ifdef HALVANE_SANITIZED
inline constexpr bool kTimeLimitsApply = false;
#else
inline constexpr bool kTimeLimitsApply = true;
#endif
// Rounds of an open-and-close cycle test: fifty where the code runs at its own
// speed; ten in a sanitizer tree, which checks every round through and would
// spend minutes on fifty without finding what ten do not.
inline constexpr int kCycleRounds = kTimeLimitsApply ? 50 : 10;
}  // namespace testsupport

// EXPECT_LT(elapsed, limit) outside the sanitizer trees.
#define EXPECT_WITHIN(elapsed, limit)              \
    if (!::testsupport::kTimeLimitsApply) {        \
    } else                                         \
        EXPECT_LT(elapsed, limit)
