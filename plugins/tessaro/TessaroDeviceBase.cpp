/*
 * Builds the Tessaro device's lookup order and performs its reads and writes by naming identifier
 * fields. Each add helper appends block and parameter pairs with a pointer to the string field
 * that Resolve fills. A read gathers pointers to those fields in a fixed order, and core_.Get
 * fills the caller's array in that same order. Writes pass each field together with its word. The
 * constructor opens the session before starting the poll thread, whose callbacks store the
 * description and MAC or abandon the core.
 */
#include "TessaroDeviceBase.h"

#include "DevicePollThread.h"
#include "PluginEntry.h"

using Item = TDspDeviceCore::Item;

namespace {

std::string num(int n) { return std::to_string(n); }

// Inputs 1-4 are the analog strips and 5-8 the CobraNet ones, renumbered from 1: c = 6 gives
// "Input Processing/CN2".
std::string inputBlock(int c) {   // c = 1..8
    return c <= 4 ? "Input Processing/Analog " + num(c) : "Input Processing/CN" + num(c - 4);
}

bool inRange(int v, int count) { return v >= 0 && v < count; }

}  // namespace

TTessaroDeviceBase::TTessaroDeviceBase(const TTessaroUnitModel& model, const std::string& address, bool pollThread,
                                       Settings settings)
    : TStripUnit(core_, 8, model.zones, 9),
      model_(model),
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
    // Only the four analog inputs have a control register, while every input gets its strip
    // lookups, including its NOM send parameter "input_c_output_1_send".
    for (int c = 1; c <= 8; ++c) {
        if (c <= 4)
            o.push_back({"Input " + num(c) + " Control Register", "user_int_1", &inCtrl_[c - 1]});
        AddInput(o, c - 1, {"Input Processing/MaxGain", "g_" + num(c)}, inputBlock(c),
                 {"Input Processing/NOM Send", "input_" + num(c) + "_output_1_send"});
    }
}

void TTessaroDeviceBase::addOutputProcessing(Lookups& o, int zone) {
    const std::string ob = model_.outputBlock(zone + 1);
    const std::string bands[2] = {ob + "/Parametric 1", ob + "/Parametric 2"};
    AddOutput(o, zone, bands, ob + "/Limiter/Compressor", {ob + "/Gain", "g"});
}

void TTessaroDeviceBase::addCrosspoints(Lookups& o, int zone) { AddCrosspoints(o, zone, model_.mixerBlock); }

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
    // lookupOrder is non-const, hence the cast. Its pointers lead back to this object's fields, so
    // each entry reads the identifier already resolved there, or an empty string where resolution
    // never reached.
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
    // Words 0-3 are the input control registers and words 4-5 the output ones, the layout
    // applyControlWords reads.
    return core_.Get({&inCtrl_[0], &inCtrl_[1], &inCtrl_[2], &inCtrl_[3], &outCtrl_[0], &outCtrl_[1]}, w);
}

int TTessaroDeviceBase::GetCrosspointData(int32_t* w) {
    std::vector<const std::string*> ids;
    // The order is output-major: output 1's input 3 lands at word 1 * 9 + 3 = 12.
    for (int o = 0; o < model_.zones; ++o)
        for (int i = 0; i < 9; ++i)
            ids.push_back(&out_[o].xp[i]);
    return core_.Get(ids, w);
}

int TTessaroDeviceBase::GetSineWaveData(int32_t w[2]) { return core_.Get({&sineOmega_, &sineGain_}, w); }

// ---- single writes -----------------------------------------------------------

int TTessaroDeviceBase::SetIntegerOID(const std::string& oid, int32_t value) { return core_.SetInteger(oid, value); }

int TTessaroDeviceBase::SetInputControl(int input, int32_t word) {
    // An index outside 0-3 returns kNoIdentifier without contacting the unit.
    return inRange(input, 4) ? SetIntegerOID(inCtrl_[input], word) : kNoIdentifier;
}

int TTessaroDeviceBase::SetOutputControl(int output, int32_t word) {
    return inRange(output, 2) ? SetIntegerOID(outCtrl_[output], word) : kNoIdentifier;
}

int TTessaroDeviceBase::SetSineFrequency(int32_t word) { return SetIntegerOID(sineOmega_, word); }
int TTessaroDeviceBase::SetSineLevel(int32_t word) { return SetIntegerOID(sineGain_, word); }
// Saving is a write of 1 to the preset status register.
int TTessaroDeviceBase::SavePreset() { return SetIntegerOID(preset_, 1); }

// ---- whole-record writes -----------------------------------------------------

int TTessaroDeviceBase::SetCrosspointData(const int32_t* w) {
    std::vector<Item> items;
    // Uses the same output-major order as GetCrosspointData and sends all ZONES * 9 words in one
    // SET.
    for (int o = 0; o < model_.zones; ++o)
        for (int i = 0; i < 9; ++i)
            items.push_back({&out_[o].xp[i], w[o * 9 + i]});
    return core_.Set(items);
}

void TTessaroDeviceBase::SetDeviceInfo(const std::string& description, const std::string& mac) {
    // Called from the poll thread's callback that the constructor installs.
    description_ = description;
    mac_ = mac;
}
