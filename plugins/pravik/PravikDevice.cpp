/*
 * Describes the three Pravik units as fixed model tables and drives one unit through its DSP
 * identifiers. The constructor opens a session, starts the poll thread and asks the core to
 * resolve per-channel, mixer and link-word identifiers from the model's description file into
 * string fields of `ch_`, `mixer_` and `stereoLink_`. Every read and write after that names those
 * fields: control values become words through IoWords or the cruncher functions, and the items go
 * to `core_` in one `Get` or `Set`. Channel indexes are 0-based here, and a partner index `p`
 * below zero means no linked partner.
 */
#include "PravikDevice.h"

#include "DevicePollThread.h"
#include "IoWords.h"
#include "PluginEntry.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"

using cruncher::toWord;
using IoDevice::GainWord;

// The K8 has 17 mixer inputs with `crosspointsChecked` false, so the constructor resolves its
// mixer leniently. With `writesK` false, channel writes skip the filters' k coefficient and put
// the compressor after the filters. With `generalBits` 8, up to eight flags become link-word bits.
const TPravikDeviceModel& TPravikDeviceModel::K8() {
    static const TPravikDeviceModel m{.plugin = "PravikK8",
                                      .deviceClass = "TPravikK8Device",
                                      .descriptionFile = "PravikK8[DSP].xml",
                                      .channels = 8,
                                      .delayBlock = " Input Processing/Delay 10ms",
                                      .mixerInputs = 17,
                                      .mixerBlock = "17x8 Mixer",
                                      .crosspointsChecked = false,
                                      .writesK = false,
                                      .generalBits = 8,
                                      .firstPairChannel = 0,
                                      .rowsSwappedOnOldFirmware = false};
    return m;
}
// The V2 has no mixer: `mixerLookups` returns nothing and `Table` lists no crosspoints. With
// `generalBits` 0, `SetGeneralData` sends only the extra bits it is given.
const TPravikDeviceModel& TPravikDeviceModel::V2() {
    static const TPravikDeviceModel m{.plugin = "PravikV2",
                                      .deviceClass = "TPravikV2Device",
                                      .descriptionFile = "PravikV2[DSP].xml",
                                      .channels = 2,
                                      .delayBlock = " Input Processing/Delay 50ms",
                                      .mixerInputs = 0,
                                      .mixerBlock = "",
                                      .crosspointsChecked = true,
                                      .writesK = true,
                                      .generalBits = 0,
                                      .firstPairChannel = 0,
                                      .rowsSwappedOnOldFirmware = false};
    return m;
}
// The J3 has 5 channels, a 14-input mixer resolved together with the channels, k coefficients
// written, and 4 flag bits in the link word.
const TPravikDeviceModel& TPravikDeviceModel::J3() {
    static const TPravikDeviceModel m{.plugin = "PravikJ3",
                                      .deviceClass = "TPravikJ3Device",
                                      .descriptionFile = "PravikJ3[DSP].xml",
                                      .channels = 5,
                                      .delayBlock = " Input Processing/Delay 10ms",
                                      .mixerInputs = 14,
                                      .mixerBlock = "14x8 Mixer",
                                      .crosspointsChecked = true,
                                      .writesK = true,
                                      .generalBits = 4,
                                      .firstPairChannel = 1,
                                      .rowsSwappedOnOldFirmware = true};
    return m;
}

