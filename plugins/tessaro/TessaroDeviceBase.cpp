#include "TessaroDeviceBase.h"

#include "DevicePollThread.h"
#include "PluginEntry.h"
#include "cruncher/cruncher.h"
#include "cruncher/word.h"

using cruncher::toWord;
using Item = TDspDeviceCore::Item;

namespace {

std::string num(int n) { return std::to_string(n); }

std::string inputBlock(int c) {   // c = 1..8
    return c <= 4 ? "Input Processing/Analog " + num(c) : "Input Processing/CN" + num(c - 4);
}

bool inRange(int v, int count) { return v >= 0 && v < count; }

std::optional<int32_t> nomWord(int32_t flag) { return flag ? 536870912 : 5368; }

}  // namespace

TTessaroDeviceBase::TTessaroDeviceBase(const TTessaroUnitModel& model, const std::string& address, bool pollThread,
                                       Settings settings)
    : model_(model),
      core_({address, settings.demo, settings.folder.isEmpty() ? PluginEntry::PluginFolder() : settings.folder,
             std::move(settings.fatal)}) {
    core_.OpenSession(QStringLiteral("TessaroDevice constructor error: CobraNetSnmpMgrOpen"));
    pollThread_ = TDevicePollThread::StartFor(
        pollThread, settings.demo, address, model_.pollVariant,
        [this](const std::string& d, const std::string& m) { SetDeviceInfo(d, m); },
        [this](const QString& t) { core_.Abandon(t); });
}

TTessaroDeviceBase::~TTessaroDeviceBase() {
    pollThread_.reset();   // stopped and joined before the texts it writes go
}

// ---- lookup order ------------------------------------------------------------

void TTessaroDeviceBase::addInputs(Lookups& o) {
    auto add = [&o](const std::string& b, const std::string& p, std::string* d) { o.push_back({b, p, d}); };
    for (int c = 1; c <= 8; ++c) {
        Input& in = in_[c - 1];
        const std::string ib = inputBlock(c);
        if (c <= 4)
            add("Input " + num(c) + " Control Register", "user_int_1", &in.ctrl);
        add("Input Processing/MaxGain", "g_" + num(c), &in.gain);
        add(ib + "/High Pass", "a_1", &in.hpA1);
        add(ib + "/High Pass", "b_1", &in.hpB1);
        add(ib + "/High Pass", "c_1", &in.hpC1);
        add(ib + "/High Pass", "k", &in.hpK);
        add(ib + "/High Pass Settings", "user_int_1", &in.hpBypass);
        add(ib + "/High Pass Settings", "user_int_2", &in.hpFreq);
        add(ib + "/AutoMix/2 CH Automixer", "dsp_bypass", &in.amMode);
        add("Input Processing/NOM Send", "input_" + num(c) + "_output_1_send", &in.nom);
        add(ib + "/Low Shelf", "a", &in.lsA);
        add(ib + "/Low Shelf", "g", &in.lsG);
        add(ib + "/High Shelf", "a", &in.hsA);
        add(ib + "/High Shelf", "g", &in.hsG);
    }
}

void TTessaroDeviceBase::addOutputProcessing(Lookups& o, int zone) {
    Output& z = out_[zone];
    const std::string ob = model_.outputBlock(zone + 1);
    for (int b = 0; b < 2; ++b) {
        const std::string pb = ob + "/Parametric " + num(b + 1);
        o.push_back({pb, "a", &z.peqA[b]});
        o.push_back({pb, "b", &z.peqB[b]});
        o.push_back({pb, "g", &z.peqG[b]});
    }
    const std::string lb = ob + "/Limiter/Compressor";
    o.push_back({lb, "dsp_bypass", &z.limBypass});
    o.push_back({lb, "threshold", &z.limThresh});
    o.push_back({lb, "dsp_attack", &z.limAttack});
    o.push_back({lb, "dsp_release", &z.limRelease});
    o.push_back({ob + "/Gain", "g", &z.gain});
}

void TTessaroDeviceBase::addCrosspoints(Lookups& o, int zone) {
    for (int i = 1; i <= 9; ++i)
        o.push_back({model_.mixerBlock, "input_" + num(i) + "_output_" + num(zone + 1) + "_send", &out_[zone].xp[i - 1]});
}

