// Test-side helpers for cnsim: hand-made datagrams and a raw UDP socket.
// Every address used here is on loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace simtest {

inline bool isLoopback(const std::string& ip) {
    in_addr a{};
    return inet_pton(AF_INET, ip.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// --- hand-made datagrams, written without the agent's own encoder ---

using Bytes = std::vector<uint8_t>;

// Always writes a definite length: short form below 128, 0x81 plus one octet up to 255, otherwise
// 0x82 plus two octets. For example, 200 bytes give 81 C8 and 300 give 82 01 2C. Content must stay
// within 65535 bytes, since only two length octets are written.
inline Bytes tlv(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Joins the parts in the order given into one new vector.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Takes the characters of `s` as octets, with no terminating zero; embedded zeros are kept.
inline Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// 1.3.6.1.2.1.1.1.0 as content octets.
inline const Bytes kSysDescrOid{0x2B, 6, 1, 2, 1, 1, 1, 0};

// Always two content octets, most significant first; 4242 becomes 02 02 10 92. Ids of 0x8000 and
// above have the sign bit set, and responseId reads them back as negative.
inline Bytes requestId(uint16_t id) { return tlv(0x02, {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)}); }

// A v1 request; each varbind given as its already-made SEQUENCE.
inline Bytes message(uint8_t pdu, uint16_t id, const std::vector<Bytes>& varbinds,
                     const std::string& community = "quombex") {
    Bytes list;
    for (const auto& vb : varbinds) list.insert(list.end(), vb.begin(), vb.end());
    // Version 0, then the community, then the PDU: request id, error status 0, error index 0 and
    // one SEQUENCE holding the varbinds joined together.
    return tlv(0x30, cat({tlv(0x02, {0}), tlv(0x04, str(community)),
                          tlv(pdu, cat({requestId(id), tlv(0x02, {0}), tlv(0x02, {0}), tlv(0x30, list)}))}));
}

// The default value is NULL (05 00), as the varbinds of a GET carry.
inline Bytes varbind(const Bytes& oidContent, const Bytes& value = {0x05, 0x00}) {
    return tlv(0x30, cat({tlv(0x06, oidContent), value}));
}

inline Bytes getSysDescr(uint16_t id, const std::string& community = "quombex") {
    return message(0xA0, id, {varbind(kSysDescrOid)}, community);
}

// Request id of a response (or any v1 message); nullopt when it does not look like one.
inline std::optional<int> responseId(const Bytes& b) {
    // 30 L 02 01 00 04 n <community> A2 L 02 k id...
    size_t i = 0;
    // Needs at least two bytes and the expected tag. A long-form length octet 0x8n is skipped with
    // its n octets unread, so 30 81 C8 moves `i` by 3. The length is not compared with the bytes
    // actually present.
    auto skipHeader = [&](uint8_t tag) -> bool {
        if (i + 2 > b.size() || b[i] != tag) return false;
        ++i;
        if (b[i] & 0x80) i += 1 + (b[i] & 0x7F); else ++i;
        return i <= b.size();
    };
    if (!skipHeader(0x30)) return std::nullopt;
    // Version and community are skipped as tag, one short-form length octet and that many content
    // octets; a long-form length here would be misread.
    if (i + 3 > b.size() || b[i] != 0x02) return std::nullopt;
    i += 2 + b[i + 1];
    if (i + 2 > b.size() || b[i] != 0x04) return std::nullopt;
    i += 2 + b[i + 1];
    // Only PDU tag 0xA2 is accepted. Anything else, such as a request echoed back unchanged, gives
    // nullopt.
    if (!skipHeader(0xA2)) return std::nullopt;
    if (i + 2 > b.size() || b[i] != 0x02) return std::nullopt;
    size_t k = b[i + 1];
    // Takes one to four octets, all inside the buffer.
    if (k == 0 || k > 4 || i + 2 + k > b.size()) return std::nullopt;
    // Starts at -1 when the top bit of the first octet is set, so the value is sign-extended: 02
    // 01 FF gives -1 and 02 02 10 92 gives 4242.
    int v = (b[i + 2] & 0x80) ? -1 : 0;
    // Shifting through unsigned avoids shifting a negative signed value.
    for (size_t j = 0; j < k; ++j) v = static_cast<int>((static_cast<unsigned>(v) << 8) | b[i + 2 + j]);
    return v;
}

// A plain UDP socket on 127.0.0.1 for hand-made requests.
class RawSocket {
public:
    RawSocket() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(0x7F000001);
        bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    // Copying is deleted, so each descriptor is closed by exactly one object.
    ~RawSocket() { close(fd_); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    // Throws before sending anything when `ip` is not loopback. Returns true only when sendto
    // reports the whole datagram sent.
    bool sendTo(const std::string& ip, uint16_t port, const Bytes& b) {
        if (!isLoopback(ip)) throw std::invalid_argument("tests talk to loopback only");
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
        return sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) ==
               static_cast<ssize_t>(b.size());
    }

    struct Datagram {
        Bytes bytes;
        std::string from;
    };
    // Next datagram, or nullopt when none came within the time.
    std::optional<Datagram> receive(std::chrono::milliseconds within) {
        // A poll result of 0 means the time ran out and a negative one an error; both give
        // nullopt.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(within.count())) <= 0) return std::nullopt;
        // 65536 bytes hold the largest possible UDP payload, so no datagram is cut short.
        Bytes buf(65536);
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ssize_t n = recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n < 0) return std::nullopt;
        buf.resize(static_cast<size_t>(n));
        char ip[INET_ADDRSTRLEN] = {};
        // `from` becomes the sender's dotted IPv4 address.
        inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof ip);
        return Datagram{std::move(buf), ip};
    }

private:
    int fd_ = -1;
};

}  // namespace simtest
