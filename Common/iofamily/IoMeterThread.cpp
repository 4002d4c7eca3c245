/*
 * Builds each model's meter table and runs the poll thread that reads it. pravik and zunder fill a
 * TIoMeterModel with its lookups, each carrying a role and a channel index, and with the order of
 * role groups in the polled list. Prepare resolves every lookup's OID from the model's DSP file,
 * then copies the entries of listOrder's roles, group by group, into the SNMP list and into
 * listed_, kept in the same order. Cycle GETs that list, turns each word into values_, and hands a
 * copy to the panel's update. Release destroys the list only if Prepare built it.
 */
#include "IoMeterThread.h"

#include <cmath>

namespace {

using Role = TIoMeterModel::Role;
using Entry = TIoMeterModel::Entry;

QString pravikAddFail(const char* group) {
    return QStringLiteral("Error in CreateMeterAndGainLedList-%1.\nExiting...").arg(QLatin1String(group));
}

// The entry's text is used when the lookup cannot be added; FALLBACK is passed into the poll entry
// as given.
void add(std::vector<Entry>& to, const std::string& block, const std::string& param, Role role, int index,
         const QString& addFail, const std::string& fallback = {}) {
    to.push_back({{block, param, addFail, fallback}, role, index});
}

// Clip c is channel_clip_c in PRIMARY, with index c - 1.
void addClips(std::vector<Entry>& to, int n, const char* primary, const char* fallback, const QString& addFail) {
    for (int c = 1; c <= n; ++c)
        add(to, primary, "channel_clip_" + std::to_string(c), Role::Clip, c - 1, addFail, fallback);
}

// What a Pravik polls: the processed inputs (K8, J3, whose levels show
// rounded), or the V2's raw inputs, network channels and block clips too.
enum class PravikPoll { Processed, WithRawAndNetwork };

TIoMeterModel pravik(const char* model, int n, PravikPoll poll) {
    const bool v2 = poll == PravikPoll::WithRawAndNetwork;
    TIoMeterModel m;
    m.className = std::string("T") + model + "MeterThread";
    m.sessionFailText = QStringLiteral("Error in T%1MeterThread execute: SnmpMgrOpen").arg(QLatin1String(model));
    m.file = std::string(model) + "[DSP].xml";
    m.channels = n;
    m.roundLevels = !v2;
    m.incompleteText = pravikAddFail("modInputOID");
    m.copyFailText = QStringLiteral("Error in GetMeterAndGainLedList.\nExiting...");
    // Lookups go channel by channel (raw on V2, level, reduction); listOrder regroups them by role
    // later.
    for (int c = 1; c <= n; ++c) {
        const std::string cs = std::to_string(c);
        if (v2)
            add(m.lookups, "Raw Input Meters", "pk_" + cs, Role::Raw, c - 1, pravikAddFail("inputOID"));
        add(m.lookups, "Processed Input Meters", "pk_" + cs, Role::Level, c - 1, pravikAddFail("modInputOID"));
        add(m.lookups, "CH" + cs + " Input Processing/Compressor/Compressor", "dsp_reduction", Role::Reduction, c - 1,
            pravikAddFail("reductionOID"));
    }
    if (v2) {
        for (int k = 1; k <= 8; ++k)
            add(m.lookups, "CN IN Meters", "pk_" + std::to_string(k), Role::CnIn, k - 1, pravikAddFail("CNinputOID"));
        for (int k = 1; k <= 8; ++k)
            add(m.lookups, "CN Out Meters", "pk_" + std::to_string(k), Role::CnOut, k - 1, pravikAddFail("CNoutputOID"));
        // Five block clips per channel, each with an empty add-failure text.
        for (int c = 1; c <= n; ++c)
            for (const char* b : {" Input Processing/High Pass", " Input Processing/Low Shelf",
                                  " Input Processing/Parametric 1", " Input Processing/High Shelf",
                                  " Input Processing/Low Pass"})
                add(m.lookups, "CH" + std::to_string(c) + b, "clip", Role::BlockClip, c - 1, QString());
    }
    addClips(m.lookups, n, "CS496122/NetTX Levels", "CS496112/NetTX Levels", pravikAddFail("GainLED"));
    // K8 polls 8 levels, then 8 reductions, then 8 clips: 24 words per GET.
    if (v2)
        m.listOrder = {Role::Raw, Role::CnIn, Role::CnOut, Role::Level, Role::Reduction, Role::Clip};
    else
        m.listOrder = {Role::Level, Role::Reduction, Role::Clip};
    return m;
}

// A Zunder adds clips first, then the Local Out levels, and both use incompleteText as their
// add-failure text; it has no reductions.
TIoMeterModel zunder(const char* model, int n, const char* sessionFail) {
    TIoMeterModel m;
    m.className = std::string("T") + model + "MeterThread";
    m.sessionFailText = QString::fromLatin1(sessionFail);
    m.file = std::string(model) + "[DSP].xml";
    m.channels = n;
    m.levelNamesBlock = true;
    m.incompleteText = QStringLiteral("Error in CreateLEDAndMeterList.\nExiting...");
    m.copyFailText = QStringLiteral("Error in GetLEDAndMeterList.\nExiting...");
    addClips(m.lookups, n, "CS496122/DAO Levels", "CS496112/DAO Levels", m.incompleteText);
    for (int c = 1; c <= n; ++c)
        add(m.lookups, "Local Out Meters", "pk_" + std::to_string(c), Role::Level, c - 1, m.incompleteText);
    m.listOrder = {Role::Clip, Role::Level};
    return m;
}

}  // namespace

