// net-snmp first: a few of its ASN_* macros share names (and values) with the
// constants of our header, which then takes them over.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>
#undef ASN_INTEGER
#undef ASN_NULL
#undef ASN_IPADDRESS
#undef ASN_TIMETICKS
#undef ASN_OPAQUE

#include "snmpmgr.h"

#include "registry.h"

#include <arpa/inet.h>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {
// What the library's callback hands over to a waiting loop.
struct Awaited {
    // Stays true until the callback sees the first real outcome; the waiting loops run on it, and
    // later callbacks for the same request are ignored once it is false.
    bool waiting = true;
    // Left at STAT_ERROR unless the callback records a received message or a time-out.
    int status = STAT_ERROR;
    // Owned here: the destructor frees it unless a waiting loop has taken it and set the member
    // back to null.
    netsnmp_pdu* response = nullptr;
    ~Awaited()
    {
        if (response)
            snmp_free_pdu(response);
    }
};
}  // namespace

// Created by openSession and deleted only by SnmpMgrClose, which closes the handle first and then
// deletes, so given-up callback states outlive the library's hold on them.
struct SnmpMgrSession {
    void* handle = nullptr;          // net-snmp single-session handle
    // Requests given up while the library still holds them: their callback
    // state lives until the session is closed.
    std::vector<std::unique_ptr<Awaited>> givenUp;
};

