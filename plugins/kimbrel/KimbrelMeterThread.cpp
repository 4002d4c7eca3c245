/*
 * Polls a Kimbrel unit's level, gain-reduction and clip values over SNMP and turns them into panel
 * positions. LookupOrder fixes one order for every identifier resolved from the DSP file. Prepare
 * resolves that order once, maps each group's own list onto indexes in it, and builds one SNMP
 * list per group. Each Cycle reads either the channel-page lists or the matrix-page lists, chosen
 * by MatrixPage, into raw_, converts them into snap_, and hands a copy to the panel on the
 * user-interface thread. Release destroys only the lists that Prepare managed to build.
 */
#include "KimbrelMeterThread.h"

#include <cmath>
#include <map>

namespace {

std::string num(int n) { return std::to_string(n); }

// Where each list entry is in the lookup order, by block and parameter.
using Key = std::pair<std::string, std::string>;

const char* const kDao = "CS496122/DAO Levels";
const char* const kDaoOld = "CS496112/DAO Levels";
const char* const kNetTx = "CS496122/NetTX Levels";
const char* const kNetTxOld = "CS496112/NetTX Levels";

std::string chIn(int c, const std::string& tail) { return "CH" + num(c) + " Input Processing/" + tail; }
std::string chOut(int c, const std::string& tail) { return "CH" + num(c) + " Output Processing/" + tail; }

// The order here is the order Cycle indexes raw_ in: the 28 level entries (4 + 4 + 8 + 8 + 4) come
// first and fill snap_.levels, and the reductions follow from raw_[28], 4 of them or 8 with the
// PoE limiters.
std::vector<Key> meterList(bool poe) {
    std::vector<Key> k;
    for (const char* b : {"Raw Input Meters", "Local Out Meters"})
        for (int c = 1; c <= 4; ++c)
            k.push_back({b, "pk_" + num(c)});
    for (const char* b : {"CN IN Meters", "CN Out Meters"})
        for (int c = 1; c <= 8; ++c)
            k.push_back({b, "pk_" + num(c)});
    for (int c = 1; c <= 4; ++c)
        k.push_back({"Processed Input Meters", "pk_" + num(c)});
    for (int c = 1; c <= 4; ++c)
        k.push_back({chIn(c, "Compressor/Compressor"), "dsp_reduction"});
    if (poe)
        for (int c = 1; c <= 4; ++c)
            k.push_back({chOut(c, "Limiter/Compressor"), "dsp_reduction"});
    return k;
}

// Its 25 entries (4 + 4 + 8 + 8 + 1) line up one to one with snap_.matrixLevels, which is why
// Cycle converts exactly 25.
std::vector<Key> matrixMeterList() {
    std::vector<Key> k;
    for (const char* b : {"Processed Input Meters", "Local Out Meters"})
        for (int c = 1; c <= 4; ++c)
            k.push_back({b, "pk_" + num(c)});
    for (const char* b : {"CN IN Meters", "CN Out Meters"})
        for (int c = 1; c <= 8; ++c)
            k.push_back({b, "pk_" + num(c)});
    k.push_back({"Sine Wave Meter", "pk_1"});
    return k;
}

// The PoE form has 6 clip points per channel (24 in all); the other form has 1 + 8 + 1 + 1 = 11
// per channel (44 in all), matching the sizes the constructor gives snap_.clips.
std::vector<Key> inputClipList(bool poe) {
    std::vector<Key> k;
    for (int c = 1; c <= 4; ++c) {
        if (poe) {
            for (const char* b : {"High Pass", "Low Shelf", "Parametric 1", "High Shelf", "Low Pass", "Gain"})
                k.push_back({chIn(c, b), "clip"});
        } else {
            k.push_back({chIn(c, "Low Shelf"), "clip"});
            for (int b = 1; b <= 8; ++b)
                k.push_back({chIn(c, "Parametric " + num(b)), "clip"});
            k.push_back({chIn(c, "High Shelf"), "clip"});
            k.push_back({chIn(c, "Gain"), "clip"});
        }
    }
    return k;
}

// Seven clip points for each of the 4 outputs, 28 in all; Cycle stores them from snap_.clips[24],
// after the PoE form's 24 input flags.
std::vector<Key> outputClipList() {
    std::vector<Key> k;
    for (int c = 1; c <= 4; ++c) {
        for (int b = 1; b <= 5; ++b)
            k.push_back({chOut(c, "Parametric " + num(b)), "clip"});
        k.push_back({chOut(c, "High Pass"), "clip"});
        k.push_back({chOut(c, "Gain"), "clip"});
    }
    return k;
}

// The mixer and converter flags alternate for outputs 1-4, so output o's pair sits at raw_[2o] and
// raw_[2o+1], and the 8 network flags follow from raw_[8].
std::vector<Key> matrixClipList() {
    std::vector<Key> k;
    for (int o = 1; o <= 4; ++o) {
        k.push_back({"Crosspoint Mixer", "output_clip_" + num(o)});
        k.push_back({kDao, "channel_clip_" + num(o)});
    }
    for (int o = 1; o <= 8; ++o)
        k.push_back({kNetTx, "channel_clip_" + num(o)});
    return k;
}

}  // namespace

