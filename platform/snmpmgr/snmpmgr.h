// SNMP manager layer: the calls and types the SNMP client code of this
// program is written against (session, request, identifier and varbind list
// helpers), carried out by net-snmp's single-session API.
//
// Numbering of a request's outcome, as callers show and count it:
//   0                  success
//   1..5               the agent's error status (tooBig .. genErr)
//   40                 time-out: no answer after every retry
//   41                 any other failure of the request itself
//   47                 no usable session
//   48                 no usable varbind list
// Failures of the request itself are also kept as the calling thread's last
// error (SnmpMgrGetLastError), which threads read to count time-outs.
//
// The agent port is the `SnmpPort` setting (default 161); the community is
// passed by the caller and never logged.
//
// net-snmp's headers #define a few of the ASN_* names below; a file that
// needs both includes net-snmp first and #undefs ASN_INTEGER, ASN_NULL,
// ASN_IPADDRESS, ASN_TIMETICKS and ASN_OPAQUE before this header (the values
// are the same).
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using UINT = unsigned int;
using SNMPAPI = int;                 // nonzero: success
using AsnInteger32 = int32_t;
using AsnInteger = AsnInteger32;
using AsnUnsigned32 = uint32_t;
using AsnCounter32 = AsnUnsigned32;
using AsnGauge32 = AsnUnsigned32;
using AsnTimeticks = AsnUnsigned32;

struct AsnOctetString {
    BYTE* stream;
    UINT length;
    bool dynamic;                    // stream is ours to free
};
using AsnIPAddress = AsnOctetString; // four octets, most significant first
using AsnOpaque = AsnOctetString;

struct AsnObjectIdentifier {
    UINT idLength;
    UINT* ids;
};
using AsnObjectName = AsnObjectIdentifier;

struct AsnAny {
    BYTE asnType;
    union {
        AsnInteger32 number;
        AsnUnsigned32 unsigned32;
        AsnCounter32 counter;
        AsnGauge32 gauge;
        AsnTimeticks ticks;
        AsnOctetString string;
        AsnIPAddress address;
        AsnOpaque arbitrary;
        AsnObjectIdentifier object;
    } asnValue;
};
using AsnObjectSyntax = AsnAny;

struct SnmpVarBind {
    AsnObjectName name;
    AsnObjectSyntax value;
};

// The entry array lives in SnmpUtilMemAlloc memory, so entries stay plain
// data. The list itself owns that array: it starts empty, cannot be copied
// (a copy would free the entries twice) and frees what it still holds when it
// goes away, so a forgotten or repeated release is harmless.
struct SnmpVarBindList {
    SnmpVarBind* list = nullptr;
    UINT len = 0;

    SnmpVarBindList() = default;
    SnmpVarBindList(const SnmpVarBindList&) = delete;
    SnmpVarBindList& operator=(const SnmpVarBindList&) = delete;
    SnmpVarBindList(SnmpVarBindList&& other) noexcept;
    SnmpVarBindList& operator=(SnmpVarBindList&& other) noexcept;
    ~SnmpVarBindList();
};

// ASN.1 value types (the BER tags).
inline constexpr BYTE ASN_INTEGER = 0x02;
inline constexpr BYTE ASN_INTEGER32 = 0x02;
inline constexpr BYTE ASN_OCTETSTRING = 0x04;
inline constexpr BYTE ASN_NULL = 0x05;
inline constexpr BYTE ASN_OBJECTIDENTIFIER = 0x06;
inline constexpr BYTE ASN_IPADDRESS = 0x40;
inline constexpr BYTE ASN_COUNTER32 = 0x41;
inline constexpr BYTE ASN_GAUGE32 = 0x42;
inline constexpr BYTE ASN_TIMETICKS = 0x43;
inline constexpr BYTE ASN_OPAQUE = 0x44;

// Request PDU types.
inline constexpr BYTE SNMP_PDU_GET = 0xA0;
inline constexpr BYTE SNMP_PDU_GETNEXT = 0xA1;
inline constexpr BYTE SNMP_PDU_SET = 0xA3;

// Agent error status (SNMP v1).
inline constexpr AsnInteger SNMP_ERRORSTATUS_NOERROR = 0;
inline constexpr AsnInteger SNMP_ERRORSTATUS_TOOBIG = 1;
inline constexpr AsnInteger SNMP_ERRORSTATUS_NOSUCHNAME = 2;
inline constexpr AsnInteger SNMP_ERRORSTATUS_BADVALUE = 3;
inline constexpr AsnInteger SNMP_ERRORSTATUS_READONLY = 4;
inline constexpr AsnInteger SNMP_ERRORSTATUS_GENERR = 5;