namespace {

// Per thread: each thread reads back only the codes set by its own calls; 0 after a call that
// worked.
thread_local int t_lastError = 0;

// Opening and closing touch net-snmp's shared tables; requests on separate
// sessions do not.
std::mutex g_sessionTableLock;
// Runs SnmpMgrInit's set-up once per loaded copy of this layer, however many threads open
// sessions.
std::once_flag g_initOnce;

// net-snmp's own limit on sub-identifiers, used both for what we send and for what we accept back.
constexpr UINT kMaxSubIds = MAX_OID_LEN;

// Returns 0, the SNMPAPI failure value, so callers can write "return fail(code)".
int fail(int code)
{
    t_lastError = code;
    return 0;
}

// Refuses empty, over-long or null identifiers before they reach the library; on success OUT holds
// a copy of every sub-identifier.
bool toNetsnmpOid(const AsnObjectIdentifier& in, std::vector<oid>& out)
{
    if (in.idLength == 0 || in.idLength > kMaxSubIds || in.ids == nullptr)
        return false;
    out.assign(in.ids, in.ids + in.idLength);
    return true;
}

// Same length and same sub-identifiers in order; used to check that a GET or SET answer names
// exactly what was asked.
bool sameName(const AsnObjectIdentifier& a, const netsnmp_variable_list* v)
{
    if (a.idLength != v->name_length)
        return false;
    for (UINT i = 0; i < a.idLength; ++i)
        if (a.ids[i] != v->name[i])
            return false;
    return true;
}

// A zero length gives a null, non-dynamic stream and still succeeds; a copied buffer is marked
// dynamic so SnmpUtilOctetsFree releases it.
bool copyBytes(AsnOctetString& dst, const u_char* bytes, size_t len)
{
    dst = {nullptr, 0, false};
    if (len == 0)
        return true;
    if (len > std::numeric_limits<UINT>::max())
        return false;
    dst.stream = static_cast<BYTE*>(SnmpUtilMemAlloc(static_cast<UINT>(len)));
    if (!dst.stream)
        return false;
    std::memcpy(dst.stream, bytes, len);
    dst.length = static_cast<UINT>(len);
    dst.dynamic = true;
    return true;
}

// The target is emptied first, so a failure never leaves it pointing at a buffer it does not own.
bool copyOidArray(AsnObjectIdentifier& dst, const oid* ids, size_t n)
{
    dst = {0, nullptr};
    if (n == 0)
        return true;
    if (n > kMaxSubIds)
        return false;
    dst.ids = static_cast<UINT*>(SnmpUtilMemAlloc(static_cast<UINT>(n * sizeof(UINT))));
    if (!dst.ids)
        return false;
    for (size_t i = 0; i < n; ++i) {
        // net-snmp's oid type can be wider than UINT; a sub-identifier that does not fit fails the
        // copy, and the part already copied is freed.
        if (ids[i] > std::numeric_limits<UINT>::max()) {
            SnmpUtilOidFree(&dst);
            return false;
        }
        dst.ids[i] = static_cast<UINT>(ids[i]);
    }
    dst.idLength = static_cast<UINT>(n);
    return true;
}

// Value of an answered varbind; unknown tags keep their tag with no content.
bool fromNetsnmpValue(const netsnmp_variable_list* v, AsnAny& out)
{
    // Zeroing first means an unknown tag, or a failed copy, leaves no stray pointer for
    // SnmpUtilAsnAnyFree to release.
    std::memset(&out, 0, sizeof out);
    out.asnType = v->type;
    switch (v->type) {
    case ASN_INTEGER:
        out.asnValue.number = v->val.integer ? static_cast<AsnInteger32>(*v->val.integer) : 0;
        return true;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        out.asnValue.unsigned32 = v->val.integer ? static_cast<AsnUnsigned32>(*v->val.integer) : 0;
        return true;
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
    case ASN_IPADDRESS:
        return copyBytes(out.asnValue.string, v->val.string, v->val.string ? v->val_len : 0);
    case ASN_OBJECT_ID:
        // val_len counts bytes, so it is divided by sizeof(oid) to get the number of
        // sub-identifiers.
        return copyOidArray(out.asnValue.object, v->val.objid, v->val.objid ? v->val_len / sizeof(oid) : 0);
    default:
        return true;
    }
}

// Adds one entry to a SET request. False for a value we cannot send.
bool addSetValue(netsnmp_pdu* pdu, const std::vector<oid>& name, const AsnAny& value)
{
    switch (value.asnType) {
    case ASN_INTEGER: {
        // Widened to long and unsigned values to u_long, the sizes handed to the library for these
        // types.
        long n = value.asnValue.number;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_INTEGER, &n, sizeof n) != nullptr;
    }
    case ASN_COUNTER32:
    case ASN_GAUGE32:
    case ASN_TIMETICKS: {
        u_long n = value.asnValue.unsigned32;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), value.asnType, &n, sizeof n) != nullptr;
    }
    case ASN_IPADDRESS:
        // An IP address is sent only as exactly four bytes; any other length is refused rather
        // than cut or padded.
        if (value.asnValue.address.length != 4 || value.asnValue.address.stream == nullptr)
            return false;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_IPADDRESS,
                                     value.asnValue.address.stream, 4) != nullptr;
    case ASN_OCTETSTRING:
    case ASN_OPAQUE: {
        const AsnOctetString& s = value.asnValue.string;
        if (s.length > 0 && s.stream == nullptr)
            return false;
        // A string of length 0 still passes a non-null pointer, to a static byte, with length 0.
        static const u_char empty = 0;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), value.asnType,
                                     s.length ? s.stream : &empty, s.length) != nullptr;
    }
    case ASN_OBJECTIDENTIFIER: {
        std::vector<oid> o;
        if (!toNetsnmpOid(value.asnValue.object, o))
            return false;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OBJECT_ID, o.data(),
                                     o.size() * sizeof(oid)) != nullptr;
    }
    case ASN_NULL:
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_NULL, nullptr, 0) != nullptr;
    default:
        // Type 0 is an entry nobody filled in: sending it would be a guess.
        return false;
    }
}

// Checks every argument before touching the library; every failure returns null with the thread's
// last error set to SNMP_MGMTAPI_REQUEST_FAILED.
LPSNMP_MGR_SESSION openSession(const char* agentAddress, uint16_t port, const char* community,
                               int timeoutMs, int retries)
{
    SnmpMgrInit();
    in_addr addr{};
    // Only a dotted IPv4 address: a peer text is otherwise a transport
    // selector (tcp:, unix:, host names through DNS).
    if (agentAddress == nullptr || community == nullptr || inet_pton(AF_INET, agentAddress, &addr) != 1
        || addr.s_addr == htonl(INADDR_ANY) || port == 0 || timeoutMs <= 0 || retries < 0) {
        fail(SNMP_MGMTAPI_REQUEST_FAILED);
        return nullptr;
    }
    char canonical[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, canonical, sizeof canonical);
    std::string peer = "udp:" + std::string(canonical) + ":" + std::to_string(port);

    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_1;
    s.peername = peer.data();
    s.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
    s.community_len = std::strlen(community);
    // The library counts in microseconds: 1500 ms becomes 1500000.
    s.timeout = static_cast<long>(timeoutMs) * 1000L;
    s.retries = retries;

    auto* session = new (std::nothrow) SnmpMgrSession;
    if (!session) {
        fail(SNMP_MGMTAPI_REQUEST_FAILED);
        return nullptr;
    }
    {
        // Only the open itself is under the lock; the session is allocated beforehand so a failed
        // allocation never reaches the library.
        std::lock_guard<std::mutex> lock(g_sessionTableLock);
        session->handle = snmp_sess_open(&s);
    }
    if (!session->handle) {
        delete session;
        fail(SNMP_MGMTAPI_REQUEST_FAILED);
        return nullptr;
    }
    // Success clears any code an earlier failure on this thread left behind.
    t_lastError = 0;
    return session;
}

}  // namespace

