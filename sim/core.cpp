/*
 * Implements the socket-free agent core. Each UnitImpl keeps its object table and fault settings
 * under its own mutex and turns one decoded request into an encoded answer or into silence. Core
 * owns the units by address, picks which units a datagram reaches, and journals each request it
 * hands to a unit. A datagram goes from handleDatagram to UnitImpl::handle, whose fault checks run
 * first, then to handleGet or handleSet, and then to respond, which encodes the answer and applies
 * the size cap. A move asked for by a SET of the current-address object or by a restart is only
 * queued: nothing changes until applyMoves runs.
 */
#include "core.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

#include <climits>
#include <stdexcept>

namespace cnsim::detail {

// Our current-address object (data/README.md): a SET moves the unit.
const Oid kCurrentAddressOid = "1.3.6.1.3.9999.0.3.0";

// The mutating calls parse through this and throw, so a malformed identifier in a test's setup
// fails loudly, while hasObject and value treat the same text as simply absent.
ber::OidArcs oidKey(const Oid& text) {
    auto arcs = ber::parseOid(text);
    if (!arcs) throw std::invalid_argument("cnsim: not a numeric object identifier: \"" + text + "\"");
    return *arcs;
}

// inet_pton with AF_INET accepts only four dotted decimal parts, so shorthand such as "127.1" is
// rejected; the result is turned into host order so that shifts and masks read naturally.
std::optional<uint32_t> parseIpv4(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

std::string ipv4ToString(uint32_t hostOrder) {
    in_addr a{};
    a.s_addr = htonl(hostOrder);
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

uint32_t subnetBroadcast(uint32_t address) {
    if ((address >> 24) == 127) return 0x7FFFFFFFu;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    uint32_t found = 0;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        // Interfaces lacking the broadcast flag or any of the three addresses, or that are not
        // IPv4, are skipped, so the sockaddr_in casts below only ever see IPv4 addresses.
        if (!(i->ifa_flags & IFF_BROADCAST) || !i->ifa_addr || !i->ifa_netmask || !i->ifa_broadaddr ||
            i->ifa_addr->sa_family != AF_INET || i->ifa_broadaddr->sa_family != AF_INET)
            continue;
        const uint32_t own = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        const uint32_t mask = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        if ((own & mask) == (address & mask))
            found = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
    }
    freeifaddrs(list);
    return found;
}

// readlink does not terminate the buffer, so its returned length builds the string. An executable
// directly under the root, such as "/sim", gives "/" rather than an empty string, and a failed
// readlink gives ".".
std::string executableDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash == 0 ? 1 : slash);
}

// ---------------------------------------------------------------- UnitImpl

UnitImpl::UnitImpl(const ModelSpec& modelRow, std::string address, uint32_t addressHostOrder)
    : modelRow_(modelRow), home_(addressHostOrder), address_(std::move(address)), addr_(addressHostOrder) {}

std::string UnitImpl::address() const { std::lock_guard lk(mu_); return address_; }
uint32_t UnitImpl::addressHostOrder() const { std::lock_guard lk(mu_); return addr_; }

void UnitImpl::setAddress(uint32_t hostOrder) {
    std::lock_guard lk(mu_);
    addr_ = hostOrder;
    address_ = ipv4ToString(hostOrder);
}

// Resets the stored current-address object, then queues a move back home through the core. The
// unit keeps its moved address until applyMoves runs. setValue runs no onSet callback, so this
// queues exactly one move, and none if addUnit never installed moveRequest.
void UnitImpl::restart() {
    setValue(kCurrentAddressOid, Value::makeIp(home_));
    if (moveRequest) moveRequest(this, home_);
}

// A fresh Object is stored, so replacing an object also drops any generator it had.
void UnitImpl::addObject(const Oid& oid, Value v, Access a) {
    auto k = oidKey(oid);
    std::lock_guard lk(mu_);
    objects_[std::move(k)] = Object{std::move(v), a, {}};
}

void UnitImpl::removeObject(const Oid& oid) {
    auto k = oidKey(oid);
    std::lock_guard lk(mu_);
    objects_.erase(k);
}

bool UnitImpl::hasObject(const Oid& oid) const {
    auto k = ber::parseOid(oid);
    if (!k) return false;
    std::lock_guard lk(mu_);
    return objects_.count(*k) != 0;
}

