// The settings records of the two Tessaro panels and their settings files:
// the TessaroRev2 file of 1309 bytes and the Tessaro file of 901, written and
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
#include <string>
#include <vector>

struct TNonDSPIOData {
    double MicGain[4] = {2, 2, 2, 2};      // item index as a double
    int32_t PhantomPower[4] = {1, 1, 1, 1};
    int32_t OutputBoost[2] = {0, 0};
    int32_t LogicInput[8] = {};            // TessaroRev2
    uint8_t MuteLocalOut[2][2] = {};       // Tessaro: [column][output]
    uint8_t MuteCobraNetOut[2][6] = {};    // Tessaro
};

// What differs between the two files.
struct TTessaroFileModel {
    bool rev2;
    std::string product;
    std::vector<std::string> versions;   // accepted (by prefix for the Rev2)
    bool versionPrefixes;
    int zones;
    int outputSize;
    int nonDspSize;
    int logicCodes;   // highest logic-input function code (Rev2)

    int InputsOffset() const { return 45; }
    int OutputsOffset() const { return 45 + 8 * 64; }
    int NonDspOffset() const { return OutputsOffset() + zones * outputSize; }
    int CrosspointsOffset() const { return NonDspOffset() + nonDspSize; }
    int Crosspoints() const { return zones * 9; }
    int Size() const { return CrosspointsOffset() + Crosspoints() * 4; }

    static const TTessaroFileModel& TessaroRev2();
    static const TTessaroFileModel& Tessaro();
};

struct TTessaroSettings {
    std::array<TInputChannelData, 8> inputs{};
    std::vector<TOutputChannelData> outputs;
    TNonDSPIOData nonDsp;
    std::vector<int32_t> crosspoints;   // word z * 9 + i
};

namespace TessaroFile {

enum class Section { Header, Inputs, Outputs, NonDsp, Crosspoints };

QString SaveErrorText(Section s);
QString LoadErrorText(Section s);

// The whole file; VERSION is cut to its 4 characters.
QByteArray Encode(const TTessaroFileModel& m, const std::string& version, const TTessaroSettings& s);

struct Decoded {
    std::optional<TTessaroSettings> settings;   // set only when every check passed
    Section failed = Section::Header;            // the section that is wrong otherwise
};
// Checks size, header and every field of every section first.
Decoded Decode(const TTessaroFileModel& m, const QByteArray& file);

// What the field at byte OFFSET of a file is ("the output source of zone
// 2"), for a refused save; empty where the file has no such field.
QString FieldAt(const TTessaroFileModel& m, std::size_t offset);

}  // namespace TessaroFile
