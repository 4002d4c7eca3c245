/*
 * Turns each identifier into net-snmp's own identifier type once, at construction, and opens one
 * version-1 session that later calls reuse. Each get then builds a fresh GET from those stored
 * identifiers, waits for the answer in the calling thread, and accepts it only when it holds one
 * integer per identifier. The destructor closes the session only when it was opened.
 */
#include "netsnmp_reference.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstring>

NetsnmpReference::NetsnmpReference(const std::string& peer, const std::string& community, int timeoutMs,
                                   int retries, const std::vector<std::vector<uint32_t>>& oids)
{
    for (const auto& o : oids)
        oids_.emplace_back(o.begin(), o.end());
    // The session's peer and community point into the local copies p and c, which stay alive until
    // snmp_sess_open returns.
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_1;
    std::string p = peer;
    s.peername = p.data();
    std::string c = community;
    s.community = reinterpret_cast<u_char*>(c.data());
    s.community_len = c.size();
    // net-snmp counts the timeout in microseconds: 1000 ms becomes 1,000,000.
    s.timeout = long(timeoutMs) * 1000L;
    s.retries = retries;
    handle_ = snmp_sess_open(&s);
}

NetsnmpReference::~NetsnmpReference()
{
    if (handle_)
        snmp_sess_close(handle_);
}

bool NetsnmpReference::get(int64_t& sum)
{
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    for (const auto& o : oids_)
        snmp_add_null_var(pdu, o.data(), o.size());
    netsnmp_pdu* response = nullptr;
    const int st = snmp_sess_synch_response(handle_, pdu, &response);
    bool ok = st == STAT_SUCCESS && response && response->errstat == SNMP_ERR_NOERROR;
    if (ok) {
        size_t n = 0;
        for (netsnmp_variable_list* v = response->variables; v; v = v->next_variable, ++n) {
            if (v->type != ASN_INTEGER || !v->val.integer)
                ok = false;
            else
                sum += *v->val.integer;
        }
        // A short answer fails even when every value it did return was an integer, though those
        // values are already added to SUM.
        ok = ok && n == oids_.size();
    }
    if (response)
        snmp_free_pdu(response);
    return ok;
}