std::optional<Value> UnitImpl::value(const Oid& oid) const {
    auto k = ber::parseOid(oid);
    if (!k) return std::nullopt;
    std::lock_guard lk(mu_);
    auto it = objects_.find(*k);
    if (it == objects_.end()) return std::nullopt;
    return it->second.v;
}

// An existing object keeps its access and its generator; if it has a generator, GET still answers
// from that generator.
void UnitImpl::setValue(const Oid& oid, Value v) {
    auto k = oidKey(oid);
    std::lock_guard lk(mu_);
    auto it = objects_.find(k);
    if (it == objects_.end())
        objects_.emplace(std::move(k), Object{std::move(v), Access::ReadWrite, {}});
    else
        it->second.v = std::move(v);
}

// Attaching a generator to an existing object keeps its stored value and access; handleGet calls
// the generator in place of the stored value.
void UnitImpl::setDynamic(const Oid& oid, std::function<Value()> gen) {
    auto k = oidKey(oid);
    std::lock_guard lk(mu_);
    auto it = objects_.find(k);
    // A computed object that did not exist is a read-only one (a meter).
    if (it == objects_.end())
        objects_.emplace(std::move(k), Object{Value{}, Access::ReadOnly, std::move(gen)});
    else
        it->second.gen = std::move(gen);
}

// An empty function removes the callback and leaves the object itself untouched.
void UnitImpl::onSet(const Oid& oid, std::function<void(const Value&)> fn) {
    auto k = oidKey(oid);
    std::lock_guard lk(mu_);
    if (fn) onSet_[std::move(k)] = std::move(fn);
    else onSet_.erase(k);
}

void UnitImpl::dropAll(bool on) { std::lock_guard lk(mu_); dropAll_ = on; }
// Zero or a negative count clears any pending drops.
void UnitImpl::dropNext(int n) { std::lock_guard lk(mu_); dropNext_ = n > 0 ? n : 0; }

void UnitImpl::dropRequestsNaming(const Oid& oid, bool on) {
    auto k = oidKey(oid);
    std::lock_guard lk(mu_);
    if (on) dropNaming_.insert(std::move(k));
    else dropNaming_.erase(k);
}

// Clearing with status 0 also zeroes the index, so no stale index remains.
void UnitImpl::failWith(int errorStatus, int errorIndex) {
    std::lock_guard lk(mu_);
    failStatus_ = errorStatus;
    failIndex_ = errorStatus ? errorIndex : 0;
}

void UnitImpl::wrongTypeFor(const Oid& oid, bool on) {
    auto k = oidKey(oid);
    std::lock_guard lk(mu_);
    if (on) wrongType_.insert(std::move(k));
    else wrongType_.erase(k);
}

void UnitImpl::setDelay(std::chrono::milliseconds d) {
    std::lock_guard lk(mu_);
    // A zero or negative delay is stored as no delay.
    delay_ = d.count() > 0 ? d : std::chrono::milliseconds{0};
}

// Changing the setting forgets every copy counted so far. Values of 1 or less store 0, which
// handle treats as off.
void UnitImpl::answerFromCopy(int n) {
    std::lock_guard lk(mu_);
    answerFromCopy_ = n > 1 ? n : 0;
    copies_.clear();
    copiesOrder_.clear();
}

void UnitImpl::unplug() { std::lock_guard lk(mu_); unplugged_ = true; }
void UnitImpl::replug() { std::lock_guard lk(mu_); unplugged_ = false; }

// Every result of respond is marked answered; only handle's early returns produce silence.
UnitImpl::Outcome UnitImpl::respond(const ber::Message& req, int status, int index,
                                    std::vector<ber::VarBind> varbinds, size_t maxMessage) const {
    ber::Message m;
    m.version = req.version;
    m.community = req.community;
    m.pduType = ber::GetResponse;
    m.requestId = req.requestId;
    m.errorStatus = status;
    m.errorIndex = index;
    m.varbinds = std::move(varbinds);
    Outcome o;
    o.answered = true;
    o.response = ber::encodeMessage(m);
    if (o.response.size() > maxMessage) {
        // v1: tooBig with index 0 and the request's bindings; when even those
        // do not fit, with none.
        m.errorStatus = ber::TooBig;
        m.errorIndex = 0;
        m.varbinds = req.varbinds;
        o.response = ber::encodeMessage(m);
        if (o.response.size() > maxMessage) {
            m.varbinds.clear();
            o.response = ber::encodeMessage(m);
        }
    }
    // The outcome reports the status actually sent, tooBig when the size cap replaced the intended
    // one, so the journal matches what went out.
    o.errorStatus = m.errorStatus;
    o.errorIndex = m.errorIndex;
    return o;
}