// ---------------------------------------------------------------- list

SnmpVarBindList::SnmpVarBindList(SnmpVarBindList&& other) noexcept : list(other.list), len(other.len)
{
    // The source is left empty, so its destructor frees nothing the new owner holds.
    other.list = nullptr;
    other.len = 0;
}

SnmpVarBindList& SnmpVarBindList::operator=(SnmpVarBindList&& other) noexcept
{
    // Without this check, freeing our own list first would free the entries about to be taken
    // over.
    if (this != &other) {
        SnmpUtilVarBindListFree(this);
        list = other.list;
        len = other.len;
        other.list = nullptr;
        other.len = 0;
    }
    return *this;
}

SnmpVarBindList::~SnmpVarBindList()
{
    SnmpUtilVarBindListFree(this);
}

// ---------------------------------------------------------------- library

void SnmpMgrInit()
{
    // The check below reads a flag in net-snmp's shared store, which is how a second copy of this
    // layer sees that the library was already started.
    std::call_once(g_initOnce, [] {
        // A plug-in links its own copy of this layer: the program's copy may
        // have started the library already (this flag is ours, set below).
        if (netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS))
            return;
        // No configuration files, no persistent state read or written, no host files: the library
        // runs only on what this code sets.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
        // No MIB files at all: identifiers are numeric and parsed by us. The
        // module list only comes from the environment, hence MIBS.
        netsnmp_set_mib_directory("");
        // Overwrites any MIBS the process was started with, so no module list from the environment
        // is loaded.
        setenv("MIBS", "", 1);
        init_snmp("halvane");
    });
}

namespace {
// net-snmp's start-up sets the process's locale (LC_CTYPE, freeing the old
// name) and the environment. Done when this code is loaded, on the loading
// thread before the program's or plug-in's threads run: never from a worker's
// first session while the user-interface thread reads the locale to shape text.
[[maybe_unused]] const bool g_initialisedAtLoad = (SnmpMgrInit(), true);
}  // namespace

LPSNMP_MGR_SESSION SnmpMgrOpen(const char* agentAddress, const char* community, int timeoutMs, int retries)
{
    // readSnmpPort leaves a port of 1..65535 in every case, the default 161 when the stored one
    // cannot be used; its error text is not looked at here.
    const halvane::registry::SnmpSettings settings = halvane::registry::readSnmpPort();
    return openSession(agentAddress, settings.port, community, timeoutMs, retries);
}

LPSNMP_MGR_SESSION SnmpMgrOpenPort(const char* agentAddress, uint16_t port, const char* community,
                                   int timeoutMs, int retries)
{
    return openSession(agentAddress, port, community, timeoutMs, retries);
}

// A null session fails with SNMP_MGMTAPI_INVALID_SESSION and returns 0.
SNMPAPI SnmpMgrClose(LPSNMP_MGR_SESSION session)
{
    if (!session)
        return fail(SNMP_MGMTAPI_INVALID_SESSION);
    {
        std::lock_guard<std::mutex> lock(g_sessionTableLock);
        if (session->handle)
            snmp_sess_close(session->handle);
    }
    // Deleting after the close also frees the callback states of given-up requests.
    delete session;
    return 1;
}