// Each model is built once, on first call, and lives for the whole program, so the reference a
// thread keeps in model_ stays valid.
const TIoMeterModel& TIoMeterModel::PravikK8() {
    static const TIoMeterModel m = pravik("PravikK8", 8, PravikPoll::Processed);
    return m;
}
const TIoMeterModel& TIoMeterModel::PravikV2() {
    static const TIoMeterModel m = pravik("PravikV2", 2, PravikPoll::WithRawAndNetwork);
    return m;
}
const TIoMeterModel& TIoMeterModel::PravikJ3() {
    static const TIoMeterModel m = pravik("PravikJ3", 5, PravikPoll::Processed);
    return m;
}
const TIoMeterModel& TIoMeterModel::ZunderK8() {
    static const TIoMeterModel m = zunder("ZunderK8", 8, "Error in TZunderK8MeterThread-Execute: SnmpMgrOpen");
    return m;
}
const TIoMeterModel& TIoMeterModel::ZunderV2() {
    static const TIoMeterModel m = zunder("ZunderV2", 2, "Error in ZunderV2MeterThread-Execute: SnmpMgrOpen");
    return m;
}

TIoMeterThread::TIoMeterThread(const TIoMeterModel& model, const std::string& address, const QString& folder,
                               Panel panel)
    : TPanelPollThread(model.className, {address, 50, 1, model.sessionFailText}, folder), model_(model),
      panel_(std::move(panel)) {
    SetShowUpdateFailed(panel_.showUpdateFailed);
    SetPeriod(std::chrono::milliseconds(10), 20);
}

// Stopping here ends the polling before the list and the members it uses are destroyed.
TIoMeterThread::~TIoMeterThread() { Stop(); }

int TIoMeterThread::Level(uint32_t stored, bool round) {
    // K is about 3.010 + 24.082 - 3 = 24.093.
    static const double K = 10.0 * std::log10(2.0) + 20.0 * std::log10(16.0) - 3.0;
    const double l = stored / std::pow(2.0, 31);
    // A full-scale word (l = 1) gives 24.09 × 1.25 + 100 = 130.1, so 130; l = 0.5 gives 122.6,
    // which is 122, or 123 when rounded. Near the 7e-6 floor the result is about 1, and below it
    // 0.
    const double level = l > 7e-6 ? (20.0 * std::log10(l) + K) * 1.25 + 100.0 : 0.0;
    return static_cast<int>(std::trunc(round ? level + 0.5 : level));
}