void TTessaroDeviceBase::addOutputControl(Lookups& o, int output) {
    o.push_back({"Output " + num(output + 1) + " Control Register", "user_int_1", &outCtrl_[output]});
}

void TTessaroDeviceBase::addTail(Lookups& o) {
    o.push_back({"Sine", "omega", &sineOmega_});
    o.push_back({"Sine", "gain", &sineGain_});
    o.push_back({"Preset Status Register", "user_int_1", &preset_});
}

std::vector<std::string> TTessaroDeviceBase::Table() const {
    // The lookup order's pointers tell the order, our own fields the values.
    std::vector<std::string> out;
    auto* self = const_cast<TTessaroDeviceBase*>(this);
    for (const auto& l : self->lookupOrder())
        out.push_back(*l.dest);
    return out;
}

// ---- reads -------------------------------------------------------------------

int TTessaroDeviceBase::GetVersionData(int32_t v[4]) {
    static const std::string ids[4] = {kProcessorMajor, kProcessorMinor, kCobraNetMajor, kCobraNetMinor};
    return core_.Get({&ids[0], &ids[1], &ids[2], &ids[3]}, v);
}

int TTessaroDeviceBase::GetInputControlData(int32_t w[6]) {
    return core_.Get({&in_[0].ctrl, &in_[1].ctrl, &in_[2].ctrl, &in_[3].ctrl, &outCtrl_[0], &outCtrl_[1]}, w);
}

int TTessaroDeviceBase::GetInputChannelData(int32_t w[9], int c) {
    if (!inRange(c, 8))
        return kNoIdentifier;
    const Input& i = in_[c];
    return core_.Get({&i.gain, &i.hpBypass, &i.hpFreq, &i.amMode, &i.nom, &i.lsA, &i.lsG, &i.hsA, &i.hsG}, w);
}

int TTessaroDeviceBase::GetCrosspointData(int32_t* w) {
    std::vector<const std::string*> ids;
    for (int o = 0; o < model_.zones; ++o)
        for (int i = 0; i < 9; ++i)
            ids.push_back(&out_[o].xp[i]);
    return core_.Get(ids, w);
}

int TTessaroDeviceBase::GetSineWaveData(int32_t w[2]) { return core_.Get({&sineOmega_, &sineGain_}, w); }

std::vector<const std::string*> TTessaroDeviceBase::outputReadIds(int zone) const {
    const Output& z = out_[zone];
    return {&z.peqG[0],   &z.peqB[0],     &z.peqA[0],      &z.peqG[1],       &z.peqB[1], &z.peqA[1],
            &z.limBypass, &z.limThresh, &z.limAttack, &z.limRelease, &z.gain};
}

// ---- single writes -----------------------------------------------------------

int TTessaroDeviceBase::setOne(const std::string& oid, std::optional<int32_t> word) {
    return core_.Set({{&oid, word}});
}

int TTessaroDeviceBase::SetIntegerOID(const std::string& oid, int32_t value) { return core_.SetInteger(oid, value); }

int TTessaroDeviceBase::SetInputControl(int input, int32_t word) {
    return inRange(input, 4) ? SetIntegerOID(in_[input].ctrl, word) : kNoIdentifier;
}

int TTessaroDeviceBase::SetInputGain(int c, double dB) {
    return inRange(c, 8) ? setOne(in_[c].gain, toWord(CRUNCHER_Gain(dB))) : kNoIdentifier;
}

int TTessaroDeviceBase::SetAutoMixerMode(int c, uint8_t mode) {
    return inRange(c, 8) ? SetIntegerOID(in_[c].amMode, mode) : kNoIdentifier;
}

int TTessaroDeviceBase::SetNOMSend(int c, int32_t flag) {
    return inRange(c, 8) ? setOne(in_[c].nom, nomWord(flag)) : kNoIdentifier;
}

int TTessaroDeviceBase::SetCrosspoint(int input, int zone, int32_t word) {
    return inRange(input, 9) && zoneOk(zone) ? SetIntegerOID(out_[zone].xp[input], word) : kNoIdentifier;
}