namespace {

// Returns 1 on every path; MAGIC is the Awaited of the request, owned by the waiting loop or by
// the session's given-up list.
int awaitedAnswer(int op, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic)
{
    auto* a = static_cast<Awaited*>(magic);
    // A retry sent (or a connection made) is no outcome: the request goes on.
    if (!a->waiting || op == NETSNMP_CALLBACK_OP_RESEND || op == NETSNMP_CALLBACK_OP_CONNECT)
        return 1;
    // Only the first outcome is kept; any later call returns at the check above.
    a->waiting = false;
    if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) {
        // The library frees PDU after this call.
        a->response = snmp_clone_pdu(pdu);
        a->status = a->response ? STAT_SUCCESS : STAT_ERROR;
    } else {
        // Anything other than a received message or a time-out, such as a disconnect, counts as
        // STAT_ERROR.
        a->status = op == NETSNMP_CALLBACK_OP_TIMED_OUT ? STAT_TIMEOUT : STAT_ERROR;
    }
    return 1;
}

// snmp_sess_synch_response's own loop, looking at STOP between waits of at
// most 50 ms: the select sleeps until the next retry is due, never longer
// than that. Given up: STAT_ERROR, and the request stays with the session.
int synchResponseUntil(LPSNMP_MGR_SESSION session, netsnmp_pdu* pdu, netsnmp_pdu** response, bool (*stop)(void*),
                       void* stopArg)
{
    void* sessp = session->handle;
    // Heap-held so that, if the wait is given up, the state the library still points at can move
    // to the session unchanged.
    auto a = std::make_unique<Awaited>();
    if (snmp_sess_async_send(sessp, pdu, awaitedAnswer, a.get()) == 0) {
        // A send that failed leaves PDU with us, so it is freed here; after a successful send the
        // library owns it.
        snmp_free_pdu(pdu);
        return STAT_ERROR;
    }
    netsnmp_large_fd_set fdset;
    netsnmp_large_fd_set_init(&fdset, FD_SETSIZE);
    // STOP is asked before every wait, so a stop is seen within about 50 ms.
    while (a->waiting) {
        if (stop(stopArg))
            break;
        int numfds = 0;
        // Block 1 asks the library for its own next time-out; with 0 it only
        // lowers TV, and a zero TV would make the select return at once.
        int block = 1;
        timeval tv{};
        NETSNMP_LARGE_FD_ZERO(&fdset);
        snmp_sess_select_info2(sessp, &numfds, &fdset, &tv, &block);
        // Block still set means the library gave no time-out; either way the wait is capped, for
        // example a retry due in 2 s is waited for in 50 ms turns, one due in 10 ms in a single
        // wait of 10 ms.
        if (block || tv.tv_sec > 0 || tv.tv_usec > 50000)
            tv = timeval{0, 50000};
        // A result below zero with EINTR goes round again; any other error ends the loop with the
        // request still waiting.
        const int count = netsnmp_large_fd_set_select(numfds, &fdset, nullptr, nullptr, &tv);
        if (count > 0)
            snmp_sess_read2(sessp, &fdset);
        else if (count == 0)
            snmp_sess_timeout(sessp);   // retries or times out only what is due
        else if (errno != EINTR)
            break;
    }
    netsnmp_large_fd_set_cleanup(&fdset);
    // Still waiting means STOP or a select error ended the loop: the callback state is kept with
    // the session because the library may still call it.
    if (a->waiting) {
        session->givenUp.push_back(std::move(a));
        return STAT_ERROR;
    }
    *response = a->response;
    a->response = nullptr;
    return a->status;
}

