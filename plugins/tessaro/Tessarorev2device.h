// TTessaroRev2Device: one Tessaro 4/2 Rev 2 unit as its panel reads and writes
// it. User values (dB, Hz, s) become DSP words here; crosspoint, sine and
// control-register words come composed by the caller. Every operation is one
// PDU and returns 0 or an error code; a read fills its array only on success.
#pragma once

#include "DspDeviceCore.h"
#include "TessaroRecords.h"
#include "ToneForm.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class TDevicePollThread;

class TTessaroRev2Device : public ISineDevice {
public:
    static constexpr int kTableSize = 269;
    static constexpr char kDescriptionFile[] = "Tessaro42Rev2[DSP].xml";

    struct Settings {
        bool demo = false;          // no session: nothing is ever sent
        QString folder;             // of the description file; empty: the plug-in's folder
        TFatalReporter fatal;       // the panel's TerminateApp
    };
    // ADDRESS: the unit's dotted address (empty when there is none).
    TTessaroRev2Device(const std::string& address, bool pollThread, Settings settings);
    ~TTessaroRev2Device() override;

    // Reads.
    std::string GetIPAddress() const { return core_.Address(); }
    int GetIntegerOID(const std::string& oid);
    int32_t LastValue() const { return lastValue_; }
    int GetOperationMode();
    int GetVersionData(int32_t v[4]);
    int GetInputControlData(int32_t w[6]);
    int GetInputChannelData(int32_t w[9], int channel);
    int GetCrosspointData(int32_t w[36]);
    int GetSineWaveData(int32_t w[2]) override;
    int GetOutputChannelData(int32_t w[17], int zone);

    // Single writes.
    int SetIntegerOID(const std::string& oid, int32_t value);
    int SetOperationMode(uint8_t mode);
    int SetInputControl(int input, int32_t word);
    int SetInputGain(int channel, double dB);
    int SetAutoMixerMode(int channel, uint8_t mode);
    int SetNOMSend(int channel, int32_t flag);
    int SetCrosspoint(int input, int zone, int32_t word);
    int SetParametricEQQ(int zone, int band, double gain, double freq, double q);
    int SetLimiterBypass(int zone, int32_t flag);
    int SetLimiterThreshold(int zone, double dB);
    int SetLimiterAttack(int zone, double s);
    int SetLimiterRelease(int zone, double s);
    int SetOutputGain(int zone, double dB);
    int SetDuckerPrimary(int zone, int32_t source);
    int SetDuckerSecondary(int zone, int32_t source);
    int SetOutputSource(int zone, int32_t source);
    int SetOutputControl(int output, int32_t word);
    int SetSineFrequency(int32_t word) override;
    int SetSineLevel(int32_t word) override;
    int SavePreset();

    // Linked writes, one SET each.
    int SetInHighPass(int channel, double hz, uint8_t bypass);
    int SetInLowShelf(int channel, double gain, double hz);
    int SetInHighShelf(int channel, double gain, double hz);
    int SetParametricEQGain(int zone, int band, double gain, double freq, double q);
    int SetParametricEQFreq(int zone, int band, double gain, double freq, double q);
    int SetDuckerThreshold(int zone, double dB);
    int SetDuckerDepth(int zone, double dB);
    int SetDuckerHoldTime(int zone, double s);

    // Whole-record writes, one SET each.
    int SetInputChannelData(const TInputChannelData& d, int channel);
    int SetOutputChannelData(const TOutputChannelData& d, int zone);
    int SetCrosspointData(const int32_t w[36]);

    void SetDeviceInfo(const std::string& description, const std::string& mac);
    const std::string& Description() const { return description_; }
    const std::string& Mac() const { return mac_; }

    bool Abandoned() const { return core_.Abandoned(); }
    // Every resolved identifier in lookup order (for checks).
    std::vector<std::string> Table() const;

    // The objects at fixed identifiers.
    static constexpr char kProcessorMajor[] = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.1";
    static constexpr char kProcessorMinor[] = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.2";
    static constexpr char kCobraNetMajor[] = ".1.3.6.1.4.1.2680.1.3.3.1.1.0";
    static constexpr char kCobraNetMinor[] = ".1.3.6.1.4.1.2680.1.3.3.1.2.0";
    static constexpr char kOperationMode[] = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.3";

private:
    struct Input {
        std::string ctrl, gain, hpA1, hpB1, hpC1, hpK, hpBypass, hpFreq, amMode, nom, lsA, lsG, hsA, hsG;
    };
    struct Zone {
        std::string xp[9];
        std::string peqA[2], peqB[2], peqG[2];
        std::string limBypass, limThresh, limAttack, limRelease, gain;
        // [0] the first ducker/gate, [1] the second
        std::string dThresh[2], dDepth[2], dHold[2], dAttack[2], dRelease[2];
        std::string gThresh[2], gDepth[2], gHold[2];
        std::string secondary, primary, outSource;
    };
    std::vector<TDspDeviceCore::Lookup> lookupOrder();
    std::vector<TDspDeviceCore::Item> inputChannelItems(const TInputChannelData& d, int c);
    std::vector<TDspDeviceCore::Item> duckerItems(int zone, int which, double value);
    int setOne(const std::string& oid, std::optional<int32_t> word);

    TDspDeviceCore core_;
    std::string description_ = "0";
    std::string mac_;
    int32_t lastValue_ = 0;
    bool pollFlag_ = false;
    std::unique_ptr<TDevicePollThread> pollThread_;
    std::array<Input, 8> in_{};
    std::array<Zone, 4> zone_{};
    std::string outCtrl_[2], sineOmega_, sineGain_, preset_;
};
