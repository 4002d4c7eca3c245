// The 45-byte header every settings file of the device panels begins with:
// bytes 0-39 the product text (at most 39 characters, zero padded), bytes
// 40-43 the version text (zero padded), byte 44 zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace DcfHeader {

inline constexpr std::size_t kSize = 45;
inline constexpr std::size_t kProductField = 40;
inline constexpr std::size_t kVersionOffset = 40;
inline constexpr std::size_t kVersionField = 4;

using Bytes = std::array<uint8_t, kSize>;

// The header for `product` and `version`; nullopt when a text does not fit
// (product over 39 characters, version over 4) or holds a zero byte.
std::optional<Bytes> Make(std::string_view product, std::string_view version);

struct Texts {
    std::string product;
    std::string version;
};

// The two texts of a header; nullopt when fewer than 45 bytes are given or a
// text does not end inside its field (a product field without a zero byte).
std::optional<Texts> Read(std::span<const uint8_t> bytes);

}  // namespace DcfHeader