int TTessaroDeviceBase::SetParametricEQQ(int zone, int band, double gain, double freq, double q) {
    if (!zoneOk(zone) || !inRange(band, 2))
        return kNoIdentifier;
    return setOne(out_[zone].peqA[band], toWord(CRUNCHER_ParaEQ(0, freq, gain, q)));
}

int TTessaroDeviceBase::SetLimiterBypass(int zone, int32_t flag) {
    return zoneOk(zone) ? SetIntegerOID(out_[zone].limBypass, flag) : kNoIdentifier;
}

int TTessaroDeviceBase::SetLimiterThreshold(int zone, double dB) {
    return zoneOk(zone) ? setOne(out_[zone].limThresh, toWord(CRUNCHER_Compressor(2, dB + 23.0))) : kNoIdentifier;
}

int TTessaroDeviceBase::SetLimiterAttack(int zone, double s) {
    return zoneOk(zone) ? setOne(out_[zone].limAttack, toWord(CRUNCHER_Compressor(0, s))) : kNoIdentifier;
}

int TTessaroDeviceBase::SetLimiterRelease(int zone, double s) {
    return zoneOk(zone) ? setOne(out_[zone].limRelease, toWord(CRUNCHER_Compressor(1, s))) : kNoIdentifier;
}

int TTessaroDeviceBase::SetOutputGain(int zone, double dB) {
    return zoneOk(zone) ? setOne(out_[zone].gain, toWord(CRUNCHER_Gain(dB))) : kNoIdentifier;
}

int TTessaroDeviceBase::SetOutputControl(int output, int32_t word) {
    return inRange(output, 2) ? SetIntegerOID(outCtrl_[output], word) : kNoIdentifier;
}

int TTessaroDeviceBase::SetSineFrequency(int32_t word) { return SetIntegerOID(sineOmega_, word); }
int TTessaroDeviceBase::SetSineLevel(int32_t word) { return SetIntegerOID(sineGain_, word); }
int TTessaroDeviceBase::SavePreset() { return SetIntegerOID(preset_, 1); }

// ---- linked writes -----------------------------------------------------------

int TTessaroDeviceBase::SetInHighPass(int c, double hz, uint8_t bypass) {
    if (!inRange(c, 8))
        return kNoIdentifier;
    const Input& i = in_[c];
    const uint8_t b = bypass ? 1 : 0;
    return core_.Set({{&i.hpA1, toWord(CRUNCHER_HP_LP_Filter(0, 2, 2, hz, 0.0, bypass))},
                      {&i.hpB1, toWord(CRUNCHER_HP_LP_Filter(2, 2, 2, hz, 0.0, bypass))},
                      {&i.hpC1, toWord(CRUNCHER_HP_LP_Filter(4, 2, 2, hz, 0.0, bypass))},
                      {&i.hpK, toWord(CRUNCHER_HP_LP_Filter(6, 2, 2, hz, 0.0, bypass))},
                      {&i.hpBypass, b},
                      {&i.hpFreq, toWord(hz)}});
}

int TTessaroDeviceBase::SetInLowShelf(int c, double gain, double hz) {
    if (!inRange(c, 8))
        return kNoIdentifier;
    return core_.Set({{&in_[c].lsG, toWord(CRUNCHER_LowShelf(0, gain, 0.0))},
                      {&in_[c].lsA, toWord(CRUNCHER_LowShelf(1, hz, gain))}});
}

int TTessaroDeviceBase::SetInHighShelf(int c, double gain, double hz) {
    if (!inRange(c, 8))
        return kNoIdentifier;
    return core_.Set({{&in_[c].hsG, toWord(CRUNCHER_HighShelf(0, gain, 0.0))},
                      {&in_[c].hsA, toWord(CRUNCHER_HighShelf(1, hz, gain))}});
}

int TTessaroDeviceBase::SetParametricEQGain(int zone, int band, double gain, double freq, double q) {
    if (!zoneOk(zone) || !inRange(band, 2))
        return kNoIdentifier;
    const Output& z = out_[zone];
    return core_.Set({{&z.peqG[band], toWord(CRUNCHER_ParaEQ(2, 0.0, gain, 0.0))},
                      {&z.peqA[band], toWord(CRUNCHER_ParaEQ(0, freq, gain, q))}});
}