// `folder_` falls back to the plugin folder when the settings name none. `ch_` holds one entry per
// channel and `mixer_` one row per mixer input, each row indexed by output 0..7.
TPravikDevice::TPravikDevice(const TPravikDeviceModel& model, const std::string& address, bool pollThread,
                             Settings settings)
    : model_(model), folder_(settings.folder.isEmpty() ? PluginEntry::PluginFolder() : settings.folder),
      core_({address, settings.demo, folder_, std::move(settings.fatal)}),
      ch_(static_cast<size_t>(model.channels)), mixer_(static_cast<size_t>(model.mixerInputs)) {
    // The session must open before any lookup; an abandoned core stops construction before the
    // poll thread or any identifier resolution.
    core_.OpenSession(QStringLiteral("Error in %1 constructor: SnmpMgrOpen").arg(QLatin1String(model.deviceClass)));
    if (core_.Abandoned())
        return;   // no description file is read for a unit we cannot reach
    // The callbacks capture `this`: device info lands in `SetDeviceInfo`, and a failure text
    // abandons the core, which is why the destructor resets the thread first.
    pollThread_ = TDevicePollThread::StartFor(
        pollThread, settings.demo, address, model.plugin,
        [this](const std::string& d, const std::string& m) { SetDeviceInfo(d, m); },
        [this](const QString& t) { core_.Abandon(t); });
    std::vector<TDspDeviceCore::Lookup> order = channelLookups();
    // The K8 keeps whatever its crosspoint lookups give, also nothing; a
    // chunk with a missing identifier then fails without sending. The link
    // word is looked up with the channels: a crosspoint cannot fail.
    const bool lenientMixer = model_.mixerInputs > 0 && !model_.crosspointsChecked;
    // For the V2, `mixerInputs` is 0, so `lenientMixer` is false and this list is empty; inserting
    // it adds nothing.
    std::vector<TDspDeviceCore::Lookup> mixer = mixerLookups();
    if (!lenientMixer)
        order.insert(order.end(), mixer.begin(), mixer.end());
    // The link word is looked up last. On a strictly checked model it therefore follows the
    // crosspoints in the resolution order.
    order.push_back({"StereoLink", "user_int_1", &stereoLink_});
    core_.Resolve(model_.descriptionFile, order, lenientMixer ? mixer : std::vector<TDspDeviceCore::Lookup>{});
}

TPravikDevice::~TPravikDevice() {
    pollThread_.reset();   // stopped and joined before the texts it writes go
}

// Builds 28 lookups per channel, in the same field order for every channel. The description-file
// prefix is 1-based while `ch_` is 0-based: c = 1 gives `"CH1"` plus `" Input
// Processing/Compressor/Compressor"` with parameter `"threshold"` resolved into
// `ch_[0].compThreshold`.
std::vector<TDspDeviceCore::Lookup> TPravikDevice::channelLookups() {
    std::vector<TDspDeviceCore::Lookup> o;
    for (int c = 1; c <= model_.channels; ++c) {
        Channel& x = ch_[c - 1];
        const std::string p = "CH" + std::to_string(c);
        // Each suffix begins with a space, so the block name reads `"CH3 Input Processing/Gain"`.
        auto add = [&o, &p](const char* suffix, const char* param, std::string* dest) {
            o.push_back({p + suffix, param, dest});
        };
        const char* comp = " Input Processing/Compressor/Compressor";
        add(comp, "dsp_bypass", &x.compBypass);
        add(comp, "threshold", &x.compThreshold);
        add(comp, "dsp_attack", &x.compAttack);
        add(comp, "dsp_release", &x.compRelease);
        add(comp, "dsp_ratio", &x.compRatio);
        add(" Input Processing/High Pass", "a_1", &x.hpA1);
        add(" Input Processing/High Pass", "b_1", &x.hpB1);
        add(" Input Processing/High Pass", "c_1", &x.hpC1);
        add(" Input Processing/High Pass", "k", &x.hpK);
        add(" Input Processing/High Pass Settings", "user_int_1", &x.hpUser1);
        add(" Input Processing/High Pass Settings", "user_int_2", &x.hpUser2);
        add(" Input Processing/Low Shelf", "a", &x.lsA);
        add(" Input Processing/Low Shelf", "g", &x.lsG);
        add(" Input Processing/Parametric 1", "a", &x.peqA);
        add(" Input Processing/Parametric 1", "b", &x.peqB);
        add(" Input Processing/Parametric 1", "g", &x.peqG);
        add(" Input Processing/High Shelf", "a", &x.hsA);
        add(" Input Processing/High Shelf", "g", &x.hsG);
        add(" Input Processing/Low Pass", "a_1", &x.lpA1);
        add(" Input Processing/Low Pass", "b_1", &x.lpB1);
        add(" Input Processing/Low Pass", "c_1", &x.lpC1);
        add(" Input Processing/Low Pass", "k", &x.lpK);
        add(" Input Processing/Low Pass Settings", "user_int_1", &x.lpUser1);
        add(" Input Processing/Low Pass Settings", "user_int_2", &x.lpUser2);
        add(" Input Processing/Gain", "g", &x.gainG);
        add(" Input Processing/Gain Settings", "user_int_1", &x.gainUser1);
        add(" Input Processing/Gain Settings", "user_int_2", &x.gainUser2);
        // The delay block comes from the model, so the V2 resolves its 50 ms block and the others
        // their 10 ms block.
        add(model_.delayBlock, "delay_1", &x.delay);
    }
    return o;
}

