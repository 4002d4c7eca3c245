#include "Tessarorev2device.h"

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

// The fixed attack and release every ducker gets.
std::optional<int32_t> duckerAttack() { return toWord(CRUNCHER_Ducker(2, 0.005)); }
std::optional<int32_t> duckerRelease() { return toWord(CRUNCHER_Ducker(3, 0.25)); }

std::optional<int32_t> nomWord(int32_t flag) { return flag ? 536870912 : 5368; }

}  // namespace

TTessaroRev2Device::TTessaroRev2Device(const std::string& address, bool pollThread, Settings settings)
    : core_({address, settings.demo, settings.folder.isEmpty() ? PluginEntry::PluginFolder() : settings.folder,
             std::move(settings.fatal)}),
      pollFlag_(pollThread) {
    core_.OpenSession(QStringLiteral("TessaroDevice constructor error: CobraNetSnmpMgrOpen"));
    if (pollFlag_ && !settings.demo) {
        pollThread_ = std::make_unique<TDevicePollThread>(
            address, *TDevicePollVariant::ForPlugin("TessaroRev2"),
            [this](const std::string& d, const std::string& m) { SetDeviceInfo(d, m); });
        pollThread_->Resume();
    }
    core_.Resolve(kDescriptionFile, lookupOrder());
}

TTessaroRev2Device::~TTessaroRev2Device() {
    if (pollThread_) {
        pollThread_->Terminate();
        pollThread_->Resume();
        pollThread_->WaitFor();
        pollThread_.reset();
    }
}

std::vector<TDspDeviceCore::Lookup> TTessaroRev2Device::lookupOrder() {
    std::vector<TDspDeviceCore::Lookup> o;
    o.reserve(kTableSize);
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
    for (int o_ = 1; o_ <= 4; ++o_) {
        Zone& z = zone_[o_ - 1];
        for (int i = 1; i <= 9; ++i)
            add("9x4 Mixer", "input_" + num(i) + "_output_" + num(o_) + "_send", &z.xp[i - 1]);
        for (int b = 0; b < 2; ++b) {
            const std::string pb = "Output " + num(o_) + " Processing/Parametric " + num(b + 1);
            add(pb, "a", &z.peqA[b]);
            add(pb, "b", &z.peqB[b]);
            add(pb, "g", &z.peqG[b]);
        }
        const std::string lb = "Output " + num(o_) + " Processing/Limiter/Compressor";
        add(lb, "dsp_bypass", &z.limBypass);
        add(lb, "threshold", &z.limThresh);
        add(lb, "dsp_attack", &z.limAttack);
        add(lb, "dsp_release", &z.limRelease);
        add("Output " + num(o_) + " Processing/Gain", "g", &z.gain);
        for (int k = 0; k < 2; ++k) {
            const std::string db = "Ducker/CH" + num(o_) + "-" + num(k + 1) + " Ducker/Ducker";
            const std::string gb = "Ducker/CH" + num(o_) + "-" + num(k + 1) + " Gate/Gate";
            add(db, "threshold", &z.dThresh[k]);
            add(db, "dsp_depth", &z.dDepth[k]);
            add(db, "dsp_hold_time", &z.dHold[k]);
            add(db, "dsp_attack", &z.dAttack[k]);
            add(db, "dsp_release", &z.dRelease[k]);
            add(gb, "threshold", &z.gThresh[k]);
            add(gb, "dsp_depth", &z.gDepth[k]);
            add(gb, "dsp_hold_time", &z.gHold[k]);
            if (k == 0)
                add("8x8 Router", "output_select_" + num(o_), &z.secondary);
            else
                add("8x8 Router", "output_select_" + num(o_ + 4), &z.primary);
        }
        add("Source Select/Output " + num(o_) + "/Source Router 2", "output_select_1", &z.outSource);
    }
    add("Output 1 Control Register", "user_int_1", &outCtrl_[0]);
    add("Output 2 Control Register", "user_int_1", &outCtrl_[1]);
    add("Sine", "omega", &sineOmega_);
    add("Sine", "gain", &sineGain_);
    add("Preset Status Register", "user_int_1", &preset_);
    return o;
}

