// The Kimbrel settings file (".dcf"): the 45-byte header and the model's
// sections, each record written field by field at its offset, little-endian,
// padding zero. A file is checked whole before anything of it is applied:
// a section that is short, or holds a value that is no number, refuses the
// file and is named; a value past a control's range is kept as it is.
#pragma once

#include "KimbrelRecords.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <vector>

struct TKimbrelSettings {
    TGeneralData general;
    std::array<TLocalInputChannelData, 4> inputs{};     // KimbrelPoE
    std::array<TLocalOutputChannelData, 4> outputs{};   // KimbrelPoE
    std::array<TLocalChannelData, 4> channels{};        // Kimbrel
    int32_t levels[kCrosspoints] = {};    // knob dB, [input][output]
    int32_t sends[kCrosspoints] = {};     // send words, [output][input]
    int32_t faders[25] = {};              // inputs 0-12, outputs 13-24
    uint8_t buttons[kMatrixButtonBytes] = {};
};

namespace KimbrelFile {

enum class Section { Control, General, LocalInput, LocalOutput, LocalChannel, Crosspoint, DspValue, Fader, Button };

// The model's sections in file order, with their names and sizes.
std::vector<Section> Sections(bool poe);
QString Name(Section s);
std::size_t Size(Section s);
std::size_t FileSize(bool poe);   // 2824 and 2696
QByteArray Product(bool poe);

QByteArray Encode(bool poe, const TKimbrelSettings& s);

struct Decoded {
    bool headerOk = false;
    // The sections read whole and checked, in file order.
    std::vector<Section> sections;
    // The first section that could not be had, when there is one.
    bool failed = false;
    Section failedSection = Section::Control;
    TKimbrelSettings settings;
};
Decoded Decode(bool poe, const QByteArray& file);

QString SaveErrorText(Section s);   // "Save Error: Could not write <name> data"
QString LoadErrorText(Section s);   // "Load Error: Cannot load <name> data"

}  // namespace KimbrelFile
