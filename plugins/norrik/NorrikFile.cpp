#include "NorrikFile.h"

#include "SettingsFile.h"

#include <algorithm>

namespace NorrikFile {

namespace {
constexpr std::size_t kHeader = DcfHeader::kSize;
}

QByteArray Encode(const TNorrikModel& m, const TNorrikSettings& s) {
    SettingsFile::Writer w(m.FileSize());
    const DcfHeader::Bytes h = SettingsFile::MakeHeader(m.product, "1.0");
    w.Bytes(0, h.data(), h.size());
    for (int c = 0; c < m.channels; ++c) {
        const TNorrikSettings::Channel ch = c < int(s.channels.size()) ? s.channels[c] : TNorrikSettings::Channel{};
        w.U8(kHeader + 3 * c, static_cast<uint8_t>(ch.volume));
        w.U8(kHeader + 3 * c + 1, ch.input1 ? 1 : 0);
        w.U8(kHeader + 3 * c + 2, ch.mute ? 1 : 0);
    }
    w.U8(kHeader + 3 * m.channels, static_cast<uint8_t>(s.masterVolume));
    w.U8(kHeader + 3 * m.channels + 1, s.masterMute ? 1 : 0);
    return w.Data();
}

Decoded Decode(const TNorrikModel& m, const QByteArray& file, int masterMax) {
    Decoded d;
    if (!SettingsFile::HeaderMatches(file, {m.product, {"1.0"}})) {
        d.refusal = Refusal::Header;
        return d;
    }
    // A file cut anywhere, the master record included, is refused whole;
    // bytes past the master record are not read, as the unit's own files go.
    if (file.size() < m.FileSize()) {
        d.refusal = Refusal::Records;
        return d;
    }
    SettingsFile::Reader r(file);
    auto volume = [&](std::size_t off, double hi) {
        const auto v = static_cast<int8_t>(r.U8(off));
        return static_cast<int8_t>(std::clamp<double>(v, m.faderMin, hi));
    };
    TNorrikSettings s;
    for (int c = 0; c < m.channels; ++c) {
        TNorrikSettings::Channel ch;
        ch.volume = volume(kHeader + 3 * c, m.faderMax);
        ch.input1 = r.U8(kHeader + 3 * c + 1) != 0;
        ch.mute = r.U8(kHeader + 3 * c + 2) != 0;
        s.channels.push_back(ch);
    }
    const double masterHi = m.powerSource ? std::min<double>(masterMax, NorrikMasterMaximum(255)) : m.faderMax;
    s.masterVolume = volume(kHeader + 3 * m.channels, masterHi);
    s.masterMute = r.U8(kHeader + 3 * m.channels + 1) != 0;
    d.settings = std::move(s);
    return d;
}

}  // namespace NorrikFile