std::vector<std::string> TTessaroRev2Device::Table() const {
    // Lookup order without resolving anything: a scratch object's pointers
    // tell the order, our own fields the values.
    std::vector<std::string> out;
    auto* self = const_cast<TTessaroRev2Device*>(this);
    for (const auto& l : self->lookupOrder())
        out.push_back(*l.dest);
    return out;
}

// ---- reads -------------------------------------------------------------------

int TTessaroRev2Device::GetIntegerOID(const std::string& oid) {
    // An answer that is not a number fails: never the last value shown as the unit's.
    const int r = core_.GetInteger(oid, &lastValue_);
    if (r != 0)
        lastValue_ = 0;
    return r;
}

int TTessaroRev2Device::GetOperationMode() {
    return GetIntegerOID(kOperationMode) == 0 ? lastValue_ : -1;
}

int TTessaroRev2Device::GetVersionData(int32_t v[4]) {
    static const std::string ids[4] = {kProcessorMajor, kProcessorMinor, kCobraNetMajor, kCobraNetMinor};
    return core_.Get({&ids[0], &ids[1], &ids[2], &ids[3]}, v);
}

int TTessaroRev2Device::GetInputControlData(int32_t w[6]) {
    return core_.Get({&in_[0].ctrl, &in_[1].ctrl, &in_[2].ctrl, &in_[3].ctrl, &outCtrl_[0], &outCtrl_[1]}, w);
}

int TTessaroRev2Device::GetInputChannelData(int32_t w[9], int c) {
    if (!inRange(c, 8))
        return kNoIdentifier;
    const Input& i = in_[c];
    return core_.Get({&i.gain, &i.hpBypass, &i.hpFreq, &i.amMode, &i.nom, &i.lsA, &i.lsG, &i.hsA, &i.hsG}, w);
}

int TTessaroRev2Device::GetCrosspointData(int32_t w[36]) {
    std::vector<const std::string*> ids;
    for (int o = 0; o < 4; ++o)
        for (int i = 0; i < 9; ++i)
            ids.push_back(&zone_[o].xp[i]);
    return core_.Get(ids, w);
}

int TTessaroRev2Device::GetSineWaveData(int32_t w[2]) { return core_.Get({&sineOmega_, &sineGain_}, w); }

int TTessaroRev2Device::GetOutputChannelData(int32_t w[17], int zone) {
    if (!inRange(zone, 4))
        return kNoIdentifier;
    const Zone& z = zone_[zone];
    return core_.Get({&z.peqG[0], &z.peqB[0], &z.peqA[0], &z.peqG[1], &z.peqB[1], &z.peqA[1], &z.limBypass,
                      &z.limThresh, &z.limAttack, &z.limRelease, &z.gain, &z.dThresh[1], &z.dDepth[1], &z.dHold[1],
                      &z.primary, &z.secondary, &z.outSource},
                     w);
}

// ---- single writes -----------------------------------------------------------

int TTessaroRev2Device::setOne(const std::string& oid, std::optional<int32_t> word) {
    return core_.Set({{&oid, word}});
}

int TTessaroRev2Device::SetIntegerOID(const std::string& oid, int32_t value) { return core_.SetInteger(oid, value); }

int TTessaroRev2Device::SetOperationMode(uint8_t mode) { return SetIntegerOID(kOperationMode, mode); }

int TTessaroRev2Device::SetInputControl(int input, int32_t word) {
    return inRange(input, 4) ? SetIntegerOID(in_[input].ctrl, word) : kNoIdentifier;
}

int TTessaroRev2Device::SetInputGain(int c, double dB) {
    return inRange(c, 8) ? setOne(in_[c].gain, toWord(CRUNCHER_Gain(dB))) : kNoIdentifier;
}

int TTessaroRev2Device::SetAutoMixerMode(int c, uint8_t mode) {
    return inRange(c, 8) ? SetIntegerOID(in_[c].amMode, mode) : kNoIdentifier;
}

int TTessaroRev2Device::SetNOMSend(int c, int32_t flag) {
    return inRange(c, 8) ? setOne(in_[c].nom, nomWord(flag)) : kNoIdentifier;
}

int TTessaroRev2Device::SetCrosspoint(int input, int zone, int32_t word) {
    return inRange(input, 9) && inRange(zone, 4) ? SetIntegerOID(zone_[zone].xp[input], word) : kNoIdentifier;
}

