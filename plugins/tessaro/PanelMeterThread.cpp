/*
 * Reads a unit's peak levels and gain reductions over SNMP and turns them into meter positions for
 * a panel, with one model table for each panel type. The thread body opens a session, then looks
 * up each meter's OID in the model's DSP description file. It then builds two prepared lists and
 * loops: it polls levels, then reductions, converts the raw values and hands a copy of the
 * positions to the panel on its thread. Between cycles it sleeps in slices that can be cut short.
 * Any Fatal during setup or polling ends the loop, and the lists and session are released on the
 * way out.
 */
#include "PanelMeterThread.h"

#include "platform/dspxml/dspconductorxml.h"

#include <cmath>

namespace {

// Entries come out group by group and n by n; this order fixes both the OID order and the index of
// each position. For example, numbered {"Output ", " Processing/Limiter/Compressor", 4} gives
// blocks "Output 1 Processing/Limiter/Compressor" to "Output 4 …", each with param
// "dsp_reduction". Unnumbered {"Local Out Meters", "", 2} gives that block twice, with params
// "pk_1" and "pk_2". failTexts gets the group's text once for each entry.
std::vector<std::pair<std::string, std::string>> expand(const std::vector<TMeterGroup>& groups,
                                                        std::vector<const char*>* failTexts = nullptr) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const TMeterGroup& g : groups)
        for (int n = 1; n <= g.count; ++n) {
            if (g.numbered)
                out.emplace_back(g.prefix + std::to_string(n) + g.suffix, g.param);
            else
                out.emplace_back(g.prefix, g.param + std::to_string(n));
            if (failTexts)
                failTexts->push_back(g.failText);
        }
    return out;
}

}  // namespace

// 16 levels (8+2+6) and 12 reductions (4+4+4), of which the first 8 are automixers.
const TMeterModel& TMeterModel::TessaroRev2() {
    static const TMeterModel m{
        "TTessaroRev2MeterThread",
        "Tessaro42Rev2[DSP].xml",
        "Error in TTessaroRev2MeterThread execute: SnmpMgrOpen",
        {{"Processed Input Meters", "", 8, false, "pk_", "Error in CreateMeterList-inMeterOID\nExiting..."},
         {"Local Out Meters", "", 2, false, "pk_", "Error in CreateMeterList-outMeterOID\nExiting..."},
         {"CN Out Meters", "", 6, false, "pk_", "Error in CreateMeterList-outCNMeterOID\nExiting..."}},
        {{"Input Processing/Analog ", "/AutoMix/2 CH Automixer", 4, true, "dsp_reduction",
          "Error in CreateReductionMeterList-inReductionMeterOID\nExiting..."},
         {"Input Processing/CN", "/AutoMix/2 CH Automixer", 4, true, "dsp_reduction",
          "Error in CreateReductionMeterList-inCNReductionMeterOID\nExiting..."},
         {"Output ", " Processing/Limiter/Compressor", 4, true, "dsp_reduction",
          "Error in CreateReductionMeterList-outReductionMeterOID\nExiting..."}},
        8,
        &TPanelMeterThread::LevelPositionTessaro,
        false,
        "MeterList creation failure"};
    return m;
}

// Shares Rev2's levels and its first two reduction groups, then adds 2 channel limiters: 10
// reductions in all, the first 8 of them automixers.
const TMeterModel& TMeterModel::Tessaro() {
    static const TMeterModel m{
        "TTessaroMeterThread",
        "Tessaro[DSP].xml",
        "Error in TTessaroMeterThread execute: SnmpMgrOpen",
        TessaroRev2().levels,
        {TessaroRev2().reductions[0], TessaroRev2().reductions[1],
         {"CH", " Output Processing/Limiter/Compressor", 2, true, "dsp_reduction",
          "Error in CreateReductionMeterList-outReductionMeterOID\nExiting..."}},
        8,
        &TPanelMeterThread::LevelPositionTessaro,
        false,
        "MeterList creation failure"};
    return m;
}