namespace {

// The value of the other kind: text for a number, a number for anything else.
Value wrongTyped(const Value& v) {
    // Integer 42 becomes OctetString "42". Counter 4294967295 becomes Integer -1 through the
    // uint32-to-int32 conversion. Strings, addresses and identifiers become Integer 0.
    if (v.type == Value::Integer) return Value::makeString(std::to_string(v.integer));
    Value r = Value::makeInt(0);
    if (v.type == Value::Counter || v.type == Value::Gauge || v.type == Value::TimeTicks)
        r.integer = static_cast<int32_t>(static_cast<uint32_t>(v.integer));
    return r;
}

// What an entry holds in memory, near enough for the journal's byte cap.
size_t journalEntryBytes(const JournalEntry& e) {
    // Counts capacities rather than sizes, since capacity is what the strings and vectors actually
    // hold.
    size_t n = sizeof e + e.unitAddress.capacity();
    for (const auto& [oid, v] : e.varbinds)
        n += sizeof(std::pair<Oid, Value>) + oid.capacity() + v.octets.capacity() +
             v.oid.capacity() * sizeof(uint32_t);
    return n;
}

// A SET value fits when it is not NULL, has the stored type (any type if the stored value is
// NULL), and is within its type's range: Integer 2147483648 and Gauge -1 both fail, and an
// IpAddress needs exactly 4 octets.
bool acceptable(const Value& stored, const Value& incoming) {
    if (incoming.type == Value::Null) return false;
    if (stored.type != Value::Null && incoming.type != stored.type) return false;
    switch (incoming.type) {
    case Value::Integer: return incoming.integer >= INT32_MIN && incoming.integer <= INT32_MAX;
    case Value::IpAddress: return incoming.octets.size() == 4;
    case Value::Counter:
    case Value::Gauge:
    case Value::TimeTicks: return incoming.integer >= 0 && incoming.integer <= 0xFFFFFFFFll;
    default: return true;
    }
}

}  // namespace

// Checks run in a fixed order and each one returns an empty, unanswered outcome: unplugged, wrong
// community or dropAll; then dropNext, which spends a count only on requests that passed the first
// check; then any binding named in dropRequestsNaming. Only requests that pass all of these count
// toward answerFromCopy.
UnitImpl::Outcome UnitImpl::handle(const ber::Message& req, const std::string& community,
                                   size_t maxMessage, uint64_t sender) {
    std::unique_lock lk(mu_);
    if (unplugged_ || req.community != community || dropAll_) return {};
    if (dropNext_ > 0) {
        --dropNext_;
        return {};
    }
    for (const auto& vb : req.varbinds)
        if (dropNaming_.count(vb.oid)) return {};
    // With n = 3, the first two copies of request id 7 from one sender go unanswered and the third
    // and later copies are answered. After 1024 distinct keys the oldest is evicted, and an
    // evicted request starts its count again.
    if (answerFromCopy_ > 1) {
        const std::pair key{sender, req.requestId};
        auto [it, fresh] = copies_.try_emplace(key, 0);
        if (fresh) {
            copiesOrder_.push_back(key);
            constexpr size_t kCopiesKept = 1024;  // a flood of requests stays bounded
            if (copiesOrder_.size() > kCopiesKept) {
                copies_.erase(copiesOrder_.front());
                copiesOrder_.pop_front();
            }
        }
        if (++it->second < answerFromCopy_) return {};
    }
    // Read while still locked, because handleGet and handleSet release the lock.
    const auto delay = delay_;
    Outcome o;
    // An injected error answers any PDU type that reaches this point, including types that would
    // otherwise go unanswered.
    if (failStatus_ != 0) {
        int status = failStatus_, index = failIndex_;
        lk.unlock();
        o = respond(req, status, index, req.varbinds, maxMessage);
    } else if (req.pduType == ber::SetRequest) {
        o = handleSet(req, maxMessage, lk);
    } else if (req.pduType == ber::GetRequest || req.pduType == ber::GetNextRequest) {
        o = handleGet(req, maxMessage, lk);
    } else {
        return {};
    }
    o.delay = delay;
    return o;
}