// A null STOP takes the library's blocking wait; otherwise our own loop. The list is changed only
// when the whole answer checks out.
SnmpRequestResult requestRaw(LPSNMP_MGR_SESSION session, BYTE requestType, SnmpVarBindList* variableBindings,
                             bool (*stop)(void*), void* stopArg)
{
    SnmpRequestResult r;
    // Every system failure sets the same code in the result and in the thread's last error.
    auto failed = [&r](int code) {
        r.systemError = code;
        t_lastError = code;
        return r;
    };
    if (!session || !session->handle)
        return failed(SNMP_MGMTAPI_INVALID_SESSION);
    if (!variableBindings || !variableBindings->list || variableBindings->len == 0)
        return failed(SNMP_MGMTAPI_INVALID_LIST);
    // Only GET, GETNEXT and SET are sent; any other type fails before a PDU is made.
    if (requestType != SNMP_PDU_GET && requestType != SNMP_PDU_GETNEXT && requestType != SNMP_PDU_SET)
        return failed(SNMP_MGMTAPI_REQUEST_FAILED);

    SnmpVarBindList& vbl = *variableBindings;
    netsnmp_pdu* pdu = snmp_pdu_create(requestType);
    if (!pdu)
        return failed(SNMP_MGMTAPI_REQUEST_FAILED);
    // Reused for each entry: toNetsnmpOid reassigns it, and snmp_pdu_add_variable is given its
    // data per entry.
    std::vector<oid> name;
    for (UINT i = 0; i < vbl.len; ++i) {
        bool ok = toNetsnmpOid(vbl.list[i].name, name);
        if (ok) {
            if (requestType == SNMP_PDU_SET)
                ok = addSetValue(pdu, name, vbl.list[i].value);
            else
                ok = snmp_add_null_var(pdu, name.data(), name.size()) != nullptr;
        }
        if (!ok) {
            snmp_free_pdu(pdu);
            return failed(SNMP_MGMTAPI_INVALID_LIST);
        }
    }

    netsnmp_pdu* response = nullptr;
    // The library owns PDU from here on, whatever the outcome.
    const int status = stop ? synchResponseUntil(session, pdu, &response, stop, stopArg)
                            : snmp_sess_synch_response(session->handle, pdu, &response);
    // A time-out maps to SNMP_MGMTAPI_TIMEOUT, every other failure to SNMP_MGMTAPI_REQUEST_FAILED;
    // an answer that came with a failed status is freed too.
    if (status != STAT_SUCCESS || !response) {
        if (response)
            snmp_free_pdu(response);
        return failed(status == STAT_TIMEOUT ? SNMP_MGMTAPI_TIMEOUT : SNMP_MGMTAPI_REQUEST_FAILED);
    }

    if (response->errstat != SNMP_ERR_NOERROR) {
        // A v1 agent has only 1..5; anything else is its own failure.
        const long st = response->errstat;
        // For example an errstat of 17 is reported as SNMP_ERRORSTATUS_GENERR; 1..5 pass
        // unchanged.
        r.errorStatus = (st >= 1 && st <= 5) ? static_cast<int>(st) : SNMP_ERRORSTATUS_GENERR;
        // An agent error is no system error: systemError stays 0, the last error is cleared, and
        // the list is left as it was.
        r.errorIndex = static_cast<int>(response->errindex);
        snmp_free_pdu(response);
        t_lastError = 0;
        return r;
    }

    // The answer must name what was asked, one for one; only then do its
    // values replace ours, all at once, so a bad answer leaves the list as it was.
    std::vector<AsnAny> values(vbl.len);
    std::vector<AsnObjectIdentifier> names;
    bool ok = true;
    UINT n = 0;
    const netsnmp_variable_list* v = response->variables;
    // The loop stops after the first bad entry, but N has then counted it too, so the clean-up
    // below covers it; a bad entry's value is left with no buffer.
    for (; v && n < vbl.len && ok; v = v->next_variable, ++n) {
        if (requestType == SNMP_PDU_GETNEXT) {
            AsnObjectIdentifier nm;
            ok = copyOidArray(nm, v->name, v->name_length) && nm.idLength > 0;
            if (ok)
                names.push_back(nm);
        } else {
            ok = sameName(vbl.list[n].name, v);
        }
        if (ok)
            ok = fromNetsnmpValue(v, values[n]);
        else
            values[n].asnType = ASN_NULL;
    }
    // Extra or missing entries fail the answer: asked 3 and given 2 leaves N at 2 and V null, so
    // OK becomes false.
    if (ok && (v != nullptr || n != vbl.len))
        ok = false;
    if (!ok) {
        // The new values and copied names are released; the caller's list has not been touched
        // yet.
        for (UINT i = 0; i < n; ++i)
            SnmpUtilAsnAnyFree(&values[i]);
        for (auto& nm : names)
            SnmpUtilOidFree(&nm);
        snmp_free_pdu(response);
        return failed(SNMP_MGMTAPI_REQUEST_FAILED);
    }
    // Each old value, and for GETNEXT each old name, is freed before the new one takes its place;
    // the list now owns the buffers that came from the answer.
    for (UINT i = 0; i < vbl.len; ++i) {
        SnmpUtilAsnAnyFree(&vbl.list[i].value);
        vbl.list[i].value = values[i];
        if (requestType == SNMP_PDU_GETNEXT) {
            SnmpUtilOidFree(&vbl.list[i].name);
            vbl.list[i].name = names[i];
        }
    }
    snmp_free_pdu(response);
    t_lastError = 0;
    return r;
}

}  // namespace

