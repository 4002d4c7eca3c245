// The records the Kimbrel panels copy between controls, unit and settings
// file. In the file each one is written field by field at its fixed offset
// (KimbrelFile), never as it lies in memory.
#pragma once

#include <cstdint>

struct TGeneralData {
    bool InLink1 = false, InLink2 = false, OutLink1 = false, OutLink2 = false;
    double SineFreq = 1000.0;
    double SineGain = -20.0;
};

// KimbrelPoE: one input chain.
struct TLocalInputChannelData {
    bool HighPassBypass = true;
    double HighPassFreq = 20, LowShelfFreq = 400, LowShelfGain = 0;
    double ParametricEQGain = 0, ParametricEQBandwidth = 0.1, ParametricEQFreq = 1000;
    double HighShelfFreq = 3000, HighShelfGain = 0;
    bool LowPassBypass = true;
    double LowPassFreq = 20000;
    bool CompressorBypass = true;
    double CompressorThreshold = 0, CompressorRatio = 1, CompressorAttack = 0.01, CompressorRelease = 0.1;
    double Gain = 0;
    bool GainMute = false, GainInvert = false;
};

// KimbrelPoE: one output chain.
struct TLocalOutputChannelData {
    double ParametricEQGain[5] = {0, 0, 0, 0, 0};
    double ParametricEQBandwidth[5] = {0.1, 0.1, 0.1, 0.1, 0.1};
    double ParametricEQFreq[5] = {1000, 1000, 1000, 1000, 1000};
    double HighPassBypass = 1.0;   // a double here, a flag in the input record
    double HighPassFreq = 800;
    bool LimiterBypass = true;
    double LimiterThreshold = 0, LimiterAttack = 0.01, LimiterRelease = 0.1;
    double Gain = 0;
    bool GainMute = false, GainInvert = false;
    double Delay = 0;
};

// Kimbrel: one channel.
struct TLocalChannelData {
    bool CompressorBypass = true;
    double CompressorThreshold = 0, CompressorRatio = 1, CompressorAttack = 0.01, CompressorRelease = 0.1;
    double LowShelfGain = 0, LowShelfFreq = 400;
    double ParametricEQGain[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    double ParametricEQBandwidth[8] = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
    double ParametricEQFreq[8] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    double HighShelfGain = 0, HighShelfFreq = 3000;
    double Gain = 0;
    bool GainMute = false, GainInvert = false;
    bool LimiterBypass = true;
    double LimiterThreshold = 0, LimiterAttack = 0.01, LimiterRelease = 0.1;
};

// The matrix mixer's 13 inputs (In 1-4, CI 1-8, the sine) and 12 outputs
// (Out 1-4, CO 1-8).
inline constexpr int kMatrixInputs = 13;
inline constexpr int kMatrixOutputs = 12;
inline constexpr int kCrosspoints = kMatrixInputs * kMatrixOutputs;
inline constexpr int kMatrixButtonBytes = 63;
