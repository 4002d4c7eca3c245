// cnsim: the simulated CobraNet unit. One process (or one in-process Agent)
// serves many units, each on its own IPv4 address, over one wildcard UDP
// socket. Our own SNMP v1 agent code, kept apart from the client side so that
// neither is tested only against itself.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cnsim {

// SNMP v1 value as the agent stores and journals it.
struct Value {
    enum Type : uint8_t {
        Integer = 0x02, OctetString = 0x04, Null = 0x05, ObjectId = 0x06,
        IpAddress = 0x40, Counter = 0x41, Gauge = 0x42, TimeTicks = 0x43,
    };
    Type type = Null;
    int64_t integer = 0;          // Integer (signed 32), Counter/Gauge/TimeTicks (unsigned 32)
    std::string octets;           // OctetString; IpAddress as 4 octets, most significant first
    std::vector<uint32_t> oid;    // ObjectId

    static Value makeInt(int32_t v);
    static Value makeString(std::string s);
    static Value makeIp(uint32_t hostOrder);
    static Value makeCounter(uint32_t v);
    static Value makeGauge(uint32_t v);
    static Value makeNull();
    bool operator==(const Value&) const = default;
    std::string toString() const;  // for journals and test messages
};

enum class Access { ReadOnly, ReadWrite };

// Dotted numeric identifier without leading "." ("1.3.6.1.2.1.1.1.0").
// Leading "." is accepted on input and dropped.
using Oid = std::string;

struct JournalEntry {
    std::string unitAddress;       // the unit the request was sent to
    uint8_t pduType = 0;           // 0xA0 GET, 0xA1 GETNEXT, 0xA3 SET
    int32_t requestId = 0;
    std::vector<std::pair<Oid, Value>> varbinds;  // as received, in order
    bool answered = false;         // false when dropped, unplugged or of a wrong community
    int errorStatus = 0;           // of the answer sent
    int errorIndex = 0;
};

class Unit {
public:
    virtual ~Unit() = default;
    virtual std::string address() const = 0;
    virtual std::string model() const = 0;

    // Object table. add replaces an existing object.
    virtual void addObject(const Oid& oid, Value v, Access a = Access::ReadWrite) = 0;
    virtual void removeObject(const Oid& oid) = 0;
    virtual bool hasObject(const Oid& oid) const = 0;
    virtual std::optional<Value> value(const Oid& oid) const = 0;
    virtual void setValue(const Oid& oid, Value v) = 0;   // adds as ReadWrite if absent
    // Value computed at each GET (meters that move, scripted sequences).
    virtual void setDynamic(const Oid& oid, std::function<Value()> gen) = 0;
    // Called after a successful SET of this object, on the agent thread.
    virtual void onSet(const Oid& oid, std::function<void(const Value&)> fn) = 0;

    // Fault injection.
    virtual void dropAll(bool on) = 0;                 // silent, like a wrong community
    virtual void dropNext(int n) = 0;                  // the next n requests
    virtual void dropRequestsNaming(const Oid& oid, bool on) = 0;
    virtual void failWith(int errorStatus, int errorIndex = 1) = 0;  // 0 clears
    virtual void wrongTypeFor(const Oid& oid, bool on) = 0;  // answer OCTET STRING for an INTEGER, or INTEGER otherwise
    virtual void setDelay(std::chrono::milliseconds d) = 0;
    // Answers a request only from its n-th copy on (a client's retries: the
    // same request id from the same sender); the earlier copies go
    // unanswered. The client's wait for the first copy then always ends
    // unanswered, however fast or loaded the machine. n <= 1 clears.
    virtual void answerFromCopy(int n) = 0;
    virtual void unplug() = 0;                         // stops answering entirely
    virtual void replug() = 0;
    // The unit restarts: an address taken by a SET of the current-address
    // object (.1.3.6.1.3.9999.0.3.0, which moves the unit at once) is
    // forgotten, and the unit is back on the address it was added with.
    virtual void restart() = 0;

    // Adds every parameter of a DSP description file as an object with its
    // default. A malformed file adds nothing; false and the reason in *error.
    bool loadDescriptionFile(const std::string& path, std::string* error = nullptr);
};

struct Options {
    // 0 takes a free port, one the system never hands out by itself (outside
    // net.ipv4.ip_local_port_range), so no client can be given it while
    // units are added; port() tells which. Where no such port is free (a
    // range of 1024-65535), one the system hands out, said once on stderr.
    uint16_t port = 16161;
    std::string community = "quombex";
    // Empty: each unit's own address and its subnet's broadcast address are
    // bound, so the simulator is reached only where its units live.
    // "0.0.0.0" (or another address) binds that one address instead; units
    // are then told apart with IP_PKTINFO.
    std::string bindAddress;
    // Largest response sent; a bigger one is answered with tooBig.
    size_t maxMessageSize = 8192;
    // Caps: the journal keeps the newest entries within both its entry and
    // its byte limit (one request can carry 64 KB of values), delayed
    // answers beyond the queue's size are dropped; both count what they dropped.
    size_t journalLimit = 100000;
    size_t journalByteLimit = size_t(64) << 20;
    size_t delayedReplyLimit = 1024;
    // Where a model's own DSP description file is looked up; empty means the
    // folder of the running executable.
    std::string dataDir;
    // The agent's thread runs ahead of the process's other threads (a nice
    // value 10 below its creator's) where the system permits it
    // (CAP_SYS_NICE, RLIMIT_NICE); else at its creator's. A test's
    // in-process unit then answers within a panel's short wait however many
    // tests share the cores: waiting for a core is what made it late.
    bool ahead = false;
};

class Agent {
public:
    explicit Agent(Options o = {});
    ~Agent();  // stops the agent thread
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // A unit playing MODEL ("generic", or a model name such as
    // "Tessaro 4/2 Rev 2") on ADDRESS (dotted IPv4, e.g. 127.0.0.2).
    // Throws std::invalid_argument for an unknown model or a bad address.
    // MAC: the unit's own, from its first answer (else one made of the
    // model's prefix and the address).
    Unit& addUnit(const std::string& model, const std::string& address,
                  const std::optional<std::array<uint8_t, 6>>& mac = std::nullopt);
    Unit* unit(const std::string& address);
    std::vector<std::string> models() const;  // known model names

    void start();   // binds and serves on its own thread; throws std::runtime_error when the port cannot be bound
    void stop();
    uint16_t port() const;

    std::vector<JournalEntry> journal() const;  // requests in arrival order (the newest within the caps)
    uint64_t journalDropped() const;             // entries dropped for the cap
    uint64_t delayedRepliesDropped() const;      // delayed answers dropped for the cap
    std::vector<std::string> unitAddresses() const;
    void clearJournal();
    uint64_t datagramsReceived() const;          // including ones not answered or not decodable

    // Waits until at least n entries were journalled (dropped ones included)
    // or the time runs out.
    bool waitForJournal(size_t n, std::chrono::milliseconds timeout) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace cnsim