SnmpRequestResult SnmpMgrRequestRaw(LPSNMP_MGR_SESSION session, BYTE requestType,
                                    SnmpVarBindList* variableBindings)
{
    return requestRaw(session, requestType, variableBindings, nullptr, nullptr);
}

SnmpRequestResult SnmpMgrRequestRawUntil(LPSNMP_MGR_SESSION session, BYTE requestType,
                                         SnmpVarBindList* variableBindings, bool (*stop)(void*), void* stopArg)
{
    // A null STOP is replaced, so this call still takes the 50 ms loop rather than the library's
    // own wait.
    static bool (*const never)(void*) = [](void*) { return false; };
    return requestRaw(session, requestType, variableBindings, stop ? stop : never, stopArg);
}

SNMPAPI SnmpMgrRequest(LPSNMP_MGR_SESSION session, BYTE requestType, SnmpVarBindList* variableBindings,
                       AsnInteger* errorStatus, AsnInteger* errorIndex)
{
    // Returns 1 also when the agent answered with an error status; only a system failure returns
    // 0, with the last error already set.
    const SnmpRequestResult r = SnmpMgrRequestRaw(session, requestType, variableBindings);
    if (r.systemError != 0)
        return 0;
    if (errorStatus)
        *errorStatus = r.errorStatus;
    if (errorIndex)
        *errorIndex = r.errorIndex;
    return 1;
}

SNMPAPI SnmpMgrStrToOid(const char* string, AsnObjectIdentifier* oidOut)
{
    if (!oidOut)
        return fail(SNMP_MGMTAPI_REQUEST_FAILED);
    *oidOut = {0, nullptr};
    if (!string)
        return fail(SNMP_MGMTAPI_REQUEST_FAILED);
    const char* p = string;
    if (*p == '.')
        ++p;
    if (*p == '\0')
        return fail(SNMP_MGMTAPI_REQUEST_FAILED);

    UINT ids[kMaxSubIds];
    UINT count = 0;
    while (true) {
        if (*p < '0' || *p > '9')
            return fail(SNMP_MGMTAPI_REQUEST_FAILED);  // empty part, sign, blank, letter
        // Checked after every digit, so VALUE never exceeds 4294967295 before the next multiply
        // and the 64-bit sum cannot overflow.
        uint64_t value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<uint64_t>(*p - '0');
            if (value > std::numeric_limits<uint32_t>::max())
                return fail(SNMP_MGMTAPI_REQUEST_FAILED);
            ++p;
        }
        // More than kMaxSubIds parts are refused rather than cut.
        if (count == kMaxSubIds)
            return fail(SNMP_MGMTAPI_REQUEST_FAILED);
        ids[count++] = static_cast<UINT>(value);
        if (*p == '\0')
            break;
        if (*p != '.')
            return fail(SNMP_MGMTAPI_REQUEST_FAILED);
        ++p;  // a trailing dot leaves an empty part: refused above
    }
    // Built on the stack array and copied to the heap by SnmpUtilOidCpy; OIDOUT was emptied above,
    // so every failure leaves it empty.
    AsnObjectIdentifier tmp{count, ids};
    if (!SnmpUtilOidCpy(oidOut, &tmp))
        return fail(SNMP_MGMTAPI_REQUEST_FAILED);
    return 1;
}

int SnmpMgrGetLastError()
{
    // Reads only this thread's value.
    return t_lastError;
}

void SnmpMgrSetLastError(int code)
{
    t_lastError = code;
}

// ---------------------------------------------------------------- utilities

void* SnmpUtilMemAlloc(UINT nBytes)
{
    // Zeroed memory, and a request for 0 bytes still gives one byte, so a null result means only
    // that allocation failed.
    return std::calloc(nBytes ? nBytes : 1, 1);
}