// This order differs from the per-group lists; Prepare finds each list entry in it by its (block,
// parameter) pair, so a reordering here needs no change to the lists.
std::vector<TPollEntry> TKimbrelMeterThread::LookupOrder(bool poe) {
    std::vector<TPollEntry> e;
    auto add = [&e](const std::string& b, const std::string& p) { e.push_back({b, p}); };
    auto addAlt = [&e](const char* b, const char* alt, const std::string& p) { e.push_back({b, p, {}, alt}); };
    for (int c = 1; c <= 4; ++c) {
        add("Raw Input Meters", "pk_" + num(c));
        add("Processed Input Meters", "pk_" + num(c));
        add(chIn(c, "Compressor/Compressor"), "dsp_reduction");
    }
    for (int c = 1; c <= 4; ++c) {
        add("Local Out Meters", "pk_" + num(c));
        if (poe)
            add(chOut(c, "Limiter/Compressor"), "dsp_reduction");
    }
    for (const char* b : {"CN IN Meters", "CN Out Meters"})
        for (int c = 1; c <= 8; ++c)
            add(b, "pk_" + num(c));
    for (const Key& k : inputClipList(poe))
        add(k.first, k.second);
    for (int o = 1; o <= 4; ++o) {
        add("Crosspoint Mixer", "output_clip_" + num(o));
        addAlt(kDao, kDaoOld, "channel_clip_" + num(o));
        if (poe) {
            for (int b = 1; b <= 5; ++b)
                add(chOut(o, "Parametric " + num(b)), "clip");
            add(chOut(o, "High Pass"), "clip");
            add(chOut(o, "Gain"), "clip");
        }
    }
    for (int o = 1; o <= 8; ++o)
        addAlt(kNetTx, kNetTxOld, "channel_clip_" + num(o));
    add("Sine Wave Meter", "pk_1");
    return e;
}

TKimbrelMeterThread::TKimbrelMeterThread(bool poe, std::string address, bool demo, QString folder, Panel panel)
    : TPanelPollThread(poe ? "TKimbrelPoEMeterThread" : "TKimbrelMeterThread",
                       {std::move(address), 50, 1,
                        poe ? QStringLiteral("Error in TKimbrelPoEMeterThread execute: SnmpMgrOpen")
                            : QStringLiteral("Error in TKimbrelMeterThread execute: SnmpMgrOpen")},
                       std::move(folder)),
      poe_(poe), demo_(demo), panel_(std::move(panel)) {
    SetShowUpdateFailed(panel_.showUpdateFailed);
    SetPeriod(std::chrono::milliseconds(10), 20);
    // Sized before any poll, so the panel's first snapshot has every slot, zeroed, even in demo
    // mode or while meters are off.
    snap_.levels.assign(28, 0);
    snap_.reductions.assign(poe ? 8 : 4, 0);
    snap_.clips.assign(poe ? 24 + 28 : 44, 0);
    snap_.matrixLevels.assign(25, 0);
    snap_.matrixClips.assign(12, 0);
}

