/*
 * Wraps the SNMP manager calls in one set of helpers for building, sending and reading
 * variable-binding lists. A list is filled by AddOidToList or AddStringToList, sent by GetList or
 * SetList, read back by ExtractString or ExtractMAC and released by DestroyList. entryAt and
 * octetsAt guard every read, so a missing array or an index past the length gives null and sets
 * the thread's last error rather than touching memory. A failed add releases the whole list, so
 * later calls on it see no array and report the invalid-list error.
 */
#include "Snmpcommon.h"

#include "registry.h"

#include <cstring>
#include <limits>

namespace {

// Entry INDEX when LIST holds it; otherwise null, and the thread's last error
// says the list is not usable.
const SnmpVarBind* entryAt(const SnmpVarBindList& list, unsigned index)
{
    // Both a released list (null array) and an index at or past len fall here, so reading a list
    // that a failed add released reports the same error as reading past its end.
    if (!list.list || index >= list.len) {
        SnmpMgrSetLastError(SNMP_MGMTAPI_INVALID_LIST);
        return nullptr;
    }
    return &list.list[index];
}

const AsnOctetString* octetsAt(const SnmpVarBindList& list, unsigned index)
{
    const SnmpVarBind* e = entryAt(list, index);
    // A null entry has already set the last error; a wrong type does not change it.
    if (!e || e->value.asnType != ASN_OCTETSTRING)
        return nullptr;
    const AsnOctetString& s = e->value.asnValue.string;
    // An empty OCTET STRING counts as absent, so the extractors return an empty text for it just
    // as for a wrong type.
    if (s.length == 0 || !s.stream)
        return nullptr;
    return &s;
}

}  // namespace

LPSNMP_MGR_SESSION TSnmpCommon::CreateSnmpManager(LPSNMP_MGR_SESSION previous, const std::string& agentAddress,
                                                  const std::string& community, int timeoutMs,
                                                  int retries) const
{
    // PREVIOUS is closed even when the new open then fails, so the caller must not use it again
    // either way.
    if (previous)
        SnmpMgrClose(previous);
    return SnmpMgrOpen(agentAddress.c_str(), community.c_str(), timeoutMs, retries);
}

LPSNMP_MGR_SESSION TSnmpCommon::CreateSnmpManager(LPSNMP_MGR_SESSION previous, const std::string& agentAddress,
                                                  int timeoutMs, int retries) const
{
    return CreateSnmpManager(previous, agentAddress, ConfiguredCommunity(), timeoutMs, retries);
}

void TSnmpCommon::DestroySnmpManager(LPSNMP_MGR_SESSION session) const
{
    if (session)
        SnmpMgrClose(session);
}

bool TSnmpCommon::CreateList(SnmpVarBindList& list, unsigned n) const
{
    // The old entries go first, so a failed allocation below leaves the list empty instead of
    // holding stale entries.
    SnmpUtilVarBindListFree(&list);
    if (n == 0)
        return true;
    // Dividing the limit rather than multiplying keeps the check itself from wrapping; only a
    // count whose byte size fits in UINT reaches the allocation.
    if (n > std::numeric_limits<UINT>::max() / sizeof(SnmpVarBind))
        return false;
    auto* entries = static_cast<SnmpVarBind*>(SnmpUtilMemAlloc(n * static_cast<UINT>(sizeof(SnmpVarBind))));
    if (!entries)
        return false;
    list.list = entries;
    list.len = n;
    return true;
}

SnmpVarBindList TSnmpCommon::CreateList(unsigned n) const
{
    SnmpVarBindList list;
    // The success flag is dropped, so a caller of this overload can only tell failure from the
    // list it gets back.
    CreateList(list, n);
    return list;
}