void* SnmpUtilMemReAlloc(void* pMem, UINT nBytes)
{
    // A size of 0 becomes 1, so this never turns into a free; bytes added beyond the old size are
    // not zeroed.
    return std::realloc(pMem, nBytes ? nBytes : 1);
}

void SnmpUtilMemFree(void* pMem)
{
    std::free(pMem);
}

SNMPAPI SnmpUtilOidCpy(AsnObjectIdentifier* dst, const AsnObjectIdentifier* src)
{
    if (!dst || !src)
        return 0;
    *dst = {0, nullptr};
    // DST is overwritten without freeing what it held; an empty source gives an empty copy and
    // success.
    if (src->idLength == 0)
        return 1;
    if (!src->ids)
        return 0;
    dst->ids = static_cast<UINT*>(SnmpUtilMemAlloc(src->idLength * static_cast<UINT>(sizeof(UINT))));
    if (!dst->ids)
        return 0;
    std::memcpy(dst->ids, src->ids, src->idLength * sizeof(UINT));
    dst->idLength = src->idLength;
    return 1;
}

SNMPAPI SnmpUtilOidAppend(AsnObjectIdentifier* dst, const AsnObjectIdentifier* src)
{
    if (!dst || !src || (src->idLength && !src->ids))
        return 0;
    if (src->idLength == 0)
        return 1;
    // Summed in 64 bits so two large lengths cannot wrap; for example 1.3.6 plus 1.2 gives
    // 1.3.6.1.2, length 5.
    const uint64_t total = uint64_t(dst->idLength) + src->idLength;
    if (total > kMaxSubIds)
        return 0;
    // A failed reallocation returns 0 with DST as it was.
    auto* ids = static_cast<UINT*>(SnmpUtilMemReAlloc(dst->ids, static_cast<UINT>(total * sizeof(UINT))));
    if (!ids)
        return 0;
    std::memcpy(ids + dst->idLength, src->ids, src->idLength * sizeof(UINT));
    dst->ids = ids;
    dst->idLength = static_cast<UINT>(total);
    return 1;
}

void SnmpUtilOidFree(AsnObjectIdentifier* oidp)
{
    if (!oidp)
        return;
    SnmpUtilMemFree(oidp->ids);
    oidp->ids = nullptr;
    oidp->idLength = 0;
}

