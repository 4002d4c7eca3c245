/*
 * Converts a Kimbrel settings structure to and from the byte layout of a settings file, for either
 * model, chosen by the poe flag. Sections gives the section order, Size each section's length and
 * FileSize their sum. Encode walks that order with a running offset and writes each section
 * relative to its start. Decode walks the same order, checks the header first, then reads each
 * section whole. It stops at the first short or non-numeric section and reports which one it was,
 * keeping the list of sections it read before it.
 */
#include "KimbrelFile.h"

#include "SettingsFile.h"

#include <algorithm>
#include <cmath>

namespace KimbrelFile {

namespace {

// Record sizes come from each record's last field rounded up to 8 bytes: the input's last flag
// sits at 137, so 144; the output's Delay ends at 184+8 = 192; the channel's release ends at 296+8
// = 304.
constexpr std::size_t kInputRecord = 144, kOutputRecord = 192, kChannelRecord = 304;

// A field read back: no number fails the section. A number past its
// control's range is kept as the file holds it: the panel shows it at the
// end and names it, and a load writes it to the unit as it is (a Save of a
// unit that held it, then a Load, gives the unit its own words back).
struct Fields {
    // A reader already positioned at the record or section start, so every offset below is
    // relative to it.
    const SettingsFile::Reader& r;
    // Sticky: once any real fails it stays false for every later field read through this instance.
    bool ok = true;
    // A non-finite value clears ok and is replaced by 0, so the structure never holds NaN or
    // infinity even when the section is refused.
    double real(std::size_t off) {
        const double v = r.F64(off);
        ok = ok && std::isfinite(v);
        return std::isfinite(v) ? v : 0.0;
    }
    // The sine's level and pitch have no control on the panel: held within
    // the tone dialog's range, so a file never makes the tone louder than
    // the dialog can.
    double held(std::size_t off, double lo, double hi) {
        // Clamps after real has replaced a non-finite value, so NaN becomes 0 and then the low
        // bound: for the sine frequency, 0 becomes 20; 50000 becomes 20000.
        return std::clamp(real(off), lo, hi);
    }
    // Any non-zero byte counts as on, so flags never fail a section.
    bool flag(std::size_t off) const { return r.U8(off) != 0; }
};

// Flags take single bytes and reals take 8-byte slots on multiples of 8; bytes 1-7, 73-79 and
// 89-95 stay as the writer left them.
void putInput(SettingsFile::Writer& w, const TLocalInputChannelData& d) {
    w.U8(0, d.HighPassBypass);
    w.F64(8, d.HighPassFreq);
    w.F64(16, d.LowShelfFreq);
    w.F64(24, d.LowShelfGain);
    w.F64(32, d.ParametricEQGain);
    w.F64(40, d.ParametricEQBandwidth);
    w.F64(48, d.ParametricEQFreq);
    w.F64(56, d.HighShelfFreq);
    w.F64(64, d.HighShelfGain);
    w.U8(72, d.LowPassBypass);
    w.F64(80, d.LowPassFreq);
    w.U8(88, d.CompressorBypass);
    w.F64(96, d.CompressorThreshold);
    w.F64(104, d.CompressorRatio);
    w.F64(112, d.CompressorAttack);
    w.F64(120, d.CompressorRelease);
    w.F64(128, d.Gain);
    w.U8(136, d.GainMute);
    w.U8(137, d.GainInvert);
}

// Reads exactly the offsets putInput writes; the result folds in every real's finiteness check
// through f.ok.
bool getInput(Fields& f, TLocalInputChannelData& d) {
    d.HighPassBypass = f.flag(0);
    d.HighPassFreq = f.real(8);
    d.LowShelfFreq = f.real(16);
    d.LowShelfGain = f.real(24);
    d.ParametricEQGain = f.real(32);
    d.ParametricEQBandwidth = f.real(40);
    d.ParametricEQFreq = f.real(48);
    d.HighShelfFreq = f.real(56);
    d.HighShelfGain = f.real(64);
    d.LowPassBypass = f.flag(72);
    d.LowPassFreq = f.real(80);
    d.CompressorBypass = f.flag(88);
    d.CompressorThreshold = f.real(96);
    d.CompressorRatio = f.real(104);
    d.CompressorAttack = f.real(112);
    d.CompressorRelease = f.real(120);
    d.Gain = f.real(128);
    d.GainMute = f.flag(136);
    d.GainInvert = f.flag(137);
    return f.ok;
}

void putOutput(SettingsFile::Writer& w, const TLocalOutputChannelData& d) {
    // Bands are stored as three arrays of five: band b's gain at 8b, bandwidth at 40+8b, frequency
    // at 80+8b, so band 4 uses 32, 72 and 112.
    for (int b = 0; b < 5; ++b) {
        w.F64(8 * b, d.ParametricEQGain[b]);
        w.F64(40 + 8 * b, d.ParametricEQBandwidth[b]);
        w.F64(80 + 8 * b, d.ParametricEQFreq[b]);
    }
    // Unlike the other bypasses, this one occupies a full 8-byte real, not a byte.
    w.F64(120, d.HighPassBypass);
    w.F64(128, d.HighPassFreq);
    w.U8(136, d.LimiterBypass);
    w.F64(144, d.LimiterThreshold);
    w.F64(152, d.LimiterAttack);
    w.F64(160, d.LimiterRelease);
    w.F64(168, d.Gain);
    w.U8(176, d.GainMute);
    w.U8(177, d.GainInvert);
    w.F64(184, d.Delay);
}

bool getOutput(Fields& f, TLocalOutputChannelData& d) {
    for (int b = 0; b < 5; ++b) {
        d.ParametricEQGain[b] = f.real(8 * b);
        d.ParametricEQBandwidth[b] = f.real(40 + 8 * b);
        d.ParametricEQFreq[b] = f.real(80 + 8 * b);
    }
    // A double here: any number but 0 is bypassed, kept as 1.0.
    const double hp = f.r.F64(120);
    // A non-finite word still sets bypass below (NaN compares unequal to 0) but refuses the
    // section.
    if (!std::isfinite(hp))
        f.ok = false;
    d.HighPassBypass = hp != 0.0 ? 1.0 : 0.0;
    d.HighPassFreq = f.real(128);
    d.LimiterBypass = f.flag(136);
    d.LimiterThreshold = f.real(144);
    d.LimiterAttack = f.real(152);
    d.LimiterRelease = f.real(160);
    d.Gain = f.real(168);
    d.GainMute = f.flag(176);
    d.GainInvert = f.flag(177);
    d.Delay = f.real(184);
    return f.ok;
}

void putChannel(SettingsFile::Writer& w, const TLocalChannelData& d) {
    w.U8(0, d.CompressorBypass);
    w.F64(8, d.CompressorThreshold);
    w.F64(16, d.CompressorRatio);
    w.F64(24, d.CompressorAttack);
    w.F64(32, d.CompressorRelease);
    w.F64(40, d.LowShelfGain);
    w.F64(48, d.LowShelfFreq);
    // Eight bands laid out as in the output record but starting at 56: band 7's gain is at 112,
    // bandwidth at 176, frequency at 240, so the high shelf follows at 248.
    for (int b = 0; b < 8; ++b) {
        w.F64(56 + 8 * b, d.ParametricEQGain[b]);
        w.F64(120 + 8 * b, d.ParametricEQBandwidth[b]);
        w.F64(184 + 8 * b, d.ParametricEQFreq[b]);
    }
    w.F64(248, d.HighShelfGain);
    w.F64(256, d.HighShelfFreq);
    w.F64(264, d.Gain);
    w.U8(272, d.GainMute);
    w.U8(273, d.GainInvert);
    w.U8(274, d.LimiterBypass);
    w.F64(280, d.LimiterThreshold);
    w.F64(288, d.LimiterAttack);
    w.F64(296, d.LimiterRelease);
}

// Mirrors putChannel field for field; any offset changed in one must change in the other.
bool getChannel(Fields& f, TLocalChannelData& d) {
    d.CompressorBypass = f.flag(0);
    d.CompressorThreshold = f.real(8);
    d.CompressorRatio = f.real(16);
    d.CompressorAttack = f.real(24);
    d.CompressorRelease = f.real(32);
    d.LowShelfGain = f.real(40);
    d.LowShelfFreq = f.real(48);
    for (int b = 0; b < 8; ++b) {
        d.ParametricEQGain[b] = f.real(56 + 8 * b);
        d.ParametricEQBandwidth[b] = f.real(120 + 8 * b);
        d.ParametricEQFreq[b] = f.real(184 + 8 * b);
    }
    d.HighShelfGain = f.real(248);
    d.HighShelfFreq = f.real(256);
    d.Gain = f.real(264);
    d.GainMute = f.flag(272);
    d.GainInvert = f.flag(273);
    d.LimiterBypass = f.flag(274);
    d.LimiterThreshold = f.real(280);
    d.LimiterAttack = f.real(288);
    d.LimiterRelease = f.real(296);
    return f.ok;
}

}  // namespace

std::vector<Section> Sections(bool poe) {
    // PoE files carry separate input and output records; the other model has one LocalChannel
    // section in their place, so the two layouts differ in length.
    if (poe)
        return {Section::Control,     Section::General,    Section::LocalInput, Section::LocalOutput,
                Section::Crosspoint,  Section::DspValue,   Section::Fader,      Section::Button};
    return {Section::Control, Section::General, Section::LocalChannel, Section::Crosspoint,
            Section::DspValue, Section::Fader,  Section::Button};
}

// These names go into the save and load error texts below.
QString Name(Section s) {
    switch (s) {
    case Section::Control: return QStringLiteral("Control");
    case Section::General: return QStringLiteral("General");
    case Section::LocalInput: return QStringLiteral("Local Input Channel");
    case Section::LocalOutput: return QStringLiteral("Local Output Channel");
    case Section::LocalChannel: return QStringLiteral("Local Channel");
    case Section::Crosspoint: return QStringLiteral("Crosspoint");
    case Section::DspValue: return QStringLiteral("Matrix Mixer Crosspoint DSP value");
    case Section::Fader: return QStringLiteral("Matrix Mixer Fader");
    case Section::Button: return QStringLiteral("Matrix Mixer Button");
    }
    return {};
}

std::size_t Size(Section s) {
    switch (s) {
    case Section::Control: return 45;
    case Section::General: return 24;
    // Four channels per model: 576 bytes of inputs, 768 of outputs, or 1216 of combined channels.
    case Section::LocalInput: return 4 * kInputRecord;
    case Section::LocalOutput: return 4 * kOutputRecord;
    case Section::LocalChannel: return 4 * kChannelRecord;
    case Section::Crosspoint: return 4 * kCrosspoints;
    case Section::DspValue: return 4 * kCrosspoints;
    // Twenty-five 32-bit fader words, 100 bytes.
    case Section::Fader: return 4 * 25;
    case Section::Button: return kMatrixButtonBytes;
    }
    return 0;
}

// Encode sizes its writer from this and Decode's per-section bounds follow the same sizes, so
// Sections and Size must agree.
std::size_t FileSize(bool poe) {
    std::size_t n = 0;
    for (Section s : Sections(poe))
        n += Size(s);
    return n;
}

// The header carries this string, so a file saved from one model fails the header check when
// loaded on the other.
QByteArray Product(bool poe) {
    return poe ? QByteArrayLiteral("Quenlor Vida Kimbrel 4 I/O PoE") : QByteArrayLiteral("Quenlor Vida Kimbrel 4I/O");
}

QString SaveErrorText(Section s) { return QStringLiteral("Save Error: Could not write %1 data").arg(Name(s)); }
QString LoadErrorText(Section s) { return QStringLiteral("Load Error: Cannot load %1 data").arg(Name(s)); }

QByteArray Encode(bool poe, const TKimbrelSettings& s) {
    SettingsFile::Writer w(FileSize(poe));
    std::size_t at = 0;
    for (Section sec : Sections(poe)) {
        // Moves the writer's base to the section start, making every offset inside the switch
        // section-relative.
        w.At(at);
        switch (sec) {
        case Section::Control: {
            // Decode requires this product string and version, so changing either makes older
            // files unreadable.
            const auto h = SettingsFile::MakeHeader(Product(poe).toStdString(), "1.0");
            w.Bytes(0, h.data(), h.size());
            break;
        }
        case Section::General:
            w.U8(0, s.general.InLink1);
            w.U8(1, s.general.InLink2);
            // On the non-PoE model bytes 2 and 3 are left unwritten, and Decode ignores them for
            // that model.
            if (poe) {
                w.U8(2, s.general.OutLink1);
                w.U8(3, s.general.OutLink2);
            }
            w.F64(8, s.general.SineFreq);
            w.F64(16, s.general.SineGain);
            break;
        case Section::LocalInput:
            for (int c = 0; c < 4; ++c)
                putInput(w.At(at + c * kInputRecord), s.inputs[c]);
            break;
        case Section::LocalOutput:
            for (int c = 0; c < 4; ++c)
                putOutput(w.At(at + c * kOutputRecord), s.outputs[c]);
            break;
        case Section::LocalChannel:
            for (int c = 0; c < 4; ++c)
                putChannel(w.At(at + c * kChannelRecord), s.channels[c]);
            break;
        case Section::Crosspoint:
            for (int k = 0; k < kCrosspoints; ++k)
                w.I32(4 * k, s.levels[k]);
            break;
        case Section::DspValue:
            for (int k = 0; k < kCrosspoints; ++k)
                w.I32(4 * k, s.sends[k]);
            break;
        case Section::Fader:
            for (int k = 0; k < 25; ++k)
                w.I32(4 * k, s.faders[k]);
            break;
        case Section::Button:
            for (int k = 0; k < kMatrixButtonBytes; ++k)
                w.U8(k, s.buttons[k] ? 1 : 0);
            break;
        }
        // Advancing by Size keeps Encode's positions in step with Decode's, which uses the same
        // sum.
        at += Size(sec);
    }
    return w.Data();
}

Decoded Decode(bool poe, const QByteArray& file) {
    Decoded d;
    // A file shorter than the header, or with another product or version, returns with headerOk
    // false and no sections, settings left at defaults.
    if (static_cast<std::size_t>(file.size()) < Size(Section::Control) ||
        !SettingsFile::HeaderMatches(file, {Product(poe).toStdString(), {"1.0"}}))
        return d;
    d.headerOk = true;
    SettingsFile::Reader r(file);
    std::size_t at = 0;
    for (Section sec : Sections(poe)) {
        // A section running past the end of the file fails; Control always passes here, since the
        // header length was already checked.
        bool ok = at + Size(sec) <= static_cast<std::size_t>(file.size());
        if (ok && sec != Section::Control) {
            Fields f{r.At(at)};
            TKimbrelSettings& s = d.settings;
            switch (sec) {
            case Section::General:
                s.general.InLink1 = f.flag(0);
                s.general.InLink2 = f.flag(1);
                // Kimbrel has no output links: bytes 2 and 3 are padding.
                s.general.OutLink1 = poe && f.flag(2);
                s.general.OutLink2 = poe && f.flag(3);
                s.general.SineFreq = f.held(8, 20, 20000);
                // The tone dialog's own range: a level set there comes back as set.
                s.general.SineGain = f.held(16, -100, 20);
                break;
            case Section::LocalInput:
                // Each channel gets its own Fields, and getInput is called before && ok so all
                // four channels are read even after one fails.
                for (int c = 0; c < 4; ++c) {
                    Fields fc{r.At(at + c * kInputRecord)};
                    ok = getInput(fc, s.inputs[c]) && ok;
                }
                break;
            case Section::LocalOutput:
                for (int c = 0; c < 4; ++c) {
                    Fields fc{r.At(at + c * kOutputRecord)};
                    ok = getOutput(fc, s.outputs[c]) && ok;
                }
                break;
            case Section::LocalChannel:
                for (int c = 0; c < 4; ++c) {
                    Fields fc{r.At(at + c * kChannelRecord)};
                    ok = getChannel(fc, s.channels[c]) && ok;
                }
                break;
            case Section::Crosspoint:
                for (int k = 0; k < kCrosspoints; ++k)
                    s.levels[k] = r.I32(4 * k);
                break;
            case Section::DspValue:
                // The unit's words as saved, even where they disagree with the knobs.
                for (int k = 0; k < kCrosspoints; ++k)
                    s.sends[k] = r.I32(4 * k);
                break;
            case Section::Fader:
                for (int k = 0; k < 25; ++k)
                    s.faders[k] = r.I32(4 * k);
                break;
            case Section::Button:
                for (int k = 0; k < kMatrixButtonBytes; ++k)
                    s.buttons[k] = r.U8(k) != 0;
                break;
            case Section::Control:
                break;
            }
            // Folds in the General section's checks, which read through f rather than a
            // per-channel Fields.
            ok = ok && f.ok;
        }
        // The first failing section ends decoding; sections already read stay listed so a caller
        // can tell how far the file held.
        if (!ok) {
            d.failed = true;
            d.failedSection = sec;
            return d;
        }
        d.sections.push_back(sec);
        at += Size(sec);
    }
    return d;
}

}  // namespace KimbrelFile
