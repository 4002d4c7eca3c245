/*
 * Drives one Zunder unit through the device core. The constructor opens a session, starts the poll
 * thread and resolves the object names that lookups() lists into the strings of ch_ and
 * stereoLink_; every later read or write goes through those strings. Setters turn panel values
 * into words with IoWords and GainWord. They send either one object or one list request in which a
 * linked partner's objects come first. The poll thread writes the description and MAC texts back
 * through SetDeviceInfo.
 */
#include "ZunderDevice.h"

#include "DevicePollThread.h"
#include "IoWords.h"
#include "PluginEntry.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"

using cruncher::toWord;
using IoDevice::GainWord;

// Built once on first call, so the reference kept in every device and file model stays valid for
// the program's life.
const TZunderDeviceModel& TZunderDeviceModel::K8() {
    static const TZunderDeviceModel m{.plugin = "ZunderK8",
                                      .deviceClass = "TZunderK8Device",
                                      .descriptionFile = "ZunderK8[DSP].xml",
                                      .channels = 8,
                                      .delayBlock = " Output Processing/Delay 10ms",
                                      .stereoLink = true};
    return m;
}
// Without a stereo link, general data and SetStereoLink give kNoIdentifier, and partnerOk accepts
// only -1.
const TZunderDeviceModel& TZunderDeviceModel::V2() {
    static const TZunderDeviceModel m{.plugin = "ZunderV2",
                                      .deviceClass = "TZunderV2Device",
                                      .descriptionFile = "ZunderV2[DSP].xml",
                                      .channels = 2,
                                      .delayBlock = " Output Processing/Delay 50ms",
                                      .stereoLink = false};
    return m;
}

TZunderDevice::TZunderDevice(const TZunderDeviceModel& model, const std::string& address, bool pollThread,
                             Settings settings)
    : model_(model),
      // A failed request waits 20 retries of 75 ms, as these units always have.
      core_({address, settings.demo, settings.folder.isEmpty() ? PluginEntry::PluginFolder() : settings.folder,
             std::move(settings.fatal), 75, 20}),
      ch_(static_cast<size_t>(model.channels)) {
    // When the session is abandoned, no poll thread starts and nothing is resolved, so every
    // object name stays empty.
    core_.OpenSession(QStringLiteral("Error in %1 constructor: SnmpMgrOpen").arg(QLatin1String(model.deviceClass)));
    if (core_.Abandoned())
        return;
    // Both callbacks capture this; the destructor stops the thread before any member goes.
    pollThread_ = TDevicePollThread::StartFor(
        pollThread, settings.demo, address, model.plugin,
        [this](const std::string& d, const std::string& m) { SetDeviceInfo(d, m); },
        [this](const QString& t) { core_.Abandon(t); });
    // Resolve writes through pointers into ch_, which is already sized in the initializer list and
    // is never resized afterwards.
    core_.Resolve(model_.descriptionFile, lookups());
}

TZunderDevice::~TZunderDevice() {
    pollThread_.reset();   // stopped and joined before the texts it writes go
}

// Each entry is a block path, an object name and the string the core fills. For channel 3 on the
// K8 the delay block is "CH3 Output Processing/Delay 10ms". The K8 has 8×9+1 = 73 entries and the
// V2 has 2×9 = 18, matching Objects().
std::vector<TDspDeviceCore::Lookup> TZunderDevice::lookups() {
    std::vector<TDspDeviceCore::Lookup> o;
    for (int c = 1; c <= model_.channels; ++c) {
        Channel& x = ch_[c - 1];
        const std::string p = "CH" + std::to_string(c) + " Output Processing/";
        o.push_back({p + "Limiter/Compressor", "dsp_bypass", &x.bypass});
        o.push_back({p + "Limiter/Compressor", "threshold", &x.threshold});
        o.push_back({p + "Limiter/Compressor", "dsp_ratio", &x.ratio});
        o.push_back({p + "Limiter/Compressor", "dsp_attack", &x.attack});
        o.push_back({p + "Limiter/Compressor", "dsp_release", &x.release});
        o.push_back({p + "Gain", "g", &x.g});
        o.push_back({p + "Gain Settings", "user_int_1", &x.user1});
        o.push_back({p + "Gain Settings", "user_int_2", &x.user2});
        o.push_back({"CH" + std::to_string(c) + model_.delayBlock, "delay_1", &x.delay});
    }
    if (model_.stereoLink)
        o.push_back({"StereoLink", "user_int_1", &stereoLink_});
    return o;
}

std::vector<std::string> TZunderDevice::Table() const {
    std::vector<std::string> out;
    // lookups() only takes addresses and builds paths, so the const_cast lets it be reused to list
    // the resolved names in the same order.
    for (const auto& l : const_cast<TZunderDevice*>(this)->lookups())
        out.push_back(*l.dest);
    return out;
}

int TZunderDevice::GetGeneralData(int32_t* word) {
    return model_.stereoLink ? core_.Get({&stereoLink_}, word) : kNoIdentifier;
}

int TZunderDevice::SetGeneralData(const std::vector<uint8_t>& flags) {
    if (!model_.stereoLink)
        return kNoIdentifier;
    // Only the first four flags count, and flag k sets bit k: {1,0,1,0} gives 5. Missing flags
    // leave their bits clear.
    int32_t word = 0;
    for (int k = 0; k < 4 && k < static_cast<int>(flags.size()); ++k)
        if (flags[k])
            word |= 1 << k;
    return core_.Set({{&stereoLink_, word}});
}