// 24 levels (18+6) and 24 reductions (2+16+2+4); the first 18, the two numbered input groups, are
// automixers. Positions are handed over after every cycle.
const TMeterModel& TMeterModel::Sollux() {
    static const TMeterModel m{
        "TSolluxMeterThread",
        "Sollux[DSP].xml",
        "Error in TSolluxMeterThread execute: CreateSnmpManager",
        {{"PreProcessing/Input Meters", "", 18, false, "pk_", "Error in CreateMeterList-inMeterOID\nExiting..."},
         {"PostProcessing/Output Meters", "", 6, false, "pk_", "Error in CreateMeterList-outMeterOID\nExiting..."}},
        {{"PreProcessing/Analog ", "/AutoMix/2 CH Automixer", 2, true, "dsp_reduction",
          "Error in CreateReductionMeterList-inReductionMeterOID\nExiting..."},
         {"PreProcessing/CN", "/AutoMix/2 CH Automixer", 16, true, "dsp_reduction",
          "Error in CreateReductionMeterList-inCNReductionMeterOID\nExiting..."},
         {"PostProcessing/Limiter ", "/Compressor", 2, true, "dsp_reduction",
          "Error in CreateReductionMeterList-outReductionMeterOID\nExiting..."},
         // limiters 3-6
         {"PostProcessing/Limiter ", "/Compressor", 4, true, "dsp_reduction",
          "Error in CreateReductionMeterList-outCNReductionMeterOID\nExiting..."}},
        18,
        &TPanelMeterThread::LevelPositionSollux,
        true,
        "ReductionMeterList creation failure"};
    return m;
}

// model_ is kept by reference; the model factories return function statics, which outlive the
// thread.
TPanelMeterThread::TPanelMeterThread(const TMeterModel& model, std::string address, QString folder, Panel panel)
    : model_(model), address_(std::move(address)), folder_(std::move(folder)), panel_(std::move(panel)) {
    SetName(model.className);
}

// Execute is stopped and awaited before any member it uses is destroyed.
TPanelMeterThread::~TPanelMeterThread() {
    Terminate();
    WaitFor();
}

// Out-of-range inputs are dropped. There are 18 slots, the largest automixer count of the models
// above.
void TPanelMeterThread::SetAutoMixerSelector(int input, int item) {
    if (input >= 0 && input < static_cast<int>(automixerItem_.size()))
        automixerItem_[input] = item;
}

// Both values are atomics that the loop reads at each sleep, so a change applies from the next
// cycle on.
void TPanelMeterThread::SetPeriod(std::chrono::milliseconds slice, int slices) {
    sliceMs_ = static_cast<int>(slice.count());
    slices_ = slices;
}

// Tessaro: −60 dB gives 0, 0 dB gives 100 (100.8 truncated). Sollux: 0 dB gives 55.
int TPanelMeterThread::LevelPositionTessaro(double dB) { return static_cast<int>((dB + 60.0) * 1.68); }
int TPanelMeterThread::LevelPositionSollux(double dB) { return static_cast<int>(dB * 1.88 + 55.0); }

// v is raw scaled by 2^31. v = 1 (raw 2^31) gives dB = K ≈ 24.09, which is position 141 for
// Tessaro and 100 for Sollux; any v at or below 7e-6, zero included, is position 0.
int TPanelMeterThread::LevelPosition(const TMeterModel& m, uint32_t raw) {
    const double v = raw / 2147483648.0;
    if (!(v > 7e-6))
        return 0;
    static const double K = 10.0 * std::log10(2.0) + 20.0 * std::log10(16.0) - 3.0;
    return m.levelPosition(20.0 * std::log10(v) + K);
}

// A nonzero selector ("direct") pins the meter at 100. Otherwise raw 2^31 (v = 1) gives g = 0, g2
// = 0 and position 100; raw 2^30 gives g ≈ −6.02, g2 = −6 and position 70, which AutomixerLabel
// turns back into −6. Raw 0 also gives 100.
int TPanelMeterThread::AutomixerPosition(uint32_t raw, bool direct) {
    if (direct)
        return 100;
    const double v = raw / 2147483648.0;
    const double g = v != 0 ? 20.0 * std::log10(v) : 0.0;
    const double g2 = std::trunc(g - 0.5);
    return static_cast<int>((g2 + 20.0) * 5.0);
}

