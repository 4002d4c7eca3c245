// The Zunder output interfaces (K8, V2) as their panels read and write them:
// per channel a limiter, a gain stage and a delay; the K8 also a stereo-link
// word. One design, the models' differences in a table.
#pragma once

#include "DspDeviceCore.h"
#include "IoDevice.h"
#include "ZunderRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDevicePollThread;

struct TZunderDeviceModel {
    const char* plugin;          // "ZunderK8"
    const char* deviceClass;     // "TZunderK8Device"
    const char* descriptionFile;
    int channels;
    const char* delayBlock;      // " Output Processing/Delay 10ms"
    bool stereoLink;

    static const TZunderDeviceModel& K8();
    static const TZunderDeviceModel& V2();
    int Objects() const { return 9 * channels + (stereoLink ? 1 : 0); }
};

class TZunderDevice {
public:
    struct Settings {
        bool demo = false;
        QString folder;
        TFatalReporter fatal;
    };
    TZunderDevice(const TZunderDeviceModel& model, const std::string& address, bool pollThread, Settings settings);
    ~TZunderDevice();

    const TZunderDeviceModel& Model() const { return model_; }
    std::string GetIPAddress() const { return core_.Address(); }
    bool Abandoned() const { return core_.Abandoned(); }

    int SetIntegerOID(const std::string& oid, int32_t value) { return core_.SetInteger(oid, value); }
    int GetGeneralData(int32_t* word);
    int SetGeneralData(const std::vector<uint8_t>& flags);
    int SetStereoLink(int32_t word);
    // A channel's words as one read gives them.
    static constexpr int kChannelWords = 9;
    int GetLocalChannelData(int32_t words[kChannelWords], int channel);
    int SetLocalChannelData(const TZunderK8CtrlData& d, int channel);

    // PARTNER: the linked channel or -1 (the V2 has none).
    int SetLimiterBypass(int channel, int on, int partner = -1);
    int SetLimiterThreshold(int channel, double dB, int partner = -1);
    int SetLimiterRatio(int channel, double ratio);
    int SetLimiterAttack(int channel, double s, int partner = -1);
    int SetLimiterRelease(int channel, double s, int partner = -1);
    // With PARTNERSTRIP the partner's gain word is built from its own gain
    // (or its own mute and invert); without, it gets the channel's words.
    int SetOutputGain(int channel, double dB, bool mute, bool invert, int partner = -1,
                      std::optional<IoDevice::Strip> partnerStrip = std::nullopt);
    int SetOutputGainMuteInvert(int channel, double dB, bool mute, bool invert, int partner = -1,
                                std::optional<IoDevice::Strip> partnerStrip = std::nullopt);
    int SetOutputDelay(int channel, double ms, int partner = -1);

    void SetDeviceInfo(const std::string& description, const std::string& mac);
    const std::string& Description() const { return description_; }
    const std::string& MACAddress() const { return mac_; }
    std::vector<std::string> Table() const;

private:
    struct Channel {
        std::string bypass, threshold, ratio, attack, release, g, user1, user2, delay;
    };
    using Item = TDspDeviceCore::Item;
    std::vector<TDspDeviceCore::Lookup> lookups();
    bool channelOk(int c) const { return c >= 0 && c < model_.channels; }
    bool partnerOk(int c, int p) const { return p == -1 || (model_.stereoLink && channelOk(p) && p != c); }
    int limiter(std::string Channel::*field, int c, std::optional<int32_t> word, int p);
    // The channel's objects, preceded in the same request by the partner's.
    int partnerFirst(const IoDevice::Fields<Channel>& items, int c, int p);

    const TZunderDeviceModel& model_;
    TDspDeviceCore core_;
    std::string description_ = "0";
    std::string mac_;
    std::unique_ptr<TDevicePollThread> pollThread_;
    std::vector<Channel> ch_;
    std::string stereoLink_;
};

class TZunderK8Device : public TZunderDevice {
public:
    TZunderK8Device(const std::string& a, bool poll, Settings s)
        : TZunderDevice(TZunderDeviceModel::K8(), a, poll, std::move(s)) {}
};
class TZunderV2Device : public TZunderDevice {
public:
    TZunderV2Device(const std::string& a, bool poll, Settings s)
        : TZunderDevice(TZunderDeviceModel::V2(), a, poll, std::move(s)) {}
};
