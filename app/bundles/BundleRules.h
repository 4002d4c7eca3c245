// The rules of the bundle dialog that need no window: the mode-rate table,
// the subformat word and its text, the submap checks and the receive-status
// colours. Kept apart so they can be checked one by one.
#pragma once

#include "Bundlepoller.h"
#include "VclColor.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace bundles {

struct ModeRateItem {
    const char* text;
    int32_t modeRate;   // written to the rate-control object
    int32_t subformat;  // what every transmitted channel must carry at that rate
};
inline constexpr std::array<ModeRateItem, 6> kModeRates{{
    {"5.333 ms, 96 kHz", 0x701, 0x148000},
    {"5.333 ms, 48 kHz", 0x600, 0x44000},
    {"2.667 ms, 96 kHz", 0x601, 0x144000},
    {"2.667 ms, 48 kHz", 0x500, 0x42000},
    {"1.333 ms, 96 kHz", 0x501, 0x142000},
    {"1.333 ms, 48 kHz", 0x400, 0x41000},
}};
// Index into kModeRates of a device's mode-rate value; -1 when it is not there.
int ModeRateIndex(int32_t modeRate);
// Subformat of a mode-rate index; 0 for none.
int32_t ModeRateSubformat(int index);

// Bits 16-17 of a subformat word: the bit depth. Rates and latency live
// elsewhere in the word; this mask keeps everything but the depth.
inline constexpr int32_t kDepthBits = 0x30000;
inline constexpr int32_t kAllButDepth = 0xFCFFFF;
// A receive status also has bit 0 (in use); this mask drops depth and that bit.
inline constexpr int32_t kStatusFormatMask = 0xFCFFFE;

// Parts of the text form of a subformat word; "?" for a depth or latency the
// word does not name, so the three boxes never show a fragment of another part.
QString SubformatDepthText(int32_t word);    // "16-bit", "20-bit", "24-bit"
QString SubformatRateText(int32_t word);     // "96kHz" or "48kHz"
QString SubformatLatencyText(int32_t word);  // "1.33ms", "2.66ms", "5.33ms"
// "24-bit, 48kHz, 5.33ms"
QString SubformatText(int32_t word);

// Unicast-mode box: items "M", "M-U 1".."M-U 4", "U"; "U" is written as 0x7FFFFF.
inline constexpr int32_t kUnicastOnly = 0x7FFFFF;
inline constexpr int kUnicastOnlyIndex = 5;
int UnicastIndexFromValue(int32_t value);   // -1 when the value names no item
int32_t UnicastValueFromIndex(int index);

// A whole decimal number after trimming blanks; nothing for anything else.
std::optional<int> ParseNumber(const QString& text);

// Submap values a device accepts.
inline bool TxSubmapValid(int v) { return v >= 0 && v <= 32; }
inline bool RxSubmapValid(int v) { return v == 0 || (v >= 33 && v <= 64); }
// While a cell is typed: empty is fine, and a receive cell may hold the first
// digit of 33-64.
bool TxTypingAccepted(const QString& text);
bool RxTypingAccepted(const QString& text);

// Colour of a receive-grid cell for one channel's status word at the
// subformat S of the selected mode rate; nothing for a silent channel.
std::optional<VclColor> ReceiveStatusColor(int32_t status, int32_t s);

}  // namespace bundles
