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

Decoded Decode(const TNorrikModel& m, const QByteArray& file, std::optional<int> masterMax) {
    Decoded d;
    if (!SettingsFile::HeaderMatches(file, {m.product, {"1.0"}})) {
        d.refusal = Refusal::Header;
        return d;
    }
    d.refusal = Refusal::Records;
    // A file cut anywhere, the master record included, is refused whole;
    // bytes past the master record are not read, as the unit's own files go.
    if (file.size() < m.FileSize())
        return d;
    SettingsFile::Reader r(file);
    // A volume the unit cannot hold is refused: a load never sends another
    // value than the file's.
    bool ok = true;
    auto volume = [&](std::size_t off, double hi) {
        const auto v = static_cast<int8_t>(r.U8(off));
        if (ok && (v < m.unitMin || v > hi)) {
            ok = false;
            d.offset = off;
            d.value = v;
        }
        return v;
    };
    TNorrikSettings s;
    for (int c = 0; c < m.channels; ++c) {
        TNorrikSettings::Channel ch;
        ch.volume = volume(kHeader + 3 * c, m.faderMax);
        ch.input1 = r.U8(kHeader + 3 * c + 1) != 0;
        ch.mute = r.U8(kHeader + 3 * c + 2) != 0;
        s.channels.push_back(ch);
    }
    s.masterVolume = volume(kHeader + 3 * m.channels, m.masterUnitMax);
    s.masterMute = r.U8(kHeader + 3 * m.channels + 1) != 0;
    if (!ok)
        return d;
    // The master's limit on this unit: a file never takes it higher.
    if (m.powerSource && masterMax && s.masterVolume > *masterMax)
        s.masterVolume = static_cast<int8_t>(std::max<double>(*masterMax, m.unitMin));
    d.settings = std::move(s);
    d.refusal = Refusal::None;
    return d;
}

QString FieldName(const TNorrikModel& m, std::size_t offset) {
    if (offset < kHeader)
        return QString();
    const std::size_t i = (offset - kHeader) / 3, field = (offset - kHeader) % 3;
    if (int(i) >= m.channels)
        return field == 0 ? QStringLiteral("the master volume") : QStringLiteral("the master mute");
    static const char* const kFields[] = {"volume", "input", "mute"};
    return QStringLiteral("the %1 of Ch%2").arg(QLatin1String(kFields[field])).arg(i + 1);
}

}  // namespace NorrikFile
