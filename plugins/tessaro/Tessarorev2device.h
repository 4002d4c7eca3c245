// TTessaroRev2Device: one Tessaro 4/2 Rev 2 unit as its panel reads and writes
// it: the shared Tessaro unit (TessaroDeviceBase) with four zones, and its own
// duckers, gates, router, secondary-audio sources and operation mode.
#pragma once

#include "TessaroDeviceBase.h"

class TTessaroRev2Device : public TTessaroDeviceBase {
public:
    static constexpr int kTableSize = 269;
    static constexpr char kDescriptionFile[] = "Tessaro42Rev2[DSP].xml";
    static const TTessaroUnitModel& Model();

    // ADDRESS: the unit's dotted address (empty when there is none).
    TTessaroRev2Device(const std::string& address, bool pollThread, Settings settings);

    // Reads.
    int GetIntegerOID(const std::string& oid);
    int32_t LastValue() const { return lastValue_; }
    // The read's result; MODE the unit's mode, -1 when the read failed.
    int GetOperationMode(int* mode);
    int GetOutputChannelData(int32_t w[17], int zone);

    // Single writes.
    int SetOperationMode(uint8_t mode);
    int SetDuckerPrimary(int zone, int32_t source);
    int SetDuckerSecondary(int zone, int32_t source);
    int SetOutputSource(int zone, int32_t source);

    // Linked writes, one SET each.
    int SetDuckerThreshold(int zone, double dB);
    int SetDuckerDepth(int zone, double dB);
    int SetDuckerHoldTime(int zone, double s);

    // Whole-record writes, one SET each.
    int SetOutputChannelData(const TOutputChannelData& d, int zone);

    static constexpr char kOperationMode[] = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.3";

protected:
    std::vector<TDspDeviceCore::Lookup> lookupOrder() override;

private:
    struct Ducking {
        // [0] the first ducker/gate, [1] the second
        std::string dThresh[2], dDepth[2], dHold[2], dAttack[2], dRelease[2];
        std::string gThresh[2], gDepth[2], gHold[2];
        std::string secondary, primary, outSource;
    };
    std::vector<TDspDeviceCore::Item> duckerItems(int zone, int which, double value);

    int32_t lastValue_ = 0;
    std::array<Ducking, 4> duck_{};
};
