/*
 * Implements SNMP access to one amplifier. The constructor opens a session through the core and
 * starts the poll thread, which writes the description and MAC back through SetDeviceInfo. It then
 * builds per-channel volume, input and mute identifiers. Channel operations take zero-based
 * indexes, checked against the model's channel count, and look up those lists; master and
 * power-source operations use fixed identifiers. Single reads go through GetIntegerOID, which
 * keeps the number in lastValue_, and getOne copies that out only on success.
 */
#include "NorrikDevice.h"

#include "DevicePollThread.h"

namespace {
const std::string kPrefix = "1.3.6.1.4.1.2680.1.3.3.";
}

TNorrikDevice::TNorrikDevice(const TNorrikModel& model, const std::string& address, bool pollThread,
                             Settings settings)
    : model_(model), core_({address, settings.demo, QString(), std::move(settings.fatal), 75, 20}) {
    core_.OpenSession(model_.sessionText);
    // On an abandoned session the identifier lists stay empty, so every channel call later returns
    // kNoIdentifier instead of indexing them.
    if (core_.Abandoned())
        return;
    description_ = "0";
    pollThread_ = TDevicePollThread::StartFor(
        pollThread, settings.demo, address, model_.plugin,
        [this](const std::string& d, const std::string& m) { SetDeviceInfo(d, m); },
        [this](const QString& t) { core_.Abandon(t); });
    core_.LowerCallerPriority();
    // Identifiers are one-based while indexes are zero-based: index 2 gets the volume identifier
    // kPrefix + "6.1.3".
    for (int c = 1; c <= model_.channels; ++c) {
        volume_.push_back(kPrefix + "6.1." + std::to_string(c));
        input_.push_back(kPrefix + "7.1." + std::to_string(c));
        mute_.push_back(kPrefix + "8.1." + std::to_string(c));
    }
}

TNorrikDevice::~TNorrikDevice() {
    pollThread_.reset();   // stopped and joined before the texts it writes go
}

void TNorrikDevice::SetDeviceInfo(const std::string& description, const std::string& mac) {
    description_ = description;
    mac_ = mac;
}

int TNorrikDevice::GetIntegerOID(const std::string& oid) {
    int32_t v = 0;
    BYTE type = 0;
    const int r = core_.RequestOne(SNMP_PDU_GET, oid, 0, &v, &type);
    if (r != 0) {
        lastValue_ = 0;   // a failed read leaves no value of an earlier one behind
        return r;
    }
    // Another type is no number of the unit's: LastValue keeps what it had.
    if (type != ASN_INTEGER && type != ASN_COUNTER32 && type != ASN_GAUGE32)
        return SNMP_ERRORSTATUS_GENERR;
    lastValue_ = v;
    return 0;
}

int TNorrikDevice::SetIntegerOID(const std::string& oid, int32_t value) { return core_.SetInteger(oid, value); }

int TNorrikDevice::getOne(const std::string& oid, int32_t* value) {
    const int r = GetIntegerOID(oid);
    // A null VALUE still performs the read and updates LastValue.
    if (r == 0 && value)
        *value = lastValue_;
    return r;
}

int TNorrikDevice::GetLocalChannelData(int channel, int32_t out[3]) {
    if (!validChannel(channel) || volume_.empty())
        return kNoIdentifier;
    // All three values come from a single request, in the order volume, input, mute.
    return core_.Get({&volume_[channel], &input_[channel], &mute_[channel]}, out);
}

int TNorrikDevice::SetLocalChannelData(int channel, int8_t volume, uint8_t input, uint8_t mute) {
    // Earlier writes are not undone. If the volume is set but the input write fails, the new
    // volume stays on the unit and the mute is not sent.
    int r = SetChannelVolume(channel, volume);
    if (r == 0)
        r = SetChannelInputSelect(channel, input);
    if (r == 0)
        r = SetChannelMute(channel, mute);
    return r;
}

int TNorrikDevice::SetChannelVolume(int channel, int32_t value) {
    return validChannel(channel) && !volume_.empty() ? SetIntegerOID(volume_[channel], value) : kNoIdentifier;
}

int TNorrikDevice::SetChannelInputSelect(int channel, int32_t value) {
    return validChannel(channel) && !input_.empty() ? SetIntegerOID(input_[channel], value) : kNoIdentifier;
}

int TNorrikDevice::SetChannelMute(int channel, int32_t value) {
    return validChannel(channel) && !mute_.empty() ? SetIntegerOID(mute_[channel], value) : kNoIdentifier;
}

int TNorrikDevice::GetMasterVolume(int32_t* value) { return getOne(kMasterVolume, value); }
int TNorrikDevice::GetMasterMute(int32_t* value) { return getOne(kMasterMute, value); }
int TNorrikDevice::SetMasterVolume(int32_t value) { return SetIntegerOID(kMasterVolume, value); }
int TNorrikDevice::SetMasterMute(int32_t value) { return SetIntegerOID(kMasterMute, value); }

int TNorrikDevice::GetPowerSource(int32_t* value) {
    // Without a power source on the model, no request is made and VALUE is left untouched.
    return model_.powerSource ? getOne(kPowerSource, value) : kNoIdentifier;
}
