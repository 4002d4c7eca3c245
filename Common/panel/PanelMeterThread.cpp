/*
 * Polls a unit's peak-level and gain-reduction meters and turns the raw words into meter positions
 * for a panel. A TMeterModel table gives each family its meter groups, how many leading reductions
 * are automixers, its level formula and when positions are handed over. Prepare expands the groups
 * into poll entries, resolves them in one pass against the model's description file and builds one
 * list for levels and one for reductions. Cycle polls both lists and converts each value, and
 * Release destroys the lists. The panel receives a copy of the positions through Synchronize and
 * feeds its automixer selectors back through SetAutoMixerSelector.
 */
#include "PanelMeterThread.h"

#include <cmath>

// Groups are expanded in table order, so entry order is the order of levels or reductions in
// Positions. Numbered groups vary the block path; the others vary the parameter name inside one
// block.
std::vector<TPollEntry> TMeterModel::Entries(const std::vector<TMeterGroup>& groups) {
    std::vector<TPollEntry> out;
    for (const TMeterGroup& g : groups) {
        const QString fail = QString::fromLatin1(g.failText);
        PollGroups::Append(out, g.numbered ? PollGroups::NumberedBlocks(g.prefix, g.suffix, g.first, g.count, g.param, fail)
                                           : PollGroups::NumberedParams(g.prefix, g.param, g.first, g.count, fail));
    }
    return out;
}

// Twelve reductions: four analog and four CN automixers, then four output limiters. Since
// automixers is 8, exactly the automixer groups come first.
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

// Shares the Rev2 level groups and both automixer groups; only the limiters differ, two under a
// "CH" prefix. That gives ten reductions, the first eight of them automixers.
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

// Twenty-four reductions: 2 + 16 automixers (automixers is 18), then limiters 1-2 and 3-6. The two
// limiter groups share the block path and differ only in their first number.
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
         {"PostProcessing/Limiter ", "/Compressor", 4, true, "dsp_reduction",
          "Error in CreateReductionMeterList-outCNReductionMeterOID\nExiting...", 3}},   // limiters 3-6
        18,
        &TPanelMeterThread::LevelPositionSollux,
        true,
        "ReductionMeterList creation failure"};
    return m;
}

TPanelMeterThread::TPanelMeterThread(const TMeterModel& model, std::string address, QString folder, Panel panel)
    : TPanelPollThread(model.className,
                       {std::move(address), 50, 1, QString::fromLatin1(model.sessionFailText)}, std::move(folder)),
      model_(model), panel_(std::move(panel)) {
    SetShowUpdateFailed(panel_.showUpdateFailed);
}

// Stop runs in the derived destructor, before this class's members are destroyed; the base
// destructor runs only after them.
TPanelMeterThread::~TPanelMeterThread() { Stop(); }

// Inputs outside the 18 stored selectors are ignored.
void TPanelMeterThread::SetAutoMixerSelector(int input, int item) {
    if (input >= 0 && input < static_cast<int>(automixerItem_.size()))
        automixerItem_[input] = item;
}

int TPanelMeterThread::LevelPositionTessaro(double dB) { return static_cast<int>((dB + 60.0) * 1.68); }
int TPanelMeterThread::LevelPositionSollux(double dB) { return static_cast<int>(dB * 1.88 + 55.0); }

// raw is divided by 2^31, so raw 2^31 gives 1.0; at or below 7e-6, or NaN, the meter reads 0. K
// comes to about 24.08, so raw 2^31 gives 24.08 dB, which maps to Tessaro position (24.08 + 60) *
// 1.68 = 141.
int TPanelMeterThread::LevelPosition(const TMeterModel& m, uint32_t raw) {
    const double v = raw / 2147483648.0;
    if (!(v > 7e-6))
        return 0;
    static const double K = 10.0 * std::log10(2.0) + 20.0 * std::log10(16.0) - 3.0;
    return m.levelPosition(20.0 * std::log10(v) + K);
}

