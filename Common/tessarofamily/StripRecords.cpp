/*
 * Writes, reads and range-checks the first 96 bytes of an output record at fixed offsets, and
 * turns crosspoint knob positions into the unit's words and back. PutOutput, GetOutput and
 * CheckOutput share one layout: three pairs of doubles for the bands, a one-byte limiter bypass at
 * 48, then doubles from 56 to 80.
 */
#include "StripRecords.h"

#include <algorithm>
#include <cmath>

namespace StripRecords {

void PutOutput(SettingsFile::Writer& w, const TOutputChannelData& d) {
    for (int b = 0; b < 2; ++b) {
        // Band B's gain sits at 8*B, its Q 16 bytes later and its frequency 32 bytes later; band
        // 1's Q, for example, is at 24.
        w.F64(0 + 8 * b, d.ParaGain[b]);
        w.F64(16 + 8 * b, d.ParaQ[b]);
        w.F64(32 + 8 * b, d.ParaFreq[b]);
    }
    w.U8(48, d.LimiterBypass);
    w.F64(56, d.LimiterThreshold);
    w.F64(64, d.LimiterAttack);
    w.F64(72, d.LimiterRelease);
    w.F64(80, d.OutputGain);
}

void GetOutput(const SettingsFile::Reader& r, TOutputChannelData* d) {
    for (int b = 0; b < 2; ++b) {
        d->ParaGain[b] = r.F64(0 + 8 * b);
        d->ParaQ[b] = r.F64(16 + 8 * b);
        d->ParaFreq[b] = r.F64(32 + 8 * b);
    }
    d->LimiterBypass = r.U8(48);
    d->LimiterThreshold = r.F64(56);
    d->LimiterAttack = r.F64(64);
    d->LimiterRelease = r.F64(72);
    d->OutputGain = r.F64(80);
}

void CheckOutput(SettingsFile::Check& c) {
    for (int b = 0; b < 2; ++b)
        c.Real(0 + 8 * b, -12, 12).Real(16 + 8 * b, 0.1, 3).Real(32 + 8 * b, 20, 20000);
    c.Flag(48).Real(56, -100, 0).Real(64, 0.001, 1).Real(72, 0.01, 30).Real(80, -100, 12);
}

// Only exactly -100 dB or NaN gives 0. Other values are clamped to -100..0 inside the power and
// then truncated, so -6 dB gives about 269.07 million and -120 dB gives 5368.
int32_t CrosspointWord(double dB) {
    if (dB == -100.0 || std::isnan(dB))
        return 0;
    return static_cast<int32_t>(std::trunc(536870912.0 * std::pow(10.0, std::clamp(dB, -100.0, 0.0) * 0.05)));
}

double CrosspointDb(int32_t word) {
    // 536870912 reads back as 0 dB; the result is not clamped, so larger words read back above 0
    // dB.
    if (word <= 0)
        return -100.0;   // 0 is off; a negative word is no gain at all
    return 20.0 * std::log10(word / 536870912.0);
}

int32_t DemoCrosspointWord(double dB) {
    // Unlike CrosspointWord, this does not clamp, and 0 starts below -99.9 dB: -99.95 dB gives 0
    // here.
    return dB < -99.9 ? 0 : static_cast<int32_t>(std::trunc(536870912.0 * std::pow(10.0, dB * 0.05)));
}

QString LimiterFieldName(std::size_t offset) {
    switch (offset) {
    case 48: return QStringLiteral("the limiter bypass");
    case 56: return QStringLiteral("the limiter threshold");
    case 64: return QStringLiteral("the limiter attack");
    case 72: return QStringLiteral("the limiter release");
    }
    // Any other offset gives an empty string, including 80 (the output gain) and the band fields.
    return QString();
}

}  // namespace StripRecords