// v = 0.5 gives 0.5 + 6.02, truncated to 6; v = 1 and raw 0 both give 0.
int TPanelMeterThread::LimiterPosition(uint32_t raw) {
    const double v = raw / 2147483648.0;
    return v != 0 ? static_cast<int>(0.5 - 20.0 * std::log10(v)) : 0;
}

// Stops at the first block and param with no OID. Levels are filled before reductions, each in
// expand order, so createList can pair them by index.
bool TPanelMeterThread::readOids(std::vector<std::string>& levels, std::vector<std::string>& reductions) {
    TDspConductorXml xml;
    const std::string path = folder_.toStdString() + "/" + model_.descriptionFile;
    if (!xml.LoadDeliverableXMLFile(path)) {
        Fatal(QStringLiteral("Read ReadDSPOids failed: \nLoading File "));
        return false;
    }
    const std::pair<const std::vector<TMeterGroup>*, std::vector<std::string>*> lists[] = {
        {&model_.levels, &levels}, {&model_.reductions, &reductions}};
    for (const auto& pair : lists)
        for (const auto& [block, param] : expand(*pair.first)) {
            std::string oid = xml.FindDeviceParameterOID(block, param);
            if (oid.empty()) {
                Fatal(QStringLiteral("Read ReadDSPOids failed: \n") + QString::fromStdString(block) +
                      QLatin1Char(' ') + QString::fromStdString(param));
                return false;
            }
            pair.second->push_back(std::move(oid));
        }
    return true;
}

bool TPanelMeterThread::createList(SnmpVarBindList& list, const std::vector<TMeterGroup>& groups,
                                   const std::vector<std::string>& oids, const char* incomplete) {
    std::vector<const char*> failTexts;
    const auto entries = expand(groups, &failTexts);
    // A list that cannot be made, or a count that differs from the expanded groups, fails with the
    // caller's text; a failing entry fails with its own group's text.
    if (!snmp_.CreateList(list, static_cast<unsigned>(entries.size())) || oids.size() != entries.size()) {
        Fatal(QString::fromLatin1(incomplete));
        return false;
    }
    for (unsigned i = 0; i < oids.size(); ++i)
        if (!snmp_.AddOidToList(list, oids[i], i)) {
            Fatal(QString::fromLatin1(failTexts[i]));
            return false;
        }
    return true;
}

void TPanelMeterThread::countTimeout() {
    // Only time-outs count; a unit that answers with an error is not lost.
    if (SnmpMgrGetLastError() != SNMP_MGMTAPI_TIMEOUT)
        return;
    // Counts 1 to 5 pass silently; the step from 5 to 6 reports once. At 6 nothing more happens
    // until a full answer in poll resets the count.
    const int n = timeoutCount_.load();
    if (n < 5) {
        timeoutCount_ = n + 1;
    } else if (n < 6) {
        timeoutCount_ = n + 1;
        Synchronize([f = panel_.showUpdateFailed] {
            if (f)
                f(QStringLiteral("SNMP update failed."));
        });
    }
}