// Example: raw 2^30 gives v 0.5 and g -6.02; trunc(-6.52) = -6, so the position is (-6 + 20) * 5 =
// 70, which AutomixerLabel turns back into -6. A zero word gives g 0 and position 100, the same as
// direct.
int TPanelMeterThread::AutomixerPosition(uint32_t raw, bool direct) {
    if (direct)
        return 100;
    const double v = raw / 2147483648.0;
    const double g = v != 0 ? 20.0 * std::log10(v) : 0.0;
    const double g2 = std::trunc(g - 0.5);
    return static_cast<int>((g2 + 20.0) * 5.0);
}

// Reduction in whole dB: raw 2^30 gives 0.5 + 6.02 = 6.52, so 6. A zero word gives 0.
int TPanelMeterThread::LimiterPosition(uint32_t raw) {
    const double v = raw / 2147483648.0;
    return v != 0 ? static_cast<int>(0.5 - 20.0 * std::log10(v)) : 0;
}

bool TPanelMeterThread::Prepare() {
    levelEntries_ = TMeterModel::Entries(model_.levels);
    reductionEntries_ = TMeterModel::Entries(model_.reductions);
    std::vector<TPollEntry> all = levelEntries_;
    PollGroups::Append(all, reductionEntries_);
    std::vector<std::string> oids;
    if (!Resolve(model_.descriptionFile, all, oids))
        return false;
    // The single resolve is split at the number of level entries: the first identifiers are taken
    // for levels and the rest for reductions, so entry and identifier order must match.
    const std::vector<std::string> levelOids(oids.begin(), oids.begin() + levelEntries_.size());
    const std::vector<std::string> reductionOids(oids.begin() + levelEntries_.size(), oids.end());
    if (!BuildList(levelList_, levelEntries_, levelOids, QStringLiteral("MeterList creation failure")) ||
        !BuildList(reductionList_, reductionEntries_, reductionOids,
                   QString::fromLatin1(model_.reductionIncompleteText)))
        return false;
    // Positions are sized from the identifiers, one per meter, and stay zero until the first
    // successful poll.
    pos_.levels.assign(levelOids.size(), 0);
    pos_.reductions.assign(reductionOids.size(), 0);
    return true;
}

void TPanelMeterThread::Cycle() {
    bool okLevels = false, okReductions = false;
    if (!Terminated() && MetersEnabled.load()) {
        okLevels = Poll(levelList_, rawLevels_, QStringLiteral("GetMeterList copy failure")) == PollResult::Ok;
        if (okLevels)
            for (size_t i = 0; i < rawLevels_.size(); ++i)
                pos_.levels[i] = LevelPosition(model_, rawLevels_[i]);
    }
    // A fatal report during the level poll skips the reduction poll and the hand-over for this
    // cycle.
    if (FatalReported())
        return;
    if (!Terminated() && MetersEnabled.load()) {
        okReductions = Poll(reductionList_, rawReductions_, QStringLiteral("GetReductionMeterList copy failure")) ==
                       PollResult::Ok;
        if (okReductions)
            for (size_t i = 0; i < rawReductions_.size(); ++i) {
                const int a = static_cast<int>(i);
                // The first model_.automixers reductions are automixers, direct when the panel's
                // selector item for that input is nonzero. The rest are limiters.
                pos_.reductions[i] =
                    a < model_.automixers
                        ? AutomixerPosition(rawReductions_[i], a < static_cast<int>(automixerItem_.size()) &&
                                                                   automixerItem_[a].load() != 0)
                        : LimiterPosition(rawReductions_[i]);
            }
    }
    if (FatalReported())
        return;
    // Sollux hands over after every cycle, keeping the previous positions where a poll failed. The
    // other models hand over only when metering is on and both polls succeeded.
    const bool handOver = model_.handOverAlways ? true : (MetersEnabled.load() && okLevels && okReductions);
    if (!Terminated() && handOver)
        Synchronize([f = panel_.updateMeters, p = pos_] {
            if (f)
                f(p);
        });
}

void TPanelMeterThread::Release() {
    snmp_.DestroyList(levelList_);
    snmp_.DestroyList(reductionList_);
}
