// The BER subset an SNMP v1 agent needs, and the v1 message on top of it.
// Decoding is strict: anything that is not a well-formed message of this
// subset is refused as a whole, so the agent never answers garbage.
#pragma once

#include "cnsim.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cnsim::ber {

using OidArcs = std::vector<uint32_t>;

enum PduType : uint8_t {
    GetRequest = 0xA0, GetNextRequest = 0xA1, GetResponse = 0xA2, SetRequest = 0xA3,
};

enum ErrorStatus : int {
    NoError = 0, TooBig = 1, NoSuchName = 2, BadValue = 3, ReadOnly = 4, GenErr = 5,
};

// Refuses oversized identifiers so a hostile request cannot make us build
// huge keys; 128 arcs is the usual agent limit.
constexpr size_t kMaxOidArcs = 128;

struct VarBind {
    OidArcs oid;
    Value value;
};

struct Message {
    int32_t version = 0;
    std::string community;
    uint8_t pduType = 0;
    int32_t requestId = 0;
    int32_t errorStatus = 0;
    int32_t errorIndex = 0;
    std::vector<VarBind> varbinds;
};

// Dotted numeric text, with or without a leading ".". At least two arcs, each
// 0..2^32-1, the first two encodable (first 0..2, second below 40 unless the
// first is 2). Anything else gives nullopt.
std::optional<OidArcs> parseOid(std::string_view text);
std::string oidToString(const OidArcs& arcs);

// Whole datagram to message; nullopt when it is not exactly one well-formed
// v1-style message (trailing bytes, bad lengths, unknown tags, ...).
std::optional<Message> decodeMessage(const uint8_t* data, size_t len);
std::vector<uint8_t> encodeMessage(const Message& m);

}  // namespace cnsim::ber
