// The Sollux settings records and the 2253-byte settings file: written and
// read field by field at the records' offsets, every field checked before
// anything of a file is applied.
#pragma once

#include "ChannelRecords.h"
#include "StripRecords.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace sollux {

using ::TInputChannelData;    // the records the Tessaro files have too
using ::TOutputChannelData;

// The analog inputs and outputs the host processor handles.
struct TArmIOData {
    double MicGain[2] = {-1, -1};    // item index as a double, -1 none
    double LineGain[2] = {0, 0};
    int32_t PhantomPower[2] = {0, 0};
    int32_t OutputBoost[2] = {0, 0};
};

struct TSolluxSettings {
    std::array<TInputChannelData, 18> inputs{};
    std::array<TOutputChannelData, 6> outputs{};
    TArmIOData arm;
    std::array<int32_t, 108> crosspoints{};   // word o * 18 + i
};

namespace SolluxFile {

inline constexpr int kSize = 2253;
inline constexpr int kInputsOffset = 45;
inline constexpr int kOutputsOffset = 1197;
inline constexpr int kArmOffset = 1773;
inline constexpr int kCrosspointsOffset = 1821;
inline constexpr char kProduct[] = "Quenlor Vida Sollux";
inline constexpr char kVersion[] = "1.0";

enum class Section { Header, Inputs, Outputs, Arm, Crosspoints };

QString SaveErrorText(Section s);
QString LoadErrorText(Section s);

QByteArray Encode(const TSolluxSettings& s);

struct Decoded {
    std::optional<TSolluxSettings> settings;   // set only when every check passed
    Section failed = Section::Header;           // the section that is wrong otherwise
    // Why, where no single field's range says it (an analog input with both
    // gain choices, or neither).
    QString why;
};
// Checks size, header and every field of every section first.
Decoded Decode(const QByteArray& file);

// What the field at OFFSET of a file is ("the band 1 gain of CobraNet
// output 1"); empty for none.
QString FieldAt(std::size_t offset);

}  // namespace SolluxFile

}  // namespace sollux
