/*
 * Checks IPv4 addresses and wraps the SNMP manager API for one unit. The SnmpLink constructor
 * opens a session with the configured port and community and keeps the reason when that fails.
 * Later calls on a link that failed to open return that reason instead of sending anything.
 * getIntegers and setInteger build a varbind list from dotted OIDs and send one request.
 * requestFailure then turns a failure into text.
 */
#include "internal.h"

#include "snmpmgr.h"

#include <arpa/inet.h>

namespace firmware {

bool plausibleUnicast(const std::string& ip)
{
    in_addr a{};
    if (ip.empty() || ip.size() > 15 || inet_pton(AF_INET, ip.c_str(), &a) != 1)
        return false;
    const uint32_t h = ntohl(a.s_addr);
    if (h == 0 || h == 0xFFFFFFFFu)
        return false;
    if ((h >> 28) >= 0xE)   // multicast and reserved
        return false;
    // Every 0.x.x.x address is refused.
    if ((h >> 24) == 0)
        return false;
    return true;
}

namespace {

std::string requestFailure(const SnmpRequestResult& r)
{
    if (r.systemError == SNMP_MGMTAPI_TIMEOUT)
        return "the device did not answer";
    if (r.systemError != 0)
        return "the SNMP request failed (" + std::to_string(r.systemError) + ")";
    return "the device refused the request (error status " + std::to_string(r.errorStatus) + ")";
}

bool fillNames(SnmpVarBindList& list, const std::vector<std::string>& oids)
{
    list.list = static_cast<SnmpVarBind*>(SnmpUtilMemAlloc(UINT(oids.size() * sizeof(SnmpVarBind))));
    if (!list.list)
        return false;
    list.len = UINT(oids.size());
    for (size_t i = 0; i < oids.size(); ++i) {
        // A GET carries no values, so each binding starts as ASN_NULL.
        list.list[i].value.asnType = ASN_NULL;
        if (!SnmpMgrStrToOid(oids[i].c_str(), &list.list[i].name))
            return false;
    }
    return true;
}

}  // namespace

SnmpLink::SnmpLink(const Config& cfg, const std::string& ip, int timeoutMs, int retries)
{
    session_ = SnmpMgrOpenPort(ip.c_str(), cfg.snmpPort, cfg.community.c_str(), timeoutMs, retries);
    if (!session_)
        openError_ = "cannot open an SNMP session to " + ip + " (" + std::to_string(SnmpMgrGetLastError()) + ")";
}

SnmpLink::~SnmpLink()
{
    if (session_)
        SnmpMgrClose(session_);
}

bool SnmpLink::getIntegers(const std::vector<std::string>& oids, std::vector<int64_t>* values, std::string* error,
                           bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    if (!session_) {
        *error = openError_;
        return false;
    }
    SnmpVarBindList list;
    if (!fillNames(list, oids)) {
        *error = "bad object identifier";
        return false;
    }
    const SnmpRequestResult r = SnmpMgrRequestRaw(session_, SNMP_PDU_GET, &list);
    // A transport error or any error status from the agent fails the whole request, and no values
    // are returned.
    if (r.systemError != 0 || r.errorStatus != 0) {
        if (timedOut)
            *timedOut = r.systemError == SNMP_MGMTAPI_TIMEOUT;
        *error = requestFailure(r);
        return false;
    }
    // VALUES is cleared only on this path; after a failed request it keeps its old contents.
    values->clear();
    // Values come back in the order of OIDS, one per object.
    for (UINT i = 0; i < list.len; ++i) {
        const AsnAny& v = list.list[i].value;
        switch (v.asnType) {
        case ASN_INTEGER: values->push_back(v.asnValue.number); break;
        case ASN_COUNTER32:
        // Unsigned 32-bit values fit in int64_t without turning negative.
        case ASN_GAUGE32: values->push_back(v.asnValue.unsigned32); break;
        default:
            *error = "the device answered " + oids[i] + " with a value of the wrong type";
            return false;
        }
    }
    return true;
}

bool SnmpLink::setInteger(const std::string& oid, int32_t value, std::string* error)
{
    if (!session_) {
        *error = openError_;
        return false;
    }
    SnmpVarBindList list;
    if (!fillNames(list, {oid})) {
        *error = "bad object identifier";
        return false;
    }
    // Replaces the ASN_NULL that fillNames put in, since a SET must carry the value.
    list.list[0].value.asnType = ASN_INTEGER;
    list.list[0].value.asnValue.number = value;
    const SnmpRequestResult r = SnmpMgrRequestRaw(session_, SNMP_PDU_SET, &list);
    if (r.systemError != 0 || r.errorStatus != 0) {
        *error = requestFailure(r);
        return false;
    }
    return true;
}

}  // namespace firmware
