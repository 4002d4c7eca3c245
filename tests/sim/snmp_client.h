// net-snmp's own client library as the peer of the in-process agent: a real,
// separate SNMP implementation. Loopback only.
#pragma once

#include "cnsim.h"
#include "sim_test_util.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <mutex>

namespace simtest {

// std::call_once runs the setup at most once, even when several Clients are created on different
// threads. The environment variables and library flags are set before init_snmp reads them: an
// empty MIBS and /dev/null as MIBDIRS load no MIB files, and the three flags skip configuration
// files and persistent state.
inline void initNetSnmpOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        setenv("MIBS", "", 1);
        setenv("MIBDIRS", "/dev/null", 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        init_snmp("cnsimtest");
    });
}

// A leading dot is skipped and each dot-separated piece is read with std::stoul, so "1.3.6" gives
// {1, 3, 6}. An empty piece, as in empty text or a trailing dot, or a non-numeric one, makes
// std::stoul throw.
inline std::vector<oid> toArcs(const std::string& text) {
    std::vector<oid> arcs;
    size_t pos = text[0] == '.' ? 1 : 0;
    while (pos <= text.size()) {
        size_t dot = text.find('.', pos);
        if (dot == std::string::npos) dot = text.size();
        arcs.push_back(std::stoul(text.substr(pos, dot - pos)));
        pos = dot + 1;
    }
    return arcs;
}

// The defaults STAT_ERROR and -1 keep a request that never got an answer from looking successful.
// ok() needs both the transport status and the agent's error status to be good.
struct Reply {
    int stat = STAT_ERROR;           // STAT_SUCCESS, STAT_TIMEOUT, STAT_ERROR
    long errstat = -1;
    long errindex = -1;
    std::vector<std::pair<std::string, cnsim::Value>> varbinds;
    bool ok() const { return stat == STAT_SUCCESS && errstat == 0; }
};

// One net-snmp single session (v1) to one unit.
class Client {
public:
    Client(const std::string& ip, uint16_t port, const std::string& community = "quombex",
           int timeoutMs = 5000, int retries = 0) {
        // A non-loopback address is refused before the library is set up or a session is opened.
        if (!isLoopback(ip)) throw std::invalid_argument("tests talk to loopback only");
        initNetSnmpOnce();
        netsnmp_session s;
        snmp_sess_init(&s);
        // The session struct points into `peer_` and `community_`, members that live as long as
        // the Client.
        peer_ = "udp:" + ip + ":" + std::to_string(port);
        community_ = community;
        s.version = SNMP_VERSION_1;
        s.peername = peer_.data();
        s.community = reinterpret_cast<u_char*>(community_.data());
        s.community_len = community_.size();
        // net-snmp takes the session timeout in microseconds, so 5000 ms becomes 5,000,000.
        s.timeout = timeoutMs * 1000L;
        s.retries = retries;
        sess_ = snmp_sess_open(&s);
        if (!sess_) throw std::runtime_error("snmp_sess_open failed");
    }
    // Copying is deleted, so each session is closed by exactly one Client.
    ~Client() { if (sess_) snmp_sess_close(sess_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // get and getNext send every OID with a NULL value; only the PDU type differs.
    Reply get(const std::vector<std::string>& oids) { return request(SNMP_MSG_GET, oids); }
    Reply getNext(const std::vector<std::string>& oids) { return request(SNMP_MSG_GETNEXT, oids); }

    // Each value goes through a local of the width given by its size argument: long for Integer,
    // unsigned long for the three counter-like types, and an array of net-snmp `oid` for ObjectId.
    // Any type not handled is sent as NULL.
    Reply set(const std::vector<std::pair<std::string, cnsim::Value>>& vbs) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_SET);
        for (const auto& [o, v] : vbs) {
            auto arcs = toArcs(o);
            switch (v.type) {
            case cnsim::Value::Integer: {
                long x = v.integer;
                snmp_pdu_add_variable(pdu, arcs.data(), arcs.size(), ASN_INTEGER, &x, sizeof x);
                break;
            }
            case cnsim::Value::OctetString:
                snmp_pdu_add_variable(pdu, arcs.data(), arcs.size(), ASN_OCTET_STR, v.octets.data(), v.octets.size());
                break;
            case cnsim::Value::IpAddress:
                snmp_pdu_add_variable(pdu, arcs.data(), arcs.size(), ASN_IPADDRESS, v.octets.data(), v.octets.size());
                break;
            case cnsim::Value::Counter:
            case cnsim::Value::Gauge:
            case cnsim::Value::TimeTicks: {
                unsigned long x = static_cast<unsigned long>(v.integer);
                u_char t = v.type == cnsim::Value::Counter ? ASN_COUNTER
                         : v.type == cnsim::Value::Gauge ? ASN_GAUGE : ASN_TIMETICKS;
                snmp_pdu_add_variable(pdu, arcs.data(), arcs.size(), t, &x, sizeof x);
                break;
            }
            case cnsim::Value::ObjectId: {
                std::vector<oid> val(v.oid.begin(), v.oid.end());
                snmp_pdu_add_variable(pdu, arcs.data(), arcs.size(), ASN_OBJECT_ID, val.data(), val.size() * sizeof(oid));
                break;
            }
            default:
                snmp_add_null_var(pdu, arcs.data(), arcs.size());
            }
        }
        return send(pdu);
    }

private:
    Reply request(int type, const std::vector<std::string>& oids) {
        netsnmp_pdu* pdu = snmp_pdu_create(type);
        for (const auto& o : oids) {
            auto arcs = toArcs(o);
            snmp_add_null_var(pdu, arcs.data(), arcs.size());
        }
        return send(pdu);
    }

