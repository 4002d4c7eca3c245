// TTessaroDevice: one Tessaro 4/2 unit as its panel reads and writes it: the
// shared Tessaro unit (TessaroDeviceBase) with two outputs and the 9 x 2 part
// of its "9x6 Mixer".
#pragma once

#include "TessaroDeviceBase.h"

class TTessaroDevice : public TTessaroDeviceBase {
public:
    static constexpr int kTableSize = 153;
    static constexpr char kDescriptionFile[] = "Tessaro[DSP].xml";
    static const TTessaroUnitModel& Model();

    // ADDRESS: the unit's dotted address (empty when there is none).
    TTessaroDevice(const std::string& address, bool pollThread, Settings settings);

    // Band 1 g, b, a; band 2 g, b, a; limiter bypass, threshold, attack,
    // release; gain.
    int GetOutputChannelData(int32_t w[11], int output) { return GetOutputStripWords(output, w); }
    // The record's writes are the strips' own (TStripUnit).

protected:
    std::vector<TDspDeviceCore::Lookup> lookupOrder() override;
};
