/*
 * Maps TZunderK8CtrlData to the file's 64-byte channel records through IoFile's layout and back.
 * Encode writes each field at a fixed offset. Decode checks every record before it reads anything,
 * and FieldName names the same offsets for refusals, so all three must keep one offset table.
 */
#include "ZunderRecords.h"

using SettingsFile::Check;
using SettingsFile::Reader;
using SettingsFile::Writer;

namespace ZunderFile {

QByteArray Encode(const TZunderFileModel& m, const Settings& s) {
    return IoFile::Encode(m.Layout(), s.general, [&s](Writer& w, int c) {
        // A channel beyond s.channels is written with the record's defaults.
        const TZunderK8CtrlData d = c < static_cast<int>(s.channels.size()) ? s.channels[c] : TZunderK8CtrlData{};
        w.U8(0, d.LimiterBypass ? 1 : 0);
        w.F64(8, d.LimiterThreshold);
        w.F64(16, d.LimiterRatio);
        w.F64(24, d.LimiterAttack);
        w.F64(32, d.LimiterRelease);
        w.F64(40, d.Gain);
        w.U8(48, d.Mute ? 1 : 0);
        w.U8(49, d.Invert ? 1 : 0);
        w.F64(56, d.Delay);
    });
}

QString FieldName(const TZunderFileModel& m, std::size_t offset) {
    const std::pair<std::size_t, const char*> names[] = {
        {0, "the limiter bypass"}, {8, "the limiter threshold"}, {16, "the limiter ratio"},
        {24, "the limiter attack"}, {32, "the limiter release"}, {40, "the gain"},
        {48, "the mute"}, {49, "the invert"}, {56, "the delay"}};
    return IoFile::FieldName(m.Layout(), offset, names);
}

Decoded Decode(const TZunderFileModel& m, const QByteArray& file) {
    Decoded d;
    d.failed = IoFile::Check(m.Layout(), file, [&m](const Reader& r) {
        Check k(r);
        // The panel shows no ratio; a file's ratio is sent, so it must be one
        // a limiter can have.
        k.Flag(0).Real(8, -100, 0).Real(16, 1, 100).Real(24, 0.001, 1).Real(32, 0.01, 30).Real(40, -100, 12);
        // The delay bound comes from the file model, so K8 and V2 files accept different delays.
        k.Flag(48).Flag(49).Real(56, 0, m.maxDelay);
        return k.Ok();
    });
    // On any refusal, settings stays empty and failed names the section.
    if (d.failed != Section::None)
        return d;
    Settings s;
    s.general = IoFile::General(m.Layout(), file);
    Reader r(file);
    // Exactly m.channels records are read, in the layout's record order.
    for (int c = 0; c < m.channels; ++c) {
        r.At(m.Layout().RecordAt(c));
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
