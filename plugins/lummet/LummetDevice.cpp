/*
 * Carries out the receiver's reads and writes over SNMP through a TDspDeviceCore. Channel OIDs are
 * built from one prefix, an arc per field and the 1-based channel; the override uses fixed OIDs.
 * Names pass through NameOctets on the way out and NameText on the way in. A channel's bundle and
 * submap travel together in one get or set, and so do the override's four numbers. A poll thread
 * started at construction reports the description and MAC through SetDeviceInfo, and abandons the
 * core when it fails.
 */
#include "LummetDevice.h"

#include "DevicePollThread.h"

namespace {
const std::string kPrefix = "1.3.6.1.4.1.2680.1.3.3.5.";
// The channel is 0-based here and 1-based in the OID: channelOid(6, 0) gives kPrefix + "6.1".
std::string channelOid(int arc, int channel) { return kPrefix + std::to_string(arc) + "." + std::to_string(channel + 1); }
}  // namespace

TLummetDevice::TLummetDevice(const std::string& address, bool pollThread, Settings settings)
    : core_({address, settings.demo, QString(), std::move(settings.fatal), 75, 20}) {
    core_.OpenSession(QStringLiteral("Error in TLummetDevice constructor: SnmpMgrOpen"));
    // A session that failed to open leaves the device abandoned and without a poll thread, and
    // GetStringOID then answers kNotConnected without sending.
    if (core_.Abandoned())
        return;
    description_ = "0";
    // The thread's callbacks fill description_ and mac_, or abandon the core with the thread's
    // text.
    pollThread_ = TDevicePollThread::StartFor(
        pollThread, settings.demo, address, "Lummet",
        [this](const std::string& d, const std::string& m) { SetDeviceInfo(d, m); },
        [this](const QString& t) { core_.Abandon(t); });
    core_.LowerCallerPriority();
}

TLummetDevice::~TLummetDevice() {
    pollThread_.reset();   // stopped and joined before the texts it writes go
}

void TLummetDevice::SetDeviceInfo(const std::string& description, const std::string& mac) {
    description_ = description;
    mac_ = mac;
}

std::string TLummetDevice::ChannelNameOID(int channel) { return channelOid(6, channel); }
std::string TLummetDevice::ChannelBundleOID(int channel) { return channelOid(5, channel); }
std::string TLummetDevice::ChannelSubmapOID(int channel) { return channelOid(13, channel); }

// Each character becomes one byte, so "Café" gives four octets. A NUL is refused too, since a
// stored name ends at its first zero byte.
std::optional<std::string> TLummetDevice::NameOctets(const QString& name) {
    if (name.size() > kNameLength)
        return std::nullopt;
    std::string out;
    for (QChar ch : name) {
        if (ch.unicode() > 0xFF || ch.unicode() == 0)
            return std::nullopt;
        out.push_back(static_cast<char>(ch.unicode()));
    }
    return out;
}

QString TLummetDevice::NameText(const std::string& octets) {
    // Octets past 16 are cut off before Latin-1 decoding, and Latin-1 turns each remaining byte
    // into one character.
    const std::string cut = octets.substr(0, std::min<std::size_t>(octets.size(), kNameLength));
    return QString::fromLatin1(cut.data(), qsizetype(cut.size()));
}

int TLummetDevice::GetStringOID(const std::string& oid) {
    // Cleared first, so after any failure LastString() is empty rather than holding an earlier
    // reply.
    lastString_.clear();
    if (core_.Demo() || core_.Abandoned())
        return kNotConnected;
    // A read the unit did not answer fails as any other read does: the
    // panel says so and keeps what it could read.
    return core_.GetString(oid, &lastString_);
}

int TLummetDevice::SetStringOID(const std::string& oid, const std::string& octets) {
    return core_.SetString(oid, octets);
}

int TLummetDevice::SetIntegerOID(const std::string& oid, int32_t value) { return core_.SetInteger(oid, value); }