int TTessaroRev2Device::SetParametricEQQ(int zone, int band, double gain, double freq, double q) {
    if (!inRange(zone, 4) || !inRange(band, 2))
        return kNoIdentifier;
    return setOne(zone_[zone].peqA[band], toWord(CRUNCHER_ParaEQ(0, freq, gain, q)));
}

int TTessaroRev2Device::SetLimiterBypass(int zone, int32_t flag) {
    return inRange(zone, 4) ? SetIntegerOID(zone_[zone].limBypass, flag) : kNoIdentifier;
}

int TTessaroRev2Device::SetLimiterThreshold(int zone, double dB) {
    return inRange(zone, 4) ? setOne(zone_[zone].limThresh, toWord(CRUNCHER_Compressor(2, dB + 23.0))) : kNoIdentifier;
}

int TTessaroRev2Device::SetLimiterAttack(int zone, double s) {
    return inRange(zone, 4) ? setOne(zone_[zone].limAttack, toWord(CRUNCHER_Compressor(0, s))) : kNoIdentifier;
}

int TTessaroRev2Device::SetLimiterRelease(int zone, double s) {
    return inRange(zone, 4) ? setOne(zone_[zone].limRelease, toWord(CRUNCHER_Compressor(1, s))) : kNoIdentifier;
}

int TTessaroRev2Device::SetOutputGain(int zone, double dB) {
    return inRange(zone, 4) ? setOne(zone_[zone].gain, toWord(CRUNCHER_Gain(dB))) : kNoIdentifier;
}

int TTessaroRev2Device::SetDuckerPrimary(int zone, int32_t source) {
    return inRange(zone, 4) ? SetIntegerOID(zone_[zone].primary, source) : kNoIdentifier;
}

int TTessaroRev2Device::SetDuckerSecondary(int zone, int32_t source) {
    return inRange(zone, 4) ? SetIntegerOID(zone_[zone].secondary, source) : kNoIdentifier;
}

int TTessaroRev2Device::SetOutputSource(int zone, int32_t source) {
    return inRange(zone, 4) ? SetIntegerOID(zone_[zone].outSource, source) : kNoIdentifier;
}

int TTessaroRev2Device::SetOutputControl(int output, int32_t word) {
    return inRange(output, 2) ? SetIntegerOID(outCtrl_[output], word) : kNoIdentifier;
}

int TTessaroRev2Device::SetSineFrequency(int32_t word) { return SetIntegerOID(sineOmega_, word); }
int TTessaroRev2Device::SetSineLevel(int32_t word) { return SetIntegerOID(sineGain_, word); }
int TTessaroRev2Device::SavePreset() { return SetIntegerOID(preset_, 1); }

// ---- linked writes -----------------------------------------------------------