// Failures of the request itself (the thread's last error).
inline constexpr int SNMP_MGMTAPI_TIMEOUT = 40;
inline constexpr int SNMP_MGMTAPI_REQUEST_FAILED = 41;
inline constexpr int SNMP_MGMTAPI_INVALID_SESSION = 47;
inline constexpr int SNMP_MGMTAPI_INVALID_LIST = 48;

struct SnmpMgrSession;               // opaque
using LPSNMP_MGR_SESSION = SnmpMgrSession*;

// Once per process: no configuration, persistence or MIB files are read.
// Done when this layer is loaded (before any thread of ours runs); every call
// below that needs the library makes sure of it too.
void SnmpMgrInit();

// Session to the SNMP v1 agent at AGENTADDRESS (a dotted IPv4 address only),
// port from the `SnmpPort` setting. TIMEOUT is per attempt in milliseconds
// (> 0); RETRIES is the number of further attempts (>= 0), all with the same
// time-out. Null on failure, with the reason as the thread's last error.
LPSNMP_MGR_SESSION SnmpMgrOpen(const char* agentAddress, const char* community,
                               int timeoutMs, int retries);
// The same on an explicit port (1..65535), for callers that hold their own.
LPSNMP_MGR_SESSION SnmpMgrOpenPort(const char* agentAddress, uint16_t port,
                                   const char* community, int timeoutMs, int retries);
SNMPAPI SnmpMgrClose(LPSNMP_MGR_SESSION session);

// One request of the whole list. Nonzero when an answer came back: the
// agent's error status and index are then in *ERRORSTATUS and *ERRORINDEX,
// and when the status is 0 the answered values stand in the list (names
// unchanged). Zero when the request itself failed: the reason is the thread's
// last error and the list is untouched.
SNMPAPI SnmpMgrRequest(LPSNMP_MGR_SESSION session, BYTE requestType,
                       SnmpVarBindList* variableBindings,
                       AsnInteger* errorStatus, AsnInteger* errorIndex);

struct SnmpRequestResult {
    int errorStatus = 0;             // agent's status, 0 when it did not answer
    int errorIndex = 0;              // 1-based index of the entry it blames
    int systemError = 0;             // 0, or 40/41/47/48 when the request failed
};
SnmpRequestResult SnmpMgrRequestRaw(LPSNMP_MGR_SESSION session, BYTE requestType,
                                    SnmpVarBindList* variableBindings);
// The same, given up (41) within about 50 ms once STOP says so, for a thread
// that must end promptly while its session waits out a long time-out. A
// session whose request was given up is closed, never used again: the
// library still holds that request.
SnmpRequestResult SnmpMgrRequestRawUntil(LPSNMP_MGR_SESSION session, BYTE requestType,
                                         SnmpVarBindList* variableBindings, bool (*stop)(void*), void* stopArg);

// Dotted numeric identifier, with or without a leading "." (both absolute).
// Refuses an empty text, anything but digits and single dots, and sub-ids
// above 4294967295. OID->ids is SnmpUtilMemAlloc memory (SnmpUtilOidFree).
SNMPAPI SnmpMgrStrToOid(const char* string, AsnObjectIdentifier* oid);

int SnmpMgrGetLastError();
void SnmpMgrSetLastError(int code);

// Memory: zero-filled blocks.
void* SnmpUtilMemAlloc(UINT nBytes);
void* SnmpUtilMemReAlloc(void* pMem, UINT nBytes);
void SnmpUtilMemFree(void* pMem);

SNMPAPI SnmpUtilOidCpy(AsnObjectIdentifier* dst, const AsnObjectIdentifier* src);
SNMPAPI SnmpUtilOidAppend(AsnObjectIdentifier* dst, const AsnObjectIdentifier* src);
void SnmpUtilOidFree(AsnObjectIdentifier* oid);
int SnmpUtilOidCmp(const AsnObjectIdentifier* a, const AsnObjectIdentifier* b);
int SnmpUtilOidNCmp(const AsnObjectIdentifier* a, const AsnObjectIdentifier* b, UINT nSubIds);

SNMPAPI SnmpUtilOctetsCpy(AsnOctetString* dst, const AsnOctetString* src);
void SnmpUtilOctetsFree(AsnOctetString* octets);
int SnmpUtilOctetsCmp(const AsnOctetString* a, const AsnOctetString* b);

SNMPAPI SnmpUtilAsnAnyCpy(AsnAny* dst, const AsnAny* src);
void SnmpUtilAsnAnyFree(AsnAny* any);

SNMPAPI SnmpUtilVarBindCpy(SnmpVarBind* dst, const SnmpVarBind* src);
void SnmpUtilVarBindFree(SnmpVarBind* vb);
// DST is released first; on failure it is left empty.
SNMPAPI SnmpUtilVarBindListCpy(SnmpVarBindList* dst, const SnmpVarBindList* src);
void SnmpUtilVarBindListFree(SnmpVarBindList* vbl);