int SnmpUtilOidNCmp(const AsnObjectIdentifier* a, const AsnObjectIdentifier* b, UINT nSubIds)
{
    const UINT la = a ? a->idLength : 0;
    const UINT lb = b ? b->idLength : 0;
    const UINT common = std::min({la, lb, nSubIds});
    for (UINT i = 0; i < common; ++i) {
        if (a->ids[i] != b->ids[i])
            return a->ids[i] < b->ids[i] ? -1 : 1;
    }
    // Equal in all N compared sub-identifiers; otherwise a shorter one sorts first.
    if (common == nSubIds)
        return 0;
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

int SnmpUtilOidCmp(const AsnObjectIdentifier* a, const AsnObjectIdentifier* b)
{
    return SnmpUtilOidNCmp(a, b, std::numeric_limits<UINT>::max());
}

SNMPAPI SnmpUtilOctetsCpy(AsnOctetString* dst, const AsnOctetString* src)
{
    if (!dst || !src)
        return 0;
    // DST is overwritten without freeing what it held; a length with no stream empties DST and
    // fails.
    if (src->length && !src->stream) {
        *dst = {nullptr, 0, false};
        return 0;
    }
    return copyBytes(*dst, src->stream, src->length) ? 1 : 0;
}

void SnmpUtilOctetsFree(AsnOctetString* octets)
{
    if (!octets)
        return;
    // Only a dynamic stream is freed; a non-dynamic one belongs to someone else and is only
    // cleared.
    if (octets->dynamic)
        SnmpUtilMemFree(octets->stream);
    *octets = {nullptr, 0, false};
}

int SnmpUtilOctetsCmp(const AsnOctetString* a, const AsnOctetString* b)
{
    const UINT la = a ? a->length : 0;
    const UINT lb = b ? b->length : 0;
    const UINT common = std::min(la, lb);
    // Bytes first, then length: "ab" against "abc" gives -1.
    if (common) {
        const int c = std::memcmp(a->stream, b->stream, common);
        if (c)
            return c < 0 ? -1 : 1;
    }
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

namespace {

// The types whose value lives in asnValue.string and may own a buffer.
bool holdsOctets(BYTE t)
{
    return t == ASN_OCTETSTRING || t == ASN_IPADDRESS || t == ASN_OPAQUE;
}

}  // namespace

SNMPAPI SnmpUtilAsnAnyCpy(AsnAny* dst, const AsnAny* src)
{
    if (!dst || !src)
        return 0;
    // DST is cleared, not freed: any buffer it held is not released.
    std::memset(dst, 0, sizeof *dst);
    dst->asnType = src->asnType;
    if (holdsOctets(src->asnType))
        return SnmpUtilOctetsCpy(&dst->asnValue.string, &src->asnValue.string);
    if (src->asnType == ASN_OBJECTIDENTIFIER)
        return SnmpUtilOidCpy(&dst->asnValue.object, &src->asnValue.object);
    // Every other type is plain data and is copied as it stands.
    dst->asnValue = src->asnValue;
    return 1;
}

void SnmpUtilAsnAnyFree(AsnAny* any)
{
    if (!any)
        return;
    if (holdsOctets(any->asnType))
        SnmpUtilOctetsFree(&any->asnValue.string);
    else if (any->asnType == ASN_OBJECTIDENTIFIER)
        SnmpUtilOidFree(&any->asnValue.object);
    std::memset(&any->asnValue, 0, sizeof any->asnValue);
    // Reset to ASN_NULL with no buffer, so freeing the same value again does nothing.
    any->asnType = ASN_NULL;
}

SNMPAPI SnmpUtilVarBindCpy(SnmpVarBind* dst, const SnmpVarBind* src)
{
    if (!dst || !src)
        return 0;
    std::memset(dst, 0, sizeof *dst);
    if (!SnmpUtilOidCpy(&dst->name, &src->name))
        return 0;
    // The name copied just above is released, so a failure leaves DST with nothing to free.
    if (!SnmpUtilAsnAnyCpy(&dst->value, &src->value)) {
        SnmpUtilVarBindFree(dst);
        return 0;
    }
    return 1;
}

void SnmpUtilVarBindFree(SnmpVarBind* vb)
{
    if (!vb)
        return;
    SnmpUtilOidFree(&vb->name);
    SnmpUtilAsnAnyFree(&vb->value);
}

SNMPAPI SnmpUtilVarBindListCpy(SnmpVarBindList* dst, const SnmpVarBindList* src)
{
    // Copying a list onto itself is refused, since DST is freed first and that would free SRC too.
    if (!dst || !src || dst == src)
        return 0;
    // DST is emptied before anything else, so on any later failure it is left empty.
    SnmpUtilVarBindListFree(dst);
    if (src->len == 0 || !src->list)
        return 1;
    // Keeps the byte count below from wrapping UINT.
    if (src->len > std::numeric_limits<UINT>::max() / sizeof(SnmpVarBind))
        return 0;
    auto* entries = static_cast<SnmpVarBind*>(SnmpUtilMemAlloc(src->len * static_cast<UINT>(sizeof(SnmpVarBind))));
    if (!entries)
        return 0;
    for (UINT i = 0; i < src->len; ++i) {
        // On a failed entry the entries copied so far and the array are released.
        if (!SnmpUtilVarBindCpy(&entries[i], &src->list[i])) {
            for (UINT j = 0; j < i; ++j)
                SnmpUtilVarBindFree(&entries[j]);
            SnmpUtilMemFree(entries);
            return 0;
        }
    }
    dst->list = entries;
    dst->len = src->len;
    return 1;
}

void SnmpUtilVarBindListFree(SnmpVarBindList* vbl)
{
    if (!vbl)
        return;
    if (vbl->list) {
        for (UINT i = 0; i < vbl->len; ++i)
            SnmpUtilVarBindFree(&vbl->list[i]);
        SnmpUtilMemFree(vbl->list);
    }
    // Left empty, so freeing the list again, or destroying it after this, does nothing.
    vbl->list = nullptr;
    vbl->len = 0;
}
