/*
 * Reads and writes the settings files of the two panel models as fixed-size byte images. Each
 * model fixes the section offsets: a header, eight 64-byte input records, one output record per
 * zone, a non-DSP block and one crosspoint word per zone and mixer row. Encode writes every field
 * at its offset. Decode checks the header, then the size, then every field of every section, and
 * only then reads the file into a settings object, so a file is never applied in part. FieldAt
 * maps a byte offset back to a readable field name.
 */
#include "TessaroRecords.h"

#include "SettingsFile.h"

using SettingsFile::Check;
using SettingsFile::Reader;
using SettingsFile::Writer;

// Size: outputs start at 45 + 8 * 64 = 557, the non-DSP block at 557 + 4 * 128 = 1069, crosspoints
// at 1069 + 96 = 1165, and 36 words end the file at 1165 + 144 = 1309.
const TTessaroFileModel& TTessaroFileModel::TessaroRev2() {
    // The versions the firmware check accepts, by the same three-character
    // prefix: a unit on 2.31 loads the files it saved.
    static const TTessaroFileModel m{true, "Quenlor Vida Tessaro Rev 2", {"2.2", "2.3"}, true, 4, 128, 96, 28};
    return m;
}

// Size: 557 + 2 * 96 = 749, then 749 + 80 = 829, then 18 crosspoint words end the file at 829 + 72
// = 901.
const TTessaroFileModel& TTessaroFileModel::Tessaro() {
    static const TTessaroFileModel m{false, "Quenlor Vida Tessaro", {"1.1"}, false, 2, 96, 80, 0};
    return m;
}

namespace TessaroFile {

// The texts are looked up by the enum's position, so the order of Section must match the order
// ChannelRecords uses.
QString SaveErrorText(Section s) { return ChannelRecords::SaveErrorText(static_cast<int>(s)); }
QString LoadErrorText(Section s) { return ChannelRecords::LoadErrorText(static_cast<int>(s)); }

namespace {


// The 96-byte record, and the TessaroRev2's ducker and source after it.
void putOutput(Writer& w, const TOutputChannelData& d, bool rev2) {
    // The shared strip fields come first; only the Rev 2 record carries bytes 88 to 123 for the
    // ducker and the source.
    StripRecords::PutOutput(w, d);
    if (!rev2)
        return;
    w.F64(88, d.DuckerThreshold);
    w.F64(96, d.DuckerDepth);
    w.F64(104, d.DuckerHoldTime);
    w.I32(112, d.DuckerPrimary);
    w.I32(116, d.DuckerSecondary);
    w.I32(120, d.OutputSource);
}

TOutputChannelData getOutput(const Reader& r, bool rev2) {
    TOutputChannelData d;
    // For the Tessaro model the ducker and source fields keep the record's defaults.
    StripRecords::GetOutput(r, &d);
    if (rev2) {
        d.DuckerThreshold = r.F64(88);
        d.DuckerDepth = r.F64(96);
        d.DuckerHoldTime = r.F64(104);
        d.DuckerPrimary = r.I32(112);
        d.DuckerSecondary = r.I32(116);
        d.OutputSource = r.I32(120);
    }
    return d;
}

bool checkOutput(const Reader& r, bool rev2) {
    Check c(r);
    StripRecords::CheckOutput(c);
    if (rev2)
        c.Real(88, -60, 0).Real(96, -100, -10).Real(104, 0.1, 10).Code(112, 0, 8).Code(116, 0, 8).Code(120, 0, 12);
    return c.Ok();
}

void putNonDsp(Writer& w, const TNonDSPIOData& d, bool rev2) {
    // Layout: mic gains as doubles at bytes 0 to 31, phantom power at 32 to 47, the two boosts at
    // 48 and 52; bytes 56 to 63 are never written.
    for (int i = 0; i < 4; ++i) {
        w.F64(8 * i, d.MicGain[i]);
        w.I32(32 + 4 * i, d.PhantomPower[i]);
    }
    w.I32(48, d.OutputBoost[0]);
    w.I32(52, d.OutputBoost[1]);
    if (rev2) {
        for (int k = 0; k < 8; ++k)
            w.I32(64 + 4 * k, d.LogicInput[k]);
        return;
    }
    // Tessaro: two bytes of local-output mutes and six bytes of network-output mutes per column,
    // filling bytes 64 to 79 of the 80-byte block.
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 2; ++k)
            w.U8(64 + 2 * c + k, d.MuteLocalOut[c][k]);
        for (int k = 0; k < 6; ++k)
            w.U8(68 + 6 * c + k, d.MuteCobraNetOut[c][k]);
    }
}

