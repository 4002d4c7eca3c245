/*
 * Converts one channel's settings record between TPravikCtrlData and its byte offsets in a
 * settings file, checks each field against its control's range, and wraps IoFile to encode and
 * decode whole files. Every field position comes from the offsets table, so PutRecord, GetRecord,
 * CheckRecord and FieldName agree only through it. Decode runs CheckRecord on every record through
 * IoFile::Check before it reads any of them. Encode writes a default record for any channel that
 * Settings lacks.
 */
#include "PravikRecords.h"

#include <cmath>

using SettingsFile::Check;
using SettingsFile::Reader;
using SettingsFile::Writer;

namespace PravikFile {

namespace {

// Offsets of the fields after the compressor: the V2/J3 layout has 32
// reserved bytes there and after the high shelf.
struct Offsets {
    std::size_t hpBypass, hpFreq, lsFreq, lsGain, eqGain, eqBw, eqFreq, hsFreq, hsGain, lpBypass, lpFreq, gain, mute,
        invert, delay;
};
// Compressor fields keep 0..32 in both layouts, and the reserved layout shifts the rest twice by
// 32 bytes. The high-pass bypass moves from 40 to 72, and the high-cut bypass sits 40 bytes after
// the high shelf gain (176 vs 136) instead of 8 (112 vs 104). The delay, at 208 or 144, ends the
// record at 216 or 152 bytes, matching RecordSize.
Offsets offsets(bool reserved) {
    if (reserved)
        return {72, 80, 88, 96, 104, 112, 120, 128, 136, 176, 184, 192, 200, 201, 208};
    return {40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128, 136, 137, 144};
}

}  // namespace

// Pairs each field's offset in this model's layout with its name and lets IoFile::FieldName
// resolve OFFSET against that table and the file layout.
QString FieldName(const TPravikFileModel& m, std::size_t offset) {
    const IoFile::Layout l = m.Layout();
    const Offsets o = offsets(m.reserved);
    const std::pair<std::size_t, const char*> names[] = {
        {0, "the compressor bypass"}, {8, "the compressor threshold"}, {16, "the compressor ratio"},
        {24, "the compressor attack"}, {32, "the compressor release"}, {o.hpBypass, "the low cut bypass"},
        {o.hpFreq, "the low cut"}, {o.lsFreq, "the low shelf corner"}, {o.lsGain, "the low EQ"},
        {o.eqGain, "the mid sweep gain"}, {o.eqBw, "the mid band's bandwidth"}, {o.eqFreq, "the mid frequency"},
        {o.hsFreq, "the high shelf corner"}, {o.hsGain, "the high EQ"}, {o.lpBypass, "the high cut bypass"},
        {o.lpFreq, "the high cut"}, {o.gain, "the gain"}, {o.mute, "the mute"}, {o.invert, "the invert"},
        {o.delay, "the delay"}};
    return IoFile::FieldName(l, offset, names);
}

// Only the named fields are written: the padding after the one-byte flags and the reserved ranges
// are not touched here.
void PutRecord(Writer& w, const TPravikCtrlData& d, bool reserved) {
    const Offsets o = offsets(reserved);
    // Any nonzero flag is stored as 1, since CheckRecord accepts only 0 or 1 for flags.
    w.U8(0, d.CompBypass ? 1 : 0);
    w.F64(8, d.CompThreshold);
    w.F64(16, d.CompRatio);
    w.F64(24, d.CompAttack);
    w.F64(32, d.CompRelease);
    w.U8(o.hpBypass, d.HighPassBypass ? 1 : 0);
    w.F64(o.hpFreq, d.HighPassFreq);
    w.F64(o.lsFreq, d.LowShelfFreq);
    w.F64(o.lsGain, d.LowShelfGain);
    w.F64(o.eqGain, d.EQGain);
    w.F64(o.eqBw, d.EQBandwidth);
    w.F64(o.eqFreq, d.EQFreq);
    w.F64(o.hsFreq, d.HighShelfFreq);
    w.F64(o.hsGain, d.HighShelfGain);
    w.U8(o.lpBypass, d.LowPassBypass ? 1 : 0);
    w.F64(o.lpFreq, d.LowPassFreq);
    w.F64(o.gain, d.Gain);
    w.U8(o.mute, d.Mute ? 1 : 0);
    w.U8(o.invert, d.Invert ? 1 : 0);
    w.F64(o.delay, d.Delay);
}

// Reads with no range check, so callers must have passed the record through CheckRecord first, as
// Decode does.
TPravikCtrlData GetRecord(const Reader& r, bool reserved) {
    const Offsets o = offsets(reserved);
    TPravikCtrlData d;
    d.CompBypass = r.U8(0);
    d.CompThreshold = r.F64(8);
    d.CompRatio = r.F64(16);
    d.CompAttack = r.F64(24);
    d.CompRelease = r.F64(32);
    d.HighPassBypass = r.U8(o.hpBypass);
    d.HighPassFreq = r.F64(o.hpFreq);
    d.LowShelfFreq = r.F64(o.lsFreq);
    d.LowShelfGain = r.F64(o.lsGain);
    d.EQGain = r.F64(o.eqGain);
    d.EQBandwidth = r.F64(o.eqBw);
    d.EQFreq = r.F64(o.eqFreq);
    d.HighShelfFreq = r.F64(o.hsFreq);
    d.HighShelfGain = r.F64(o.hsGain);
    d.LowPassBypass = r.U8(o.lpBypass);
    d.LowPassFreq = r.F64(o.lpFreq);
    d.Gain = r.F64(o.gain);
    d.Mute = r.U8(o.mute);
    d.Invert = r.U8(o.invert);
    d.Delay = r.F64(o.delay);
    return d;
}

// The Check object collects failures field by field, and Ok reports whether every chained check
// passed.
bool CheckRecord(const Reader& r, bool reserved, double maxDelay) {
    const Offsets o = offsets(reserved);
    Check c(r);
    // The controls' ranges; the stored shelf corners and bandwidth have no
    // control: a corner is whatever a unit's word can hold, the bandwidth
    // whatever the bandwidth search finds (both saved as read, never clamped).
    c.Flag(0).Real(8, -100, 0).Real(16, 1, 100).Real(24, 0.001, 1).Real(32, 0.01, 30);
    // The shelf corners accept 0 up to kShelfCornerMax (24000 Hz), the widest value a unit's word
    // can hold.
    c.Flag(o.hpBypass).Real(o.hpFreq, 20, 300).Real(o.lsFreq, 0, kShelfCornerMax).Real(o.lsGain, -12, 12);
    c.Real(o.eqGain, kLevelMin, kLevelMax).Real(o.eqBw, kBandwidthMin, kBandwidthMax).Real(o.eqFreq, kMidFreqMin, kMidFreqMax);
    c.Real(o.hsFreq, 0, kShelfCornerMax).Real(o.hsGain, -12, 12);
    c.Flag(o.lpBypass).Real(o.lpFreq, 2000, 20000).Real(o.gain, -100, 12);
    c.Flag(o.mute).Flag(o.invert).Real(o.delay, 0, maxDelay);
    // A band the panel could not read back from the unit once loaded is
    // refused with its field, before anything is sent.
    if (c.Ok() && !BandReadsBack(r.F64(o.eqFreq), r.F64(o.eqGain), r.F64(o.eqBw)))
        c.Real(o.eqBw, kBandwidthMin, -HUGE_VAL);
    return c.Ok();
}

// Converts all three values to the unit's words and fails if any has none. It then decodes the
// frequency and gain words back to knob values and asks the bandwidth search to find the band word
// at those values.
bool BandReadsBack(double hz, double dB, double octaves) {
    // What a read of the unit gives: the frequency and gain its words stand
    // for on the knobs, and the bandwidth searched at those.
    const std::optional<int32_t> a = IoWords::BandWord(hz, dB, octaves), b = IoWords::MidFreq().Word(hz),
                                 g = IoWords::Level().Word(dB);
    if (!a || !b || !g)
        return false;
    return IoWords::Bandwidth(*a, IoWords::MidFreq().Value(*b, kMidFreqMin, kMidFreqMax),
                              IoWords::Level().Value(*g, kLevelMin, kLevelMax))
        .has_value();
}

QByteArray Encode(const TPravikFileModel& m, const Settings& s) {
    return IoFile::Encode(m.Layout(), s.general, [&](Writer& w, int c) {
        // Any channel past the end of s.channels gets TPravikCtrlData's defaults (gain 0, ratio 1,
        // filters at 20 Hz and 20 kHz), so a short vector still fills the file.
        PutRecord(w, c < static_cast<int>(s.channels.size()) ? s.channels[c] : TPravikCtrlData{}, m.reserved);
    });
}

Decoded Decode(const TPravikFileModel& m, const QByteArray& file) {
    Decoded d;
    // A nonzero section means refusal: settings stays empty, and the caller reports the failed
    // section.
    d.failed = IoFile::Check(m.Layout(), file, [&m](const Reader& r) { return CheckRecord(r, m.reserved, m.maxDelay); });
    if (d.failed != Section::None)
        return d;
    Settings s;
    s.general = IoFile::General(m.Layout(), file);
    Reader r(file);
    for (int c = 0; c < m.channels; ++c)
        s.channels.push_back(GetRecord(r.At(m.Layout().RecordAt(c)), m.reserved));
    d.settings = std::move(s);
    return d;
}

}  // namespace PravikFile
