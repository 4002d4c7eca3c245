// One SNMP session and one request at a time, for the device record and its
// threads. A thin layer over TSnmpCommon so that every request follows the
// same steps (build the list, send, read, release) and no list is ever used
// after a failed build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvane::device {

// Result codes of a request that failed before or while it was sent.
constexpr int kTimeoutError = 40;
constexpr int kInvalidSession = 47;
constexpr int kInvalidList = 48;
constexpr int kRequestFailed = 41;
constexpr int kNoSuchName = 2;
constexpr int kGenErr = 5;

// One entry of a request; after a successful GET it holds the value read.
struct VarEntry {
    enum class Kind : uint8_t { None, Integer, Octets, IpAddress };
    std::string oid;
    Kind kind = Kind::None;      // value sent with a SET
    int32_t integer = 0;         // Integer to send
    std::string octets;          // Octets to send (bytes, may hold zeros)
    uint32_t ip = 0;             // IpAddress to send, most significant octet first

    // Filled by a successful GET.
    uint8_t readType = 0;        // ASN type of the answer (2, 4, 64, 65, 66 ...)
    int64_t readInteger = 0;     // INTEGER, Counter, Gauge
    std::string readText;        // OCTET STRING up to its first zero octet
    std::string readMAC;         // OCTET STRING as upper-case hex digits
    std::vector<uint8_t> readOctets;  // IpAddress or OCTET STRING, raw

    static VarEntry get(std::string o) { VarEntry e; e.oid = std::move(o); return e; }
    static VarEntry integerSet(std::string o, int32_t v) {
        VarEntry e; e.oid = std::move(o); e.kind = Kind::Integer; e.integer = v; return e;
    }
    static VarEntry octetSet(std::string o, std::string v) {
        VarEntry e; e.oid = std::move(o); e.kind = Kind::Octets; e.octets = std::move(v); return e;
    }
    static VarEntry ipSet(std::string o, uint32_t v) {
        VarEntry e; e.oid = std::move(o); e.kind = Kind::IpAddress; e.ip = v; return e;
    }
    bool isIntegerLike() const { return readType == 2 || readType == 65; }
    // INTEGER, Counter32 or Gauge32: what a counter or register may come as.
    bool isNumber() const { return isIntegerLike() || readType == 66; }
};

class DeviceSession {
public:
    DeviceSession() = default;
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Opens (or reopens) a session to a dotted address with the community
    // and port of the settings. False when it cannot be opened; requests then
    // fail with kInvalidSession.
    bool open(const std::string& address, int timeoutMs, int retries);
    void close();
    bool isOpen() const { return session_ != nullptr; }
    const std::string& address() const { return address_; }

    // Sends one GET or SET of all entries. Returns 0 or the error. When the
    // list cannot be built, returns kInvalidList and sets listBuildFailed.
    int get(std::vector<VarEntry>& entries, bool* listBuildFailed = nullptr);
    int set(const std::vector<VarEntry>& entries, bool* listBuildFailed = nullptr);

private:
    int request(std::vector<VarEntry>& entries, bool isSet, bool* listBuildFailed);
    void* session_ = nullptr;   // the wrapper's session handle
    std::string address_;
    int timeoutMs_ = 0;
    int retries_ = 0;
};

// Dotted IPv4 text to a number (first part in the top byte). Strict: four
// decimal parts 0-255, nothing else. False on any other text.
bool parseDotted(const std::string& text, uint32_t& value);
std::string formatDotted(uint32_t value);

}  // namespace halvane::device
