#include "LummetFile.h"

#include "SettingsFile.h"

namespace LummetFile {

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
    for (int c = 0; c < TLummetDevice::kChannels; ++c)
        if (!name(c, s.names[c]))
            return std::nullopt;
    if (!name(TLummetDevice::kChannels, s.overrideName))
        return std::nullopt;
    for (int c = 0; c < TLummetDevice::kChannels; ++c) {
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
    d.refusal = Refusal::Contents;
    // A cut file is refused; bytes past the last block are not read.
    if (file.size() < kSize)
        return d;
    SettingsFile::Reader r(file);
    TLummetSettings s;
    auto name = [&file](int slot) {
        const char* p = file.constData() + kNameBlock + kNameSlot * slot;
        qsizetype n = 0;
        while (n < TLummetDevice::kNameLength && p[n] != '\0')
            ++n;
        return QString::fromLatin1(p, n);
    };
    for (int c = 0; c < TLummetDevice::kChannels; ++c)
        s.names[c] = name(c);
    s.overrideName = name(TLummetDevice::kChannels);
    for (int c = 0; c < TLummetDevice::kChannels; ++c) {
        s.bundles[c] = r.I32(kIntegers + 8 * c);
        s.submaps[c] = r.I32(kIntegers + 8 * c + 4);
        if (!ValidBundle(s.bundles[c]) || !ValidSubmap(s.submaps[c]))
            return d;
    }
    s.override_ = {r.I32(kOverride), r.I32(kOverride + 4), r.I32(kOverride + 8), r.I32(kOverride + 12)};
    if (!ValidBundle(s.override_.bundle) || !ValidSubmap(s.override_.submap) || !ValidVolume(s.override_.volume) ||
        !ValidGroups(s.override_.groups))
        return d;
    d.settings = std::move(s);
    d.refusal = Refusal::None;
    return d;
}

}  // namespace LummetFile
