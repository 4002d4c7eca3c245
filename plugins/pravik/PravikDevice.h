// The Pravik input interfaces (K8, V2, J3) as their panels read and write
// them: one design, the models' differences in a table. User values become
// DSP words here; every operation is one PDU and returns 0 or an error code;
// a read fills its array only on success.
#pragma once

#include "DspDeviceCore.h"
#include "IoDevice.h"
#include "PravikRecords.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDevicePollThread;

struct TPravikDeviceModel {
    const char* plugin;            // "PravikK8": the poll thread's variant
    const char* deviceClass;       // "TPravikK8Device": its session failure text
    const char* descriptionFile;
    int channels;
    const char* delayBlock;        // " Input Processing/Delay 10ms"
    int mixerInputs;               // 0: no mixer
    const char* mixerBlock;
    bool crosspointsChecked;       // an empty crosspoint identifier is fatal
    bool writesK;                  // whole-channel writes include the filters' k words
    int generalBits;               // link and mono-mix flags in the link word
    int firstPairChannel;          // the first channel of the first linked pair (and mono mix)
    bool rowsSwappedOnOldFirmware; // the J3: firmware below 2 feeds inputs 4 and 5 from rows 4 and 3

    static const TPravikDeviceModel& K8();
    static const TPravikDeviceModel& V2();
    static const TPravikDeviceModel& J3();
    int Objects() const { return 28 * channels + mixerInputs * 8 + 1; }
    // Rows of each crosspoint chunk, five at most.
    int Chunks() const { return (mixerInputs + 4) / 5; }
};

using TCrosspointData = std::vector<std::array<int32_t, 8>>;   // [input][output]

class TPravikDevice {
public:
    struct Settings {
        bool demo = false;          // no session: nothing is ever sent
        QString folder;             // of the description file; empty: the plug-in's folder
        TFatalReporter fatal;       // the panel's TerminateApp
    };
    TPravikDevice(const TPravikDeviceModel& model, const std::string& address, bool pollThread, Settings settings);
    ~TPravikDevice();

    const TPravikDeviceModel& Model() const { return model_; }
    std::string GetIPAddress() const { return core_.Address(); }
    bool Abandoned() const { return core_.Abandoned(); }

    int SetIntegerOID(const std::string& oid, int32_t value) { return core_.SetInteger(oid, value); }
    // The GET's own result: the manager's code when the request itself fails.
    int GetIntegerOID(const std::string& oid, int32_t* value) { return core_.Get({&oid}, value); }
    // Major and minor of the CobraNet firmware; both 0 and the failing GET's
    // result when either cannot be read.
    int ReadFirmwareVersion(int32_t version[2]);

    int GetGeneralData(int32_t* word);
    // Bit k from flag k; EXTRABITS (the J3's Single Channel Mode) ORed in.
    int SetGeneralData(const std::vector<uint8_t>& flags, int32_t extraBits = 0);
    int SetStereoLink(int32_t word);

    // A channel's words as one read gives them.
    static constexpr int kChannelWords = 20;
    int GetLocalChannelData(int32_t words[kChannelWords], int channel);
    int SetLocalChannelData(const TPravikCtrlData& d, int channel);

    // PARTNER: the linked channel, or -1.
    int SetCompressorBypass(int channel, int on, int partner);
    int SetCompressorThreshold(int channel, double dB, int partner);
    int SetCompressorRatio(int channel, double ratio, int partner);
    int SetCompressorAttack(int channel, double s, int partner);
    int SetCompressorRelease(int channel, double s, int partner);
    int SetLowShelfGain(int channel, double dB, double hz, int partner);
    int SetParametricEQGain(int channel, double dB, double hz, double octaves, int partner);
    int SetParametricEQFreq(int channel, double dB, double hz, double octaves, int partner);
    int SetHighShelfGain(int channel, double dB, double hz, int partner);
    // With PARTNERSTRIP the partner's gain word is built from its own gain
    // (or its own mute and invert); without, it gets the channel's words.
    int SetInputGain(int channel, double dB, bool mute, bool invert, int partner,
                     std::optional<IoDevice::Strip> partnerStrip = std::nullopt);
    int SetInputGainMuteInvert(int channel, double dB, bool mute, bool invert, int partner,
                               std::optional<IoDevice::Strip> partnerStrip = std::nullopt);
    int SetInputDelay(int channel, double ms, int partner);
    int SetHighPass(int channel, double hz, bool bypass, int partner);
    int SetLowPass(int channel, double hz, bool bypass, int partner);
    // Rows 5 * CHUNK .. of the matrix, all eight outputs each, in one SET.
    int SetCrosspoints(const TCrosspointData& matrix, int chunk);
    // Whether every identifier of CHUNK was found (the K8 keeps a missing
    // crosspoint empty): a chunk that is not is refused, never sent.
    bool ChunkWritable(int chunk) const;

    void SetDeviceInfo(const std::string& description, const std::string& mac);
    const std::string& Description() const { return description_; }
    const std::string& MACAddress() const { return mac_; }

    // Every identifier in lookup order (for checks).
    std::vector<std::string> Table() const;

    static constexpr char kFirmwareMajor[] = ".1.3.6.1.4.1.2680.1.3.3.1.1.0";
    static constexpr char kFirmwareMinor[] = ".1.3.6.1.4.1.2680.1.3.3.1.2.0";

private:
    struct Channel {
        std::string compBypass, compThreshold, compAttack, compRelease, compRatio;
        std::string hpA1, hpB1, hpC1, hpK, hpUser1, hpUser2;
        std::string lsA, lsG, peqA, peqB, peqG, hsA, hsG;
        std::string lpA1, lpB1, lpC1, lpK, lpUser1, lpUser2;
        std::string gainG, gainUser1, gainUser2, delay;
    };
    using Item = TDspDeviceCore::Item;
    std::vector<TDspDeviceCore::Lookup> channelLookups();
    std::vector<TDspDeviceCore::Lookup> mixerLookups();
    bool channelOk(int c) const { return c >= 0 && c < model_.channels; }
    bool partnerOk(int c, int p) const { return p == -1 || (channelOk(p) && p != c); }
    // One object, with the partner's after it when there is one; without a
    // partner a single object goes as a single request.
    int setOne(std::string Channel::*field, int channel, std::optional<int32_t> word, int partner);
    // Pairs of objects, each followed by the partner's.
    int setInterleaved(const IoDevice::Fields<Channel>& items, int channel, int partner);
    std::vector<Item> filterItems(bool highPass, int channel, double hz, bool bypass) const;

    const TPravikDeviceModel& model_;
    QString folder_;
    TDspDeviceCore core_;
    std::string description_ = "0";
    std::string mac_;
    std::unique_ptr<TDevicePollThread> pollThread_;
    std::vector<Channel> ch_;
    std::vector<std::array<std::string, 8>> mixer_;
    std::string stereoLink_;
};

// The three models by their own names.
class TPravikK8Device : public TPravikDevice {
public:
    TPravikK8Device(const std::string& address, bool pollThread, Settings s)
        : TPravikDevice(TPravikDeviceModel::K8(), address, pollThread, std::move(s)) {}
};
class TPravikV2Device : public TPravikDevice {
public:
    TPravikV2Device(const std::string& address, bool pollThread, Settings s)
        : TPravikDevice(TPravikDeviceModel::V2(), address, pollThread, std::move(s)) {}
};
class TPravikJ3Device : public TPravikDevice {
public:
    TPravikJ3Device(const std::string& address, bool pollThread, Settings s)
        : TPravikDevice(TPravikDeviceModel::J3(), address, pollThread, std::move(s)) {}
};
