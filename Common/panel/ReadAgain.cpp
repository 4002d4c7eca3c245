#include "ReadAgain.h"

#include "DspDeviceCore.h"
#include "Snmpcommon.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

namespace PanelKit {

namespace {
thread_local Replay* t_replay = nullptr;
unsigned long g_ownWrites = 0;   // the window's thread only

void appendValue(std::string& key, const AsnAny& v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "=%u:", static_cast<unsigned>(v.asnType));
    key += buf;
    switch (v.asnType) {
    case ASN_OCTETSTRING:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
        for (UINT i = 0; i < v.asnValue.string.length; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", v.asnValue.string.stream[i]);
            key += buf;
        }
        break;
    case ASN_OBJECTIDENTIFIER:
        for (UINT i = 0; i < v.asnValue.object.idLength; ++i) {
            std::snprintf(buf, sizeof buf, ".%u", v.asnValue.object.ids[i]);
            key += buf;
        }
        break;
    default:
        std::snprintf(buf, sizeof buf, "%u", v.asnValue.unsigned32);
        key += buf;
        break;
    }
}
}  // namespace

std::string AgainKey(const std::string& address, BYTE pdu, const SnmpVarBindList& list) {
    std::string key = address;
    key += pdu == SNMP_PDU_SET ? " SET" : " GET";
    char buf[16];
    for (UINT i = 0; i < list.len; ++i) {
        key += ' ';
        for (UINT k = 0; k < list.list[i].name.idLength; ++k) {
            std::snprintf(buf, sizeof buf, ".%u", list.list[i].name.ids[k]);
            key += buf;
        }
        // What a SET carries is part of the request: another value is
        // another request.
        if (pdu == SNMP_PDU_SET)
            appendValue(key, list.list[i].value);
    }
    return key;
}

unsigned long OwnWrites() { return g_ownWrites; }
void NoteOwnWrite() { ++g_ownWrites; }

Replay::Replay(const AgainAnswers& answers) : answers_(answers), outer_(t_replay) { t_replay = this; }
Replay::~Replay() { t_replay = outer_; }
Replay* Replay::Current() { return t_replay; }

int Replay::Exchange(const std::string& address, int timeoutMs, int retries, BYTE pdu, SnmpVarBindList& list) {
    last_ = address;
    std::string key = AgainKey(address, pdu, list);
    if (auto it = answers_.find(key); it != answers_.end()) {
        const AgainAnswer& a = *it->second;
        if (a.result == 0 && pdu != SNMP_PDU_SET) {
            // The answered values, as the unit's session would have left them.
            if (a.list.len != list.len)
                return SNMP_MGMTAPI_REQUEST_FAILED;
            for (UINT i = 0; i < list.len; ++i) {
                SnmpUtilAsnAnyFree(&list.list[i].value);
                if (!SnmpUtilAsnAnyCpy(&list.list[i].value, &a.list.list[i].value))
                    return SNMP_MGMTAPI_REQUEST_FAILED;
            }
        }
        return a.result;
    }
    if (std::any_of(wanted_.begin(), wanted_.end(), [&](const AgainRequest& w) { return w.key == key; }))
        return kNotAskedYet;
    AgainRequest r;
    if (!SnmpUtilVarBindListCpy(&r.list, &list))
        return SNMP_MGMTAPI_INVALID_LIST;
    if (community_.empty())
        community_ = TSnmpCommon::ConfiguredCommunity();
    r.key = std::move(key);
    r.address = address;
    r.community = community_;
    r.timeoutMs = std::max(1, timeoutMs);
    // The session's own time-out per try, as many tries as reach a unit a
    // second away: net-snmp takes a late answer to any earlier try.
    r.retries = std::max(retries, (kReadAgainWaitMs + r.timeoutMs - 1) / r.timeoutMs - 1);
    r.pdu = pdu;
    wanted_.push_back(std::move(r));
    return kNotAskedYet;
}

std::vector<AgainRequest> Replay::TakeWanted() { return std::move(wanted_); }

}  // namespace PanelKit

TReadAgainThread::TReadAgainThread() { SetName("ReadAgain"); }

TReadAgainThread::~TReadAgainThread() { Stop(); }

void TReadAgainThread::Ask(std::vector<PanelKit::AgainRequest> requests, bool newTry,
                           std::set<std::string> silentBefore, Done done) {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (stop_)
            return;
        round_ = std::make_unique<Round>(Round{std::move(requests), newTry, std::move(silentBefore), std::move(done)});
    }
    cv_.notify_all();
    if (!Started()) {
        try {
            Resume();
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_);
            round_.reset();
            throw;
        }
    }
}

void TReadAgainThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    stopping_ = true;
    cv_.notify_all();
    Terminate();
    WaitFor();
}

