/*
 * Drives a four-zone Tessaro unit. Each zone has two duckers, two gates, two router selects and a
 * source select, all held as OID strings in duck_. lookupOrder hands the base a pointer to each of
 * these strings, next to the shared input, zone and output-control lookups. Reads gather these
 * strings and pass them to core_.Get. Writes pair each string with a word and send the whole list
 * in one core_.Set. The threshold, depth and hold writes always set both duckers and both gates
 * together, along with their fixed attack and release.
 */
#include "Tessarorev2device.h"

#include "cruncher/cruncher.h"
#include "cruncher/word.h"

using cruncher::toWord;
using Item = TDspDeviceCore::Item;

namespace {

std::string num(int n) { return std::to_string(n); }

// The fixed attack and release every ducker gets.
std::optional<int32_t> duckerAttack() { return toWord(CRUNCHER_Ducker(2, 0.005)); }
std::optional<int32_t> duckerRelease() { return toWord(CRUNCHER_Ducker(3, 0.25)); }

// For example, O = 3 gives "Output 3 Processing".
std::string outputBlock(int o) { return "Output " + num(o) + " Processing"; }

}  // namespace

const TTessaroUnitModel& TTessaroRev2Device::Model() {
    static const TTessaroUnitModel m{kDescriptionFile, "TessaroRev2", 4, "9x4 Mixer", &outputBlock};
    return m;
}

TTessaroRev2Device::TTessaroRev2Device(const std::string& address, bool pollThread, Settings settings)
    : TTessaroDeviceBase(Model(), address, pollThread, std::move(settings)) {
    Resolve();
}

std::vector<TDspDeviceCore::Lookup> TTessaroRev2Device::lookupOrder() {
    Lookups o;
    o.reserve(kTableSize);
    // Appends one lookup for parameter P of block B, whose resolved identifier is stored in *D.
    auto add = [&o](const std::string& b, const std::string& p, std::string* d) { o.push_back({b, p, d}); };
    addInputs(o);
    // o_ runs 1 to 4 for the names, while duck_ and the base helpers take the zero-based o_ - 1.
    for (int o_ = 1; o_ <= 4; ++o_) {
        Ducking& z = duck_[o_ - 1];
        addCrosspoints(o, o_ - 1);
        addOutputProcessing(o, o_ - 1);
        for (int k = 0; k < 2; ++k) {
            // For example, o_ = 2 and k = 0 give "Ducker/CH2-1 Ducker/Ducker" and "Ducker/CH2-1
            // Gate/Gate".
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
            // The first pass reads router output N into secondary, and the second reads output N +
            // 4 into primary. For zone 2, output_select_2 is the secondary and output_select_6 the
            // primary.
            if (k == 0)
                add("8x8 Router", "output_select_" + num(o_), &z.secondary);
            else
                add("8x8 Router", "output_select_" + num(o_ + 4), &z.primary);
        }
        add("Source Select/Output " + num(o_) + "/Source Router 2", "output_select_1", &z.outSource);
    }
    // Output controls 0 and 1 come after all four zones.
    addOutputControl(o, 0);
    addOutputControl(o, 1);
    addTail(o);
    return o;
}

// ---- reads -------------------------------------------------------------------

int TTessaroRev2Device::GetIntegerOID(const std::string& oid) {
    // An answer that is not a number fails: never the last value shown as the unit's.
    const int r = core_.GetInteger(oid, &lastValue_);
    // Any failed read leaves LastValue at 0.
    if (r != 0)
        lastValue_ = 0;
    return r;
}

int TTessaroRev2Device::GetOperationMode(int* mode) {
    const int r = GetIntegerOID(kOperationMode);
    *mode = r == 0 ? lastValue_ : -1;
    return r;
}

int TTessaroRev2Device::GetOutputChannelData(int32_t w[17], int zone) {
    // A zone that outputOk rejects is answered with kNoIdentifier before duck_ is indexed.
    if (!outputOk(zone))
        return kNoIdentifier;
    const Ducking& z = duck_[zone];
    std::vector<const std::string*> ids = outputReadIds(zone);
    // These six words follow the base strip's words in W, in this order.
    ids.insert(ids.end(), {&z.dThresh[1], &z.dDepth[1], &z.dHold[1], &z.primary, &z.secondary, &z.outSource});
    return core_.Get(ids, w);
}