    // Blocks in snmp_sess_synch_response until an answer arrives or the timeout and retries run
    // out. The error fields and varbinds are filled only on STAT_SUCCESS with a response. Names
    // are rebuilt as dotted text without a leading dot, for example "1.3.6.1.2.1.1.1.0".
    Reply send(netsnmp_pdu* pdu) {
        netsnmp_pdu* resp = nullptr;
        Reply r;
        r.stat = snmp_sess_synch_response(sess_, pdu, &resp);
        if (r.stat == STAT_SUCCESS && resp) {
            r.errstat = resp->errstat;
            r.errindex = resp->errindex;
            for (auto* v = resp->variables; v; v = v->next_variable) {
                std::string name;
                for (size_t i = 0; i < v->name_length; ++i) name += (i ? "." : "") + std::to_string(v->name[i]);
                r.varbinds.emplace_back(name, convert(v));
            }
        }
        // Only the response PDU is freed here.
        if (resp) snmp_free_pdu(resp);
        return r;
    }

    // INTEGER is cut to 32 bits signed. Counter, Gauge and TimeTicks break out of the switch and
    // share the tail, which stores the value as 32 bits unsigned. An OID's arc count is `val_len /
    // sizeof(oid)`. NULL gives a default Value, and any other tag is cast straight into the Type
    // enum.
    static cnsim::Value convert(const netsnmp_variable_list* v) {
        cnsim::Value out;
        switch (v->type) {
        case ASN_INTEGER: return cnsim::Value::makeInt(static_cast<int32_t>(*v->val.integer));
        case ASN_OCTET_STR:
            return cnsim::Value::makeString(std::string(reinterpret_cast<const char*>(v->val.string), v->val_len));
        case ASN_IPADDRESS:
            out.type = cnsim::Value::IpAddress;
            out.octets.assign(reinterpret_cast<const char*>(v->val.string), v->val_len);
            return out;
        case ASN_COUNTER: out.type = cnsim::Value::Counter; break;
        case ASN_GAUGE: out.type = cnsim::Value::Gauge; break;
        case ASN_TIMETICKS: out.type = cnsim::Value::TimeTicks; break;
        case ASN_OBJECT_ID:
            out.type = cnsim::Value::ObjectId;
            for (size_t i = 0; i < v->val_len / sizeof(oid); ++i) out.oid.push_back(static_cast<uint32_t>(v->val.objid[i]));
            return out;
        case ASN_NULL: return out;
        default:
            out.type = static_cast<cnsim::Value::Type>(v->type);
            return out;
        }
        out.integer = static_cast<uint32_t>(*v->val.integer);
        return out;
    }

    std::string peer_;
    std::string community_;
    // The handle from snmp_sess_open; nullptr only until the constructor succeeds, since a failed
    // open throws.
    void* sess_ = nullptr;
};

}  // namespace simtest