// Orders crosspoints output-major with 1-based parameter names; input index 1 and output index 2
// become `"input_2_output_3_send"`, stored in `mixer_[1][2]`. The loop guard leaves the list empty
// when there is no mixer.
std::vector<TDspDeviceCore::Lookup> TPravikDevice::mixerLookups() {
    std::vector<TDspDeviceCore::Lookup> order;
    for (int o = 0; o < 8 && model_.mixerInputs > 0; ++o)
        for (int i = 0; i < model_.mixerInputs; ++i)
            order.push_back({model_.mixerBlock,
                             "input_" + std::to_string(i + 1) + "_output_" + std::to_string(o + 1) + "_send",
                             &mixer_[i][o]});
    return order;
}

// Lists the resolved identifier strings: channels in lookup order, then the mixer output-major,
// then the link word. The `const_cast` only lets the non-const `channelLookups` build its pointer
// list; the strings are read, not changed.
std::vector<std::string> TPravikDevice::Table() const {
    std::vector<std::string> out;
    auto* self = const_cast<TPravikDevice*>(this);
    for (const auto& l : self->channelLookups())
        out.push_back(*l.dest);
    for (int o = 0; o < 8 && model_.mixerInputs > 0; ++o)
        for (int i = 0; i < model_.mixerInputs; ++i)
            out.push_back(mixer_[i][o]);
    out.push_back(stereoLink_);
    return out;
}

// ---- single objects and the link word -------------------------------------------

int TPravikDevice::ReadFirmwareVersion(int32_t v[2]) {
    // The minor number is read only after the major one succeeded. On any failure both entries
    // become 0, and the first error code is returned.
    int32_t major = 0, minor = 0;
    int r = GetIntegerOID(kFirmwareMajor, &major);
    if (r == 0)
        r = GetIntegerOID(kFirmwareMinor, &minor);
    v[0] = r == 0 ? major : 0;
    v[1] = r == 0 ? minor : 0;
    return r;
}

int TPravikDevice::GetGeneralData(int32_t* word) { return core_.Get({&stereoLink_}, word); }

// Flag k sets bit k for k below both `generalBits` and the flag count; `extraBits` are kept as
// given. For example, on the K8, flags {1,0,1} with extraBits 16 give 21. Flags past `generalBits`
// are ignored.
int TPravikDevice::SetGeneralData(const std::vector<uint8_t>& flags, int32_t extraBits) {
    int32_t word = extraBits;
    for (int k = 0; k < model_.generalBits && k < static_cast<int>(flags.size()); ++k)
        if (flags[k])
            word |= 1 << k;
    return core_.Set({{&stereoLink_, word}});
}

// Writes the whole link word straight through `SetIntegerOID`, not through the core's item list as
// `SetGeneralData` does.
int TPravikDevice::SetStereoLink(int32_t word) { return SetIntegerOID(stereoLink_, word); }

// ---- whole channels --------------------------------------------------------------

int TPravikDevice::GetLocalChannelData(int32_t w[kChannelWords], int c) {
    // Reads 20 words into `w` in exactly the listed order. This is not the lookup order: ratio
    // comes before attack, the mid band reads g, b, a, and no filter coefficients are read, only
    // the filters' user ints.
    if (!channelOk(c))
        return kNoIdentifier;
    const Channel& x = ch_[c];
    return core_.Get({&x.compBypass, &x.compThreshold, &x.compRatio, &x.compAttack, &x.compRelease, &x.hpUser1,
                      &x.hpUser2, &x.lsA, &x.lsG, &x.peqG, &x.peqB, &x.peqA, &x.hsA, &x.hsG, &x.lpUser1, &x.lpUser2,
                      &x.gainG, &x.gainUser1, &x.gainUser2, &x.delay},
                     w);
}

