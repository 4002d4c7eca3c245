// TNorrikQ4Device / TNorrikQ8Device: one Norrik amplifier. Fixed objects
// under the CobraNet tree, plain INTEGER values in the unit's own units.
// Every operation returns 0 or an error code and sends nothing in demo mode.
#pragma once

#include "DspDeviceCore.h"
#include "NorrikModel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDevicePollThread;

class TNorrikDevice {
public:
    struct Settings {
        bool demo = false;
        TFatalReporter fatal;
    };
    TNorrikDevice(const TNorrikModel& model, const std::string& address, bool pollThread, Settings settings);
    virtual ~TNorrikDevice();
    TNorrikDevice(const TNorrikDevice&) = delete;
    TNorrikDevice& operator=(const TNorrikDevice&) = delete;

    const TNorrikModel& Model() const { return model_; }
    std::string GetIPAddress() const { return core_.Address(); }
    void SetDeviceInfo(const std::string& description, const std::string& mac);
    const std::string& Description() const { return description_; }

    // Single objects: 5 when the request itself fails. A failed GET sets
    // LastValue to 0; one answered with anything but a number fails and
    // leaves LastValue alone.
    int GetIntegerOID(const std::string& oid);
    int SetIntegerOID(const std::string& oid, int32_t value);
    int32_t LastValue() const { return lastValue_; }

    // One GET of volume, input select and mute; OUT only on success.
    int GetLocalChannelData(int channel, int32_t out[3]);
    // Volume, then input select, then mute, stopping at the first failure.
    int SetLocalChannelData(int channel, int8_t volume, uint8_t input, uint8_t mute);
    int SetChannelVolume(int channel, int32_t value);
    int SetChannelInputSelect(int channel, int32_t value);
    int SetChannelMute(int channel, int32_t value);
    int GetMasterVolume(int32_t* value);
    int GetMasterMute(int32_t* value);
    int SetMasterVolume(int32_t value);
    int SetMasterMute(int32_t value);
    int GetPowerSource(int32_t* value);   // Q4 only

    // The identifiers (for checks).
    const std::string& VolumeOID(int c) const { return volume_.at(c); }
    const std::string& InputSelectOID(int c) const { return input_.at(c); }
    const std::string& MuteOID(int c) const { return mute_.at(c); }

    static constexpr char kMasterVolume[] = "1.3.6.1.4.1.2680.1.3.3.11.1.0";
    static constexpr char kMasterMute[] = "1.3.6.1.4.1.2680.1.3.3.11.2.0";
    static constexpr char kPowerSource[] = "1.3.6.1.4.1.2680.1.3.3.11.5.0";

private:
    int getOne(const std::string& oid, int32_t* value);
    bool validChannel(int c) const { return c >= 0 && c < model_.channels; }

    const TNorrikModel& model_;
    TDspDeviceCore core_;
    int32_t lastValue_ = 0;
    std::string description_;
    std::string mac_;
    std::vector<std::string> volume_, input_, mute_;
    std::unique_ptr<TDevicePollThread> pollThread_;
};

class TNorrikQ4Device : public TNorrikDevice {
public:
    TNorrikQ4Device(const std::string& address, bool pollThread, Settings settings)
        : TNorrikDevice(TNorrikModel::Q4(), address, pollThread, std::move(settings)) {}
};

class TNorrikQ8Device : public TNorrikDevice {
public:
    TNorrikQ8Device(const std::string& address, bool pollThread, Settings settings)
        : TNorrikDevice(TNorrikModel::Q8(), address, pollThread, std::move(settings)) {}
};
