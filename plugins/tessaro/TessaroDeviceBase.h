// What the two Tessaro units' device objects share: the eight input strips
// and the outputs' bands, limiters and gains (the family's TStripUnit), the
// crosspoints, the control registers, the sine generator and the preset. A
// model gives its table (TTessaroUnitModel) and its lookup order; the Rev 2
// adds its duckers, router and operation mode. Crosspoint, sine and
// control-register words come composed by the caller.
// Every operation is one PDU and returns 0 or an error code; a read fills its
// array only on success.
#pragma once

#include "DspDeviceCore.h"
#include "StripUnit.h"
#include "TessaroRecords.h"
#include "ToneForm.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class TDevicePollThread;

struct TTessaroUnitModel {
    const char* descriptionFile;
    const char* pollVariant;      // the plug-in's device poll thread
    int zones;                    // outputs with processing, and crosspoint columns
    const char* mixerBlock;
    // The block path of output O's processing (1-based), without the group.
    std::string (*outputBlock)(int o);
};

class TTessaroDeviceBase : public ISineDevice, public TStripUnit {
public:
    struct Settings {
        bool demo = false;          // no session: nothing is ever sent
        QString folder;             // of the description file; empty: the plug-in's folder
        TFatalReporter fatal;       // the panel's TerminateApp
    };
    ~TTessaroDeviceBase() override;

    // Reads.
    std::string GetIPAddress() const { return core_.Address(); }
    int GetVersionData(int32_t v[4]);
    int GetInputControlData(int32_t w[6]);
    // An input strip's nine words, then its high pass's "a_1" and cosine.
    int GetInputChannelData(int32_t w[11], int channel) { return GetInputStripWords(channel, w); }
    // ZONES * 9 words, word z * 9 + i from mixer input i to output z.
    int GetCrosspointData(int32_t* w);
    int GetSineWaveData(int32_t w[2]) override;

    // Single writes (the strips' own come from TStripUnit).
    int SetIntegerOID(const std::string& oid, int32_t value);
    int SetInputControl(int input, int32_t word);
    int SetOutputControl(int output, int32_t word);
    int SetSineFrequency(int32_t word) override;
    int SetSineLevel(int32_t word) override;
    int SavePreset();

    // Whole-record writes, one SET each.
    int SetCrosspointData(const int32_t* w);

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

protected:
    // ADDRESS: the unit's dotted address (empty when there is none). The
    // derived object resolves its table with Resolve() once its fields exist.
    TTessaroDeviceBase(const TTessaroUnitModel& model, const std::string& address, bool pollThread,
                       Settings settings);
    void Resolve() { core_.Resolve(model_.descriptionFile, lookupOrder()); }
    virtual std::vector<TDspDeviceCore::Lookup> lookupOrder() = 0;

    // The pieces of a lookup order.
    void addInputs(Lookups& o);
    void addOutputProcessing(Lookups& o, int zone);   // bands a, b, g; limiter; gain
    void addCrosspoints(Lookups& o, int zone);
    void addOutputControl(Lookups& o, int output);
    void addTail(Lookups& o);                          // sine omega, gain, preset

    const TTessaroUnitModel& model_;
    TDspDeviceCore core_;
    std::string inCtrl_[4], outCtrl_[2], sineOmega_, sineGain_, preset_;

private:
    std::string description_ = "0";
    std::string mac_;
    std::unique_ptr<TDevicePollThread> pollThread_;
};