int TZunderDevice::SetStereoLink(int32_t word) {
    // One single-object write by name, unlike SetGeneralData's list request.
    return model_.stereoLink ? SetIntegerOID(stereoLink_, word) : kNoIdentifier;
}

// c is zero-based. The nine words arrive in the order of lookups(), bypass first and delay last.
// An out-of-range channel leaves w untouched.
int TZunderDevice::GetLocalChannelData(int32_t w[kChannelWords], int c) {
    if (!channelOk(c))
        return kNoIdentifier;
    const Channel& x = ch_[c];
    return core_.Get({&x.bypass, &x.threshold, &x.ratio, &x.attack, &x.release, &x.g, &x.user1, &x.user2, &x.delay}, w);
}

// All nine objects go in one request. g combines gain, mute and invert. user1 holds the gain as
// its own word, and user2 holds mute as 1 and invert as 2, so both together give 3.
int TZunderDevice::SetLocalChannelData(const TZunderK8CtrlData& d, int c) {
    if (!channelOk(c))
        return kNoIdentifier;
    const Channel& x = ch_[c];
    return core_.Set({{&x.bypass, d.LimiterBypass ? 1 : 0},
                      {&x.threshold, IoWords::Threshold().Word(d.LimiterThreshold)},
                      {&x.ratio, IoWords::Ratio().Word(d.LimiterRatio)},
                      {&x.attack, IoWords::Attack().Word(d.LimiterAttack)},
                      {&x.release, IoWords::Release().Word(d.LimiterRelease)},
                      {&x.g, GainWord(d.Gain, d.Mute, d.Invert)},
                      {&x.user1, toWord(d.Gain)},
                      {&x.user2, (d.Mute ? 1 : 0) + (d.Invert ? 2 : 0)},
                      {&x.delay, IoWords::DelayWord(d.Delay)}});
}

// Valid only for a channel in range whose partner is -1, or a different channel in range on a
// stereo-link model.
int TZunderDevice::limiter(std::string Channel::*field, int c, std::optional<int32_t> word, int p) {
    return IoDevice::SetOne(core_, ch_, field, c, word, p, channelOk(c) && partnerOk(c, p));
}

int TZunderDevice::partnerFirst(const IoDevice::Fields<Channel>& items, int c, int p) {
    return IoDevice::SetFields(core_, ch_, items, c, p, channelOk(c) && partnerOk(c, p),
                               TDspDeviceCore::PartnerShape::PartnerFirst);
}

int TZunderDevice::SetLimiterBypass(int c, int on, int p) { return limiter(&Channel::bypass, c, on, p); }
int TZunderDevice::SetLimiterThreshold(int c, double dB, int p) {
    return limiter(&Channel::threshold, c, IoWords::Threshold().Word(dB), p);
}
// The ratio is never partnered; each channel of a linked pair is set alone.
int TZunderDevice::SetLimiterRatio(int c, double ratio) {
    return limiter(&Channel::ratio, c, IoWords::Ratio().Word(ratio), -1);
}
int TZunderDevice::SetLimiterAttack(int c, double s, int p) {
    return limiter(&Channel::attack, c, IoWords::Attack().Word(s), p);
}
int TZunderDevice::SetLimiterRelease(int c, double s, int p) {
    return limiter(&Channel::release, c, IoWords::Release().Word(s), p);
}
// Without a partner strip the partner gets the channel's own words. With one, the partner's g
// keeps its own mute and invert under the new dB: when the channel is muted and the partner is
// not, the partner stays unmuted.
int TZunderDevice::SetOutputGain(int c, double dB, bool mute, bool invert, int p, std::optional<IoDevice::Strip> ps) {
    const IoDevice::Fields<Channel> items{{&Channel::g, GainWord(dB, mute, invert)}, {&Channel::user1, toWord(dB)}};
    if (p < 0 || !ps)
        return partnerFirst(items, c, p);
    return IoDevice::SetFieldsOwn(core_, ch_, items, {GainWord(dB, ps->mute, ps->invert), toWord(dB)}, c, p,
                                  channelOk(c) && partnerOk(c, p), TDspDeviceCore::PartnerShape::PartnerFirst);
}
// The converse of SetOutputGain: the partner keeps its own dB but takes the channel's mute and
// invert bits, mute alone giving 1.
int TZunderDevice::SetOutputGainMuteInvert(int c, double dB, bool mute, bool invert, int p,
                                           std::optional<IoDevice::Strip> ps) {
    const int bits = (mute ? 1 : 0) + (invert ? 2 : 0);
    const IoDevice::Fields<Channel> items{{&Channel::g, GainWord(dB, mute, invert)}, {&Channel::user2, bits}};
    if (p < 0 || !ps)
        return partnerFirst(items, c, p);
    return IoDevice::SetFieldsOwn(core_, ch_, items, {GainWord(ps->dB, mute, invert), bits}, c, p,
                                  channelOk(c) && partnerOk(c, p), TDspDeviceCore::PartnerShape::PartnerFirst);
}
int TZunderDevice::SetOutputDelay(int c, double ms, int p) {
    const std::optional<int32_t> w = IoWords::DelayWord(ms);
    // The V2's single-object setters write one object; the K8 sends its delay
    // through the list request, the partner's first when there is one.
    if (!model_.stereoLink)
        return limiter(&Channel::delay, c, w, -1);
    return partnerFirst({{&Channel::delay, w}}, c, p);
}

// Description() reads "0" until the first report.
void TZunderDevice::SetDeviceInfo(const std::string& description, const std::string& mac) {
    description_ = description;
    mac_ = mac;
}