// The high-pass is built as order 2 and the low-pass as order 1. Coefficient selectors 0, 2 and 4
// give a, b and c; k is never included here, even on models that write it. The frequency word
// precedes the bypass word.
std::vector<TPravikDevice::Item> TPravikDevice::filterItems(bool hp, int c, double hz, bool bypass) const {
    const Channel& x = ch_[c];
    const int order = hp ? 2 : 1;
    auto coeff = [&](int sel) { return toWord(CRUNCHER_HP_LP_Filter(sel, order, order, hz, 0.0, bypass ? 1 : 0)); };
    return {{hp ? &x.hpA1 : &x.lpA1, coeff(0)},
            {hp ? &x.hpB1 : &x.lpB1, coeff(2)},
            {hp ? &x.hpC1 : &x.lpC1, coeff(4)},
            {hp ? &x.hpUser2 : &x.lpUser2, toWord(hz)},
            {hp ? &x.hpUser1 : &x.lpUser1, bypass ? 1 : 0}};
}

// Writes one whole channel in a single `Set`. Models that write k send compressor, high-pass, EQ
// and low-pass in that order; the K8 sends the filters and EQ first and the compressor after them.
// Gain and delay always come last.
int TPravikDevice::SetLocalChannelData(const TPravikCtrlData& d, int c) {
    if (!channelOk(c))
        return kNoIdentifier;
    const Channel& x = ch_[c];
    auto filter = [&](bool hp, double hz, bool bypass) {
        const int order = hp ? 2 : 1;
        auto coeff = [&](int sel) { return toWord(CRUNCHER_HP_LP_Filter(sel, order, order, hz, 0.0, bypass ? 1 : 0)); };
        std::vector<Item> f = {{hp ? &x.hpA1 : &x.lpA1, coeff(0)},
                               {hp ? &x.hpB1 : &x.lpB1, coeff(2)},
                               {hp ? &x.hpC1 : &x.lpC1, coeff(4)}};
        // The k coefficient uses selector 6 and is included only when the model writes k.
        if (model_.writesK)
            f.push_back({hp ? &x.hpK : &x.lpK, coeff(6)});
        f.push_back({hp ? &x.hpUser1 : &x.lpUser1, bypass ? 1 : 0});
        f.push_back({hp ? &x.hpUser2 : &x.lpUser2, toWord(hz)});
        return f;
    };
    const std::vector<Item> comp = {{&x.compBypass, d.CompBypass ? 1 : 0},
                                    {&x.compThreshold, IoWords::Threshold().Word(d.CompThreshold)},
                                    {&x.compRatio, IoWords::Ratio().Word(d.CompRatio)},
                                    {&x.compAttack, IoWords::Attack().Word(d.CompAttack)},
                                    {&x.compRelease, IoWords::Release().Word(d.CompRelease)}};
    // For each shelf, selector 1 derives the coefficient from frequency and gain and selector 0
    // the gain word. The mid band's a word needs frequency, gain and bandwidth together.
    const std::vector<Item> eq = {{&x.lsA, toWord(CRUNCHER_LowShelf(1, d.LowShelfFreq, d.LowShelfGain))},
                                  {&x.lsG, toWord(CRUNCHER_LowShelf(0, d.LowShelfGain, 0.0))},
                                  {&x.peqG, IoWords::Level().Word(d.EQGain)},
                                  {&x.peqB, IoWords::MidFreq().Word(d.EQFreq)},
                                  {&x.peqA, IoWords::BandWord(d.EQFreq, d.EQGain, d.EQBandwidth)},
                                  {&x.hsA, toWord(CRUNCHER_HighShelf(1, d.HighShelfFreq, d.HighShelfGain))},
                                  {&x.hsG, toWord(CRUNCHER_HighShelf(0, d.HighShelfGain, 0.0))}};
    // `gainUser2` packs mute as 1 and invert as 2, so a muted, inverted strip stores 3.
    // `gainUser1` keeps the plain dB, and `gainG` is the combined word.
    const std::vector<Item> gain = {{&x.gainG, GainWord(d.Gain, d.Mute, d.Invert)},
                                    {&x.gainUser1, toWord(d.Gain)},
                                    {&x.gainUser2, (d.Mute ? 1 : 0) + (d.Invert ? 2 : 0)},
                                    {&x.delay, IoWords::DelayWord(d.Delay)}};
    std::vector<Item> all;
    auto append = [&all](const std::vector<Item>& v) { all.insert(all.end(), v.begin(), v.end()); };
    if (model_.writesK) {
        append(comp);
        append(filter(true, d.HighPassFreq, d.HighPassBypass));
        append(eq);
        append(filter(false, d.LowPassFreq, d.LowPassBypass));
    } else {
        append(filter(true, d.HighPassFreq, d.HighPassBypass));
        append(eq);
        append(filter(false, d.LowPassFreq, d.LowPassBypass));
        append(comp);
    }
    append(gain);
    return core_.Set(all);
}

