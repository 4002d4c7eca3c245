// The Pravik settings records: one channel's settings as the panel shows them
// and the unit receives them, the link and mono-mix flags, and the settings
// file that holds both. In files the records lie at fixed little-endian
// offsets (152 bytes on the K8, 216 on the V2 and J3, which keep two reserved
// ranges); in memory they are plain values.
#pragma once

#include "IoFile.h"
#include "IoWords.h"
#include "SettingsFile.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TPravikCtrlData {
    uint8_t CompBypass = 0;
    double CompThreshold = 0, CompRatio = 1, CompAttack = 0.001, CompRelease = 0.01;
    uint8_t HighPassBypass = 0;
    double HighPassFreq = 20, LowShelfFreq = 400, LowShelfGain = 0, EQGain = 0, EQBandwidth = 1, EQFreq = 1000,
           HighShelfFreq = 3000, HighShelfGain = 0;
    uint8_t LowPassBypass = 0;
    double LowPassFreq = 20000, Gain = 0;
    uint8_t Mute = 0, Invert = 0;
    double Delay = 0;
};

// What a settings file of one model looks like.
struct TPravikFileModel {
    std::string product;       // "Quenlor Vida PravikK8"
    int generalBytes;          // 8, 0, 4
    int channels;
    bool reserved;             // the V2/J3 record layout with its two reserved ranges
    double maxDelay;           // the delay knob's end, ms
    int RecordSize() const { return reserved ? 216 : 152; }
    IoFile::Layout Layout() const { return {product, generalBytes, channels, RecordSize()}; }
    int Size() const { return Layout().Size(); }
};

namespace PravikFile {

using Section = IoFile::Section;
using IoFile::LoadErrorText;

// The highest shelf corner a unit's word can hold: half its 48 kHz rate.
inline constexpr double kShelfCornerMax = 24000.0;
// The bandwidths a file holds, in octaves: any the panel keeps of a unit's
// band (the span of IoWords::Bandwidth's search). The band has no control,
// so a narrower range would leave a unit's own band unsavable, or changed
// by a Save and Load.
inline constexpr double kBandwidthMin = IoWords::kNarrowestBand;
inline constexpr double kBandwidthMax = IoWords::kWidestBand;
// The narrowest and widest band the units' own decoder gives: a band read
// back is taken as one of these only where it makes the unit's word.
inline constexpr double kBandEndNarrow = 0.1;
inline constexpr double kBandEndWide = 3.0;
// The mid band's knobs: frequency (Hz) and gain (dB).
inline constexpr double kMidFreqMin = 300, kMidFreqMax = 3000;
inline constexpr double kLevelMin = -12, kLevelMax = 12;

// Whether a band of OCTAVES at HZ and DBS, once on a unit, is read back by
// the panel: the bandwidth search finds a band for its word at the
// frequency and gain read from the unit's other two words. Past some 30
// octaves most words have none (the band's lower edge loses precision and
// the word moves in jumps): a file may not hold such a band.
bool BandReadsBack(double hz, double dB, double octaves);

struct Settings {
    std::vector<uint8_t> general;            // one flag per box
    std::vector<TPravikCtrlData> channels;
};

// One record at its offsets, and back.
void PutRecord(SettingsFile::Writer& w, const TPravikCtrlData& d, bool reserved);
TPravikCtrlData GetRecord(const SettingsFile::Reader& r, bool reserved);
// Every field finite and inside its control's range, flags 0 or 1.
bool CheckRecord(const SettingsFile::Reader& r, bool reserved, double maxDelay);

QByteArray Encode(const TPravikFileModel& m, const Settings& s);
struct Decoded {
    std::optional<Settings> settings;
    Section failed = Section::None;
};
// Checks size, header and every field before anything is handed out.
Decoded Decode(const TPravikFileModel& m, const QByteArray& file);
// The field at OFFSET of a file, as a refusal names it ("the gain of CH 3");
// empty outside the channel records.
QString FieldName(const TPravikFileModel& m, std::size_t offset);

}  // namespace PravikFile