TNonDSPIOData getNonDsp(const Reader& r, bool rev2) {
    TNonDSPIOData d;
    for (int i = 0; i < 4; ++i) {
        d.MicGain[i] = r.F64(8 * i);
        d.PhantomPower[i] = r.I32(32 + 4 * i);
    }
    d.OutputBoost[0] = r.I32(48);
    d.OutputBoost[1] = r.I32(52);
    // Only the model's own arrays are read; the other model's arrays keep their defaults.
    if (rev2) {
        for (int k = 0; k < 8; ++k)
            d.LogicInput[k] = r.I32(64 + 4 * k);
    } else {
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < 2; ++k)
                d.MuteLocalOut[c][k] = r.U8(64 + 2 * c + k);
            for (int k = 0; k < 6; ++k)
                d.MuteCobraNetOut[c][k] = r.U8(68 + 6 * c + k);
        }
    }
    return d;
}

bool checkNonDsp(const Reader& r, const TTessaroFileModel& m) {
    Check c(r);
    for (int i = 0; i < 4; ++i)
        c.RealIndex(8 * i, 3).Code(32 + 4 * i, 0, 1);
    c.Code(48, 0, 1).Code(52, 0, 1);
    if (m.rev2) {
        for (int k = 0; k < 8; ++k)
            c.Code(64 + 4 * k, 0, m.logicCodes);
    } else {
        // Sixteen flag bytes cover both mute arrays: 4 local-output bytes at 64 to 67 and 12 bytes
        // at 68 to 79.
        for (int k = 0; k < 16; ++k)
            c.Flag(64 + k);
    }
    return c.Ok();
}

}  // namespace

QByteArray Encode(const TTessaroFileModel& m, const std::string& version, const TTessaroSettings& s) {
    // The buffer has the model's full size; a settings object with fewer outputs or crosspoints
    // than the model gets default records and zero words for the rest.
    Writer w(static_cast<std::size_t>(m.Size()));
    const auto header = SettingsFile::MakeHeader(m.product, version);
    w.Bytes(0, header.data(), header.size());
    for (int c = 0; c < 8; ++c)
        ChannelRecords::PutInput(w.At(m.InputsOffset() + 64 * c), s.inputs[c]);
    for (int z = 0; z < m.zones; ++z)
        putOutput(w.At(m.OutputsOffset() + m.outputSize * z),
                  z < static_cast<int>(s.outputs.size()) ? s.outputs[z] : TOutputChannelData{}, m.rev2);
    putNonDsp(w.At(m.NonDspOffset()), s.nonDsp, m.rev2);
    // At moves the writer's base, so the I32 offsets below count from the start of the crosspoint
    // block.
    w.At(m.CrosspointsOffset());
    for (int i = 0; i < m.Crosspoints(); ++i)
        w.I32(4 * i, i < static_cast<int>(s.crosspoints.size()) ? s.crosspoints[i] : 0);
    return w.Data();
}

Decoded Decode(const TTessaroFileModel& m, const QByteArray& file) {
    Decoded d;
    // Bytes after the last record are not the file's: they are ignored.
    if (!SettingsFile::HeaderMatches(file, {m.product, m.versions, m.versionPrefixes})) {
        d.failed = Section::Header;
        return d;
    }
    // A file that ends early is wrong in the section it ends in.
    const struct {
        Section s;
        int end;
    } ends[] = {{Section::Inputs, m.OutputsOffset()},
                {Section::Outputs, m.NonDspOffset()},
                {Section::NonDsp, m.CrosspointsOffset()},
                {Section::Crosspoints, m.Size()}};
    // The first end that lies beyond the file names the failing section. For example, a Rev 2 file
    // of 1100 bytes reaches 557 and 1069 but not 1165, so NonDsp fails.
    for (const auto& e : ends)
        if (file.size() < e.end) {
            d.failed = e.s;
            return d;
        }
    Reader r(file);
    // All the checks run before any Get, so a file that fails leaves settings unset.
    for (int c = 0; c < 8; ++c)
        if (!ChannelRecords::CheckInput(r.At(m.InputsOffset() + 64 * c))) {
            d.failed = Section::Inputs;
            return d;
        }
    for (int z = 0; z < m.zones; ++z)
        if (!checkOutput(r.At(m.OutputsOffset() + m.outputSize * z), m.rev2)) {
            d.failed = Section::Outputs;
            return d;
        }
    if (!checkNonDsp(r.At(m.NonDspOffset()), m)) {
        d.failed = Section::NonDsp;
        return d;
    }
    // Crosspoint words are the unit's own: any i32.
    TTessaroSettings s;
    for (int c = 0; c < 8; ++c)
        s.inputs[c] = ChannelRecords::GetInput(r.At(m.InputsOffset() + 64 * c));
    for (int z = 0; z < m.zones; ++z)
        s.outputs.push_back(getOutput(r.At(m.OutputsOffset() + m.outputSize * z), m.rev2));
    s.nonDsp = getNonDsp(r.At(m.NonDspOffset()), m.rev2);
    // The reader is moved to the crosspoint block, so the word offsets start from zero again.
    r.At(m.CrosspointsOffset());
    for (int i = 0; i < m.Crosspoints(); ++i)
        s.crosspoints.push_back(r.I32(4 * i));
    d.settings = std::move(s);
    return d;
}