int TTessaroRev2Device::SetInHighPass(int c, double hz, uint8_t bypass) {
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

int TTessaroRev2Device::SetInLowShelf(int c, double gain, double hz) {
    if (!inRange(c, 8))
        return kNoIdentifier;
    return core_.Set({{&in_[c].lsG, toWord(CRUNCHER_LowShelf(0, gain, 0.0))},
                      {&in_[c].lsA, toWord(CRUNCHER_LowShelf(1, hz, gain))}});
}

int TTessaroRev2Device::SetInHighShelf(int c, double gain, double hz) {
    if (!inRange(c, 8))
        return kNoIdentifier;
    return core_.Set({{&in_[c].hsG, toWord(CRUNCHER_HighShelf(0, gain, 0.0))},
                      {&in_[c].hsA, toWord(CRUNCHER_HighShelf(1, hz, gain))}});
}

int TTessaroRev2Device::SetParametricEQGain(int zone, int band, double gain, double freq, double q) {
    if (!inRange(zone, 4) || !inRange(band, 2))
        return kNoIdentifier;
    const Zone& z = zone_[zone];
    return core_.Set({{&z.peqG[band], toWord(CRUNCHER_ParaEQ(2, 0.0, gain, 0.0))},
                      {&z.peqA[band], toWord(CRUNCHER_ParaEQ(0, freq, gain, q))}});
}

int TTessaroRev2Device::SetParametricEQFreq(int zone, int band, double gain, double freq, double q) {
    if (!inRange(zone, 4) || !inRange(band, 2))
        return kNoIdentifier;
    const Zone& z = zone_[zone];
    return core_.Set({{&z.peqA[band], toWord(CRUNCHER_ParaEQ(0, freq, gain, q))},
                      {&z.peqB[band], toWord(CRUNCHER_ParaEQ(1, freq, 0.0, 0.0))}});
}

// which: 0 threshold, 1 depth, 2 hold time. Second and first ducker, second
// and first gate, then the fixed attack and release of both duckers.
std::vector<Item> TTessaroRev2Device::duckerItems(int zone, int which, double v) {
    const Zone& z = zone_[zone];
    const std::string* d[3][2] = {{&z.dThresh[1], &z.dThresh[0]}, {&z.dDepth[1], &z.dDepth[0]},
                                  {&z.dHold[1], &z.dHold[0]}};
    const std::string* g[3][2] = {{&z.gThresh[1], &z.gThresh[0]}, {&z.gDepth[1], &z.gDepth[0]},
                                  {&z.gHold[1], &z.gHold[0]}};
    const int duckerSel[3] = {0, 1, 4};
    const std::optional<int32_t> dw = toWord(CRUNCHER_Ducker(duckerSel[which], v));
    // The gates never open less than fully: their depth is always -100 dB.
    const std::optional<int32_t> gw =
        which == 0 ? toWord(CRUNCHER_GateZeroCross(0, v))
                   : which == 1 ? toWord(CRUNCHER_GateZeroCross(1, -100.0)) : toWord(CRUNCHER_GateZeroCross(2, v));
    return {{d[which][0], dw},          {d[which][1], dw},         {g[which][0], gw},        {g[which][1], gw},
            {&z.dAttack[1], duckerAttack()}, {&z.dRelease[1], duckerRelease()},
            {&z.dAttack[0], duckerAttack()}, {&z.dRelease[0], duckerRelease()}};
}

int TTessaroRev2Device::SetDuckerThreshold(int zone, double dB) {
    return inRange(zone, 4) ? core_.Set(duckerItems(zone, 0, dB)) : kNoIdentifier;
}
int TTessaroRev2Device::SetDuckerDepth(int zone, double dB) {
    return inRange(zone, 4) ? core_.Set(duckerItems(zone, 1, dB)) : kNoIdentifier;
}
int TTessaroRev2Device::SetDuckerHoldTime(int zone, double s) {
    return inRange(zone, 4) ? core_.Set(duckerItems(zone, 2, s)) : kNoIdentifier;
}

// ---- whole-record writes -----------------------------------------------------

int TTessaroRev2Device::SetInputChannelData(const TInputChannelData& d, int c) {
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

int TTessaroRev2Device::SetOutputChannelData(const TOutputChannelData& d, int zone) {
    if (!inRange(zone, 4))
        return kNoIdentifier;
    const Zone& z = zone_[zone];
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
    for (int k = 0; k < 2; ++k) {
        items.push_back({&z.dThresh[k], toWord(CRUNCHER_Ducker(0, d.DuckerThreshold))});
        items.push_back({&z.dDepth[k], toWord(CRUNCHER_Ducker(1, d.DuckerDepth))});
        items.push_back({&z.dHold[k], toWord(CRUNCHER_Ducker(4, d.DuckerHoldTime))});
        items.push_back({&z.dAttack[k], duckerAttack()});
        items.push_back({&z.dRelease[k], duckerRelease()});
        items.push_back({&z.gThresh[k], toWord(CRUNCHER_GateZeroCross(0, d.DuckerThreshold))});
        items.push_back({&z.gDepth[k], toWord(CRUNCHER_GateZeroCross(1, -100.0))});
        items.push_back({&z.gHold[k], toWord(CRUNCHER_GateZeroCross(2, d.DuckerHoldTime))});
        items.push_back(k == 0 ? Item{&z.secondary, d.DuckerSecondary} : Item{&z.primary, d.DuckerPrimary});
    }
    items.push_back({&z.outSource, d.OutputSource});
    return core_.Set(items);
}

int TTessaroRev2Device::SetCrosspointData(const int32_t w[36]) {
    std::vector<Item> items;
    for (int o = 0; o < 4; ++o)
        for (int i = 0; i < 9; ++i)
            items.push_back({&zone_[o].xp[i], w[o * 9 + i]});
    return core_.Set(items);
}

void TTessaroRev2Device::SetDeviceInfo(const std::string& description, const std::string& mac) {
    description_ = description;
    mac_ = mac;
}