int TIoMeterThread::Reduction(uint32_t stored) {
    const double x = stored / std::pow(2.0, 31);
    // A word of 2^30 gives 6.02 + 0.5, so 6 dB; a word of 0 gives 0 rather than an infinite log.
    return x != 0.0 ? static_cast<int>(std::trunc(-20.0 * std::log10(x) + 0.5)) : 0;
}

QString TIoMeterThread::LookupFailText(const std::string& name) {
    return QStringLiteral("Error, cannot ReadDSPOids for: \n") + QString::fromStdString(name) +
           QStringLiteral("\nExiting...");
}

bool TIoMeterThread::Prepare() {
    std::vector<TPollEntry> entries;
    for (const Entry& e : model_.lookups)
        entries.push_back(e.poll);
    std::vector<std::string> oids;
    const bool blockNames = model_.levelNamesBlock;
    // When the DSP file itself fails to load, the text names nothing.
    auto text = [blockNames](const std::string& block, const std::string& param, bool loadFailed) {
        if (loadFailed)
            return LookupFailText(std::string());
        // Meters and clips are named by their parameter, reductions and block
        // clips by their block; the Zunder levels by their block.
        const bool byParam = param.rfind("channel_clip_", 0) == 0 || (param.rfind("pk_", 0) == 0 && !blockNames);
        return LookupFailText(byParam ? param : block);
    };
    if (!Resolve(model_.file, entries, oids, text))
        return false;
    // The list in its groups' order; block clips are looked up, never polled.
    std::vector<TPollEntry> listEntries;
    std::vector<std::string> listOids;
    // Index i ties a lookup to its OID, since Resolve got the entries in lookup order; within a
    // group the lookup order is kept.
    for (Role group : model_.listOrder)
        for (size_t i = 0; i < model_.lookups.size(); ++i)
            if (model_.lookups[i].role == group) {
                listed_.push_back(model_.lookups[i]);
                listEntries.push_back(model_.lookups[i].poll);
                listOids.push_back(oids[i]);
            }
    // listMade_ tells Release whether there is a list to destroy.
    listMade_ = BuildList(list_, listEntries, listOids, model_.incompleteText);
    return listMade_;
}

void TIoMeterThread::Cycle() {
    // With the meters off nothing is polled and the panel gets no update.
    if (!MetersEnabled.load())
        return;
    std::vector<uint32_t> raw;
    // After a failed poll, values_ keeps the previous cycle's values, and those are still handed
    // to the panel below.
    if (Poll(list_, raw, model_.copyFailText, false) == PollResult::Ok) {
        for (size_t i = 0; i < raw.size() && i < listed_.size(); ++i) {
            const Entry& e = listed_[i];
            // The value arrays hold 8 channels; any other index is skipped.
            if (e.index < 0 || e.index >= kMaxChannels)
                continue;
            // Levels and reductions are stored plus one (32-bit), clips as they are.
            const uint32_t stored = raw[i] + 1u;
            switch (e.role) {
            case Role::Level:
                values_.levels[e.index] = Level(stored, model_.roundLevels);
                break;
            case Role::Reduction:
                values_.reductions[e.index] = Reduction(stored);
                break;
            case Role::Clip:
                // Any nonzero raw word lights the clip.
                values_.clips[e.index] = raw[i] != 0;
                break;
            // Raw inputs and network meters are in the list but are not converted.
            default:
                break;   // read, never shown
            }
        }
    }
    // This is checked again because the meters can be turned off, or a fatal error reported, while
    // the poll runs.
    if (FatalReported() || !MetersEnabled.load())
        return;
    // The update and the values are captured by copy, so the panel gets this cycle's snapshot
    // whatever later cycles write.
    Synchronize([f = panel_.update, v = values_] {
        if (f)
            f(v);
    });
}

void TIoMeterThread::Release() {
    if (listMade_)
        snmp_.DestroyList(list_);
    // Cleared so that a second Release destroys nothing.
    listMade_ = false;
}
