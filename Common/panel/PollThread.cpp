/*
 * Runs a panel's polling thread. Execute opens the SNMP session on the thread, lets the subclass's
 * Prepare resolve identifiers (Resolve) and build request lists (BuildList), then repeats Cycle
 * with a sliced sleep between, and ends with Release and closing the session. Poll sends a copy of
 * a prepared list, turns numeric answers into words, and feeds both the loss counter and the
 * answer timestamps. Loss reports and "answers again" notices reach the panel through Synchronize,
 * using shared atomic flags so that several queued hand-overs show a report only once.
 */
#include "PollThread.h"

#include "DspDeviceCore.h"
#include "platform/dspxml/dspconductorxml.h"

#include <utility>

namespace PollGroups {

// Numbers run from first to first + count - 1, so count 2 from 1 gives blocks prefix1suffix and
// prefix2suffix; a count of zero or less gives an empty list.
std::vector<TPollEntry> NumberedBlocks(const std::string& prefix, const std::string& suffix, int first, int count,
                                       const std::string& param, const QString& addFailText) {
    std::vector<TPollEntry> out;
    for (int n = first; n < first + count; ++n)
        out.push_back({prefix + std::to_string(n) + suffix, param, addFailText});
    return out;
}

// The number goes on the parameter within one block; only fallbackBlock is set, so the fallback
// keeps the same parameter.
std::vector<TPollEntry> NumberedParams(const std::string& block, const std::string& param, int first, int count,
                                       const QString& addFailText, const std::string& fallback) {
    std::vector<TPollEntry> out;
    for (int n = first; n < first + count; ++n)
        out.push_back({block, param + std::to_string(n), addFailText, fallback});
    return out;
}

void Append(std::vector<TPollEntry>& to, const std::vector<TPollEntry>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace PollGroups

// lossOthersAtOnce configures the loss counter so that failures other than time-outs are reported
// at once.
TPanelPollThread::TPanelPollThread(const std::string& className, Session session, QString folder,
                                   bool lossOthersAtOnce)
    : folder_(std::move(folder)), sessionSpec_(std::move(session)), loss_(lossOthersAtOnce) {
    SetName(className);
}

TPanelPollThread::~TPanelPollThread() { Stop(); }

// Execute must have returned before a subclass's members go, since Cycle and Release use them.
void TPanelPollThread::Stop() {
    Terminate();
    WaitFor();
}

// A period of 10 ms by 20 slices sleeps 200 ms per cycle, and a stop is noticed within one slice;
// the atomics let a change take effect at the next cycle.
void TPanelPollThread::SetPeriod(std::chrono::milliseconds slice, int slices) {
    sliceMs_ = static_cast<int>(slice.count());
    slices_ = slices;
}

QString TPanelPollThread::StandardLookupFailText(const std::string& block, const std::string& param,
                                                 bool loadFailed) {
    if (loadFailed)
        return QStringLiteral("Read ReadDSPOids failed: \nLoading File ");
    return QStringLiteral("Read ReadDSPOids failed: \n") + QString::fromStdString(block) + QLatin1Char(' ') +
           QString::fromStdString(param);
}

bool TPanelPollThread::Resolve(const std::string& file, const std::vector<TPollEntry>& entries,
                               std::vector<std::string>& oids, const LookupFailText& failText) {
    const LookupFailText& text = failText ? failText : LookupFailText(StandardLookupFailText);
    TDspConductorXml xml;
    // A file that cannot be loaded is fatal before any entry is looked up, and oids is left as it
    // was.
    if (!xml.LoadDeliverableXMLFile(folder_.toStdString() + "/" + file)) {
        Fatal(text(std::string(), std::string(), true));
        return false;
    }
    // On a later entry's failure, oids holds the identifiers resolved before it.
    oids.clear();
    for (const TPollEntry& e : entries) {
        std::string oid = FindWithFallback(xml, e.block, e.param, e.fallbackBlock, e.fallbackParam);
        if (oid.empty()) {
            Fatal(text(e.block, e.param, false));
            return false;
        }
        oids.push_back(std::move(oid));
    }
    return true;
}

bool TPanelPollThread::BuildList(SnmpVarBindList& list, const std::vector<TPollEntry>& entries,
                                 const std::vector<std::string>& oids, const QString& incomplete) {
    // Each identifier goes in at its entry's index, which lets a refusal report that entry's own
    // text.
    if (oids.size() != entries.size() || !snmp_.CreateList(list, static_cast<unsigned>(oids.size()))) {
        Fatal(incomplete);
        return false;
    }
    for (unsigned i = 0; i < oids.size(); ++i)
        if (!snmp_.AddOidToList(list, oids[i], i)) {
            Fatal(entries[i].addFailText.isEmpty() ? incomplete : entries[i].addFailText);
            return false;
        }
    return true;
}

void TPanelPollThread::ShowLoss() {
    *lossPending_ = true;
    handOverLoss();
}

void TPanelPollThread::handOverLoss() {
    // Shown by the first hand-over that arrives; repeats change nothing.
    Synchronize([pending = lossPending_, f = showUpdateFailed_] {
        if (pending->exchange(false) && f)
            f(QStringLiteral("SNMP update failed."));
    });
}

namespace {
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void TPanelPollThread::CountLoss(bool timeout) {
    // Only a time-out counts as silence for the answer tracking; other failures leave the
    // timestamps alone.
    if (timeout)
        NoteAnswer(false);
    if (loss_.Failed(timeout))
        ShowLoss();
}

void TPanelPollThread::NoteAnswer(bool answered) {
    const int64_t now = nowMs();
    if (!answered) {
        lastSilenceMs_ = now;
        return;
    }
    // A second or more without an answer before this one (or none ever).
    afterSilence_ = lastSilenceMs_ > lastAnswerMs_ && (lastAnswerMs_ == 0 || now - lastAnswerMs_ >= 1000);
    lastAnswerMs_ = now;
}

void TPanelPollThread::Answered() {
    if (!answered_)
        return;
    // Clearing the flag means only the first good poll after a silence reports it.
    const bool afterSilence = std::exchange(afterSilence_, false);
    // After a silence the panel hears it in any case; otherwise only once it
    // asked.
    if (answerWanted_->exchange(false) || afterSilence)
        Synchronize([f = answered_, afterSilence] { f(afterSilence); });
}

TPanelPollThread::PollResult TPanelPollThread::Poll(const SnmpVarBindList& prepared, std::vector<uint32_t>& raw,
                                                    const QString& copyFailText, bool rawPlusOne, bool rearm) {
    SnmpVarBindList copy;
    // GetList fills the list it is given, so the prepared list stays intact for later cycles.
    if (!SnmpUtilVarBindListCpy(&copy, &prepared)) {
        Fatal(copyFailText);
        return PollResult::Fatal;
    }
    const int r = snmp_.GetList(session_, copy);
    if (r >= SNMP_MGMTAPI_TIMEOUT) {
        // Only a manager error of time-out counts as a time-out for the loss rule; other failures
        // are counted as such.
        const bool timeout = SnmpMgrGetLastError() == SNMP_MGMTAPI_TIMEOUT;
        snmp_.DestroyList(copy);
        CountLoss(timeout);
        return timeout ? PollResult::Timeout : PollResult::Failed;
    }
    if (r != 0) {
        // The unit answered, with an error: it is not lost.
        snmp_.DestroyList(copy);
        NoteAnswer(true);
        return PollResult::Failed;
    }
    NoteAnswer(true);
    std::vector<uint32_t> values(copy.len);
    for (UINT i = 0; i < copy.len; ++i) {
        const AsnAny& v = copy.list[i].value;
        // One entry that is not a number discards the whole answer: raw stays as it was, and
        // neither the loss count nor Answered is touched.
        if (v.asnType != ASN_INTEGER && v.asnType != ASN_COUNTER32 && v.asnType != ASN_GAUGE32) {
            // Garbage from the unit: nothing stored this time.
            snmp_.DestroyList(copy);
            return PollResult::Failed;
        }
        values[i] = rawPlusOne ? Raw(v) : v.asnValue.unsigned32;
    }
    snmp_.DestroyList(copy);
    if (rearm)
        loss_.Succeeded();
    Answered();
    // raw is replaced only when every entry was numeric.
    raw = std::move(values);
    return PollResult::Ok;
}

void TPanelPollThread::Execute() {
    // Termination asked before we ever ran (a panel closing at once): no
    // session, no file, no hand-over.
    if (Terminated())
        return;
    session_ = snmp_.CreateSnmpManager(nullptr, sessionSpec_.address, sessionSpec_.timeoutMs, sessionSpec_.retries);
    if (!session_) {
        if (!sessionSpec_.failText.isEmpty())
            Fatal(sessionSpec_.failText);
        return;
    }
    if (Prepare()) {
        while (CheckPoint() && !FatalReported()) {
            // A report a pause dropped goes again once the pause is over.
            if (*lossPending_ && !PauseRequested())
                handOverLoss();
            Cycle();
            if (FatalReported())
                break;
            bool go = true;
            // The slice count and length are read every cycle; a false SleepFor ends the loop
            // without another Cycle.
            const int slices = slices_.load();
            for (int i = 0; i < slices && go; ++i)
                go = SleepFor(std::chrono::milliseconds(sliceMs_.load()));
            if (!go)
                break;
        }
    }
    // Release runs whenever Prepare was called, even when Prepare returned false.
    Release();
    snmp_.DestroySnmpManager(session_);
    session_ = nullptr;
}
