#include "ZunderRecords.h"

using SettingsFile::Check;
using SettingsFile::Reader;
using SettingsFile::Writer;

namespace ZunderFile {

QString LoadErrorText(Section s) {
    switch (s) {
    case Section::General:
        return QStringLiteral("Load Error: Cannot load General data");
    case Section::Channels:
        return QStringLiteral("Load Error: Cannot load Local Channel data");
    default:
        return QStringLiteral("File does not match device");
    }
}

QByteArray Encode(const TZunderFileModel& m, const Settings& s) {
    Writer w(static_cast<std::size_t>(m.Size()));
    const auto header = SettingsFile::MakeHeader(m.product, "1.0");
    w.Bytes(0, header.data(), header.size());
    for (int k = 0; k < m.generalBytes; ++k)
        w.U8(45 + k, k < static_cast<int>(s.general.size()) && s.general[k] ? 1 : 0);
    for (int c = 0; c < m.channels; ++c) {
        const TZunderK8CtrlData d = c < static_cast<int>(s.channels.size()) ? s.channels[c] : TZunderK8CtrlData{};
        w.At(45 + m.generalBytes + c * TZunderFileModel::kRecordSize);
        w.U8(0, d.LimiterBypass ? 1 : 0);
        w.F64(8, d.LimiterThreshold);
        w.F64(16, d.LimiterRatio);
        w.F64(24, d.LimiterAttack);
        w.F64(32, d.LimiterRelease);
        w.F64(40, d.Gain);
        w.U8(48, d.Mute ? 1 : 0);
        w.U8(49, d.Invert ? 1 : 0);
        w.F64(56, d.Delay);
    }
    return w.Data();
}

Decoded Decode(const TZunderFileModel& m, const QByteArray& file) {
    Decoded d;
    if (file.size() > m.Size() || !SettingsFile::HeaderMatches(file, {m.product, {"1.0"}, false})) {
        d.failed = Section::Control;
        return d;
    }
    const int channelsAt = 45 + m.generalBytes;
    if (file.size() < channelsAt) {
        d.failed = Section::General;
        return d;
    }
    if (file.size() < m.Size()) {
        d.failed = Section::Channels;
        return d;
    }
    Reader r(file);
    Check general(r);
    for (int k = 0; k < m.generalBytes; ++k)
        general.Flag(45 + k);
    if (!general.Ok()) {
        d.failed = Section::General;
        return d;
    }
    for (int c = 0; c < m.channels; ++c) {
        Check k(r.At(channelsAt + c * TZunderFileModel::kRecordSize));
        // The panel shows no ratio; a file's ratio is sent, so it must be one
        // a limiter can have.
        k.Flag(0).Real(8, -100, 0).Real(16, 1, 100).Real(24, 0.001, 1).Real(32, 0.01, 30).Real(40, -100, 12);
        k.Flag(48).Flag(49).Real(56, 0, m.maxDelay);
        if (!k.Ok()) {
            d.failed = Section::Channels;
            return d;
        }
    }
    Settings s;
    r.At(0);
    for (int k = 0; k < m.generalBytes; ++k)
        s.general.push_back(r.U8(45 + k));
    for (int c = 0; c < m.channels; ++c) {
        r.At(channelsAt + c * TZunderFileModel::kRecordSize);
        TZunderK8CtrlData x;
        x.LimiterBypass = r.U8(0);
        x.LimiterThreshold = r.F64(8);
        x.LimiterRatio = r.F64(16);
        x.LimiterAttack = r.F64(24);
        x.LimiterRelease = r.F64(32);
        x.Gain = r.F64(40);
        x.Mute = r.U8(48);
        x.Invert = r.U8(49);
        x.Delay = r.F64(56);
        s.channels.push_back(x);
    }
    d.settings = std::move(s);
    return d;
}

}  // namespace ZunderFile