int TTessaroDeviceBase::SetParametricEQFreq(int zone, int band, double gain, double freq, double q) {
    if (!zoneOk(zone) || !inRange(band, 2))
        return kNoIdentifier;
    const Output& z = out_[zone];
    return core_.Set({{&z.peqA[band], toWord(CRUNCHER_ParaEQ(0, freq, gain, q))},
                      {&z.peqB[band], toWord(CRUNCHER_ParaEQ(1, freq, 0.0, 0.0))}});
}

// ---- whole-record writes -----------------------------------------------------

int TTessaroDeviceBase::SetInputChannelData(const TInputChannelData& d, int c) {
    if (!inRange(c, 8))
        return kNoIdentifier;
    const Input& i = in_[c];
    const uint8_t bypass = d.HighPassBypass ? 1 : 0;
    return core_.Set({{&i.gain, toWord(CRUNCHER_Gain(d.Gain))},
                      {&i.hpA1, toWord(CRUNCHER_HP_LP_Filter(0, 2, 2, d.HighPassFreq, 0.0, d.HighPassBypass))},
                      {&i.hpB1, toWord(CRUNCHER_HP_LP_Filter(2, 2, 2, d.HighPassFreq, 0.0, d.HighPassBypass))},
                      {&i.hpC1, toWord(CRUNCHER_HP_LP_Filter(4, 2, 2, d.HighPassFreq, 0.0, d.HighPassBypass))},
                      {&i.hpK, toWord(CRUNCHER_HP_LP_Filter(6, 2, 2, d.HighPassFreq, 0.0, d.HighPassBypass))},
                      {&i.hpBypass, bypass},
                      {&i.hpFreq, toWord(d.HighPassFreq)},
                      {&i.amMode, d.AutoMixerMode},
                      {&i.nom, nomWord(d.NOMSend)},
                      {&i.lsA, toWord(CRUNCHER_LowShelf(1, d.LowShelfFreq, d.LowShelfGain))},
                      {&i.lsG, toWord(CRUNCHER_LowShelf(0, d.LowShelfGain, 0.0))},
                      {&i.hsA, toWord(CRUNCHER_HighShelf(1, d.HighShelfFreq, d.HighShelfGain))},
                      {&i.hsG, toWord(CRUNCHER_HighShelf(0, d.HighShelfGain, 0.0))}});
}

std::vector<Item> TTessaroDeviceBase::outputItems(const TOutputChannelData& d, int zone) const {
    const Output& z = out_[zone];
    std::vector<Item> items;
    for (int b = 0; b < 2; ++b) {
        items.push_back({&z.peqA[b], toWord(CRUNCHER_ParaEQ(0, d.ParaFreq[b], d.ParaGain[b], d.ParaQ[b]))});
        items.push_back({&z.peqB[b], toWord(CRUNCHER_ParaEQ(1, d.ParaFreq[b], 0.0, 0.0))});
        items.push_back({&z.peqG[b], toWord(CRUNCHER_ParaEQ(2, 0.0, d.ParaGain[b], 0.0))});
    }
    items.push_back({&z.limBypass, d.LimiterBypass ? 1 : 0});
    items.push_back({&z.limThresh, toWord(CRUNCHER_Compressor(2, d.LimiterThreshold + 23.0))});
    items.push_back({&z.limAttack, toWord(CRUNCHER_Compressor(0, d.LimiterAttack))});
    items.push_back({&z.limRelease, toWord(CRUNCHER_Compressor(1, d.LimiterRelease))});
    items.push_back({&z.gain, toWord(CRUNCHER_Gain(d.OutputGain))});
    return items;
}

int TTessaroDeviceBase::SetCrosspointData(const int32_t* w) {
    std::vector<Item> items;
    for (int o = 0; o < model_.zones; ++o)
        for (int i = 0; i < 9; ++i)
            items.push_back({&out_[o].xp[i], w[o * 9 + i]});
    return core_.Set(items);
}

void TTessaroDeviceBase::SetDeviceInfo(const std::string& description, const std::string& mac) {
    description_ = description;
    mac_ = mac;
}
