/*
 * Converts panel settings to and from a fixed-size settings file. The file holds a header at
 * offset 0, then a block of name slots (sixteen channels, then the override). After those come an
 * 8-byte bundle-and-submap pair per channel and the override's four 4-byte numbers. Encode fails
 * when any name has no Latin-1 octets. Decode checks the header, then the size, then each number's
 * range, and returns settings only when all of them pass. FieldName turns the offset that Decode
 * reports into words for the refusal message.
 */
#include "LummetFile.h"

#include "SettingsFile.h"

namespace LummetFile {

// The checks take int64_t, so any int32 read from a file is tested without overflow; the groups
// check allows only bits 0..15.
bool ValidBundle(int64_t v) { return v >= 0 && v <= 65535; }
bool ValidSubmap(int64_t v) { return v >= 1 && v <= 8; }
bool ValidVolume(int64_t v) { return v >= 0 && v <= 24; }
bool ValidGroups(int64_t v) { return v >= 0 && v <= 0xFFFF; }

std::optional<QByteArray> Encode(const TLummetSettings& s) {
    SettingsFile::Writer w(kSize);
    const DcfHeader::Bytes h = SettingsFile::MakeHeader(kProduct, "1.0");
    w.Bytes(0, h.data(), h.size());
    auto name = [&w](int slot, const QString& text) {
        const std::optional<std::string> octets = TLummetDevice::NameOctets(text);
        if (!octets)
            return false;
        // At most 16 octets: the slot's last byte is always the terminator.
        w.Bytes(kNameBlock + kNameSlot * slot, reinterpret_cast<const uint8_t*>(octets->data()), octets->size());
        return true;
    };
    // Names are written slot by slot, and the first unencodable one abandons the whole file.
    for (int c = 0; c < TLummetDevice::kChannels; ++c)
        if (!name(c, s.names[c]))
            return std::nullopt;
    if (!name(TLummetDevice::kChannels, s.overrideName))
        return std::nullopt;
    for (int c = 0; c < TLummetDevice::kChannels; ++c) {
        // Channel c's pair starts at kIntegers + 8c: channel index 2 has its bundle at kIntegers +
        // 16 and its submap at kIntegers + 20.
        w.I32(kIntegers + 8 * c, s.bundles[c]);
        w.I32(kIntegers + 8 * c + 4, s.submaps[c]);
    }
    w.I32(kOverride, s.override_.bundle);
    w.I32(kOverride + 4, s.override_.submap);
    w.I32(kOverride + 8, s.override_.volume);
    w.I32(kOverride + 12, s.override_.groups);
    return w.Data();
}

Decoded Decode(const QByteArray& file) {
    Decoded d;
    if (!SettingsFile::HeaderMatches(file, {kProduct, {"1.0"}})) {
        d.refusal = Refusal::Header;
        return d;
    }
    // From here on, every early return reports the contents, not the header.
    d.refusal = Refusal::Contents;
    // A cut file is refused; bytes past the last block are not read.
    if (file.size() < kSize)
        return d;
    SettingsFile::Reader r(file);
    TLummetSettings s;
    auto name = [&file](int slot) {
        const char* p = file.constData() + kNameBlock + kNameSlot * slot;
        qsizetype n = 0;
        // A name ends at its first zero byte or after 16 bytes, whichever comes first.
        while (n < TLummetDevice::kNameLength && p[n] != '\0')
            ++n;
        return QString::fromLatin1(p, n);
    };
    for (int c = 0; c < TLummetDevice::kChannels; ++c)
        s.names[c] = name(c);
    s.overrideName = name(TLummetDevice::kChannels);
    // The first number out of its range is named.
    auto number = [&](std::size_t off, bool (*valid)(int64_t)) {
        const int32_t v = r.I32(off);
        // Offset 0 holds the header, so zero can mean that no bad value has been found yet. Later
        // bad values are still read but not recorded.
        if (d.offset == 0 && !valid(v)) {
            d.offset = off;
            d.value = v;
        }
        return v;
    };
    for (int c = 0; c < TLummetDevice::kChannels; ++c) {
        s.bundles[c] = number(kIntegers + 8 * c, ValidBundle);
        s.submaps[c] = number(kIntegers + 8 * c + 4, ValidSubmap);
    }
    // A braced list is evaluated left to right, so the override's numbers are also checked in file
    // order.
    s.override_ = {number(kOverride, ValidBundle), number(kOverride + 4, ValidSubmap),
                   number(kOverride + 8, ValidVolume), number(kOverride + 12, ValidGroups)};
    if (d.offset != 0)
        return d;
    d.settings = std::move(s);
    d.refusal = Refusal::None;
    return d;
}

QString FieldName(std::size_t offset) {
    if (offset >= kIntegers && offset < kOverride) {
        // Offset kIntegers + 20 gives channel 20 / 8 + 1 = 3 with remainder 4, so the result is
        // "the submap of channel 3".
        const std::size_t c = (offset - kIntegers) / 8 + 1;
        return (offset - kIntegers) % 8 == 0 ? QStringLiteral("the bundle of channel %1").arg(c)
                                              : QStringLiteral("the submap of channel %1").arg(c);
    }
    switch (offset) {
    case kOverride:
        return QStringLiteral("the override bundle");
    case kOverride + 4:
        return QStringLiteral("the override submap");
    case kOverride + 8:
        return QStringLiteral("the override volume");
    case kOverride + 12:
        return QStringLiteral("the override group mask");
    // Any other offset has no name and gives an empty string.
    default:
        return QString();
    }
}

}  // namespace LummetFile