int TSnmpCommon::AddOidToList(SnmpVarBindList& list, const std::string& oidText, unsigned index) const
{
    // A text without its leading "." is the same absolute identifier: the
    // parser takes both forms, so no "." needs putting in front.
    AsnObjectIdentifier name{0, nullptr};
    // The strlen comparison turns away a text with a zero byte inside, which the parser would
    // otherwise read only up to that zero.
    const bool ok = list.list && index < list.len && !oidText.empty()
        && std::strlen(oidText.c_str()) == oidText.size()  // no zero inside
        && SnmpMgrStrToOid(oidText.c_str(), &name);
    if (!ok) {
        // The caller must not use this list again; releasing it here makes
        // any further use report 48 instead of touching freed entries.
        const int reason = SnmpMgrGetLastError();
        SnmpUtilVarBindListFree(&list);
        SnmpMgrSetLastError(reason ? reason : SNMP_MGMTAPI_INVALID_LIST);
        return 0;
    }
    // The parsed identifier is already ours to keep: hand it to the entry
    // rather than copying it and freeing the original.
    SnmpVarBind& e = list.list[index];
    // The entry's old name is freed before the new one replaces it, so naming the same index twice
    // does not leak the first identifier.
    SnmpUtilOidFree(&e.name);
    e.name = name;
    return 1;
}

int TSnmpCommon::AddStringToList(SnmpVarBindList& list, const std::string& oidText, unsigned index,
                                 const std::string& text) const
{
    if (!AddOidToList(list, oidText, index))
        return 0;
    AsnAny& v = list.list[index].value;
    SnmpUtilAsnAnyFree(&v);
    // This descriptor only points at TEXT's bytes without owning them; SnmpUtilOctetsCpy then
    // gives the entry its own copy, so TEXT may go away once the call returns.
    AsnOctetString src{reinterpret_cast<BYTE*>(const_cast<char*>(text.data())),
                       static_cast<UINT>(text.size()), false};
    if (text.size() > std::numeric_limits<UINT>::max() || !SnmpUtilOctetsCpy(&v.asnValue.string, &src)) {
        SnmpUtilVarBindListFree(&list);
        SnmpMgrSetLastError(SNMP_MGMTAPI_REQUEST_FAILED);
        return 0;
    }
    v.asnType = ASN_OCTETSTRING;
    return 1;
}

int TSnmpCommon::GetList(LPSNMP_MGR_SESSION session, SnmpVarBindList& list) const
{
    const SnmpRequestResult r = SnmpMgrRequestRaw(session, SNMP_PDU_GET, &list);
    // A system error such as the time-out (40) wins over the agent's status, since no status was
    // received then; otherwise 0 means success and 1 to 5 is the agent's error.
    return r.systemError ? r.systemError : r.errorStatus;
}

int TSnmpCommon::SetList(LPSNMP_MGR_SESSION session, SnmpVarBindList& list) const
{
    const SnmpRequestResult r = SnmpMgrRequestRaw(session, SNMP_PDU_SET, &list);
    return r.systemError ? r.systemError : r.errorStatus;
}

std::string TSnmpCommon::ExtractString(const SnmpVarBindList& list, unsigned index) const
{
    const AsnOctetString* s = octetsAt(list, index);
    if (!s)
        return {};
    const auto* begin = reinterpret_cast<const char*>(s->stream);
    const void* zero = std::memchr(begin, 0, s->length);
    // The text stops at the first zero octet: the octets 'A' 'B' 0 'C' give "AB".
    return std::string(begin, zero ? static_cast<const char*>(zero) - begin : s->length);
}

std::string TSnmpCommon::ExtractMAC(const SnmpVarBindList& list, unsigned index) const
{
    const AsnOctetString* s = octetsAt(list, index);
    // A MAC address is six octets; anything else is no address at all.
    if (!s || s->length != 6)
        return {};
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s->length * 2u);
    for (UINT i = 0; i < s->length; ++i) {
        // The high nibble comes first, then the low one: an octet 0x0A gives "0A" and 0xFF gives
        // "FF", so six octets give twelve characters.
        out += digits[s->stream[i] >> 4];
        out += digits[s->stream[i] & 0x0F];
    }
    return out;
}

void TSnmpCommon::DestroyList(SnmpVarBindList& list) const
{
    // A list with no array is reported as invalid and its length reset to 0, so a second call on a
    // released list does no harm.
    if (!list.list) {
        SnmpMgrSetLastError(SNMP_MGMTAPI_INVALID_LIST);
        list.len = 0;
        return;
    }
    SnmpUtilVarBindListFree(&list);
}

std::string TSnmpCommon::ConfiguredCommunity(std::string* error)
{
    // The settings are read afresh on every call, so a changed community takes effect at the next
    // session opened.
    halvane::registry::SnmpSettings s = halvane::registry::readSnmpSettings();
    if (error)
        *error = s.error;
    return s.community;
}