// Copies the value, generator and wrong-type flag of each binding under the lock, then unlocks
// before calling generators so they can use this unit's API. GETNEXT takes the first object that
// sorts after the requested identifier. The first binding with no match is answered with
// noSuchName, its 1-based index and the request's own bindings.
UnitImpl::Outcome UnitImpl::handleGet(const ber::Message& req, size_t maxMessage,
                                      std::unique_lock<std::mutex>& lk) {
    struct Slot {
        ber::OidArcs oid;
        Value v;
        std::function<Value()> gen;
        bool wrong = false;
    };
    std::vector<Slot> slots;
    slots.reserve(req.varbinds.size());
    const bool next = req.pduType == ber::GetNextRequest;
    for (size_t i = 0; i < req.varbinds.size(); ++i) {
        const auto& want = req.varbinds[i].oid;
        auto it = next ? objects_.upper_bound(want) : objects_.find(want);
        if (it == objects_.end()) {
            lk.unlock();
            return respond(req, ber::NoSuchName, static_cast<int>(i + 1), req.varbinds, maxMessage);
        }
        slots.push_back({it->first, it->second.v, it->second.gen, wrongType_.count(it->first) != 0});
    }
    lk.unlock();
    std::vector<ber::VarBind> out;
    out.reserve(slots.size());
    for (auto& s : slots) {
        // A generator's result is only sent; it is never written back to the stored value.
        Value v = s.gen ? s.gen() : std::move(s.v);
        if (s.wrong) v = wrongTyped(v);
        out.push_back({std::move(s.oid), std::move(v)});
    }
    return respond(req, ber::NoError, 0, std::move(out), maxMessage);
}

UnitImpl::Outcome UnitImpl::handleSet(const ber::Message& req, size_t maxMessage,
                                      std::unique_lock<std::mutex>& lk) {
    // Check every binding before touching any: all or nothing.
    for (size_t i = 0; i < req.varbinds.size(); ++i) {
        const auto& vb = req.varbinds[i];
        auto it = objects_.find(vb.oid);
        int status = ber::NoError;
        if (it == objects_.end()) status = ber::NoSuchName;
        else if (it->second.a == Access::ReadOnly) status = ber::ReadOnly;
        else if (!acceptable(it->second.v, vb.value)) status = ber::BadValue;
        if (status != ber::NoError) {
            lk.unlock();
            return respond(req, status, static_cast<int>(i + 1), req.varbinds, maxMessage);
        }
    }
    // Values are written under the lock. Callbacks are collected and run after unlocking, in
    // binding order, so a callback such as the current-address move can call into the unit. A
    // binding repeated in one request is written twice, so the last value stays and its callback
    // runs once per copy.
    std::vector<std::pair<std::function<void(const Value&)>, Value>> callbacks;
    for (const auto& vb : req.varbinds) {
        objects_[vb.oid].v = vb.value;
        auto cb = onSet_.find(vb.oid);
        if (cb != onSet_.end()) callbacks.emplace_back(cb->second, vb.value);
    }
    lk.unlock();
    for (auto& [fn, v] : callbacks) fn(v);
    return respond(req, ber::NoError, 0, req.varbinds, maxMessage);
}

// ---------------------------------------------------------------- Core

Core::Core(Options o) : opt_(std::move(o)) {}