// ---- per-control setters -----------------------------------------------------------

int TPravikDevice::setOne(std::string Channel::*field, int c, std::optional<int32_t> word, int p) {
    return IoDevice::SetOne(core_, ch_, field, c, word, p, channelOk(c) && partnerOk(c, p));
}

// Sends a field list to the channel and, when `p` is 0 or more, to the partner, in the core's
// interleaved partner order.
int TPravikDevice::setInterleaved(const IoDevice::Fields<Channel>& items, int c, int p) {
    return IoDevice::SetFields(core_, ch_, items, c, p, channelOk(c) && partnerOk(c, p),
                               TDspDeviceCore::PartnerShape::Interleaved);
}

int TPravikDevice::SetCompressorBypass(int c, int on, int p) { return setOne(&Channel::compBypass, c, on, p); }
int TPravikDevice::SetCompressorThreshold(int c, double dB, int p) {
    return setOne(&Channel::compThreshold, c, IoWords::Threshold().Word(dB), p);
}
int TPravikDevice::SetCompressorRatio(int c, double ratio, int p) {
    return setOne(&Channel::compRatio, c, IoWords::Ratio().Word(ratio), p);
}
int TPravikDevice::SetCompressorAttack(int c, double s, int p) {
    return setOne(&Channel::compAttack, c, IoWords::Attack().Word(s), p);
}
int TPravikDevice::SetCompressorRelease(int c, double s, int p) {
    return setOne(&Channel::compRelease, c, IoWords::Release().Word(s), p);
}
// The shelf gain changes both words: the gain word first, then the coefficient, which depends on
// the frequency as well.
int TPravikDevice::SetLowShelfGain(int c, double dB, double hz, int p) {
    return setInterleaved({{&Channel::lsG, toWord(CRUNCHER_LowShelf(0, dB, 0.0))},
                           {&Channel::lsA, toWord(CRUNCHER_LowShelf(1, hz, dB))}},
                          c, p);
}
// The a word depends on frequency, gain and bandwidth, so both a gain change and a frequency
// change rewrite it alongside their own word.
int TPravikDevice::SetParametricEQGain(int c, double dB, double hz, double octaves, int p) {
    return setInterleaved({{&Channel::peqG, IoWords::Level().Word(dB)},
                           {&Channel::peqA, IoWords::BandWord(hz, dB, octaves)}},
                          c, p);
}
int TPravikDevice::SetParametricEQFreq(int c, double dB, double hz, double octaves, int p) {
    return setInterleaved({{&Channel::peqA, IoWords::BandWord(hz, dB, octaves)},
                           {&Channel::peqB, IoWords::MidFreq().Word(hz)}},
                          c, p);
}
int TPravikDevice::SetHighShelfGain(int c, double dB, double hz, int p) {
    return setInterleaved({{&Channel::hsG, toWord(CRUNCHER_HighShelf(0, dB, 0.0))},
                           {&Channel::hsA, toWord(CRUNCHER_HighShelf(1, hz, dB))}},
                          c, p);
}
// With a partner and its strip state `ps`, the partner takes the new dB but keeps its own mute and
// invert inside `gainG`. Without `ps` both channels get identical words.
int TPravikDevice::SetInputGain(int c, double dB, bool mute, bool invert, int p, std::optional<IoDevice::Strip> ps) {
    const IoDevice::Fields<Channel> items{{&Channel::gainG, GainWord(dB, mute, invert)},
                                          {&Channel::gainUser1, toWord(dB)}};
    if (p < 0 || !ps)
        return setInterleaved(items, c, p);
    return IoDevice::SetFieldsOwn(core_, ch_, items, {GainWord(dB, ps->mute, ps->invert), toWord(dB)}, c, p,
                                  channelOk(c) && partnerOk(c, p), TDspDeviceCore::PartnerShape::Interleaved);
}
// The reverse case: the partner takes the new mute and invert bits but keeps its own dB from `ps`.
int TPravikDevice::SetInputGainMuteInvert(int c, double dB, bool mute, bool invert, int p,
                                          std::optional<IoDevice::Strip> ps) {
    const int bits = (mute ? 1 : 0) + (invert ? 2 : 0);
    const IoDevice::Fields<Channel> items{{&Channel::gainG, GainWord(dB, mute, invert)}, {&Channel::gainUser2, bits}};
    if (p < 0 || !ps)
        return setInterleaved(items, c, p);
    return IoDevice::SetFieldsOwn(core_, ch_, items, {GainWord(ps->dB, mute, invert), bits}, c, p,
                                  channelOk(c) && partnerOk(c, p), TDspDeviceCore::PartnerShape::Interleaved);
}
int TPravikDevice::SetInputDelay(int c, double ms, int p) {
    return setOne(&Channel::delay, c, IoWords::DelayWord(ms), p);
}

