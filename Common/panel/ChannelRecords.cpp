/*
 * Writes and reads the 64-byte input channel record field by field at fixed offsets, checks each
 * field against its range, and turns an offset or a section number into the text a refused save or
 * failed load shows. PutInput, GetInput, CheckInput and InputFieldName all use the same offsets
 * and must change together.
 */
#include "ChannelRecords.h"

namespace ChannelRecords {

// Doubles sit at multiples of 8. The one-byte flag at 8 leaves 9-15 unused, and the two 32-bit
// codes share 24-31, so the last field ends at 64, which is kInputSize.
void PutInput(SettingsFile::Writer& w, const TInputChannelData& d) {
    w.F64(0, d.Gain);
    w.U8(8, d.HighPassBypass);
    w.F64(16, d.HighPassFreq);
    w.I32(24, d.AutoMixerMode);
    w.I32(28, d.NOMSend);
    w.F64(32, d.LowShelfGain);
    w.F64(40, d.LowShelfFreq);
    w.F64(48, d.HighShelfGain);
    w.F64(56, d.HighShelfFreq);
}

TInputChannelData GetInput(const SettingsFile::Reader& r) {
    TInputChannelData d;
    d.Gain = r.F64(0);
    d.HighPassBypass = r.U8(8);
    d.HighPassFreq = r.F64(16);
    d.AutoMixerMode = r.I32(24);
    d.NOMSend = r.I32(28);
    d.LowShelfGain = r.F64(32);
    d.LowShelfFreq = r.F64(40);
    d.HighShelfGain = r.F64(48);
    d.HighShelfFreq = r.F64(56);
    return d;
}

bool CheckInput(const SettingsFile::Reader& r) {
    SettingsFile::Check c(r);
    // The ranges as written: gain -100 to 12, high-pass 20 to 300, both codes 0 or 1, shelf gains
    // -12 to 12.
    c.Real(0, -100, 12).Flag(8).Real(16, 20, 300).Code(24, 0, 1).Code(28, 0, 1);
    c.Real(32, -12, 12).Real(40, 20, 20000).Real(48, -12, 12).Real(56, 20, 20000);
    return c.Ok();
}

QString InputFieldName(std::size_t offset) {
    switch (offset) {
    case 0: return QStringLiteral("the gain");
    case 8: return QStringLiteral("the high-pass bypass");
    case 16: return QStringLiteral("the high-pass frequency");
    case 24: return QStringLiteral("the automixer mode");
    case 28: return QStringLiteral("the NOM send");
    case 32: return QStringLiteral("the low shelf gain");
    case 40: return QStringLiteral("the low shelf frequency");
    case 48: return QStringLiteral("the high shelf gain");
    case 56: return QStringLiteral("the high shelf frequency");
    }
    // An offset that is not the start of a field, such as 9 inside the flag's padding, is named by
    // its number: "byte 9".
    return QStringLiteral("byte %1").arg(offset);
}

QString InputFieldAt(std::size_t offset, std::size_t first, int count, int analog) {
    // Only offsets inside [FIRST, FIRST + COUNT × 64) belong to a record.
    if (offset < first || offset >= first + static_cast<std::size_t>(count) * kInputSize)
        return QString();
    // With FIRST 100, offset 252 gives strip c = 2 and field offset 24, the automixer mode. With
    // no ANALOG that is input 3; with ANALOG 2 it is CobraNet input 1.
    const int c = static_cast<int>((offset - first) / kInputSize);
    const QString field = InputFieldName((offset - first) % kInputSize);
    if (analog < 0)
        return QStringLiteral("%1 of input %2").arg(field).arg(c + 1);
    return c < analog ? QStringLiteral("%1 of analog input %2").arg(field).arg(c + 1)
                      : QStringLiteral("%1 of CobraNet input %2").arg(field).arg(c - analog + 1);
}

// Only sections 0-4 have a text; any other gives an empty QString, as in LoadErrorText.
QString SaveErrorText(int section) {
    switch (section) {
    case 0: return QStringLiteral("Save Error: Could not write Control data");
    case 1: return QStringLiteral("Save Error: Could not write Local Input Channel data");
    case 2: return QStringLiteral("Save Error: Could not write Local Output Channel data");
    case 3: return QStringLiteral("Save Error: Could not write Arm Control data");
    case 4: return QStringLiteral("Save Error: Could not write Matrix Mixer Crosspoint DSP value data");
    }
    return {};
}

QString LoadErrorText(int section) {
    switch (section) {
    // Section 0 on load is the header, so its text reports a file that does not match the device
    // rather than a read failure.
    case 0: return QStringLiteral("File does not match device");
    case 1: return QStringLiteral("Load Error: Cannot load Local Input Channel data");
    case 2: return QStringLiteral("Load Error: Cannot load Local Output Channel data");
    case 3: return QStringLiteral("Load Error: Cannot load Arm Control data");
    case 4: return QStringLiteral("Load Error: Cannot load Matrix Mixer Crosspoint DSP value data");
    }
    return {};
}

}  // namespace ChannelRecords