Unit& Core::addUnit(const std::string& model, const std::string& address,
                    const std::optional<std::array<uint8_t, 6>>& mac) {
    const ModelSpec* modelRow = findModel(model);
    if (!modelRow) {
        std::string known;
        for (const auto& m : modelTable()) known += (known.empty() ? "" : ", ") + m.name;
        throw std::invalid_argument("cnsim: unknown model \"" + model + "\" (known: " + known + ")");
    }
    auto addr = parseIpv4(address);
    // No unit can live on the wildcard, broadcast or a multicast address.
    if (!addr || *addr == 0 || *addr == 0xFFFFFFFFu || (*addr >> 28) == 0xE)
        throw std::invalid_argument("cnsim: not a usable IPv4 unit address: \"" + address + "\"");
    auto u = std::make_unique<UnitImpl>(*modelRow, ipv4ToString(*addr), *addr);

    UnitInfo info;
    info.address = u->address();
    info.addressHostOrder = *addr;
    info.modelRow = modelRow;
    info.dataDir = opt_.dataDir.empty() ? executableDir() : opt_.dataDir;
    info.mac = {modelRow->macPrefix[0], modelRow->macPrefix[1], modelRow->macPrefix[2],
                static_cast<uint8_t>(*addr >> 16), static_cast<uint8_t>(*addr >> 8),
                static_cast<uint8_t>(*addr)};
    if (mac) info.mac = *mac;
    for (auto setup : modelRow->setup) setup(*u, info);
    if (!modelRow->dspFile.empty()) {
        const std::string dir = opt_.dataDir.empty() ? executableDir() : opt_.dataDir;
        std::string err;
        if (!u->loadDescriptionFile(dir + "/" + modelRow->dspFile, &err))
            throw std::runtime_error("cnsim: model \"" + model + "\": " + err);
    }

    // Looked up before taking the lock, since it may walk the system's interfaces.
    const uint32_t bcast = subnetBroadcast(*addr);
    std::lock_guard lk(unitsMu_);
    if (units_.count(*addr))
        throw std::invalid_argument("cnsim: a unit already serves " + u->address());
    UnitImpl* raw = u.get();
    // Only queues the move under movesMu_; the listener runs after that lock is released, so it
    // can call back into the core.
    raw->moveRequest = [this](UnitImpl* unit, uint32_t to) {
        std::function<void()> listener;
        {
            std::lock_guard ml(movesMu_);
            moves_.emplace_back(unit, to);
            listener = moveListener_;
        }
        if (listener) listener();
    };
    // Octets 10, 0, 0, 5 give 0x0A000005, with the most significant octet first. A value that is
    // not a 4-octet IpAddress queues no move.
    raw->onSet(kCurrentAddressOid, [raw](const Value& v) {
        if (v.type == Value::IpAddress && v.octets.size() == 4)
            raw->moveRequest(raw, uint32_t(uint8_t(v.octets[0])) << 24 | uint32_t(uint8_t(v.octets[1])) << 16 |
                                      uint32_t(uint8_t(v.octets[2])) << 8 | uint8_t(v.octets[3]));
    });
    Unit& ref = *u;
    units_.emplace(*addr, std::move(u));
    broadcasts_[*addr] = bcast;
    return ref;
}

void Core::setMoveListener(std::function<void()> queued) {
    std::lock_guard ml(movesMu_);
    moveListener_ = std::move(queued);
}

// Takes the whole queue under movesMu_ and releases it before taking unitsMu_, so the two locks
// are never held together. A move is skipped when it goes nowhere, targets the wildcard, the
// limited broadcast or a multicast address, or lands on another unit's address; skipped moves are
// discarded, not retried.
std::vector<std::pair<uint32_t, uint32_t>> Core::applyMoves() {
    std::vector<std::pair<UnitImpl*, uint32_t>> asked;
    {
        std::lock_guard ml(movesMu_);
        asked.swap(moves_);
    }
    std::vector<std::pair<uint32_t, uint32_t>> moved;
    std::lock_guard lk(unitsMu_);
    for (auto [unit, to] : asked) {
        const uint32_t from = unit->addressHostOrder();
        if (from == to || to == 0 || to == 0xFFFFFFFFu || (to >> 28) == 0xE || units_.count(to)) continue;
        // extract and insert rekey the same node, so UnitImpl pointers held by callers stay valid.
        auto node = units_.extract(from);
        node.key() = to;
        units_.insert(std::move(node));
        broadcasts_.erase(from);
        broadcasts_[to] = subnetBroadcast(to);
        unit->setAddress(to);
        moved.emplace_back(from, to);
    }
    return moved;
}

std::vector<uint32_t> Core::unitAddresses() const {
    std::lock_guard lk(unitsMu_);
    std::vector<uint32_t> out;
    for (const auto& [a, u] : units_) out.push_back(a);
    return out;
}

// Returns 0 both for an unknown unit and for a unit whose subnet had no known broadcast.
uint32_t Core::broadcastOf(uint32_t unitHostOrder) const {
    std::lock_guard lk(unitsMu_);
    auto it = broadcasts_.find(unitHostOrder);
    return it == broadcasts_.end() ? 0 : it->second;
}