QString FieldAt(const TTessaroFileModel& m, std::size_t offset) {
    const std::size_t outputs = m.OutputsOffset(), nonDsp = m.NonDspOffset();
    // Every offset below the outputs lies in the header or the inputs, and the input helper
    // handles both.
    if (offset < outputs)
        return ChannelRecords::InputFieldAt(offset, m.InputsOffset(), 8, 4);
    if (offset < nonDsp) {
        // Example: in a Rev 2 file, offset 557 + 128 + 24 gives z = 1 and at = 24, which later
        // reads as "the Q of band 2 of zone 2".
        const std::size_t z = (offset - outputs) / m.outputSize, at = (offset - outputs) % m.outputSize;
        QString name;
        if (at < 48) {
            static const char* const band[3] = {"the gain", "the Q", "the frequency"};
            // Each 16-byte group holds one quantity for both bands, 8 bytes per band: at / 16
            // picks the quantity and at % 16 / 8 picks the band.
            name = QStringLiteral("%1 of band %2").arg(QLatin1String(band[at / 16])).arg(at % 16 / 8 + 1);
        } else {
            // In the Rev 2 model, offsets 88 to 120 are renamed by the switch below; any other
            // offset falls to the limiter names, and an empty result means no field.
            name = at == 80 ? QStringLiteral("the output gain") : StripRecords::LimiterFieldName(at);
            if (m.rev2)
                switch (at) {
                case 88: name = QStringLiteral("the ducker threshold"); break;
                case 96: name = QStringLiteral("the ducker depth"); break;
                case 104: name = QStringLiteral("the ducker hold time"); break;
                // The codes a unit may hold that the lists do not know.
                case 112: name = QStringLiteral("the ducker primary"); break;
                case 116: name = QStringLiteral("the ducker secondary"); break;
                case 120: name = QStringLiteral("the output source"); break;
                }
        }
        // The Rev 2 panel labels its outputs "Zone n".
        return name.isEmpty() ? QString()
                              : QStringLiteral("%1 of %2 %3")
                                    .arg(name, m.rev2 ? QStringLiteral("zone") : QStringLiteral("output"))
                                    .arg(z + 1);
    }
    // Example: at = 36 is "the phantom power of analog input 2", and at = 52 is "the boost of
    // analog output 2".
    const std::size_t at = offset - nonDsp;
    if (at < 32 && at % 8 == 0)
        return QStringLiteral("the mic gain of analog input %1").arg(at / 8 + 1);
    if (at >= 32 && at < 48 && at % 4 == 0)
        return QStringLiteral("the phantom power of analog input %1").arg((at - 32) / 4 + 1);
    if (at == 48 || at == 52)
        return QStringLiteral("the boost of analog output %1").arg((at - 48) / 4 + 1);
    if (m.rev2 && at >= 64 && at < 96 && at % 4 == 0)
        return QStringLiteral("the function of logic input %1").arg((at - 64) / 4 + 1);
    if (!m.rev2 && at >= 64 && at < 68)
        return QStringLiteral("the mute of analog output %1 in column %2").arg((at - 64) % 2 + 1).arg((at - 64) / 2 + 1);
    if (!m.rev2 && at >= 68 && at < 80)
        return QStringLiteral("the mute of CobraNet output %1 in column %2").arg((at - 68) % 6 + 1).arg((at - 68) / 6 + 1);
    return QString();
}

}  // namespace TessaroFile
