// The records the Tessaro and Sollux settings files share beside the kit's
// input record: the 96-byte output record (the TessaroRev2 file adds its
// ducker and source after it), and the crosspoint word of a knob position.
#pragma once

#include "SettingsFile.h"

#include <QString>

#include <cstddef>
#include <cstdint>

struct TOutputChannelData {
    double ParaGain[2] = {0, 0};
    double ParaQ[2] = {1, 1};
    double ParaFreq[2] = {1000, 1000};
    uint8_t LimiterBypass = 1;
    double LimiterThreshold = 0, LimiterAttack = 0.01, LimiterRelease = 0.1;
    double OutputGain = 0;
    // TessaroRev2 only.
    double DuckerThreshold = -20, DuckerDepth = -40, DuckerHoldTime = 0.1;
    int32_t DuckerPrimary = 0, DuckerSecondary = 0;
    int32_t OutputSource = 0;
};

namespace StripRecords {

inline constexpr int kOutputSize = 96;

// The first 96 bytes of an output record: bands, limiter, gain.
void PutOutput(SettingsFile::Writer& w, const TOutputChannelData& d);
void GetOutput(const SettingsFile::Reader& r, TOutputChannelData* d);
void CheckOutput(SettingsFile::Check& c);
// The limiter's fields of that record by their offset in it ("the limiter
// attack"); empty for any other offset.
QString LimiterFieldName(std::size_t offset);

// The crosspoint word of a knob position (-100 dB is off), and back.
int32_t CrosspointWord(double dB);
double CrosspointDb(int32_t word);
// What a demo panel's file holds for a knob: below -99.9 dB is off.
int32_t DemoCrosspointWord(double dB);

}  // namespace StripRecords