Unit* Core::unit(const std::string& address) {
    auto addr = parseIpv4(address);
    return addr ? unitAt(*addr) : nullptr;
}

UnitImpl* Core::unitAt(uint32_t addressHostOrder) {
    std::lock_guard lk(unitsMu_);
    auto it = units_.find(addressHostOrder);
    return it == units_.end() ? nullptr : it->second.get();
}

// Each call counts one datagram before decoding, so datagramsReceived includes undecodable ones.
std::vector<Core::Reply> Core::handleDatagram(const uint8_t* data, size_t len, uint32_t destHostOrder,
                                              bool destIsBroadcast, uint64_t sender) {
    {
        std::lock_guard lk(journalMu_);
        ++datagrams_;
    }
    auto msg = ber::decodeMessage(data, len);
    // Only v1 requests get this far; responses and other versions are ignored.
    if (!msg || msg->version != 0 || msg->pduType == ber::GetResponse) return {};

    std::vector<UnitImpl*> targets;
    {
        // Units are never removed, so the pointers stay valid after the lock.
        std::lock_guard lk(unitsMu_);
        auto it = units_.find(destHostOrder);
        if (it != units_.end()) targets.push_back(it->second.get());
        else if (destIsBroadcast)
            // Only the units of that subnet hear a subnet's broadcast.
            for (auto& [a, u] : units_)
                if (destHostOrder == 0xFFFFFFFFu || broadcasts_[a] == destHostOrder) targets.push_back(u.get());
    }

    std::vector<Reply> replies;
    for (UnitImpl* u : targets) {
        auto o = u->handle(*msg, opt_.community, opt_.maxMessageSize, sender);
        // Every targeted unit is journalled, answered or not. A SET that queued a move still shows
        // the old address, because the move waits for applyMoves.
        JournalEntry e;
        e.unitAddress = u->address();
        e.pduType = msg->pduType;
        e.requestId = msg->requestId;
        e.varbinds.reserve(msg->varbinds.size());
        for (const auto& vb : msg->varbinds) e.varbinds.emplace_back(ber::oidToString(vb.oid), vb.value);
        e.answered = o.answered;
        e.errorStatus = o.errorStatus;
        e.errorIndex = o.errorIndex;
        {
            std::lock_guard lk(journalMu_);
            journalBytes_ += journalEntryBytes(e);
            journal_.push_back(std::move(e));
            // Garbage at line rate must not grow the process without end:
            // the newest entry stays even when it alone is over the byte cap.
            while (journal_.size() > 1 && (journal_.size() > opt_.journalLimit ||
                                           journalBytes_ > opt_.journalByteLimit)) {
                // Subtracts the same measure that was added, so journalBytes_ stays equal to the
                // sum over the kept entries.
                journalBytes_ -= journalEntryBytes(journal_.front());
                journal_.pop_front();
                ++journalDropped_;
            }
        }
        journalCv_.notify_all();
        // The reply carries the unit's current address, so the answer to a SET that moves the unit
        // leaves from the old address.
        if (o.answered) replies.push_back({u->addressHostOrder(), std::move(o.response), o.delay});
    }
    return replies;
}

std::vector<JournalEntry> Core::journal() const {
    std::lock_guard lk(journalMu_);
    return {journal_.begin(), journal_.end()};
}

uint64_t Core::journalDropped() const {
    std::lock_guard lk(journalMu_);
    return journalDropped_;
}

// journalDropped_ is reset as well, so waitForJournal counts from zero again; datagrams_ is left
// as it was.
void Core::clearJournal() {
    std::lock_guard lk(journalMu_);
    journal_.clear();
    journalDropped_ = 0;
    journalBytes_ = 0;
}

bool Core::waitForJournal(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lk(journalMu_);
    // Dropped entries count toward n, so eviction cannot make the wait miss: with journalLimit 2
    // after 5 requests, 2 kept plus 3 dropped makes 5.
    return journalCv_.wait_for(lk, timeout, [&] { return journal_.size() + journalDropped_ >= n; });
}

uint64_t Core::datagramsReceived() const {
    std::lock_guard lk(journalMu_);
    return datagrams_;
}

}  // namespace cnsim::detail
