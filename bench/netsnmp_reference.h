// The reference side of the GET benchmark: net-snmp's own library, asked the
// same questions, with no layer of ours in between. Kept in its own file
// because net-snmp's headers and ours define some of the same ASN names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class NetsnmpReference {
public:
    // Session to PEER ("udp:ADDR:PORT"); identifiers parsed once up front,
    // as a program using net-snmp directly would keep them.
    NetsnmpReference(const std::string& peer, const std::string& community, int timeoutMs, int retries,
                     const std::vector<std::vector<uint32_t>>& oids);
    ~NetsnmpReference();
    bool ok() const { return handle_ != nullptr; }
    // One GET of every identifier; false unless all came back. SUM adds the
    // integer values, so the reading cannot be optimised away.
    bool get(int64_t& sum);

private:
    void* handle_ = nullptr;
    std::vector<std::vector<unsigned long>> oids_;
};
