// The one conversion from a coefficient double to the 32-bit word that goes
// to a unit. A plain cast is undefined for NaN, infinities and out-of-range
// values, and "keep the low 32 bits" turns 2^31 into a full-scale negative
// word, so: NaN is refused (send nothing, report a failed write), everything
// else is truncated toward zero and held within the 32-bit range.
#ifndef CRUNCHER_WORD_H
#define CRUNCHER_WORD_H

#include <cstdint>
#include <limits>
#include <optional>

namespace cruncher {

constexpr std::optional<std::int32_t> toWord(double value) noexcept
{
    if (value != value)
        return std::nullopt;
    if (value >= 2147483648.0)
        return std::numeric_limits<std::int32_t>::max();
    // Everything above -2^31 - 1 truncates to a word that fits.
    if (value <= -2147483649.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

} // namespace cruncher

#endif
