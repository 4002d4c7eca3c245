#include "DcfHeader.h"

#include <algorithm>

namespace DcfHeader {

std::optional<Bytes> Make(std::string_view product, std::string_view version) {
    // Byte 39 stays zero so the product text always ends inside its field.
    if (product.size() > kProductField - 1 || version.size() > kVersionField)
        return std::nullopt;
    if (product.find('\0') != std::string_view::npos || version.find('\0') != std::string_view::npos)
        return std::nullopt;
    Bytes b{};
    std::copy(product.begin(), product.end(), b.begin());
    std::copy(version.begin(), version.end(), b.begin() + kVersionOffset);
    return b;
}

std::optional<Texts> Read(std::span<const uint8_t> bytes) {
    if (bytes.size() < kSize)
        return std::nullopt;
    auto field = [&](size_t offset, size_t length) -> std::optional<std::string> {
        const auto begin = bytes.begin() + offset;
        const auto end = begin + length;
        const auto zero = std::find(begin, end, uint8_t{0});
        if (zero == end)
            return std::nullopt;   // would run on into the next field
        return std::string(begin, zero);
    };
    // The version field counts byte 44 as its terminator.
    auto product = field(0, kProductField);
    auto version = field(kVersionOffset, kSize - kVersionOffset);
    if (!product || !version)
        return std::nullopt;
    return Texts{std::move(*product), std::move(*version)};
}

}  // namespace DcfHeader
