/*
 * Wraps the TSnmpCommon calls behind DeviceSession and two dotted-address helpers. open stores the
 * address, timeout and retries and creates the wrapper session. get and set both go through
 * request, which builds a var-bind list from the VarEntry values, sends it, copies a GET's answers
 * back into the entries and then destroys the list. A single function-local TSnmpCommon serves
 * every session.
 */
#include "app/device/DeviceSnmp.h"

#include "Snmpcommon.h"

#include <arpa/inet.h>

namespace halvane::device {

namespace {
// Built once on first use; C++ makes that first construction thread-safe, so sessions on different
// threads share it.
const TSnmpCommon& snmp() {
    static const TSnmpCommon instance;
    return instance;
}
LPSNMP_MGR_SESSION handle(void* p) { return static_cast<LPSNMP_MGR_SESSION>(p); }
}  // namespace

DeviceSession::~DeviceSession() { close(); }

// The address, timeout and retries are stored even when the open fails.
bool DeviceSession::open(const std::string& address, int timeoutMs, int retries) {
    address_ = address;
    timeoutMs_ = timeoutMs;
    retries_ = retries;
    // CreateSnmpManager closes the previous session itself.
    session_ = snmp().CreateSnmpManager(handle(session_), address, timeoutMs, retries);
    return session_ != nullptr;
}

void DeviceSession::close() {
    if (session_) snmp().DestroySnmpManager(handle(session_));
    session_ = nullptr;
}

int DeviceSession::get(std::vector<VarEntry>& entries, bool* listBuildFailed) {
    return request(entries, false, listBuildFailed);
}

int DeviceSession::set(const std::vector<VarEntry>& entries, bool* listBuildFailed) {
    // request takes a mutable vector, so set works on a copy to keep its parameter const; nothing
    // is written back for a SET.
    std::vector<VarEntry> copy = entries;
    return request(copy, true, listBuildFailed);
}

int DeviceSession::request(std::vector<VarEntry>& entries, bool isSet, bool* listBuildFailed) {
    // Cleared first, so the flag is true only when building the list failed, never for a missing
    // session or an empty request.
    if (listBuildFailed) *listBuildFailed = false;
    if (!session_) return kInvalidSession;
    if (entries.empty()) return kInvalidList;

    const TSnmpCommon& s = snmp();
    SnmpVarBindList list;
    // Each entry keeps its position i in the list, and the read-back below relies on that.
    bool built = s.CreateList(list, static_cast<unsigned>(entries.size()));
    for (unsigned i = 0; built && i < entries.size(); ++i) {
        const VarEntry& e = entries[i];
        // Octet strings carry their value through AddStringToList and skip the value code below; a
        // false result ends the loop through its condition.
        if (e.kind == VarEntry::Kind::Octets) {
            built = s.AddStringToList(list, e.oid, i, e.octets) != 0;
            continue;
        }
        built = s.AddOidToList(list, e.oid, i) != 0;
        if (!built) break;
        AsnAny& v = list.list[i].value;
        if (e.kind == VarEntry::Kind::Integer) {
            v.asnType = ASN_INTEGER;
            v.asnValue.number = e.integer;
        } else if (e.kind == VarEntry::Kind::IpAddress) {
            // Example: ip 0x0A000102 gives octets 10, 0, 1, 2, most significant first.
            auto* octets = static_cast<BYTE*>(SnmpUtilMemAlloc(4));
            if (!octets) {
                built = false;
                break;
            }
            octets[0] = static_cast<BYTE>(e.ip >> 24);
            octets[1] = static_cast<BYTE>(e.ip >> 16);
            octets[2] = static_cast<BYTE>(e.ip >> 8);
            octets[3] = static_cast<BYTE>(e.ip);
            v.asnType = ASN_IPADDRESS;
            v.asnValue.address = AsnIPAddress{octets, 4, true};
        }
    }
    // A list whose build failed at any step is destroyed here and never sent.
    if (!built) {
        s.DestroyList(list);
        if (listBuildFailed) *listBuildFailed = true;
        return kInvalidList;
    }

    const int result = isSet ? s.SetList(handle(session_), list) : s.GetList(handle(session_), list);
    if (result == 0 && !isSet) {
        for (unsigned i = 0; i < entries.size() && i < list.len; ++i) {
            VarEntry& e = entries[i];
            const AsnAny& v = list.list[i].value;
            // Reset before the switch, so fields from an earlier request never survive into a type
            // that does not fill them.
            e.readType = v.asnType;
            e.readInteger = 0;
            e.readOctets.clear();
            switch (v.asnType) {
            case ASN_INTEGER:
                e.readInteger = v.asnValue.number;
                break;
            case ASN_COUNTER32:
            case ASN_GAUGE32:
            case ASN_TIMETICKS:
                // Unsigned types go into the 64-bit field, so a counter above 2^31-1 stays
                // positive.
                e.readInteger = v.asnValue.unsigned32;
                break;
            case ASN_OCTETSTRING:
            case ASN_IPADDRESS:
                if (v.asnValue.string.stream)
                    e.readOctets.assign(v.asnValue.string.stream, v.asnValue.string.stream + v.asnValue.string.length);
                break;
            default:
                break;
            }
            e.readText = s.ExtractString(list, i);
            e.readMAC = s.ExtractMAC(list, i);
        }
    }
    s.DestroyList(list);
    return result;
}

bool parseDotted(const std::string& text, uint32_t& value) {
    // Four decimal parts 0-255, no signs, blanks or other forms.
    uint32_t result = 0;
    int parts = 0;
    size_t i = 0;
    while (true) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        uint32_t part = 0;
        int digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            part = part * 10 + uint32_t(text[i] - '0');
            // The digit limit refuses "0000" even though its value would fit.
            if (++digits > 3 || part > 255) return false;
            ++i;
        }
        result = (result << 8) | part;
        ++parts;
        if (parts == 4) break;
        if (i >= text.size() || text[i] != '.') return false;
        ++i;
    }
    // Text left after the fourth part makes the whole string invalid.
    if (i != text.size()) return false;
    value = result;
    return true;
}

std::string formatDotted(uint32_t value) {
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
           std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

}  // namespace halvane::device