int TLummetDevice::getName(const std::string& oid, QString* name) {
    const int r = GetStringOID(oid);
    // The name is written only on success, and only when a target is given.
    if (r == 0 && name)
        *name = NameText(lastString_);
    return r;
}

int TLummetDevice::setName(const std::string& oid, const QString& name) {
    const std::optional<std::string> octets = NameOctets(name);
    // A name with no octets fails here with kRefusedWord, and nothing is sent.
    if (!octets)
        return kRefusedWord;
    return SetStringOID(oid, *octets);
}

int TLummetDevice::GetChannelName(int channel, QString* name) {
    return validChannel(channel) ? getName(ChannelNameOID(channel), name) : kNoIdentifier;
}
int TLummetDevice::SetChannelName(int channel, const QString& name) {
    return validChannel(channel) ? setName(ChannelNameOID(channel), name) : kNoIdentifier;
}
int TLummetDevice::GetOverrideName(QString* name) { return getName(kOverrideName, name); }
int TLummetDevice::SetOverrideName(const QString& name) { return setName(kOverrideName, name); }

int TLummetDevice::GetBundleSubmapData(int channel, int32_t* bundle, int32_t* submap) {
    if (!validChannel(channel))
        return kNoIdentifier;
    const std::string b = ChannelBundleOID(channel), s = ChannelSubmapOID(channel);
    int32_t v[2] = {};
    // Both OIDs go in one request, and v is filled in list order, bundle then submap. The outputs
    // are touched only on success.
    const int r = core_.Get({&b, &s}, v);
    if (r == 0) {
        *bundle = v[0];
        *submap = v[1];
    }
    return r;
}

int TLummetDevice::SetBundleSubmapData(int channel, int32_t bundle, int32_t submap) {
    if (!validChannel(channel))
        return kNoIdentifier;
    const std::string b = ChannelBundleOID(channel), s = ChannelSubmapOID(channel);
    return core_.Set({{&b, bundle}, {&s, submap}});
}

int TLummetDevice::GetOverrideData(TOverrideRecord* rec) {
    const std::string b = kOverrideBundle, s = kOverrideSubmap, v = kOverrideVolume, g = kOverrideGroups;
    int32_t w[4] = {};
    // The order bundle, submap, volume, groups matches TOverrideRecord's fields, so w maps onto
    // the record in place.
    const int r = core_.Get({&b, &s, &v, &g}, w);
    if (r == 0)
        *rec = {w[0], w[1], w[2], w[3]};
    return r;
}

int TLummetDevice::SetOverrideData(const TOverrideRecord& rec) {
    const std::string b = kOverrideBundle, s = kOverrideSubmap, v = kOverrideVolume, g = kOverrideGroups;
    // All four values go in one set, in the same order as the get.
    return core_.Set({{&b, rec.bundle}, {&s, rec.submap}, {&v, rec.volume}, {&g, rec.groups}});
}

// Single-value writes, one control each. A channel outside 0..15 returns kNoIdentifier without
// sending.
int TLummetDevice::SetChannelBundle(int channel, int32_t value) {
    return validChannel(channel) ? SetIntegerOID(ChannelBundleOID(channel), value) : kNoIdentifier;
}
int TLummetDevice::SetChannelSubmap(int channel, int32_t value) {
    return validChannel(channel) ? SetIntegerOID(ChannelSubmapOID(channel), value) : kNoIdentifier;
}
int TLummetDevice::SetOverrideBundle(int32_t value) { return SetIntegerOID(kOverrideBundle, value); }
int TLummetDevice::SetOverrideSubmap(int32_t value) { return SetIntegerOID(kOverrideSubmap, value); }
int TLummetDevice::SetOverrideVolume(int32_t value) { return SetIntegerOID(kOverrideVolume, value); }
int TLummetDevice::SetOverrideGroups(int32_t value) { return SetIntegerOID(kOverrideGroups, value); }
