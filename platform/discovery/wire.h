// What discovery puts on the wire and how it judges what comes back: a small
// SNMP v1 codec (one request, its response), BOOTP, IPv4 address helpers and
// the rules for accepting an answer and choosing an address. Pure functions,
// so every rule is tested without sockets. Kept apart from the simulator's
// agent code on purpose.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace discovery::wire {

// ---- IPv4 addresses (host byte order) ----

// Four decimal parts 0-255 joined by "."; strict also refuses a first or
// last part of 0 (an address rather than a mask).
std::optional<uint32_t> parseDotted(const std::string& text, bool strict);
std::string formatDotted(uint32_t ip);

struct Net {
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t broadcast = 0;
};

// A host address of the subnet other than the adapter itself, the network
// and the broadcast address.
bool isPeerInSubnet(const Net& net, uint32_t addr);

// Default auto-assign range (see discovery.h); {0,0} when there is none.
std::pair<uint32_t, uint32_t> defaultRange(const Net& net);

// A free address for a unit: its earlier lease when still usable, else the
// lowest address of [min(start,end), max(start,end)] that is a peer in the
// subnet and not taken. Nothing when the range leaves the subnet.
std::optional<uint32_t> pickAddress(const Net& net, uint32_t start, uint32_t end,
                                    const std::set<uint32_t>& taken,
                                    std::optional<uint32_t> previous);
// The same with `taken` asked per address, so a caller that keeps its
// addresses in use need not gather them for every request.
std::optional<uint32_t> pickAddressAvoiding(const Net& net, uint32_t start, uint32_t end,
                                            const std::function<bool(uint32_t)>& taken,
                                            std::optional<uint32_t> previous);

// ---- SNMP v1 ----

inline constexpr uint8_t kGet = 0xA0;
inline constexpr uint8_t kResponse = 0xA2;
inline constexpr uint8_t kSet = 0xA3;
inline constexpr uint8_t kInteger = 0x02, kOctets = 0x04, kNull = 0x05, kOid = 0x06,
                         kIpAddress = 0x40, kCounter = 0x41, kGauge = 0x42, kTimeTicks = 0x43;

using Oid = std::vector<uint32_t>;
std::optional<Oid> parseOid(const std::string& text);  // "1.3.6..." or ".1.3.6..."

struct Value {
    uint8_t type = kNull;
    int64_t integer = 0;     // INTEGER, Counter, Gauge, TimeTicks
    std::string octets;      // OCTET STRING; IpAddress as 4 octets
    Oid oid;                 // OBJECT IDENTIFIER
};

struct Message {
    int64_t version = 0;
    std::string community;
    uint8_t pduType = 0;
    int32_t requestId = 0;
    int64_t errorStatus = 0;
    int64_t errorIndex = 0;
    std::vector<std::pair<Oid, Value>> varbinds;
};

std::vector<uint8_t> encodeMessage(const Message& m);
// Nothing for anything malformed, truncated, oversized or with trailing bytes.
std::optional<Message> decodeMessage(const uint8_t* data, size_t len);

// The probe: sysDescr, ifPhysAddress of interface 1, CobraNet hardware id.
const std::vector<Oid>& probeOids();
std::vector<uint8_t> encodeProbe(const std::string& community, int32_t requestId);

inline constexpr size_t kMaxDescription = 255;

struct ProbeAnswer {
    std::string mac;          // 12 lower-case hex digits
    std::string description;
};

// The acceptance rule for an answer to the probe. requestIds [idLow, idHigh]
// are those of the probes still worth an answer. why gets the reason for a
// refusal (debug log).
std::optional<ProbeAnswer> acceptProbeAnswer(const uint8_t* data, size_t len, uint32_t from,
                                             const Net& net, const std::string& community,
                                             int32_t idLow, int32_t idHigh, std::string* why);

std::string macText(const uint8_t* six);
// 12 hex digits in either case (":" or "-" between pairs allowed) to our form.
std::optional<std::string> normaliseMac(const std::string& text);

// ---- BOOTP ----

inline constexpr size_t kBootpMinSize = 236;  // without the vendor area
inline constexpr size_t kBootpReplySize = 300;

struct BootpRequest {
    uint32_t xid = 0;
    uint16_t flags = 0;
    uint32_t ciaddr = 0;
    uint32_t giaddr = 0;
    std::array<uint8_t, 6> mac{};
    bool dhcp = false;  // carries a DHCP message type option
};

// Nothing unless op 1, Ethernet, 6-octet hardware address, full size.
std::optional<BootpRequest> parseBootpRequest(const uint8_t* data, size_t len);
std::vector<uint8_t> buildBootpReply(const BootpRequest& req, uint32_t yiaddr,
                                     uint32_t serverIp, uint32_t mask);

}  // namespace discovery::wire
