// The agent without sockets: units, their object tables and faults, the
// journal, and the handling of one datagram. The socket loop and the fuzz
// target both drive it through handleDatagram.
#pragma once

#include "ber.h"
#include "cnsim.h"
#include "models.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace cnsim::detail {

class UnitImpl final : public Unit {
public:
    UnitImpl(const ModelSpec& modelRow, std::string address, uint32_t addressHostOrder);

    std::string address() const override;
    std::string model() const override { return modelRow_.name; }
    uint32_t addressHostOrder() const;
    uint32_t homeAddress() const { return home_; }
    void setAddress(uint32_t hostOrder);  // by the core, when it moves the unit

    void addObject(const Oid& oid, Value v, Access a) override;
    void removeObject(const Oid& oid) override;
    bool hasObject(const Oid& oid) const override;
    std::optional<Value> value(const Oid& oid) const override;
    void setValue(const Oid& oid, Value v) override;
    void setDynamic(const Oid& oid, std::function<Value()> gen) override;
    void onSet(const Oid& oid, std::function<void(const Value&)> fn) override;

    void dropAll(bool on) override;
    void dropNext(int n) override;
    void dropRequestsNaming(const Oid& oid, bool on) override;
    void failWith(int errorStatus, int errorIndex) override;
    void wrongTypeFor(const Oid& oid, bool on) override;
    void setDelay(std::chrono::milliseconds d) override;
    void answerFromCopy(int n) override;
    void unplug() override;
    void replug() override;
    void restart() override;
    // Asks the core to move the unit (set by the core).
    std::function<void(UnitImpl*, uint32_t)> moveRequest;

    struct Outcome {
        bool answered = false;
        std::vector<uint8_t> response;
        int errorStatus = 0;
        int errorIndex = 0;
        std::chrono::milliseconds delay{0};
    };
    // Runs on the agent thread. Generators and SET callbacks are called with
    // no lock held, so they may use this unit's API. SENDER tells one
    // client's copies of a request from another's (0 when unknown).
    Outcome handle(const ber::Message& req, const std::string& community, size_t maxMessage,
                   uint64_t sender = 0);

private:
    struct Object {
        Value v;
        Access a = Access::ReadWrite;
        std::function<Value()> gen;
    };
    Outcome respond(const ber::Message& req, int status, int index,
                    std::vector<ber::VarBind> varbinds, size_t maxMessage) const;
    Outcome handleGet(const ber::Message& req, size_t maxMessage, std::unique_lock<std::mutex>& lk);
    Outcome handleSet(const ber::Message& req, size_t maxMessage, std::unique_lock<std::mutex>& lk);

    const ModelSpec& modelRow_;
    const uint32_t home_;  // the address it was added with

    mutable std::mutex mu_;
    std::string address_;
    uint32_t addr_;
    std::map<ber::OidArcs, Object> objects_;
    std::map<ber::OidArcs, std::function<void(const Value&)>> onSet_;
    std::set<ber::OidArcs> wrongType_;
    std::set<ber::OidArcs> dropNaming_;
    bool dropAll_ = false;
    bool unplugged_ = false;
    int dropNext_ = 0;
    int failStatus_ = 0;
    int failIndex_ = 0;
    std::chrono::milliseconds delay_{0};
    // answerFromCopy: copies seen of each (sender, request id), the newest
    // kCopiesKept requests only.
    int answerFromCopy_ = 0;
    std::map<std::pair<uint64_t, int32_t>, int> copies_;
    std::deque<std::pair<uint64_t, int32_t>> copiesOrder_;
};

// Identifier text to arcs, or std::invalid_argument naming the text.
ber::OidArcs oidKey(const Oid& text);

class Core {
public:
    explicit Core(Options o);

    Unit& addUnit(const std::string& model, const std::string& address,
                  const std::optional<std::array<uint8_t, 6>>& mac = std::nullopt);
    Unit* unit(const std::string& address);
    UnitImpl* unitAt(uint32_t addressHostOrder);
    std::vector<uint32_t> unitAddresses() const;
    // The broadcast address of the subnet a unit lives in (0 when none is known).
    uint32_t broadcastOf(uint32_t unitHostOrder) const;

    // Moves asked for by units (a SET of the current-address object, a
    // restart) wait for the agent thread, so the answer to the SET still
    // leaves from the old address. `queued` runs when one is asked for.
    void setMoveListener(std::function<void()> queued);
    // Carries out the moves asked for: (old, new) of each unit that moved.
    // A move to an address another unit has is not made.
    std::vector<std::pair<uint32_t, uint32_t>> applyMoves();

    struct Reply {
        uint32_t fromHostOrder = 0;      // the unit that answers
        std::vector<uint8_t> bytes;
        std::chrono::milliseconds delay{0};
    };
    // One received datagram sent to DEST. A datagram to an address no unit
    // has is, when the caller says it was a broadcast, served by the units
    // of that broadcast's subnet (every unit for the limited broadcast).
    // SENDER: the sender's address and port (address << 16 | port), 0 when
    // unknown.
    std::vector<Reply> handleDatagram(const uint8_t* data, size_t len, uint32_t destHostOrder,
                                      bool destIsBroadcast, uint64_t sender = 0);

    std::vector<JournalEntry> journal() const;
    uint64_t journalDropped() const;
    void clearJournal();
    bool waitForJournal(size_t n, std::chrono::milliseconds timeout) const;
    uint64_t datagramsReceived() const;
    const Options& options() const { return opt_; }

private:
    const Options opt_;
    mutable std::mutex unitsMu_;
    std::map<uint32_t, std::unique_ptr<UnitImpl>> units_;  // by address, so broadcasts go out in order
    std::map<uint32_t, uint32_t> broadcasts_;              // unit address -> its subnet's broadcast
    std::mutex movesMu_;
    std::vector<std::pair<UnitImpl*, uint32_t>> moves_;
    std::function<void()> moveListener_;

    mutable std::mutex journalMu_;
    mutable std::condition_variable journalCv_;
    std::deque<JournalEntry> journal_;
    uint64_t journalDropped_ = 0;
    size_t journalBytes_ = 0;  // of the entries kept, as journalEntryBytes counts them
    uint64_t datagrams_ = 0;
};

// Strict dotted IPv4 (four decimal parts 0..255) to host order.
std::optional<uint32_t> parseIpv4(const std::string& text);
std::string ipv4ToString(uint32_t hostOrder);

// Broadcast address of the machine's subnet that holds ADDRESS: the
// interface's own for a configured subnet, 127.255.255.255 on loopback;
// 0 when no interface holds it.
uint32_t subnetBroadcast(uint32_t addressHostOrder);

// Folder of the running executable, for files installed beside it.
std::string executableDir();

}  // namespace cnsim::detail