TKimbrelMeterThread::~TKimbrelMeterThread() { Stop(); }

// Example: raw 2147483648 gives l = 1.0, so the position is C * 1.25 + 100, about 130; raw
// 4294967295 gives l near 2.0 and position 137, the top of the 0..137 range. Written as !(l >
// 7e-6), the test sends a NaN to 0 as well.
int TKimbrelMeterThread::LevelPosition(uint32_t raw) {
    const double l = static_cast<double>(raw) / 2147483648.0;
    if (!(l > 7e-6))
        return 0;
    static const double C = 10.0 * std::log10(2.0) + 20.0 * std::log10(16.0) - 3.0;
    return static_cast<int>((20.0 * std::log10(l) + C) * 1.25 + 100.0);
}

// Zero returns 0 before the logarithm, which would be infinite. Example: raw 1073741824 gives l =
// 0.5, -20 * log10(0.5) is about 6.02, plus 0.5 truncates to 6.
int TKimbrelMeterThread::ReductionPosition(uint32_t raw) {
    if (raw == 0)
        return 0;
    const double l = static_cast<double>(raw) / 2147483648.0;
    return static_cast<int>(-20.0 * std::log10(l) + 0.5);
}

// Picks this group's entries and resolved identifiers out of the full lookup order by index; the
// built flag records success so Release destroys only real lists.
bool TKimbrelMeterThread::build(ListSpec& l, const std::vector<TPollEntry>& all, const std::vector<std::string>& oids,
                                const QString& failText) {
    std::vector<TPollEntry> entries;
    std::vector<std::string> ids;
    for (int i : l.index) {
        entries.push_back(all[i]);
        ids.push_back(oids[i]);
    }
    l.built = BuildList(l.list, entries, ids, failText);
    return l.built;
}

bool TKimbrelMeterThread::Prepare() {
    if (demo_)
        return true;   // the Kimbrel thread runs in demo mode but never polls
    const auto all = LookupOrder(poe_);
    std::vector<std::string> oids;
    // Of a two-path group the second path, tried last, is the one named.
    auto failText = [](const std::string& block, const std::string& param, bool loadFailed) {
        std::string b = block;
        if (b == kDao)
            b = kDaoOld;
        else if (b == kNetTx)
            b = kNetTxOld;
        return StandardLookupFailText(b, param, loadFailed);
    };
    if (!Resolve(poe_ ? "KimbrelPoE[DSP].xml" : "Kimbrel[DSP].xml", all, oids, failText))
        return false;
    // where.at throws if a group names a pair LookupOrder does not add, so each group list must
    // stay a subset of the lookup order for the same poe flag.
    std::map<Key, int> where;
    for (int i = 0; i < static_cast<int>(all.size()); ++i)
        where[{all[i].block, all[i].param}] = i;
    auto indexOf = [&where](const std::vector<Key>& keys) {
        std::vector<int> v;
        for (const Key& k : keys)
            v.push_back(where.at(k));
        return v;
    };
    meters_.index = indexOf(meterList(poe_));
    matrixMeters_.index = indexOf(matrixMeterList());
    inClips_.index = indexOf(inputClipList(poe_));
    // Output clip identifiers are added to the lookup order only for the PoE unit, so this list
    // can be looked up only then.
    if (poe_)
        outClips_.index = indexOf(outputClipList());
    matrixClips_.index = indexOf(matrixClipList());
    const QString clipFail = QStringLiteral("ClipList creation failure");
    // The && chain stops at the first failure, leaving later lists unbuilt; Release copes through
    // each list's built flag.
    return build(meters_, all, oids, QStringLiteral("MeterList creation failure")) &&
           build(matrixMeters_, all, oids, QStringLiteral("MatrixMeterList creation failure")) &&
           build(inClips_, all, oids, clipFail) && (!poe_ || build(outClips_, all, oids, clipFail)) &&
           build(matrixClips_, all, oids, QStringLiteral("MatrixClipList creation failure"));
}