// Channel and partner get the same frequency and bypass in one `Set`, using `filterItems`, so k is
// not written here.
int TPravikDevice::SetHighPass(int c, double hz, bool bypass, int p) {
    if (!channelOk(c) || !partnerOk(c, p))
        return kNoIdentifier;
    std::vector<Item> all = filterItems(true, c, hz, bypass);
    if (p >= 0) {
        const std::vector<Item> more = filterItems(true, p, hz, bypass);
        all.insert(all.end(), more.begin(), more.end());
    }
    return core_.Set(all);
}

int TPravikDevice::SetLowPass(int c, double hz, bool bypass, int p) {
    if (!channelOk(c) || !partnerOk(c, p))
        return kNoIdentifier;
    std::vector<Item> all = filterItems(false, c, hz, bypass);
    if (p >= 0) {
        const std::vector<Item> more = filterItems(false, p, hz, bypass);
        all.insert(all.end(), more.begin(), more.end());
    }
    return core_.Set(all);
}

// Each chunk covers five mixer rows of eight outputs. On the K8 (17 inputs), chunk 3 covers rows
// 15 and 16, which is 16 items. `m` must have at least `mixerInputs` rows, or the chunk is
// refused.
int TPravikDevice::SetCrosspoints(const TCrosspointData& m, int chunk) {
    if (chunk < 0 || chunk >= model_.Chunks() || static_cast<int>(m.size()) < model_.mixerInputs)
        return kNoIdentifier;
    std::vector<Item> items;
    for (int row = 5 * chunk; row < 5 * chunk + 5 && row < model_.mixerInputs; ++row)
        for (int o = 0; o < 8; ++o)
            items.emplace_back(&mixer_[row][o], m[row][o]);
    return core_.Set(items);   // an empty identifier refuses the chunk, nothing sent
}

// A chunk counts as writable only when it is in range and every identifier in its rows resolved to
// a non-empty string.
bool TPravikDevice::ChunkWritable(int chunk) const {
    if (chunk < 0 || chunk >= model_.Chunks())
        return false;
    for (int row = 5 * chunk; row < 5 * chunk + 5 && row < model_.mixerInputs; ++row)
        for (const std::string& oid : mixer_[row])
            if (oid.empty())
                return false;
    return true;
}

// Called from the poll thread's callback with the unit's description and MAC text.
void TPravikDevice::SetDeviceInfo(const std::string& description, const std::string& mac) {
    description_ = description;
    mac_ = mac;
}
