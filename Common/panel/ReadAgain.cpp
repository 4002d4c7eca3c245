#include "ReadAgain.h"

#include "DspDeviceCore.h"
#include "Snmpcommon.h"

#include <algorithm>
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

void TReadAgainThread::Ask(std::vector<PanelKit::AgainRequest> requests, Done done) {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (stop_)
            return;
        round_ = std::make_unique<Round>(Round{std::move(requests), std::move(done)});
    }
    cv_.notify_all();
    if (!Started())
        Resume();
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
    for (;;) {
        std::unique_ptr<Round> round;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [&] { return stop_ || round_; });
            if (stop_)
                break;
            round = std::move(round_);
        }
        auto answers = std::make_shared<PanelKit::AgainAnswers>();
        std::set<std::string> silent;
        bool unanswered = false;
        for (PanelKit::AgainRequest& q : round->requests) {
            // After a time-out the unit's other requests would wait as long
            // for nothing: they are asked at the next try.
            if (stopping_ || silent.count(q.address))
                continue;
            const std::string sk =
                q.address + ' ' + std::to_string(q.timeoutMs) + ' ' + std::to_string(q.retries) + ' ' + q.community;
            LPSNMP_MGR_SESSION& s = sessions[sk];
            if (!s)
                s = snmp.CreateSnmpManager(nullptr, q.address, q.community, q.timeoutMs, q.retries);
            auto a = std::make_shared<PanelKit::AgainAnswer>();
            if (!s) {
                a->result = SNMP_MGMTAPI_INVALID_SESSION;
            } else {
                const SnmpRequestResult r = SnmpMgrRequestRawUntil(s, q.pdu, &q.list, stopping, this);
                if (stopping_)
                    break;
                a->result = r.systemError ? r.systemError : r.errorStatus;
                a->list = std::move(q.list);
            }
            if (Unanswered(a->result)) {
                silent.insert(q.address);
                unanswered = true;
            }
            (*answers)[q.key] = std::move(a);
        }
        if (stopping_)
            break;
        Synchronize([done = round->done, answers, unanswered] { done(*answers, unanswered); });
    }
    // A session whose request was given up still holds it: closed here, never
    // used again.
    for (auto& [key, s] : sessions)
        if (s)
            snmp.DestroySnmpManager(s);
}