// ---- single writes -----------------------------------------------------------

int TTessaroRev2Device::SetOperationMode(uint8_t mode) { return SetIntegerOID(kOperationMode, mode); }

int TTessaroRev2Device::SetDuckerPrimary(int zone, int32_t source) {
    // Each single write checks the zone first, because duck_ has only four entries.
    return outputOk(zone) ? SetIntegerOID(duck_[zone].primary, source) : kNoIdentifier;
}

int TTessaroRev2Device::SetDuckerSecondary(int zone, int32_t source) {
    return outputOk(zone) ? SetIntegerOID(duck_[zone].secondary, source) : kNoIdentifier;
}

int TTessaroRev2Device::SetOutputSource(int zone, int32_t source) {
    return outputOk(zone) ? SetIntegerOID(duck_[zone].outSource, source) : kNoIdentifier;
}

// ---- linked writes -----------------------------------------------------------

// which: 0 threshold, 1 depth, 2 hold time. Second and first ducker, second
// and first gate, then the fixed attack and release of both duckers.
std::vector<Item> TTessaroRev2Device::duckerItems(int zone, int which, double v) {
    const Ducking& z = duck_[zone];
    // Column 0 is the second ducker or gate and column 1 the first, which gives the order the
    // items are listed in.
    const std::string* d[3][2] = {{&z.dThresh[1], &z.dThresh[0]}, {&z.dDepth[1], &z.dDepth[0]},
                                  {&z.dHold[1], &z.dHold[0]}};
    const std::string* g[3][2] = {{&z.gThresh[1], &z.gThresh[0]}, {&z.gDepth[1], &z.gDepth[0]},
                                  {&z.gHold[1], &z.gHold[0]}};
    // Maps WHICH to the CRUNCHER_Ducker selector: threshold 0, depth 1, hold 4. These are the
    // selectors SetOutputChannelData uses too.
    const int duckerSel[3] = {0, 1, 4};
    // One word goes to both duckers, and one word, gw, goes to both gates.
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
    // outputOk is tested here because duckerItems indexes duck_ without a check of its own.
    return outputOk(zone) ? core_.Set(duckerItems(zone, 0, dB)) : kNoIdentifier;
}
int TTessaroRev2Device::SetDuckerDepth(int zone, double dB) {
    return outputOk(zone) ? core_.Set(duckerItems(zone, 1, dB)) : kNoIdentifier;
}
int TTessaroRev2Device::SetDuckerHoldTime(int zone, double s) {
    return outputOk(zone) ? core_.Set(duckerItems(zone, 2, s)) : kNoIdentifier;
}

// ---- whole-record writes -----------------------------------------------------

int TTessaroRev2Device::SetOutputChannelData(const TOutputChannelData& d, int zone) {
    if (!outputOk(zone))
        return kNoIdentifier;
    const Ducking& z = duck_[zone];
    // The base strip's items come first, then nine items for each ducker and one for the source.
    std::vector<Item> items = outputItems(d, zone);
    for (int k = 0; k < 2; ++k) {
        items.push_back({&z.dThresh[k], toWord(CRUNCHER_Ducker(0, d.DuckerThreshold))});
        items.push_back({&z.dDepth[k], toWord(CRUNCHER_Ducker(1, d.DuckerDepth))});
        items.push_back({&z.dHold[k], toWord(CRUNCHER_Ducker(4, d.DuckerHoldTime))});
        items.push_back({&z.dAttack[k], duckerAttack()});
        items.push_back({&z.dRelease[k], duckerRelease()});
        items.push_back({&z.gThresh[k], toWord(CRUNCHER_GateZeroCross(0, d.DuckerThreshold))});
        items.push_back({&z.gDepth[k], toWord(CRUNCHER_GateZeroCross(1, -100.0))});
        items.push_back({&z.gHold[k], toWord(CRUNCHER_GateZeroCross(2, d.DuckerHoldTime))});
        // As in lookupOrder, the first ducker's slot carries the secondary source and the second's
        // the primary.
        items.push_back(k == 0 ? Item{&z.secondary, d.DuckerSecondary} : Item{&z.primary, d.DuckerPrimary});
    }
    items.push_back({&z.outSource, d.OutputSource});
    // All of the record's items go out in a single Set.
    return core_.Set(items);
}
