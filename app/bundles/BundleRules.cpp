/*
 * Holds the plain rules of the bundle dialog: table lookups, the bit fields of a subformat word
 * and their text, and the checks on submap values while they are typed.
 */
#include "BundleRules.h"

namespace bundles {

// A linear search over the six entries. For example, 0x500 gives 3, and any value not in the table
// gives -1.
int ModeRateIndex(int32_t modeRate) {
    for (size_t i = 0; i < kModeRates.size(); ++i)
        if (kModeRates[i].modeRate == modeRate) return static_cast<int>(i);
    return -1;
}

int32_t ModeRateSubformat(int index) {
    if (index < 0 || index >= static_cast<int>(kModeRates.size())) return 0;
    return kModeRates[index].subformat;
}

QString SubformatDepthText(int32_t word) {
    // Example: 0x168000 shifted right by 16 is 0x16, and 0x16 & 3 is 2, so the text is "24-bit".
    // Value 3 has no name.
    switch ((word >> 16) & 3) {
    case 0: return QStringLiteral("16-bit");
    case 1: return QStringLiteral("20-bit");
    case 2: return QStringLiteral("24-bit");
    default: return QStringLiteral("?");
    }
}

QString SubformatRateText(int32_t word) {
    // Bit 20 alone picks the rate: 0x148000 has it and shows "96kHz".
    return (word & 0x100000) ? QStringLiteral("96kHz") : QStringLiteral("48kHz");
}

QString SubformatLatencyText(int32_t word) {
    // The mask keeps bit 20 and bits 12-15. A 96 kHz word carries its latency one bit higher: 1.33
    // ms is 0x1000 at 48 kHz but 0x2000 with bit 20 set.
    switch (word & 0x10F000) {
    case 0x1000: case 0x102000: return QStringLiteral("1.33ms");
    case 0x2000: case 0x104000: return QStringLiteral("2.66ms");
    case 0x4000: case 0x108000: return QStringLiteral("5.33ms");
    default: return QStringLiteral("?");
    }
}

QString SubformatText(int32_t word) {
    return SubformatDepthText(word) + ", " + SubformatRateText(word) + ", " + SubformatLatencyText(word);
}

int UnicastIndexFromValue(int32_t value) {
    if (value == kUnicastOnly) return kUnicastOnlyIndex;
    // 0x7FFFFF maps to the "U" item, 0 to 4 map to the items of the same index, and every other
    // value maps to -1.
    return (value >= 0 && value <= 4) ? value : -1;
}

// Any other index passes through unchanged, so -1 comes back as -1.
int32_t UnicastValueFromIndex(int index) { return index == kUnicastOnlyIndex ? kUnicastOnly : index; }

std::optional<int> ParseNumber(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    // toInt fails on text that is not a whole decimal number and on values outside the int range,
    // and both give nothing.
    const int v = t.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

bool TxTypingAccepted(const QString& text) {
    // An empty cell is allowed while typing. It is refused only when the cell is checked on Enter
    // or on Apply.
    if (text.isEmpty()) return true;
    const auto v = ParseNumber(text);
    return v && TxSubmapValid(*v);
}

bool RxTypingAccepted(const QString& text) {
    if (text.isEmpty()) return true;
    const auto v = ParseNumber(text);
    if (!v) return false;
    // 3 to 6 pass as the first digit of 33 to 64; nothing negative leads there.
    return *v == 0 || (*v >= 3 && *v <= 6) || (*v >= 33 && *v <= 64);
}

std::optional<VclColor> ReceiveStatusColor(int32_t status, int32_t s) {
    // A status of zero gives no colour, which leaves the cell at its plain look.
    if (status == 0) return std::nullopt;
    // Bit 0 set means the channel is in use, and that wins over any format check.
    if (status & 1) return clLime;
    // A channel that is received but not in use is yellow when its format matches the selected
    // rate's subformat S. Otherwise it is red.
    if ((status & kStatusFormatMask) == s) return clYellow;
    return clRed;
}

}  // namespace bundles
