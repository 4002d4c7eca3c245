// The Zunder channel record (64 bytes in files, both models) and the
// settings files of the Zunder K8 (with its four link flags) and V2.
#pragma once

#include "IoFile.h"
#include "SettingsFile.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TZunderK8CtrlData {
    uint8_t LimiterBypass = 0;
    double LimiterThreshold = 0, LimiterRatio = 100, LimiterAttack = 0.001, LimiterRelease = 0.01, Gain = 0;
    uint8_t Mute = 0, Invert = 0;
    double Delay = 0;
};

struct TZunderFileModel {
    std::string product;   // "Quenlor Vida ZunderK8"
    int generalBytes;      // 4, 0
    int channels;
    double maxDelay;
    static constexpr int kRecordSize = 64;
    IoFile::Layout Layout() const { return {product, generalBytes, channels, kRecordSize}; }
    int Size() const { return Layout().Size(); }
};

namespace ZunderFile {

using Section = IoFile::Section;
using IoFile::LoadErrorText;

struct Settings {
    std::vector<uint8_t> general;
    std::vector<TZunderK8CtrlData> channels;
};

QByteArray Encode(const TZunderFileModel& m, const Settings& s);
struct Decoded {
    std::optional<Settings> settings;
    Section failed = Section::None;
};
Decoded Decode(const TZunderFileModel& m, const QByteArray& file);
// The field at OFFSET of a file, as a refusal names it ("the gain of CH 3");
// empty outside the channel records.
QString FieldName(const TZunderFileModel& m, std::size_t offset);

}  // namespace ZunderFile
