// What the settings files of the Tessaro and Sollux panels share: the 64-byte
// input channel record and its field checks, and the texts of the five
// sections a failed save or load names.
#pragma once

#include "SettingsFile.h"

#include <QString>

#include <cstdint>

struct TInputChannelData {
    double Gain = 0;
    uint8_t HighPassBypass = 1;
    double HighPassFreq = 20;
    int32_t AutoMixerMode = 0;
    int32_t NOMSend = 1;
    double LowShelfGain = 0, LowShelfFreq = 100;
    double HighShelfGain = 0, HighShelfFreq = 1000;
};

namespace ChannelRecords {

inline constexpr int kInputSize = 64;

void PutInput(SettingsFile::Writer& w, const TInputChannelData& d);
TInputChannelData GetInput(const SettingsFile::Reader& r);
// Every field inside its control's range (shelf corners 20-20000 Hz).
bool CheckInput(const SettingsFile::Reader& r);

// What the field at OFFSET of an input record is ("the automixer mode"),
// for a refused save.
QString InputFieldName(std::size_t offset);
// "the automixer mode of input 3" for OFFSET in a file whose COUNT input
// records start at FIRST; empty outside them. With ANALOG given, the strips
// are named as the panels label them: the first ANALOG are "analog input n",
// the rest "CobraNet input n" counted from 1 again.
QString InputFieldAt(std::size_t offset, std::size_t first, int count, int analog = -1);

// Sections in file order: header, inputs, outputs, the controls record
// (non-DSP or analog I/O), crosspoints.
QString SaveErrorText(int section);
QString LoadErrorText(int section);

}  // namespace ChannelRecords
