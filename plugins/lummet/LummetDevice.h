// TLummetDevice: the sixteen-channel paging receiver. Names are OCTET
// STRINGs in Latin-1 (one byte a character, at most 16), numbers INTEGERs.
// Every operation returns 0 or an error code and sends nothing in demo mode.
#pragma once

#include "DspDeviceCore.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TDevicePollThread;

// The override source's settings, as the unit and the settings file hold them.
struct TOverrideRecord {
    int32_t bundle = 0;
    int32_t submap = 1;   // 1..8
    int32_t volume = 0;   // 0..24
    int32_t groups = 0;   // bit i: group i + 1
};

class TLummetDevice {
public:
    static constexpr int kChannels = 16;
    static constexpr int kNameLength = 16;

    struct Settings {
        bool demo = false;
        TFatalReporter fatal;
    };
    TLummetDevice(const std::string& address, bool pollThread, Settings settings);
    ~TLummetDevice();
    TLummetDevice(const TLummetDevice&) = delete;
    TLummetDevice& operator=(const TLummetDevice&) = delete;

    std::string GetIPAddress() const { return core_.Address(); }
    void SetDeviceInfo(const std::string& description, const std::string& mac);
    const std::string& Description() const { return description_; }

    // One OCTET STRING; the manager's code (40) when it went unanswered.
    int GetStringOID(const std::string& oid);
    const std::string& LastString() const { return lastString_; }
    int SetStringOID(const std::string& oid, const std::string& octets);
    int SetIntegerOID(const std::string& oid, int32_t value);

    int GetChannelName(int channel, QString* name);
    int SetChannelName(int channel, const QString& name);
    int GetOverrideName(QString* name);
    int SetOverrideName(const QString& name);
    int GetBundleSubmapData(int channel, int32_t* bundle, int32_t* submap);
    int SetBundleSubmapData(int channel, int32_t bundle, int32_t submap);
    int GetOverrideData(TOverrideRecord* r);
    int SetOverrideData(const TOverrideRecord& r);
    int SetChannelBundle(int channel, int32_t value);
    int SetChannelSubmap(int channel, int32_t value);
    int SetOverrideBundle(int32_t value);
    int SetOverrideSubmap(int32_t value);
    int SetOverrideVolume(int32_t value);
    int SetOverrideGroups(int32_t value);

    // Names travel as Latin-1 octets: a text with another character or more
    // than 16 of them has no octets (nullopt).
    static std::optional<std::string> NameOctets(const QString& name);
    static QString NameText(const std::string& octets);

    static std::string ChannelNameOID(int channel);
    static std::string ChannelBundleOID(int channel);
    static std::string ChannelSubmapOID(int channel);
    static constexpr char kOverrideName[] = "1.3.6.1.4.1.2680.1.3.3.5.9.0";
    static constexpr char kOverrideBundle[] = "1.3.6.1.4.1.2680.1.3.3.5.7.0";
    static constexpr char kOverrideSubmap[] = "1.3.6.1.4.1.2680.1.3.3.5.8.0";
    static constexpr char kOverrideVolume[] = "1.3.6.1.4.1.2680.1.3.3.5.11.0";
    static constexpr char kOverrideGroups[] = "1.3.6.1.4.1.2680.1.3.3.5.10.0";

private:
    int getName(const std::string& oid, QString* name);
    int setName(const std::string& oid, const QString& name);
    static bool validChannel(int c) { return c >= 0 && c < kChannels; }

    TDspDeviceCore core_;
    std::string description_;
    std::string mac_;
    std::string lastString_;
    std::unique_ptr<TDevicePollThread> pollThread_;
};
