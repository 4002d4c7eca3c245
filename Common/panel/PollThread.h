// The base of every polling thread of a panel (meter, status and device poll
// threads): its own session, the identifiers looked up in the model's
// description file, prepared request lists sent as copies, the unit's words
// as "value + 1, unsigned", the count of lost polls, the period, and the
// "Meters Enabled" flag. A subclass gives its set-up and one cycle.
//
// Life: constructed without running; a thread terminated before it ever ran
// runs no set-up at all; a pause parks it between two cycles; after a fatal
// report it sends nothing more.
#pragma once

#include "Snmpcommon.h"
#include "platform/thread/thread.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Consecutive lost polls. Five time-outs pass silently, the sixth is
// reported once, and a success re-arms the count. With `othersAtOnce` a
// failure that is not a time-out is reported at once (while the count is
// below six); otherwise only time-outs count.
class TLossCounter {
public:
    explicit TLossCounter(bool othersAtOnce = false) : othersAtOnce_(othersAtOnce) {}
    // True when this failure is the one to report.
    bool Failed(bool timeout) {
        if (!timeout && !othersAtOnce_)
            return false;
        const int n = count_.load();
        if (timeout && n < 5) {
            count_ = n + 1;
            return false;
        }
        if (n < 6) {
            count_ = n + 1;
            return true;
        }
        return false;
    }
    void Succeeded() { count_ = 0; }
    int Count() const { return count_.load(); }

private:
    bool othersAtOnce_;
    std::atomic<int> count_{0};
};

// One object a polling thread reads: where its identifier is found (a
// fallback block, and parameter when it differs, tried only when the first
// yields nothing), and the fatal text when the manager refuses it.
struct TPollEntry {
    std::string block;
    std::string param;
    QString addFailText = {};
    std::string fallbackBlock = {};
    std::string fallbackParam = {};
};

// Builders for the usual groups, numbers counted from FIRST.
namespace PollGroups {
// PREFIX + n + SUFFIX, parameter PARAM.
std::vector<TPollEntry> NumberedBlocks(const std::string& prefix, const std::string& suffix, int first, int count,
                                       const std::string& param, const QString& addFailText = {});
// Block BLOCK, parameter PARAM + n; FALLBACK is the alternative block.
std::vector<TPollEntry> NumberedParams(const std::string& block, const std::string& param, int first, int count,
                                       const QString& addFailText = {}, const std::string& fallback = {});
void Append(std::vector<TPollEntry>& to, const std::vector<TPollEntry>& more);
}  // namespace PollGroups

class TPanelPollThread : public TThread {
public:
    struct Session {
        std::string address;
        int timeoutMs = 50;
        int retries = 1;
        // Reported when no session can be opened; empty: the thread ends quietly.
        QString failText;
    };
    // Where the panel sees the loss of the unit (status panel 2).
    using ShowUpdateFailed = std::function<void(const QString&)>;

    TPanelPollThread(const std::string& className, Session session, QString folder, bool lossOthersAtOnce = false);
    ~TPanelPollThread() override;

    std::atomic<uint8_t> MetersEnabled{1};

    // The cycle's sleep as SLICES sleeps of SLICE each.
    void SetPeriod(std::chrono::milliseconds slice, int slices);
    void SetShowUpdateFailed(ShowUpdateFailed f) { showUpdateFailed_ = std::move(f); }
    // Runs on the user-interface thread after the first good poll once the
    // panel asked (WantAnswer), and after every good poll that follows at
    // least a second of unanswered ones (AFTERSILENCE): the unit answers
    // again. Set before the start.
    void SetAnswered(std::function<void(bool afterSilence)> f) { answered_ = std::move(f); }
    void WantAnswer() { *answerWanted_ = true; }
    int TimeoutCount() const { return loss_.Count(); }

    // The unit's word read as the meters take it: value + 1, unsigned.
    static uint32_t Raw(const AsnAny& v) { return v.asnValue.unsigned32 + 1u; }

    // "Read ReadDSPOids failed: \n<block> <param>" ("...\nLoading File " when
    // the file cannot be read).
    static QString StandardLookupFailText(const std::string& block, const std::string& param, bool loadFailed);

protected:
    // Set-up after the session is open: look up, build lists. False (after a
    // fatal report) ends the thread.
    virtual bool Prepare() = 0;
    // One cycle; the base sleeps the period after it.
    virtual void Cycle() = 0;
    // Frees what Prepare made; runs whenever Prepare ran.
    virtual void Release() {}

    // Stops the thread; every subclass calls it in its own destructor, before
    // its members go.
    void Stop();

    // Looks every entry up in FILE (in the description files' folder); the
    // first failure is a fatal report through FAILTEXT (or the standard one).
    using LookupFailText = std::function<QString(const std::string& block, const std::string& param, bool loadFailed)>;
    bool Resolve(const std::string& file, const std::vector<TPollEntry>& entries, std::vector<std::string>& oids,
                 const LookupFailText& failText = {});
    // A prepared list of OIDS; a refused identifier reports its entry's text
    // (or INCOMPLETE), a count that differs reports INCOMPLETE.
    bool BuildList(SnmpVarBindList& list, const std::vector<TPollEntry>& entries, const std::vector<std::string>& oids,
                   const QString& incomplete);

    enum class PollResult { Ok, Timeout, Failed, Fatal };
    // One GET of a copy of PREPARED. On success RAW receives value + 1 of
    // every entry (unless RAWPLUSONE is false: the words as they are) and the
    // loss count is re-armed; a request that failed is counted by the loss
    // rule; an error status or an answer that is not numbers is a failure
    // that counts nothing; a copy that cannot be made is fatal with
    // COPYFAILTEXT.
    // REARM false: a success does not re-arm the count (a model whose loss
    // is judged by another reading of the cycle).
    PollResult Poll(const SnmpVarBindList& prepared, std::vector<uint32_t>& raw, const QString& copyFailText,
                    bool rawPlusOne = true, bool rearm = true);
    // Counts a failed poll by the loss rule, reporting when it says so.
    void CountLoss(bool timeout);
    // The unit answered a poll (ANSWERED, an error status included) or left
    // it unanswered: Answered tells a silence's end by it. Poll and CountLoss
    // note it themselves.
    void NoteAnswer(bool answered);
    // A good poll: the panel hears that the unit answers, when it asked
    // (WantAnswer). Poll says it itself; a thread that polls by itself calls it.
    void Answered();
    // The count itself, for a subclass that reports its own way.
    TLossCounter& Loss() { return loss_; }
    // Reports the loss once. A report that a pause (a Save, Load or test
    // tone) drops is handed over again after it.
    void ShowLoss();

    TSnmpCommon snmp_;
    LPSNMP_MGR_SESSION session_ = nullptr;
    QString folder_;

private:
    void Execute() final;
    void handOverLoss();
    Session sessionSpec_;
    std::shared_ptr<std::atomic<bool>> lossPending_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> answerWanted_ = std::make_shared<std::atomic<bool>>(false);
    std::function<void(bool afterSilence)> answered_;
    TLossCounter loss_;
    ShowUpdateFailed showUpdateFailed_;
    // The thread's own: when the unit last answered and last left a poll
    // unanswered, and whether the last answer followed a silence.
    int64_t lastAnswerMs_ = 0, lastSilenceMs_ = 0;
    bool afterSilence_ = false;
    std::atomic<int> sliceMs_{10};
    std::atomic<int> slices_{20};
};