bool TPanelMeterThread::poll(const SnmpVarBindList& prepared, std::vector<uint32_t>& raw, const char* copyFailText) {
    SnmpVarBindList copy;
    if (!SnmpUtilVarBindListCpy(&copy, &prepared)) {
        Fatal(QString::fromLatin1(copyFailText));
        return false;
    }
    const int r = snmp_.GetList(session_, copy);
    // Results at or above the time-out code are failed exchanges; only these reach the time-out
    // count.
    if (r >= SNMP_MGMTAPI_TIMEOUT) {
        countTimeout();
        return false;
    }
    // Any other error leaves the count and the raw values as they were.
    if (r != 0)
        return false;
    // The reset comes before the type check, so an answer of the wrong type still clears the
    // count.
    timeoutCount_ = 0;
    std::vector<uint32_t> values(copy.len);
    for (UINT i = 0; i < copy.len; ++i) {
        const AsnAny& v = copy.list[i].value;
        if (v.asnType != ASN_INTEGER && v.asnType != ASN_COUNTER32 && v.asnType != ASN_GAUGE32)
            return false;   // garbage from the unit: nothing stored this time
        // Stored as value + 1 with unsigned wraparound: 2^31 − 1 becomes 2^31, and 0xFFFFFFFF
        // becomes 0.
        values[i] = v.asnValue.unsigned32 + 1u;
    }
    raw = std::move(values);
    return true;
}

void TPanelMeterThread::Execute() {
    // Termination asked before we ever ran (a demo panel closing): no
    // session, no file, no hand-over.
    if (Terminated())
        return;
    session_ = snmp_.CreateSnmpManager(nullptr, address_, 50, 1);
    if (!session_) {
        Fatal(QString::fromLatin1(model_.sessionFailText));
        return;
    }
    std::vector<std::string> levelOids, reductionOids;
    SnmpVarBindList levelList, reductionList;
    // The short-circuit keeps the order: OIDs first, then the level list, then the reduction list;
    // the first failure has already called Fatal.
    const bool ready = readOids(levelOids, reductionOids) &&
                       createList(levelList, model_.levels, levelOids, "MeterList creation failure") &&
                       createList(reductionList, model_.reductions, reductionOids, model_.reductionIncompleteText);
    if (ready) {
        Positions pos;
        // Positions are sized once and kept across cycles, so a poll that fails leaves the last
        // positions in what is handed over.
        pos.levels.assign(levelOids.size(), 0);
        pos.reductions.assign(reductionOids.size(), 0);
        std::vector<uint32_t> rawLevels, rawReductions;
        while (CheckPoint()) {
            bool okLevels = false, okReductions = false;
            // With meters disabled neither list is polled, so ok stays false for this cycle.
            if (!Terminated() && MetersEnabled.load()) {
                okLevels = poll(levelList, rawLevels, "GetMeterList copy failure");
                if (okLevels)
                    for (size_t i = 0; i < rawLevels.size(); ++i)
                        pos.levels[i] = LevelPosition(model_, rawLevels[i]);
            }
            if (FatalReported())
                break;
            if (!Terminated() && MetersEnabled.load()) {
                okReductions = poll(reductionList, rawReductions, "GetReductionMeterList copy failure");
                if (okReductions)
                    for (size_t i = 0; i < rawReductions.size(); ++i) {
                        const int a = static_cast<int>(i);
                        // For example, with Tessaro indexes 0–7 are automixers and 8–11 limiters.
                        // An automixer beyond the 18 selector slots is never direct.
                        pos.reductions[i] =
                            a < model_.automixers
                                ? AutomixerPosition(rawReductions[i],
                                                    a < static_cast<int>(automixerItem_.size()) &&
                                                        automixerItem_[a].load() != 0)
                                : LimiterPosition(rawReductions[i]);
                    }
            }
            if (FatalReported())
                break;
            // Sollux hands over every cycle, even stale or zero positions; the other models only
            // when meters are enabled and both polls succeeded.
            const bool handOver = model_.handOverAlways ? true : (MetersEnabled.load() && okLevels && okReductions);
            if (!Terminated() && handOver)
                Synchronize([f = panel_.updateMeters, pos] {
                    if (f)
                        f(pos);
                });
            bool go = true;
            // The period is read anew each cycle; SleepFor returning false ends the loop at once.
            const int slices = slices_.load();
            for (int i = 0; i < slices && go; ++i)
                go = SleepFor(std::chrono::milliseconds(sliceMs_.load()));
            if (!go)
                break;
        }
    }
    snmp_.DestroyList(levelList);
    snmp_.DestroyList(reductionList);
    snmp_.DestroySnmpManager(session_);
    session_ = nullptr;
}
