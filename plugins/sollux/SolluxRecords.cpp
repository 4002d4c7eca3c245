/*
 * Encodes and decodes the Sollux settings file, whose sections sit back to back at fixed offsets:
 * 18 input records of 64 bytes from 45 reach 1197, 6 output records of 96 bytes reach 1773, the
 * 48-byte analog record reaches 1821, and 108 crosspoint words of 4 bytes end at 2253. Decode
 * checks the header, then the file's length section by section, then every field, and only after
 * all pass reads the settings; the first failing section is reported. FieldAt maps a byte offset
 * back to a field's name for messages.
 */
#include "SolluxRecords.h"

#include "SettingsFile.h"

#include <cmath>

using SettingsFile::Check;
using SettingsFile::Reader;
using SettingsFile::Writer;

namespace sollux::SolluxFile {

// The section's enum value is passed as the index, so Header is 0, Inputs 1 and so on.
QString SaveErrorText(Section s) { return ChannelRecords::SaveErrorText(static_cast<int>(s)); }
QString LoadErrorText(Section s) { return ChannelRecords::LoadErrorText(static_cast<int>(s)); }

namespace {


void putOutput(Writer& w, const TOutputChannelData& d) { StripRecords::PutOutput(w, d); }

TOutputChannelData getOutput(const Reader& r) {
    TOutputChannelData d;
    StripRecords::GetOutput(r, &d);
    return d;
}

bool checkOutput(const Reader& r) {
    Check c(r);
    StripRecords::CheckOutput(c);
    return c.Ok();
}

// Mic gains sit at 0 and 8 and line gains at 16 and 24 as doubles; phantom power at 32 and 36 and
// boost at 40 and 44 as i32. That is 48 bytes, the gap between kArmOffset and kCrosspointsOffset.
void putArm(Writer& w, const TArmIOData& d) {
    for (int i = 0; i < 2; ++i) {
        w.F64(0 + 8 * i, d.MicGain[i]);
        w.F64(16 + 8 * i, d.LineGain[i]);
        w.I32(32 + 4 * i, d.PhantomPower[i]);
        w.I32(40 + 4 * i, d.OutputBoost[i]);
    }
}

TArmIOData getArm(const Reader& r) {
    TArmIOData d;
    for (int i = 0; i < 2; ++i) {
        d.MicGain[i] = r.F64(0 + 8 * i);
        d.LineGain[i] = r.F64(16 + 8 * i);
        d.PhantomPower[i] = r.I32(32 + 4 * i);
        d.OutputBoost[i] = r.I32(40 + 4 * i);
    }
    return d;
}

bool checkArm(const Reader& r, QString* why) {
    Check c(r);
    // A gain is an item index, or -1 exactly for the group without a choice
    // (a fraction above -1 would truncate to the first item). Phantom power
    // and boost always have one: "no choice" would send off and +10 dB.
    auto gain = [&](std::size_t off, double hi) {
        // For example, -0.5 fails here because it must be exactly -1, while 1.5 passes for mic, up
        // to 5.
        if (r.F64(off) < 0)
            c.Real(off, -1, -1);
        else
            c.Real(off, 0, hi);
    };
    for (int i = 0; i < 2; ++i) {
        gain(0 + 8 * i, 5);
        gain(16 + 8 * i, 2);
        c.Code(32 + 4 * i, 0, 1).Code(40 + 4 * i, 0, 1);
    }
    if (!c.Ok())
        return false;
    for (int i = 0; i < 2; ++i) {
        // Gains are compared after truncation, as an index would be taken: mic 3.0 with line -1
        // gives mic true and line false, which passes.
        const bool mic = std::trunc(r.F64(0 + 8 * i)) >= 0, line = std::trunc(r.F64(16 + 8 * i)) >= 0;
        // Both chosen names no code of the unit's; neither would send the
        // code 0, mic +40 dB, the highest gain, to what may be a line source.
        if (mic == line) {
            *why = (mic ? QStringLiteral("analog input %1 has both a mic and a line gain")
                        : QStringLiteral("analog input %1 has neither a mic nor a line gain"))
                       .arg(i + 1);
            return false;
        }
    }
    return true;
}

QString outputName(int o) {
    return o < 2 ? QStringLiteral("analog output %1").arg(o + 1) : QStringLiteral("CobraNet output %1").arg(o - 1);
}

}  // namespace

QByteArray Encode(const TSolluxSettings& s) {
    Writer w(static_cast<std::size_t>(kSize));
    const auto header = SettingsFile::MakeHeader(kProduct, kVersion);
    w.Bytes(0, header.data(), header.size());
    for (int c = 0; c < 18; ++c)
        ChannelRecords::PutInput(w.At(kInputsOffset + 64 * c), s.inputs[c]);
    for (int o = 0; o < 6; ++o)
        putOutput(w.At(kOutputsOffset + 96 * o), s.outputs[o]);
    putArm(w.At(kArmOffset), s.arm);
    w.At(kCrosspointsOffset);
    for (int i = 0; i < 108; ++i)
        w.I32(4 * i, s.crosspoints[i]);
    return w.Data();
}

Decoded Decode(const QByteArray& file) {
    Decoded d;
    // Bytes after the last record are not the file's: they are ignored.
    if (!SettingsFile::HeaderMatches(file, {kProduct, {kVersion}, false})) {
        d.failed = Section::Header;
        return d;
    }
    // A file that ends early is wrong in the section it ends in.
    const struct {
        Section s;
        int end;
    } ends[] = {{Section::Inputs, kOutputsOffset},
                {Section::Outputs, kArmOffset},
                {Section::Arm, kCrosspointsOffset},
                {Section::Crosspoints, kSize}};
    // Ends are tested in file order, so a 1500-byte file passes the inputs' end of 1197 but fails
    // the outputs' end of 1773 and is reported as Outputs.
    for (const auto& e : ends)
        if (file.size() < e.end) {
            d.failed = e.s;
            return d;
        }
    Reader r(file);
    // Every check runs before any record is read, so a failing file leaves settings empty and
    // nothing of it is applied.
    for (int c = 0; c < 18; ++c)
        if (!ChannelRecords::CheckInput(r.At(kInputsOffset + 64 * c))) {
            d.failed = Section::Inputs;
            return d;
        }
    for (int o = 0; o < 6; ++o)
        if (!checkOutput(r.At(kOutputsOffset + 96 * o))) {
            d.failed = Section::Outputs;
            return d;
        }
    if (!checkArm(r.At(kArmOffset), &d.why)) {
        d.failed = Section::Arm;
        return d;
    }
    // Crosspoint words are the unit's own: any i32.
    TSolluxSettings s;
    for (int c = 0; c < 18; ++c)
        s.inputs[c] = ChannelRecords::GetInput(r.At(kInputsOffset + 64 * c));
    for (int o = 0; o < 6; ++o)
        s.outputs[o] = getOutput(r.At(kOutputsOffset + 96 * o));
    s.arm = getArm(r.At(kArmOffset));
    r.At(kCrosspointsOffset);
    for (int i = 0; i < 108; ++i)
        s.crosspoints[i] = r.I32(4 * i);
    d.settings = s;
    return d;
}

QString FieldAt(std::size_t offset) {
    if (offset < static_cast<std::size_t>(kOutputsOffset))
        return ChannelRecords::InputFieldAt(offset, kInputsOffset, 18, 2);
    if (offset < static_cast<std::size_t>(kArmOffset)) {
        // Offsets 0 to 47 hold two bands' gain, Q and frequency, eight bytes each: at 24 gives
        // part 24/16 = Q and band 24%16/8+1 = 2, so offset 1197+2*96+24 reads "the band 2 Q of
        // CobraNet output 1".
        const std::size_t o = (offset - kOutputsOffset) / 96, at = (offset - kOutputsOffset) % 96;
        QString name;
        if (at < 48 && at % 8 == 0) {
            static const char* const part[3] = {"gain", "Q", "frequency"};
            name = QStringLiteral("the band %1 %2").arg(at % 16 / 8 + 1).arg(QLatin1String(part[at / 16]));
        } else {
            name = at == 80 ? QStringLiteral("the gain") : StripRecords::LimiterFieldName(at);
        }
        // An empty name from the limiter lookup means no field starts at this offset, so nothing
        // is named.
        return name.isEmpty() ? QString() : name + QStringLiteral(" of ") + outputName(static_cast<int>(o));
    }
    if (offset < static_cast<std::size_t>(kCrosspointsOffset)) {
        const std::size_t at = offset - kArmOffset;
        // At 24 this gives the line gain of analog input 2.
        if (at < 32 && at % 8 == 0)
            return QStringLiteral("the %1 gain of analog input %2")
                .arg(at < 16 ? QStringLiteral("mic") : QStringLiteral("line"))
                .arg(at % 16 / 8 + 1);
        if (at >= 32 && at < 40 && at % 4 == 0)
            return QStringLiteral("the phantom power of analog input %1").arg((at - 32) / 4 + 1);
        if (at >= 40 && at < 48 && at % 4 == 0)
            return QStringLiteral("the boost of analog output %1").arg((at - 40) / 4 + 1);
    }
    // Crosspoint offsets, unaligned analog offsets and offsets past the file are not named.
    return QString();
}

}  // namespace sollux::SolluxFile
