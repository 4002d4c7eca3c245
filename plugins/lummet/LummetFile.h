// The Lummet settings file, 478 bytes: the header, seventeen 17-byte name
// slots (sixteen channels, then the override), sixteen bundle/submap records
// and the override record, integers signed 32-bit little-endian. A file is
// checked whole (size, header, every name and number in range) before any
// of it is shown or sent.
#pragma once

#include "LummetDevice.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct TLummetSettings {
    std::array<QString, TLummetDevice::kChannels> names;
    QString overrideName;
    std::array<int32_t, TLummetDevice::kChannels> bundles{};
    std::array<int32_t, TLummetDevice::kChannels> submaps{};
    TOverrideRecord override_;
};

namespace LummetFile {

inline constexpr int kSize = 478;
inline constexpr int kNameBlock = 45;
inline constexpr int kNameSlot = 17;
inline constexpr int kIntegers = 334;
inline constexpr int kOverride = 462;
inline constexpr char kProduct[] = "Quenlor Vida Lummet";

// Nullopt when a name has no Latin-1 octets.
std::optional<QByteArray> Encode(const TLummetSettings& s);

enum class Refusal { None, Header, Contents };
struct Decoded {
    std::optional<TLummetSettings> settings;
    Refusal refusal = Refusal::None;
    // A number refused: its offset in the file and the value it held.
    std::size_t offset = 0;
    int32_t value = 0;
};
Decoded Decode(const QByteArray& file);

// The number at OFFSET, as a refusal names it ("the bundle of channel 4").
QString FieldName(std::size_t offset);

// The ranges the panel and its entry dialog enforce.
bool ValidBundle(int64_t v);
bool ValidSubmap(int64_t v);
bool ValidVolume(int64_t v);
bool ValidGroups(int64_t v);

}  // namespace LummetFile
