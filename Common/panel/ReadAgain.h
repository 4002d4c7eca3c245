// Reading the unit again off the window's thread.
//
// What a panel reads again by itself must never hold the window, whatever
// the unit's distance or silence. Its readers stay the plain functions the
// read at show runs; while the kit reads again (a PanelKit::Replay lives on
// the window's thread) every request of a device core is answered from what
// the kit's reading thread brought back, or noted as wanted and answered
// kNotAskedYet. The thread (TReadAgainThread) then asks what was wanted, in
// order, through sessions of its own, and hands the answers back; the kit
// runs the readers again against them. A reader that asks for something not
// yet answered leaves its section waiting for that next run.
#pragma once

#include "platform/thread/thread.h"
#include "snmpmgr.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace PanelKit {

// One request as the reading thread sends it: copies only.
struct AgainRequest {
    std::string key;          // the address, the PDU, the names (and a SET's values)
    std::string address;
    std::string community;
    int timeoutMs = 75;
    int retries = 0;          // as many as reach a unit farther than its own session does
    // Unanswered in the last try while its agent answered the rest: asked
    // with a wait as long as that agent's answers take, so that it holds
    // nothing back long.
    bool quick = false;
    BYTE pdu = SNMP_PDU_GET;
    SnmpVarBindList list;     // the names, and a SET's values
};

// Its answer: what TSnmpCommon::GetList/SetList give (0, the agent's status,
// or the request's own failure, 40 for a time-out), and the answered values.
struct AgainAnswer {
    int result = 0;
    SnmpVarBindList list;
};
using AgainAnswers = std::map<std::string, std::shared_ptr<const AgainAnswer>>;

// How long the reading thread waits for an answer at least: being off the
// window's thread, it can wait for a unit farther than the panel's own
// session reaches, at the session's own time-out per try.
inline constexpr int kReadAgainWaitMs = 1000;

class Replay {
public:
    explicit Replay(const AgainAnswers& answers);
    ~Replay();
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // The replay of this thread's pass, or null outside one.
    static Replay* Current();

    // A device core's request: LIST (names, and a SET's values) to ADDRESS,
    // whose own session has TIMEOUTMS and RETRIES. The answer's result, its
    // values in LIST, or kNotAskedYet (noted for the reading thread).
    int Exchange(const std::string& address, int timeoutMs, int retries, BYTE pdu, SnmpVarBindList& list);

    // What the pass asked for that has no answer yet, in order, once each.
    std::vector<AgainRequest> TakeWanted();
    bool Wanted() const { return !wanted_.empty(); }
    // The address of the last request exchanged (whose outcome a reader is
    // judging now).
    const std::string& LastAddress() const { return last_; }

private:
    const AgainAnswers& answers_;
    std::vector<AgainRequest> wanted_;
    std::string community_;
    std::string last_;
    Replay* outer_;
};

// The key a request is answered by.
std::string AgainKey(const std::string& address, BYTE pdu, const SnmpVarBindList& list);

// How many SETs went out through a device core's own session so far (the
// user's writes, a load): answers the reading thread fetched meanwhile may
// be older than what the unit holds now.
unsigned long OwnWrites();
void NoteOwnWrite();

}  // namespace PanelKit

class TReadAgainThread : public TThread {
public:
    // Runs on the window's thread with a round's answers (a request not
    // reached, since its address was found silent, is answered
    // kNotAskedYet) and the addresses heard so far in the try: any answer,
    // a refusal included, tells that the agent there is alive.
    using Done = std::function<void(PanelKit::AgainAnswers answers, std::set<std::string> heard)>;
    TReadAgainThread();
    ~TReadAgainThread() override;

    // Sends REQUESTS (one round) and hands the answers to DONE; NEWTRY: the
    // first round of a try, SILENTBEFORE the addresses the last try found
    // silent (one request unanswered says so again). Started on the first
    // round (a refusal of the system is thrown); one round at a time.
    void Ask(std::vector<PanelKit::AgainRequest> requests, bool newTry, std::set<std::string> silentBefore,
             Done done);
    // Ends the thread: a request under way is given up within about 50 ms.
    void Stop();

    // What is asked of an agent to tell whether it is alive when the only
    // request of a round to it went unanswered: any answer will do.
    static constexpr const char* kProbe = "1.3.6.1.2.1.1.3.0";   // sysUpTime

protected:
    void Execute() override;

private:
    struct Round {
        std::vector<PanelKit::AgainRequest> requests;
        bool newTry;
        std::set<std::string> silentBefore;
        Done done;
    };
    std::mutex m_;
    std::condition_variable cv_;
    std::unique_ptr<Round> round_;   // under m_
    bool stop_ = false;              // under m_
    std::atomic<bool> stopping_{false};
};