bool TKimbrelMeterThread::read(ListSpec& l, std::vector<uint32_t>& raw, const QString& copyFail, bool clips) {
    // A failed or malformed answer stores nothing (and never ends the
    // program: a stray packet is not a reason to close it). The Kimbrel unit
    // counts as answering only by its clip lists (a cycle whose meters come
    // back but whose clips time out still counts towards the report); the
    // PoE unit by any reading.
    // Meters are read as value + 1, clip flags as they are.
    return !Terminated() && Poll(l.list, raw, copyFail, !clips, poe_ || clips) == PollResult::Ok;
}

void TKimbrelMeterThread::Cycle() {
    // Read once, so the lists polled and the snapshot's matrix flag agree even if the
    // user-interface thread changes the page mid-cycle.
    const bool matrix = MatrixPage.load() != 0;
    if (MetersEnabled.load() && !demo_) {
        if (!matrix) {
            // A failed read leaves the previous values in snap_, so the panel keeps showing the
            // last good reading rather than zeros.
            if (read(meters_, raw_, QStringLiteral("GetMeterList PDU allocation failure"), false)) {
                for (int i = 0; i < 28; ++i)
                    snap_.levels[i] = LevelPosition(raw_[i]);
                for (size_t r = 0; r < snap_.reductions.size(); ++r)
                    snap_.reductions[r] = ReductionPosition(raw_[28 + r]);
            }
            // The PoE unit names its input list apart from its output list.
            if (read(inClips_, raw_,
                     poe_ ? QStringLiteral("GetInputLEDList PDU allocation failure")
                          : QStringLiteral("GetLEDList PDU allocation failure"),
                     true))
                for (size_t i = 0; i < raw_.size(); ++i)
                    snap_.clips[i] = raw_[i] != 0;
            if (poe_ && read(outClips_, raw_, QStringLiteral("GetOutputLEDList PDU allocation failure"), true))
                for (size_t i = 0; i < raw_.size(); ++i)
                    snap_.clips[24 + i] = raw_[i] != 0;
        } else {
            if (read(matrixMeters_, raw_, QStringLiteral("GetMatrixMeterList PDU allocation failure"), false))
                for (int i = 0; i < 25; ++i)
                    snap_.matrixLevels[i] = LevelPosition(raw_[i]);
            if (read(matrixClips_, raw_, QStringLiteral("GetMatrixLEDList PDU allocation failure"), true)) {
                // Outputs 1-4: the mixer's clip or the converter's; 5-12: the network's.
                for (int o = 0; o < 4; ++o)
                    snap_.matrixClips[o] = raw_[2 * o] != 0 || raw_[2 * o + 1] != 0;
                for (int o = 0; o < 8; ++o)
                    snap_.matrixClips[4 + o] = raw_[8 + o] != 0;
            }
        }
    }
    if (Terminated())
        return;
    // The copy is captured by value, so the user-interface thread never touches snap_ while the
    // next cycle rewrites it.
    Snapshot s = snap_;
    s.matrix = matrix;
    Synchronize([f = panel_.update, s] {
        if (f)
            f(s);
    });
}

void TKimbrelMeterThread::Release() {
    // outClips_ is only built on the PoE unit; the built flag keeps the others from being
    // destroyed twice across runs.
    for (ListSpec* l : {&meters_, &matrixMeters_, &inClips_, &outClips_, &matrixClips_})
        if (l->built) {
            snmp_.DestroyList(l->list);
            l->built = false;
        }
}
