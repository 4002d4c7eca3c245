// TSnmpCommon: the one place the program and its plug-ins talk SNMP v1.
// It holds nothing; every call works only on the session or list it is given,
// so one member can serve any number of sessions and lists, on any thread, as
// long as one session and one list are used by one thread at a time.
//
// A request: CreateList(n); AddOidToList (or AddStringToList, or
// AddOidToList and then the entry's value) for entries 0..n-1; GetList or
// SetList; read the values when the result is 0; DestroyList.
//
// Results of GetList/SetList: 0 success; 1..5 the agent's error status
// (tooBig, noSuchName, badValue, readOnly, genErr); 40 time-out; 41 other
// failure of the request itself; 47 no session; 48 no usable list (also a
// list that a failed AddOidToList released). The failure codes are also the
// calling thread's last error (SnmpMgrGetLastError).
#pragma once

#include "snmpmgr.h"

#include <string>

class TSnmpCommon {
public:
    // Closes PREVIOUS first when it is set, then opens a session to the agent
    // at AGENTADDRESS (dotted IPv4 only) on the `SnmpPort` setting. Time-out
    // per attempt in ms, RETRIES further attempts. Null when no session could
    // be opened.
    LPSNMP_MGR_SESSION CreateSnmpManager(LPSNMP_MGR_SESSION previous, const std::string& agentAddress,
                                         const std::string& community, int timeoutMs, int retries) const;
    // The same with the community from the `SnmpCommunity` setting.
    LPSNMP_MGR_SESSION CreateSnmpManager(LPSNMP_MGR_SESSION previous, const std::string& agentAddress,
                                         int timeoutMs, int retries) const;
    void DestroySnmpManager(LPSNMP_MGR_SESSION session) const;

    // N zeroed entries (empty names, empty values). Whatever LIST held before
    // is released. False, with LIST empty, when the entries cannot be had.
    bool CreateList(SnmpVarBindList& list, unsigned n) const;
    SnmpVarBindList CreateList(unsigned n) const;

    // Names entry INDEX (from 0) with the identifier OIDTEXT ("1.3.6..." or
    // ".1.3.6...", both absolute). On failure (no identifier, index outside
    // the list, no memory) the whole list is released and 0 returned: the
    // request is then failed, and sending or reading the list reports 48.
    int AddOidToList(SnmpVarBindList& list, const std::string& oidText, unsigned index) const;
    // AddOidToList, then the entry's value becomes an OCTET STRING holding
    // TEXT's bytes (no terminating zero).
    int AddStringToList(SnmpVarBindList& list, const std::string& oidText, unsigned index,
                        const std::string& text) const;

    // One GET of every entry; on 0 the answered values stand in the entries,
    // on anything else the list is untouched.
    int GetList(LPSNMP_MGR_SESSION session, SnmpVarBindList& list) const;
    // One SET with the entries' values.
    int SetList(LPSNMP_MGR_SESSION session, SnmpVarBindList& list) const;

    // An OCTET STRING entry as text, up to its first zero octet; empty for any
    // other type, an empty string or an index outside the list.
    std::string ExtractString(const SnmpVarBindList& list, unsigned index) const;
    // A six-octet OCTET STRING entry as two upper-case hex digits per octet,
    // no separators; empty as above and for any other length.
    std::string ExtractMAC(const SnmpVarBindList& list, unsigned index) const;

    // Releases every entry and the array; harmless on a list already released.
    void DestroyList(SnmpVarBindList& list) const;

    // The `SnmpCommunity` setting (default "quombex") for CreateSnmpManager.
    // ERROR, when given, receives why the default had to stand in; the
    // community itself never appears in it.
    static std::string ConfiguredCommunity(std::string* error = nullptr);
};