void TReadAgainThread::Execute() {
    TSnmpCommon snmp;
    // One session per address and pace, opened on first use.
    std::map<std::string, LPSNMP_MGR_SESSION> sessions;
    bool (*const stopping)(void*) = [](void* self) {
        return static_cast<TReadAgainThread*>(self)->stopping_.load();
    };
    // Within one try: the addresses found silent (their later requests are
    // not sent: each would wait as long for nothing) and those heard.
    std::set<std::string> silent, heard;
    // Per address, the round trip of its last answers (the longest of a
    // round), in ms.
    std::map<std::string, int64_t> rtt;
    auto since = [](std::chrono::steady_clock::time_point t) {
        return static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
    };
    for (;;) {
        std::unique_ptr<Round> round;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [&] { return stop_ || round_; });
            if (stop_)
                break;
            round = std::move(round_);
        }
        // Per address: how many of its requests in a row went unanswered (an
        // address the last try found silent is taken as silent again at its
        // first request unanswered), and the session of the last one.
        std::map<std::string, int> streak;
        if (round->newTry) {
            silent.clear();
            heard.clear();
            for (const std::string& a : round->silentBefore)
                streak[a] = 1;
        }
        auto answers = std::make_shared<PanelKit::AgainAnswers>();
        std::map<std::string, LPSNMP_MGR_SESSION> last;
        std::set<std::string> fresh;   // addresses whose round trip this round measured
        for (PanelKit::AgainRequest& q : round->requests) {
            if (stopping_)
                break;
            auto a = std::make_shared<PanelKit::AgainAnswer>();
            if (silent.count(q.address)) {
                a->result = kNotAskedYet;
                (*answers)[q.key] = std::move(a);
                continue;
            }
            // A request its agent left unanswered last time, while answering
            // the rest, waits only as long as that agent's answers take
            // (twice the longest this round, in steps of a quarter second).
            int retries = q.retries;
            if (q.quick && rtt.count(q.address)) {
                const int waitMs =
                    std::min(PanelKit::kReadAgainWaitMs, (static_cast<int>(2 * rtt[q.address] + 100) / 250 + 1) * 250);
                retries = std::min(q.retries, std::max(1, (waitMs + q.timeoutMs - 1) / q.timeoutMs - 1));
            }
            const std::string sk =
                q.address + ' ' + std::to_string(q.timeoutMs) + ' ' + std::to_string(retries) + ' ' + q.community;
            LPSNMP_MGR_SESSION& s = sessions[sk];
            if (!s)
                s = snmp.CreateSnmpManager(nullptr, q.address, q.community, q.timeoutMs, retries);
            if (!s) {
                a->result = SNMP_MGMTAPI_INVALID_SESSION;
            } else {
                const auto sent = std::chrono::steady_clock::now();
                const SnmpRequestResult r = SnmpMgrRequestRawUntil(s, q.pdu, &q.list, stopping, this);
                if (stopping_)
                    break;
                a->result = r.systemError ? r.systemError : r.errorStatus;
                a->list = std::move(q.list);
                last[q.address] = s;
                if (!Unanswered(a->result))
                    rtt[q.address] = fresh.insert(q.address).second ? since(sent)
                                                                    : std::max(rtt[q.address], since(sent));
            }
            // One object unanswered is that object's silence; a second in a
            // row is the agent's, for the rest of the try.
            if (Unanswered(a->result)) {
                if (++streak[q.address] >= 2)
                    silent.insert(q.address);
            } else if (s) {
                streak[q.address] = 0;
                heard.insert(q.address);
            }
            (*answers)[q.key] = std::move(a);
        }
        // An agent whose one request went unanswered and that said nothing
        // else: asked once whether it is there at all.
        for (const auto& [address, n] : streak) {
            const auto session = last.find(address);
            if (stopping_ || n == 0 || silent.count(address) || heard.count(address) || session == last.end())
                continue;
            SnmpVarBindList probe;
            if (!snmp.CreateList(probe, 1) || !snmp.AddOidToList(probe, kProbe, 0)) {
                snmp.DestroyList(probe);
                continue;
            }
            const auto sent = std::chrono::steady_clock::now();
            const SnmpRequestResult r = SnmpMgrRequestRawUntil(session->second, SNMP_PDU_GET, &probe, stopping, this);
            snmp.DestroyList(probe);
            if (stopping_)
                break;
            if (Unanswered(r.systemError ? r.systemError : r.errorStatus)) {
                silent.insert(address);
            } else {
                heard.insert(address);
                rtt[address] = since(sent);
            }
        }
        if (stopping_)
            break;
        Synchronize([done = round->done, answers, heard] { done(*answers, heard); });
    }
    // A session whose request was given up still holds it: closed here, never
    // used again.
    for (auto& [key, s] : sessions)
        if (s)
            snmp.DestroySnmpManager(s);
}
