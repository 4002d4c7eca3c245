// The in-process agent, driven through net-snmp's client library and raw
// datagrams: object semantics, faults, journal, description files, threads.
#include "snmp_client.h"
#include "tests/support/Spawn.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

using cnsim::Access;
using cnsim::Value;
using namespace std::chrono_literals;
using simtest::Client;

namespace {

// Identifiers as the tests write them, without a leading dot. kSysDescr through kSysUpTime are
// MIB-II system group objects the generic model answers; kUnknown is one that no unit in these
// tests has.
const std::string kSysDescr = "1.3.6.1.2.1.1.1.0";
const std::string kSysContact = "1.3.6.1.2.1.1.4.0";
const std::string kSysName = "1.3.6.1.2.1.1.5.0";
const std::string kSysUpTime = "1.3.6.1.2.1.1.3.0";
const std::string kIfPhys = "1.3.6.1.2.1.2.2.1.6.1";
const std::string kPersist = "1.3.6.1.4.1.2680.1.1.2.7.0";
const std::string kStaticIp = "1.3.6.1.4.1.2680.1.1.9.2.1.0";
const std::string kHardwareId = "1.3.6.1.4.1.2680.1.1.1.9.0";
const std::string kUnknown = "1.3.6.1.4.1.2680.9.9.9.0";

// Each test gets an agent with two generic units on a free port. u2 and u3 are the references
// addUnit returned, used to change and inspect the units the clients talk to.
class CnsimAgent : public ::testing::Test {
protected:
    void SetUp() override {
        cnsim::Options o;
        o.port = 0;  // a free port: test binaries run side by side
        agent = std::make_unique<cnsim::Agent>(o);
        u2 = &agent->addUnit("generic", "127.0.0.2");
        u3 = &agent->addUnit("generic", "127.0.0.3");
        // start() comes after the units are added. The port is read only after start, since port 0
        // leaves the choice to the agent.
        agent->start();
        port = agent->port();
        ASSERT_NE(port, 0);
    }
    std::unique_ptr<cnsim::Agent> agent;
    cnsim::Unit* u2 = nullptr;
    cnsim::Unit* u3 = nullptr;
    uint16_t port = 0;
};

}  // namespace

// Each unit answers the same description but with its own MAC and its own name, which carries its
// address.
TEST_F(CnsimAgent, GenericUnitAnswersSystemGroupAndItsOwnMac) {
    Client c2("127.0.0.2", port), c3("127.0.0.3", port);
    auto r = c2.get({kSysDescr, kIfPhys, "1.3.6.1.2.1.1.2.0", kHardwareId});
    ASSERT_TRUE(r.ok()) << r.stat << " " << r.errstat;
    ASSERT_EQ(r.varbinds.size(), 4u);
    EXPECT_EQ(r.varbinds[0].second, Value::makeString("Quenlor Vida Generic CobraNet version 2.11.4"));
    EXPECT_EQ(r.varbinds[1].second, Value::makeString(std::string("\x00\x1E\xC2\x00\x00\x02", 6)));
    EXPECT_EQ(r.varbinds[2].second.type, Value::ObjectId);
    EXPECT_EQ(r.varbinds[3].second.type, Value::Integer);

    auto r3 = c3.get({kIfPhys, kSysName});
    ASSERT_TRUE(r3.ok());
    EXPECT_EQ(r3.varbinds[0].second, Value::makeString(std::string("\x00\x1E\xC2\x00\x00\x03", 6)));
    EXPECT_EQ(r3.varbinds[1].second, Value::makeString("cnsim-127.0.0.3"));
}

// The ticks are compared through Value::integer, where TimeTicks keep their count.
TEST_F(CnsimAgent, UptimeIsTimeTicksThatMove) {
    Client c("127.0.0.2", port);
    auto a = c.get({kSysUpTime});
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.varbinds[0].second.type, Value::TimeTicks);
    // Asked again until it has moved on, however loaded the machine.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    auto b = c.get({kSysUpTime});
    // The loop polls instead of sleeping a fixed time: it ends as soon as the ticks differ, and
    // the 10 s deadline only bounds a stuck agent.
    while (b.ok() && b.varbinds[0].second.integer == a.varbinds[0].second.integer &&
           std::chrono::steady_clock::now() < deadline)
        b = c.get({kSysUpTime});
    ASSERT_TRUE(b.ok());
    EXPECT_GT(b.varbinds[0].second.integer, a.varbinds[0].second.integer);
}

// Raw datagrams expose the answer's source address, which the client library does not. Each unit
// answers from its own address and echoes the request id.
TEST_F(CnsimAgent, EachUnitAnswersFromItsOwnAddress) {
    simtest::RawSocket s;
    for (const std::string ip : {"127.0.0.2", "127.0.0.3"}) {
        ASSERT_TRUE(s.sendTo(ip, port, simtest::getSysDescr(77)));
        auto d = s.receive(3s);
        ASSERT_TRUE(d) << ip;
        EXPECT_EQ(d->from, ip);
        EXPECT_EQ(simtest::responseId(d->bytes), 77);
    }
}

// One datagram to the loopback broadcast address reaches both units. The loop collects answers
// until both addresses are seen, and the short wait after it shows no unit answered twice.
TEST_F(CnsimAgent, BroadcastIsAnsweredByEveryUnitFromItsAddress) {
    simtest::RawSocket s;
    ASSERT_TRUE(s.sendTo("127.255.255.255", port, simtest::getSysDescr(5)));
    std::set<std::string> from;
    while (from.size() < 2) {
        auto d = s.receive(3s);
        ASSERT_TRUE(d) << "answers so far: " << from.size();
        EXPECT_EQ(simtest::responseId(d->bytes), 5);
        from.insert(d->from);
    }
    EXPECT_EQ(from, (std::set<std::string>{"127.0.0.2", "127.0.0.3"}));
    EXPECT_FALSE(s.receive(100ms)) << "one answer per unit";
    // The journal holds one entry per request a unit received, in unit order here.
    ASSERT_TRUE(agent->waitForJournal(2, 1s));
    auto j = agent->journal();
    EXPECT_EQ(j[0].unitAddress, "127.0.0.2");
    EXPECT_EQ(j[1].unitAddress, "127.0.0.3");
}

TEST_F(CnsimAgent, AddressWithoutUnitGetsNoAnswer) {
    simtest::RawSocket s;
    // The first datagram goes to an address no unit has. No socket is bound there, so it is never
    // delivered: the first answer read must carry id 2, and the agent counts a single datagram.
    ASSERT_TRUE(s.sendTo("127.0.0.9", port, simtest::getSysDescr(1)));
    ASSERT_TRUE(s.sendTo("127.0.0.2", port, simtest::getSysDescr(2)));
    // The first answer must be the second request's.
    auto d = s.receive(5s);
    ASSERT_TRUE(d);
    EXPECT_EQ(simtest::responseId(d->bytes), 2);
    // Only the units' own addresses are bound: the first never arrived.
    EXPECT_EQ(agent->datagramsReceived(), 1u);
    ASSERT_EQ(agent->journal().size(), 1u);
    EXPECT_EQ(agent->journal()[0].unitAddress, "127.0.0.2");
}

// Our current-address object: a SET moves the unit at once (the answer
// still comes from the old address), the stored static address stays, and a
// restart forgets it. A move onto another unit's address is not made.
TEST_F(CnsimAgent, CurrentAddressMovesTheUnitUntilItRestarts) {
    const std::string kCurrent = "1.3.6.1.3.9999.0.3.0";
    const std::string mac2("\x00\x1E\xC2\x00\x00\x02", 6);
    {
        Client c2("127.0.0.2", port);
        auto r = c2.set({{kCurrent, Value::makeIp(0x7F00002Cu)}});  // 127.0.0.44
        ASSERT_TRUE(r.ok()) << r.stat << " " << r.errstat;
    }
    // At the new address the unit keeps its MAC and its stored static address, while the
    // current-address object reports where it now is.
    Client moved("127.0.0.44", port);
    auto r = moved.get({kIfPhys, kStaticIp, kCurrent});
    ASSERT_TRUE(r.ok()) << r.stat;
    EXPECT_EQ(r.varbinds[0].second, Value::makeString(mac2));
    EXPECT_EQ(r.varbinds[1].second, Value::makeIp(0x7F000002u));
    EXPECT_EQ(r.varbinds[2].second, Value::makeIp(0x7F00002Cu));
    EXPECT_EQ(u2->address(), "127.0.0.44");
    // The agent's lookup follows the move: the new address finds u2, and the old one finds nobody.
    EXPECT_EQ(agent->unit("127.0.0.44"), u2);
    EXPECT_EQ(agent->unit("127.0.0.2"), nullptr);
    // The old address is nobody's: its request goes unanswered, the next one
    // (to the other unit) is the first answer.
    simtest::RawSocket s;
    ASSERT_TRUE(s.sendTo("127.0.0.2", port, simtest::getSysDescr(1)));
    ASSERT_TRUE(s.sendTo("127.0.0.3", port, simtest::getSysDescr(2)));
    auto d = s.receive(5s);
    ASSERT_TRUE(d);
    EXPECT_EQ(simtest::responseId(d->bytes), 2);

    // Onto the other unit's address: the unit stays where it is.
    ASSERT_TRUE(moved.set({{kCurrent, Value::makeIp(0x7F000003u)}}).ok());
    EXPECT_EQ(u2->address(), "127.0.0.44");
    EXPECT_EQ(u3->address(), "127.0.0.3");

    // restart() takes u2 back to its stored static address and drops the address it was moved to.
    u2->restart();
    // The unit's address changes before its socket is bound at home, so wait
    // for an answer there (on a socket of its own: a late answer to one of
    // these probes must not be read below).
    {
        simtest::RawSocket probe;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        bool answered = false;
        // Ids from 100 keep these probes apart from ids 1 to 4 used on s.
        for (int id = 100; !answered && std::chrono::steady_clock::now() < deadline; ++id) {
            ASSERT_TRUE(probe.sendTo("127.0.0.2", port, simtest::getSysDescr(id)));
            answered = probe.receive(200ms).has_value();
        }
        ASSERT_TRUE(answered) << "the unit never came back home";
    }
    Client home("127.0.0.2", port);
    r = home.get({kIfPhys, kCurrent});
    ASSERT_TRUE(r.ok()) << r.stat;
    EXPECT_EQ(r.varbinds[0].second, Value::makeString(mac2));
    EXPECT_EQ(r.varbinds[1].second, Value::makeIp(0x7F000002u));
    // The moved-to address is free again after the restart, so id 3 goes unanswered and the first
    // answer is id 4.
    ASSERT_TRUE(s.sendTo("127.0.0.44", port, simtest::getSysDescr(3)));
    ASSERT_TRUE(s.sendTo("127.0.0.2", port, simtest::getSysDescr(4)));
    d = s.receive(5s);
    ASSERT_TRUE(d);
    EXPECT_EQ(simtest::responseId(d->bytes), 4);
}

// Two identifiers are unknown, but the answer names only the first, at binding 2 (bindings count
// from 1), with status 2.
TEST_F(CnsimAgent, GetFailsAsAWholeWithTheFirstUnknownIndex) {
    Client c("127.0.0.2", port);
    auto r = c.get({kSysDescr, kUnknown, kSysName, "1.3.6.1.4.1.2680.9.9.8.0"});
    ASSERT_EQ(r.stat, STAT_SUCCESS);
    EXPECT_EQ(r.errstat, 2);
    EXPECT_EQ(r.errindex, 2);
    // Bindings come back as they were sent.
    ASSERT_EQ(r.varbinds.size(), 4u);
    EXPECT_EQ(r.varbinds[1].first, kUnknown);
    // Every value in the failed GET's answer is Null, including those of the known objects.
    for (const auto& vb : r.varbinds) EXPECT_EQ(vb.second.type, Value::Null);
}

TEST_F(CnsimAgent, GetNextWalksInIdentifierOrder) {
    Client c("127.0.0.2", port);
    // GET-NEXT returns the first object after the given identifier. After sysDescr comes the .2.0
    // object, and a bare group prefix gives the group's first object, sysDescr itself.
    auto r = c.getNext({kSysDescr, "1.3.6.1.2.1.1"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.varbinds[0].first, "1.3.6.1.2.1.1.2.0");
    EXPECT_EQ(r.varbinds[1].first, kSysDescr);
    // 1.3.6.1.2.1.1.10 comes after 1.3.6.1.2.1.1.9 numerically, not as text.
    u2->addObject("1.3.6.1.2.1.1.10.0", Value::makeInt(10), Access::ReadOnly);
    u2->addObject("1.3.6.1.2.1.1.9.0", Value::makeInt(9), Access::ReadOnly);
    auto n = c.getNext({"1.3.6.1.2.1.1.9.0"});
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n.varbinds[0].first, "1.3.6.1.2.1.1.10.0");
    // Nothing follows 2.0, so the walk ends with status 2 at binding 1.
    auto end = c.getNext({"2.0"});
    EXPECT_EQ(end.errstat, 2);
    EXPECT_EQ(end.errindex, 1);
}

TEST_F(CnsimAgent, SetOfEachTypeArrivesAsSentAndReadsBack) {
    Client c("127.0.0.2", port);
    // Objects for the two unsigned types, which the generic unit does not have.
    u2->addObject("1.3.6.1.3.9999.1.1.0", Value::makeCounter(0));
    u2->addObject("1.3.6.1.3.9999.1.2.0", Value::makeGauge(0));
    // The counter and the gauge have their top bit set, so each would come back negative if either
    // side handled it as signed.
    const std::vector<std::pair<std::string, Value>> sets = {
        {kPersist, Value::makeInt(7)},
        {kSysContact, Value::makeString("ops, room 4")},
        {kStaticIp, Value::makeIp(0x7F0000FEu)},
        {"1.3.6.1.3.9999.1.1.0", Value::makeCounter(0xFFFFFFFFu)},
        {"1.3.6.1.3.9999.1.2.0", Value::makeGauge(0x80000000u)},
    };
    auto r = c.set(sets);
    ASSERT_TRUE(r.ok()) << r.errstat << " at " << r.errindex;
    for (const auto& [o, v] : sets) EXPECT_EQ(u2->value(o), v) << o;
    // An IP address value keeps its four octets with the most significant first.
    EXPECT_EQ(u2->value(kStaticIp)->octets, std::string("\x7F\x00\x00\xFE", 4));

    auto back = c.get({kPersist, kSysContact, kStaticIp, "1.3.6.1.3.9999.1.1.0", "1.3.6.1.3.9999.1.2.0"});
    ASSERT_TRUE(back.ok());
    for (size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(back.varbinds[i].second, sets[i].second) << sets[i].first;

    // The journal records the SET (type 0xA3) with its bindings exactly as they arrived, then the
    // GET (0xA0) that followed.
    ASSERT_TRUE(agent->waitForJournal(2, 1s));
    auto j = agent->journal();
    EXPECT_EQ(j[0].pduType, 0xA3);
    ASSERT_EQ(j[0].varbinds.size(), sets.size());
    for (size_t i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(j[0].varbinds[i].first, sets[i].first);
        EXPECT_EQ(j[0].varbinds[i].second, sets[i].second);
    }
    EXPECT_TRUE(j[0].answered);
    EXPECT_EQ(j[1].pduType, 0xA0);
}

// Values at the edges of each encoding, read back through net-snmp's decoder.
TEST_F(CnsimAgent, BoundaryValuesSurviveTheWireBothWays) {
    Client c("127.0.0.2", port);
    std::vector<Value> values;
    // Integers on each side of where a two's-complement encoding needs one more content octet:
    // 127/128, -128/-129 and 255/256, plus both 32-bit ends.
    for (int32_t v : {INT32_MIN, -129, -128, -1, 0, 127, 128, 255, 256, 65535, INT32_MAX})
        values.push_back(Value::makeInt(v));
    // Unsigned values at 127/128 and with the top bit set. BER must prefix the latter with a zero
    // octet.
    for (uint32_t v : {0u, 127u, 128u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        values.push_back(Value::makeCounter(v));
        values.push_back(Value::makeGauge(v));
    }
    // Lengths 127 and 128 cross from the short to the long length form; 255 and 256 cross from one
    // length octet to two.
    for (size_t n : {0, 1, 127, 128, 255, 256, 1000}) values.push_back(Value::makeString(std::string(n, 'x')));
    Value bigOid;
    bigOid.type = Value::ObjectId;
    // Subidentifiers 127/128 and 16383/16384 cross to two and to three base-128 octets; 4294967295
    // is the largest 32-bit one.
    bigOid.oid = {1, 3, 6, 1, 4, 1, 4294967295u, 0, 128, 16383, 16384};
    values.push_back(bigOid);
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string o = "1.3.6.1.3.9999.5." + std::to_string(i + 1) + ".0";
        u2->addObject(o, values[i]);
        auto r = c.get({o});
        ASSERT_TRUE(r.ok()) << values[i].toString();
        EXPECT_EQ(r.varbinds[0].second, values[i]) << values[i].toString();
        // And back: net-snmp encodes, we decode.
        if (values[i].type == Value::ObjectId) continue;
        // The object is first given a value that differs in both integer and octets. The equality
        // after the SET can then hold only if the SET wrote the sent value.
        Value other = values[i];
        other.integer = 42;
        other.octets = "-";
        u2->setValue(o, other);
        auto s = c.set({{o, values[i]}});
        ASSERT_TRUE(s.ok()) << values[i].toString();
        EXPECT_EQ(u2->value(o), values[i]);
    }
}

TEST_F(CnsimAgent, LargeMessagesAreServedAndOversizedAnswersAreTooBig) {
    Client c("127.0.0.2", port);
    // A request of more than 4 KB whose answer still fits.
    u2->addObject("1.3.6.1.3.9999.6.1.0", Value::makeString(std::string(4500, 'a')));
    auto big = c.set({{"1.3.6.1.3.9999.6.1.0", Value::makeString(std::string(4600, 'b'))}});
    ASSERT_TRUE(big.ok()) << big.stat << " " << big.errstat;
    EXPECT_EQ(u2->value("1.3.6.1.3.9999.6.1.0")->octets, std::string(4600, 'b'));

    // Three bindings of the 4.6 KB value make an answer over the 8 KB limit. The agent answers
    // status 1 with index 0 instead of a cut message.
    std::vector<std::string> many(3, "1.3.6.1.3.9999.6.1.0");
    auto r = c.get(many);  // three times 4.6 KB > the 8 KB limit
    ASSERT_EQ(r.stat, STAT_SUCCESS);
    EXPECT_EQ(r.errstat, 1);
    EXPECT_EQ(r.errindex, 0);
}

// One SET request, with the status and index (counting from 1) that its refusal must carry.
struct SetCase {
    const char* name;
    std::vector<std::pair<std::string, Value>> varbinds;
    long status;
    long index;
};

// v1 SET: every binding is checked before any is applied.
TEST_F(CnsimAgent, SetIsAllOrNothing) {
    // Status 4 is for a read-only object, 3 for a wrong type and 2 for an unknown one. The index
    // is the first failing binding, so in "read-only first" the valid second binding is never
    // reached.
    const std::vector<SetCase> cases = {
        {"read-only second", {{kSysContact, Value::makeString("x")}, {kSysDescr, Value::makeString("y")}}, 4, 2},
        {"wrong type second", {{kPersist, Value::makeInt(5)}, {kSysContact, Value::makeInt(3)}}, 3, 2},
        {"unknown third", {{kPersist, Value::makeInt(5)}, {kSysContact, Value::makeString("z")}, {kUnknown, Value::makeInt(1)}}, 2, 3},
        {"integer for ip", {{kStaticIp, Value::makeInt(1)}}, 3, 1},
        {"counter for integer", {{kPersist, Value::makeCounter(5)}}, 3, 1},
        {"read-only first", {{kHardwareId, Value::makeInt(5)}, {kPersist, Value::makeInt(5)}}, 4, 1},
    };
    Client c("127.0.0.2", port);
    for (const auto& tc : cases) {
        // Values before each case, compared afterwards to show that no binding of a refused SET
        // was applied, not even one before the failing binding.
        auto before2 = u2->value(kPersist);
        auto beforeContact = u2->value(kSysContact);
        auto beforeIp = u2->value(kStaticIp);
        auto r = c.set(tc.varbinds);
        ASSERT_EQ(r.stat, STAT_SUCCESS) << tc.name;
        EXPECT_EQ(r.errstat, tc.status) << tc.name;
        EXPECT_EQ(r.errindex, tc.index) << tc.name;
        EXPECT_EQ(u2->value(kPersist), before2) << tc.name;
        EXPECT_EQ(u2->value(kSysContact), beforeContact) << tc.name;
        EXPECT_EQ(u2->value(kStaticIp), beforeIp) << tc.name;
        // The refusal echoes every binding with the value that was sent.
        ASSERT_EQ(r.varbinds.size(), tc.varbinds.size()) << tc.name;
        for (size_t i = 0; i < r.varbinds.size(); ++i) {
            EXPECT_EQ(r.varbinds[i].first, tc.varbinds[i].first) << tc.name;
            EXPECT_EQ(r.varbinds[i].second, tc.varbinds[i].second) << tc.name;
        }
    }
}

// Values net-snmp will not send, so by hand: each is refused with badValue.
TEST_F(CnsimAgent, HandMadeBadValuesAreRefused) {
    // kPersist and kStaticIp, encoded by hand; each case below pairs them with the object's name.
    const simtest::Bytes persist{0x2B, 6, 1, 4, 1, 0x94, 0x78, 1, 1, 2, 7, 0};
    const simtest::Bytes staticIp{0x2B, 6, 1, 4, 1, 0x94, 0x78, 1, 1, 9, 2, 1, 0};
    struct Case {
        const char* name;
        simtest::Bytes oid;
        simtest::Bytes value;
        std::string object;
    };
    // Each value is one net-snmp will not encode: an INTEGER too long for 32 bits, NULL for an
    // integer object, and IpAddress lengths other than four.
    const std::vector<Case> cases = {
        {"INTEGER 2^32", persist, {0x02, 0x05, 0x01, 0, 0, 0, 0}, kPersist},
        {"INTEGER below -2^31", persist, {0x02, 0x05, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}, kPersist},
        {"NULL", persist, {0x05, 0x00}, kPersist},
        {"IpAddress of 3 octets", staticIp, {0x40, 0x03, 127, 0, 0}, kStaticIp},
        {"IpAddress of 5 octets", staticIp, {0x40, 0x05, 127, 0, 0, 1, 1}, kStaticIp},
    };
    simtest::RawSocket s;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto before = u2->value(c.object);
        auto msg = simtest::message(0xA3, static_cast<uint16_t>(i + 1), {simtest::varbind(c.oid, c.value)});
        ASSERT_TRUE(s.sendTo("127.0.0.2", port, msg));
        ASSERT_TRUE(s.receive(3s)) << c.name;
        // The journal entry for request i tells the outcome. The answer on the socket is awaited
        // only so that the next request follows it.
        ASSERT_TRUE(agent->waitForJournal(i + 1, 1s));
        auto e = agent->journal()[i];
        EXPECT_EQ(e.errorStatus, 3) << c.name;
        EXPECT_EQ(e.errorIndex, 1) << c.name;
        EXPECT_EQ(e.varbinds[0].first, c.object) << c.name;
        // The refused value leaves the object as it was.
        EXPECT_EQ(u2->value(c.object), before) << c.name;
    }
}

// Encodings other peers are strict about, checked byte for byte.
TEST_F(CnsimAgent, ResponsesUseProperEncodings) {
    struct Case {
        const char* name;
        Value value;
        simtest::Bytes expect;  // the value's TLV in the response
    };
    // The expected bytes are searched for anywhere in the answer, so only the value's own TLV is
    // fixed. The text case checks its two-octet long-form length and the first two content octets.
    const std::vector<Case> cases = {
        {"counter with top bit", Value::makeCounter(0xFFFFFFFFu), {0x41, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"gauge 128", Value::makeGauge(128), {0x42, 0x02, 0x00, 0x80}},
        {"integer -1", Value::makeInt(-1), {0x02, 0x01, 0xFF}},
        {"integer 128", Value::makeInt(128), {0x02, 0x02, 0x00, 0x80}},
        {"integer -129", Value::makeInt(-129), {0x02, 0x02, 0xFF, 0x7F}},
        {"text of 200", Value::makeString(std::string(200, 'q')), {0x04, 0x81, 0xC8, 'q', 'q'}},
        {"ip", Value::makeIp(0x7F000002u), {0x40, 0x04, 127, 0, 0, 2}},
    };
    simtest::RawSocket s;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Every case adds the same identifier, so each answer must carry the value added there
        // last.
        u2->addObject("1.3.6.1.3.9999.4.1.0", cases[i].value);
        auto msg = simtest::message(0xA0, static_cast<uint16_t>(i + 1),
                                    {simtest::varbind({0x2B, 6, 1, 3, 0xCE, 0x0F, 4, 1, 0})});
        ASSERT_TRUE(s.sendTo("127.0.0.2", port, msg));
        auto d = s.receive(3s);
        ASSERT_TRUE(d) << cases[i].name;
        const auto& e = cases[i].expect;
        EXPECT_NE(std::search(d->bytes.begin(), d->bytes.end(), e.begin(), e.end()), d->bytes.end()) << cases[i].name;
    }
}

TEST_F(CnsimAgent, WrongCommunityGetsNoAnswerButIsJournalled) {
    // The arguments after the port are community, time-out in ms and retries. 200 ms with no retry
    // means one datagram per call.
    Client bad("127.0.0.2", port, "not-it", 200, 0);
    EXPECT_EQ(bad.get({kSysDescr}).stat, STAT_TIMEOUT);
    Client badSet("127.0.0.2", port, "not-it", 200, 0);
    EXPECT_EQ(badSet.set({{kPersist, Value::makeInt(9)}}).stat, STAT_TIMEOUT);
    // The unanswered SET was not applied; 1 is kPersist's value at the start.
    EXPECT_EQ(u2->value(kPersist), Value::makeInt(1));
    ASSERT_TRUE(agent->waitForJournal(2, 1s));
    for (const auto& e : agent->journal()) EXPECT_FALSE(e.answered);
}

TEST_F(CnsimAgent, DropFaults) {
    // One client that expects silence (short wait), one that expects answers.
    Client quick("127.0.0.2", port, "quombex", 200, 0);
    Client c("127.0.0.2", port);
    // dropAll drops every request to u2 until it is turned off, while u3 keeps answering.
    u2->dropAll(true);
    EXPECT_EQ(quick.get({kSysDescr}).stat, STAT_TIMEOUT);
    EXPECT_TRUE(Client("127.0.0.3", port).get({kSysDescr}).ok()) << "other units unaffected";
    u2->dropAll(false);
    EXPECT_TRUE(c.get({kSysDescr}).ok());

    // dropNext(2) drops only the next two requests; the third is answered.
    u2->dropNext(2);
    EXPECT_EQ(quick.get({kSysDescr}).stat, STAT_TIMEOUT);
    EXPECT_EQ(quick.get({kSysDescr}).stat, STAT_TIMEOUT);
    EXPECT_TRUE(c.get({kSysDescr}).ok());

    // A request naming the identifier is dropped even with other bindings beside it. The dotted
    // and plain forms name one rule, as turning it off without the dot shows.
    u2->dropRequestsNaming("." + kSysName, true);
    EXPECT_EQ(quick.get({kSysDescr, kSysName}).stat, STAT_TIMEOUT);
    EXPECT_TRUE(c.get({kSysDescr}).ok());
    u2->dropRequestsNaming(kSysName, false);
    EXPECT_TRUE(c.get({kSysName}).ok());

    // Nine entries: eight to u2 and the one to u3. u2's run, in order: dropped, answered, dropped
    // twice by dropNext, its third answered, dropped by the named rule, sysDescr alone answered,
    // and sysName answered after the rule is cleared.
    auto j = agent->journal();
    ASSERT_EQ(j.size(), 9u);
    const bool expected[] = {false, true, false, false, true, false, true, true};
    for (size_t i = 0, k = 0; i < j.size(); ++i) {
        if (j[i].unitAddress != "127.0.0.2") continue;
        EXPECT_EQ(j[i].answered, expected[k]) << "request " << k;
        ++k;
    }
}

TEST_F(CnsimAgent, ErrorStatusAndWrongTypeFaults) {
    Client c("127.0.0.2", port);
    // failWith(5, 2) makes u2 answer every request with status 5 and index 2, whatever the
    // bindings. A SET refused this way changes nothing, and failWith(0) turns the fault off.
    u2->failWith(5, 2);
    auto r = c.get({kSysDescr, kSysName});
    EXPECT_EQ(r.errstat, 5);
    EXPECT_EQ(r.errindex, 2);
    auto s = c.set({{kPersist, Value::makeInt(3)}});
    EXPECT_EQ(s.errstat, 5);
    EXPECT_EQ(u2->value(kPersist), Value::makeInt(1)) << "a failed SET changes nothing";
    u2->failWith(0);
    EXPECT_TRUE(c.get({kSysDescr}).ok());

    // wrongTypeFor answers the named object in another type: a string for kPersist's integer and
    // an integer for the sysName text. Objects not named keep their type, and turning the fault
    // off brings back the real value.
    u2->wrongTypeFor(kPersist, true);
    u2->wrongTypeFor(kSysName, true);
    auto w = c.get({kPersist, kSysName, kSysDescr});
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.varbinds[0].second.type, Value::OctetString);
    EXPECT_EQ(w.varbinds[1].second.type, Value::Integer);
    EXPECT_EQ(w.varbinds[2].second.type, Value::OctetString);
    u2->wrongTypeFor(kPersist, false);
    EXPECT_EQ(c.get({kPersist}).varbinds[0].second, Value::makeInt(1));
}

TEST_F(CnsimAgent, DelayHoldsOnlyThatUnitsAnswer) {
    // Far later than the client waits: its time-out is certain, however
    // loaded the machine.
    u2->setDelay(10s);
    EXPECT_EQ(Client("127.0.0.2", port, "quombex", 100, 0).get({kSysDescr}).stat, STAT_TIMEOUT);
    // Another unit is not held up by the one that waits.
    simtest::RawSocket s;
    // A datagram is left waiting at u2 while u3 is asked. u3's answer comes at once, so one unit's
    // delay does not hold up the agent's other units.
    ASSERT_TRUE(s.sendTo("127.0.0.2", port, simtest::getSysDescr(1)));
    EXPECT_TRUE(Client("127.0.0.3", port).get({kSysDescr}).ok());
    // A 400 ms delay is well inside the 5 s time-out, so the answer now arrives.
    u2->setDelay(400ms);
    EXPECT_TRUE(Client("127.0.0.2", port, "quombex", 5000, 0).get({kSysDescr}).ok());
    // The agent is then destroyed with answers still pending.
}

// A request is answered only from its n-th copy on: the copies a client
// sends of one request (its id, from its socket) are counted, another
// client's and another request's apart.
TEST_F(CnsimAgent, AnswerFromCopyAnswersARequestOnlyFromItsNthCopy) {
    // With answerFromCopy(3), copies are counted per socket and request id. a's id 7 goes out at
    // positions 0, 1, 4 and 5, so its third and fourth copies (4 and 5) are answered. b's id 7 at
    // 2, 6 and 7 is answered only at 7, and a's single id 8 at 3 never is.
    u2->answerFromCopy(3);
    simtest::RawSocket a, b;
    const std::vector<std::pair<simtest::RawSocket*, int>> sent = {
        {&a, 7}, {&a, 7}, {&b, 7}, {&a, 8}, {&a, 7}, {&a, 7}, {&b, 7}, {&b, 7}};
    const bool answered[] = {false, false, false, false, true, true, false, true};
    for (size_t i = 0; i < sent.size(); ++i) {
        ASSERT_TRUE(sent[i].first->sendTo("127.0.0.2", port, simtest::getSysDescr(uint16_t(sent[i].second))));
        // Waiting for each entry before the next send keeps the journal order equal to the send
        // order.
        ASSERT_TRUE(agent->waitForJournal(i + 1, 5s)) << "copy " << i;
    }
    auto j = agent->journal();
    ASSERT_EQ(j.size(), sent.size());
    for (size_t i = 0; i < j.size(); ++i) {
        EXPECT_EQ(j[i].requestId, sent[i].second) << "copy " << i;
        EXPECT_EQ(j[i].answered, answered[i]) << "copy " << i;
    }
    // Each socket's first answer read is id 7, from its first answered copy.
    for (auto* sock : {&a, &b}) {
        auto d = sock->receive(5s);
        ASSERT_TRUE(d);
        EXPECT_EQ(simtest::responseId(d->bytes), 7);
    }
    // Other units answer every copy.
    EXPECT_TRUE(Client("127.0.0.3", port, "quombex", 5000, 0).get({kSysDescr}).ok());

    // A client with one retry: its first wait always ends unanswered, and
    // the retry is answered; without a retry it times out.
    u2->answerFromCopy(2);
    agent->clearJournal();
    // The retry repeats the request id and is the copy that is answered, so the SET is applied
    // once and journalled twice.
    EXPECT_TRUE(Client("127.0.0.2", port, "quombex", 500, 1).set({{kPersist, Value::makeInt(3)}}).ok());
    EXPECT_EQ(u2->value(kPersist), Value::makeInt(3));
    j = agent->journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].requestId, j[1].requestId);
    EXPECT_FALSE(j[0].answered);
    EXPECT_TRUE(j[1].answered);
    // With no retry there is a single copy, and it is never answered.
    EXPECT_EQ(Client("127.0.0.2", port, "quombex", 200, 0).get({kSysDescr}).stat, STAT_TIMEOUT);

    // Cleared: the first copy is answered again.
    u2->answerFromCopy(0);
    EXPECT_TRUE(Client("127.0.0.2", port, "quombex", 5000, 0).get({kSysDescr}).ok());
}

TEST_F(CnsimAgent, UnplugAndReplug) {
    Client quick("127.0.0.2", port, "quombex", 200, 0);
    Client c("127.0.0.2", port);
    // unplug stops u2 answering anything, and the SET sent meanwhile is not applied. replug brings
    // answers back, and all three requests are still journalled.
    u2->unplug();
    EXPECT_EQ(quick.get({kSysDescr}).stat, STAT_TIMEOUT);
    EXPECT_EQ(quick.set({{kPersist, Value::makeInt(4)}}).stat, STAT_TIMEOUT);
    EXPECT_EQ(u2->value(kPersist), Value::makeInt(1));
    u2->replug();
    EXPECT_TRUE(c.get({kSysDescr}).ok());
    auto j = agent->journal();
    ASSERT_EQ(j.size(), 3u);
    EXPECT_FALSE(j[0].answered);
    EXPECT_FALSE(j[1].answered);
    EXPECT_TRUE(j[2].answered);
}

TEST_F(CnsimAgent, DynamicValuesAndSetCallbacks) {
    Client c("127.0.0.2", port);
    const std::string meter = "1.3.6.1.3.9999.7.1.0";
    std::atomic<uint32_t> step{0};
    // The generator runs on every GET, so two GETs give 1 and 2. An object made by setDynamic
    // refuses SETs with status 4.
    u2->setDynamic(meter, [&] { return Value::makeGauge(++step); });
    EXPECT_EQ(c.get({meter}).varbinds[0].second, Value::makeGauge(1));
    EXPECT_EQ(c.get({meter}).varbinds[0].second, Value::makeGauge(2));
    EXPECT_EQ(c.set({{meter, Value::makeGauge(9)}}).errstat, 4) << "a computed object made here is read-only";

    // A callback may use the unit itself (no lock held while it runs).
    std::atomic<int> calls{0};
    // The callback gets the value that was set and runs after the SET is applied. It calls
    // setValue on the same unit, which would block if the unit's lock were still held.
    u2->onSet(kPersist, [&](const Value& v) {
        ++calls;
        u2->setValue(kSysName, Value::makeString("persist=" + std::to_string(v.integer)));
    });
    ASSERT_TRUE(c.set({{kPersist, Value::makeInt(0)}}).ok());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(c.get({kSysName}).varbinds[0].second, Value::makeString("persist=0"));
    // A refused SET calls nothing.
    EXPECT_EQ(c.set({{kPersist, Value::makeInt(1)}, {kSysDescr, Value::makeString("x")}}).errstat, 4);
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(CnsimAgent, ObjectTableApi) {
    // Written with a leading dot and looked up without it: both forms name one object.
    const std::string o = ".1.3.6.1.3.9999.8.1.0";
    EXPECT_FALSE(u2->hasObject(o));
    u2->setValue(o, Value::makeInt(3));
    EXPECT_TRUE(u2->hasObject(o.substr(1))) << "both identifier forms name one object";
    Client c("127.0.0.2", port);
    EXPECT_TRUE(c.set({{o, Value::makeInt(4)}}).ok()) << "setValue adds a writable object";
    // addObject over an existing identifier replaces its value and its access, here making it
    // read-only.
    u2->addObject(o, Value::makeString("s"), Access::ReadOnly);
    EXPECT_EQ(c.set({{o, Value::makeString("t")}}).errstat, 4);
    u2->removeObject(o);
    EXPECT_FALSE(u2->value(o));
    EXPECT_EQ(c.get({o}).errstat, 2);
    // addObject and setValue throw invalid_argument for an identifier that is empty, not numeric
    // or holds a subidentifier beyond 32 bits. hasObject simply answers false for such an
    // identifier.
    EXPECT_THROW(u2->addObject("", Value::makeInt(1)), std::invalid_argument);
    EXPECT_THROW(u2->addObject("1.3.x.1", Value::makeInt(1)), std::invalid_argument);
    EXPECT_THROW(u2->setValue("1.3.6.4294967296", Value::makeInt(1)), std::invalid_argument);
    EXPECT_FALSE(u2->hasObject("junk"));
}

TEST(CnsimAgentSetup, ModelsAddressesAndPorts) {
    cnsim::Options o;
    o.port = 0;
    cnsim::Agent a(o);
    auto models = a.models();
    EXPECT_NE(std::find(models.begin(), models.end(), "generic"), models.end());
    // An unknown model name throws.
    EXPECT_THROW(a.addUnit("no such model", "127.0.0.2"), std::invalid_argument);
    // Refused unit addresses: malformed dotted forms, an octet above 255, a leading space, the
    // unspecified address, the limited broadcast address and a multicast address.
    for (const char* bad : {"", "127.0.0", "127.0.0.2.1", "300.0.0.2", "127.0.0.x", " 127.0.0.2", "0.0.0.0",
                            "255.255.255.255", "224.0.0.1"})
        EXPECT_THROW(a.addUnit("generic", bad), std::invalid_argument) << bad;
    auto& u = a.addUnit("generic", "127.0.0.2");
    EXPECT_EQ(u.address(), "127.0.0.2");
    EXPECT_EQ(u.model(), "generic");
    EXPECT_EQ(a.unit("127.0.0.2"), &u);
    EXPECT_EQ(a.unit("127.0.0.3"), nullptr);
    // A second unit at an address already taken throws.
    EXPECT_THROW(a.addUnit("generic", "127.0.0.2"), std::invalid_argument);

    // A unit given its own MAC (a BOOTP unit taking its address) has it from
    // the start; the others' are made of the model's prefix and the address.
    auto& own = a.addUnit("generic", "127.0.0.4", std::array<uint8_t, 6>{0x00, 0x1e, 0xc2, 0xbb, 0x00, 0x23});
    EXPECT_EQ(own.value(kIfPhys), Value::makeString(std::string("\x00\x1e\xc2\xbb\x00\x23", 6)));
    EXPECT_EQ(u.value(kIfPhys), Value::makeString(std::string("\x00\x1e\xc2\x00\x00\x02", 6)));

    a.start();
    // A second agent on the first one's port, with a unit at the same address, cannot bind and
    // throws from start.
    cnsim::Options same;
    same.port = a.port();
    cnsim::Agent b(same);
    b.addUnit("generic", "127.0.0.2");
    EXPECT_THROW(b.start(), std::runtime_error) << "the unit's address and port are taken";
    a.stop();
    a.stop();  // twice is harmless
}

namespace {
// The threads of this process.
std::set<int> threads() {
    std::set<int> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) out.insert(std::stoi(e.path().filename()));
    return out;
}
// getpriority can return -1 as a real nice value, so errno is cleared before the call and checked
// after it; INT_MIN marks a failed read.
int niceOf(int tid) {
    errno = 0;
    const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno ? INT_MIN : n;
}
}  // namespace

// An agent asked to run ahead gets a nice value 10 below its creator's where
// the system permits it, and its creator's where not; any other agent its
// creator's.
TEST(CnsimAgentSetup, AnAgentAheadRunsBeforeTheProcesssOtherThreads) {
    const int mine = niceOf(static_cast<int>(gettid()));
    ASSERT_NE(mine, INT_MIN);
    bool permitted = false;
    // A throwaway thread probes whether this process may lower a thread's nice value by 10, so the
    // test thread keeps its own. On Linux, setpriority with a thread id changes only that thread.
    std::thread([&] { permitted = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), mine - 10) == 0; }).join();
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "ahead" : "not ahead");
        cnsim::Options o;
        o.port = 0;
        o.ahead = ahead;
        cnsim::Agent a(o);
        a.addUnit("generic", "127.0.0.2");
        // Threads are listed before start, so the one thread start adds can be found by
        // difference.
        const std::set<int> before = threads();
        a.start();
        // Its thread sets its own priority as it starts: a request answered
        // comes after that.
        EXPECT_TRUE(Client("127.0.0.2", a.port()).get({kSysDescr}).ok());
        std::vector<int> started;
        for (int t : threads())
            if (!before.count(t)) started.push_back(t);
        // start adds exactly one thread, and that thread's nice value is the one checked.
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(niceOf(started[0]), ahead && permitted ? mine - 10 : mine) << (permitted ? "permitted" : "not permitted");
    }
}

// --- the port an agent takes when asked for any ---

namespace {

// Set in the copy of this program that runs in a network namespace of its own.
const char kOwnNamespace[] = "HALVANE_CNSIM_OWN_NAMESPACE";

// The ports the system hands out by itself, read here apart from the agent.
std::pair<unsigned, unsigned> systemPorts() {
    // low and high stay 0 when the file cannot be read.
    unsigned low = 0, high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    return {low, high};
}

// Brings up lo, which the units at loopback addresses need; a new network namespace starts with it
// down. Returns false if the socket or either ioctl fails.
bool loopbackUp() {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq r{};
    std::strcpy(r.ifr_name, "lo");
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &r) == 0;
    r.ifr_flags |= IFF_UP;
    up = up && ioctl(s, SIOCSIFFLAGS, &r) == 0;
    close(s);
    return up;
}

// A UDP socket on ADDRESS:PORT (0: the system's choice), shared as a
// QUdpSocket binds it; -1 when it cannot be had.
int udpSocket(uint32_t address, uint16_t port, bool shared) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (shared) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    // A bind failure closes the socket and gives -1; otherwise the caller owns the descriptor.
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The port the socket is bound to, such as the one the system picked for port 0.
uint16_t portOf(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// Whether the unit at ADDRESS:PORT answers a GET, asked from FD.
bool answers(int fd, const std::string& address, uint16_t port) {
    // A new id each call, so a late answer to an earlier call is read and skipped rather than
    // taken for this one. Each datagram read restarts the 5 s wait, and only 5 s of silence ends
    // the call with false.
    static uint16_t id = 500;
    const simtest::Bytes get = simtest::getSysDescr(++id);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (sendto(fd, get.data(), get.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return false;
    pollfd p{fd, POLLIN, 0};
    simtest::Bytes buf(65536);
    while (poll(&p, 1, 5000) > 0) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n > 0 && simtest::responseId(simtest::Bytes(buf.begin(), buf.begin() + n)) == id) return true;
    }
    return false;
}

std::string thisProgram() {
    char path[PATH_MAX] = {};
    // readlink does not end the path with a NUL, so the returned length is used; failure gives an
    // empty string.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // With PATH unset, /usr/bin and /bin are searched.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return {};
}

}  // namespace

// Units added after the agent started (a test's unit, a BOOTP unit taking
// its address) are bound to the agent's port then. Whatever the system has
// handed out meanwhile must not hold it: a client that shares the wildcard
// address (as a QUdpSocket binds) or another agent asked for any port.
// Shown in a network namespace whose system hands out one port only, so
// that every such client and agent is given that very port. Where the
// system hands out every port an agent may take (1024-65535), the agent
// takes one it hands out, says so once, and another agent still cannot
// take the same one.
TEST(CnsimAgentPort, UnitsAddedLaterAreBoundWhateverPortsTheSystemHandedOut) {
    // The note the agent prints when it has to take a port the system hands out. The outer run
    // counts it in the inner run's output.
    const std::string note = "cnsim: no free port outside the ports the system hands out "
                             "(net.ipv4.ip_local_port_range = 1024 65535): taking one it hands out";
    // The outer run first checks that the agent's port lies outside the system's range. It then
    // runs this same test under unshare -rn, as root of a new user namespace in a new network
    // namespace, with kOwnNamespace set; there the port range may be changed.
    if (!std::getenv(kOwnNamespace)) {
        cnsim::Options o;
        o.port = 0;
        cnsim::Agent here(o);
        here.start();
        const auto [low, high] = systemPorts();
        EXPECT_TRUE(here.port() < low || here.port() > high)
            << here.port() << " is one this system hands out (" << low << "-" << high << ")";

        const std::string unshare = onPath("unshare");
        if (unshare.empty()) GTEST_SKIP() << "unshare is missing";
        const auto log = std::filesystem::temp_directory_path() / ("cnsim-port-" + std::to_string(getpid()));
        testsupport::Spawned inside;
        testsupport::Spawned::Options so;
        so.env = {{kOwnNamespace, "1"}};
        so.output = log.string();
        ASSERT_TRUE(inside.start(unshare,
                                 {"-rn", thisProgram(),
                                  "--gtest_filter=CnsimAgentPort.UnitsAddedLaterAreBoundWhateverPortsTheSystemHandedOut"},
                                 so));
        ASSERT_TRUE(inside.wait(std::chrono::seconds(90))) << inside.output();
        const std::string out = inside.output();
        std::filesystem::remove(log);
        // When unshare refuses, its own message comes first and no test banner follows. That
        // counts as a skip, not a failure.
        if (out.find("[==========]") == std::string::npos && out.rfind("unshare:", 0) == 0)
            GTEST_SKIP() << "network namespaces are not permitted here: " << out;
        EXPECT_TRUE(inside.exitCode() == 0 && out.find("[  PASSED  ] 1 test.") != std::string::npos) << out;
        // Said once, however many agents took such a port.
        size_t said = 0;
        for (size_t at = out.find(note); at != std::string::npos; at = out.find(note, at + 1)) ++said;
        EXPECT_EQ(said, 1u) << out;
        return;
    }

    // From here on the code runs inside the network namespace.
    ASSERT_TRUE(loopbackUp());
    using Cleanup = std::vector<std::function<void()>>;
    struct Case {
        const char* what;
        bool systemsChoice;  // the port taken is the one the system hands out
        // Takes a port beside the agent; the port it took.
        std::function<uint16_t(Cleanup&)> takeAPort;
    };
    // A wildcard socket with SO_REUSEADDR asks for any port. With the range narrowed to kOnly, the
    // system must give it kOnly.
    const Case clientCase = {"a client sharing the wildcard address", true, [](Cleanup& cleanup) -> uint16_t {
                             const int fd = udpSocket(INADDR_ANY, 0, true);
                             if (fd < 0) return 0;
                             cleanup.push_back([fd] { close(fd); });
                             return portOf(fd);
                         }};
    // Another agent asked for any port, started with one unit and then given the address the agent
    // under test adds next. Its port must differ, or the two units at that address would meet.
    const Case agentCase = {"another agent asked for any port, then given the same unit", false,
                        [](Cleanup& cleanup) -> uint16_t {
                            cnsim::Options o;
                            o.port = 0;
                            auto other = std::make_shared<cnsim::Agent>(o);
                            other->addUnit("generic", "127.0.0.4");
                            other->start();
                            other->addUnit("generic", "127.0.0.3");
                            cleanup.push_back([other] { other->stop(); });
                            return other->port();
                        }};
    // The one port the narrowed range hands out.
    const uint16_t kOnly = 40000;
    struct Range {
        unsigned low, high;
        std::vector<Case> cases;
    };
    // Wide open, a client of the wildcard address may be given the agent's
    // port (the kernel lets two shared sockets meet): only the agents are
    // kept apart there.
    const std::vector<Range> ranges = {{kOnly, kOnly, {clientCase, agentCase}}, {1024, 65535, {agentCase}}};
    // Asks from a port of its own: the system may have none left to give.
    const int asker = udpSocket(0x7F000001, kOnly - 1, false);
    ASSERT_GE(asker, 0);
    for (const auto& r : ranges) {
        SCOPED_TRACE("ip_local_port_range " + std::to_string(r.low) + " " + std::to_string(r.high));
        // Writing the range needs the namespace's root. Reading it back confirms it took effect.
        std::ofstream("/proc/sys/net/ipv4/ip_local_port_range") << r.low << " " << r.high << "\n";
        ASSERT_EQ(systemPorts(), std::make_pair(r.low, r.high));
        for (const auto& c : r.cases) {
            SCOPED_TRACE(c.what);
            cnsim::Options o;
            o.port = 0;
            cnsim::Agent agent(o);
            agent.addUnit("generic", "127.0.0.2");
            // The agent starts first, under the range just set. The port then taken beside it must
            // still differ from the agent's own.
            ASSERT_NO_THROW(agent.start());
            Cleanup cleanup;
            const uint16_t taken = c.takeAPort(cleanup);
            if (c.systemsChoice) {
                EXPECT_EQ(taken, kOnly);
            }
            EXPECT_NE(taken, 0);
            EXPECT_NE(taken, agent.port());
            // The unit added after that port was taken must still bind at the agent's port and
            // answer there, as must the unit that was there from the start.
            EXPECT_NO_THROW(agent.addUnit("generic", "127.0.0.3"));
            EXPECT_TRUE(answers(asker, "127.0.0.3", agent.port()));
            EXPECT_TRUE(answers(asker, "127.0.0.2", agent.port()));
            // What each case took is closed or stopped before the next case, so each case starts
            // with kOnly free.
            for (auto& f : cleanup) f();
        }
    }
    close(asker);
}

// --- description files ---

namespace {
const std::string kFixture = std::string(HALVANE_FIXTURES_DIR) + "/cnsim/dsp-sample.xml";
}

// The file's parameters go to u2 only. Their defaults include INT32_MIN, a gauge of 0xFFFFFFFF and
// a text.
TEST_F(CnsimAgent, DescriptionFileAddsEveryParameterWithItsDefault) {
    std::string err;
    ASSERT_TRUE(u2->loadDescriptionFile(kFixture, &err)) << err;
    EXPECT_EQ(u2->value("1.3.6.1.3.9999.99.1.1.0"), Value::makeInt(536870912));
    EXPECT_EQ(u2->value("1.3.6.1.3.9999.99.1.2.0"), Value::makeInt(INT32_MIN));
    EXPECT_EQ(u2->value("1.3.6.1.3.9999.99.2.1.0"), Value::makeGauge(0xFFFFFFFFu));
    EXPECT_EQ(u2->value("1.3.6.1.3.9999.99.2.2.0"), Value::makeCounter(0));
    EXPECT_EQ(u2->value("1.3.6.1.3.9999.99.3.1.0"), Value::makeString("Channel A"));
    EXPECT_FALSE(u3->hasObject("1.3.6.1.3.9999.99.1.1.0"));

    Client c("127.0.0.2", port);
    // Dotted identifiers in a GET name the same objects the file added.
    auto r = c.get({".1.3.6.1.3.9999.99.1.1.0", ".1.3.6.1.3.9999.99.3.1.0"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.varbinds[0].second, Value::makeInt(536870912));
    EXPECT_TRUE(c.set({{"1.3.6.1.3.9999.99.1.1.0", Value::makeInt(-5)}}).ok());
    // A parameter marked read-only in the file refuses SETs with status 4.
    EXPECT_EQ(c.set({{"1.3.6.1.3.9999.99.2.1.0", Value::makeGauge(1)}}).errstat, 4) << "ro in the file";
}

TEST(CnsimDescriptionFile, MalformedFilesAreRefusedAndAddNothing) {
    // A valid parameter placed before each fault. Since it is absent after every case, a refused
    // file adds none of its parameters.
    const std::string good = R"(<Param name="ok" oid="1.3.6.1.3.9999.98.1.0" type="integer" access="rw" default="1"/>)";
    struct Case {
        const char* name;
        std::string text;
        const char* mentions;
    };
    // Each case breaks one rule and names a word its error must contain: unreadable or empty XML,
    // another root element, a missing or unsupported schemaVersion, a block without a path, a bad
    // or missing oid, an unknown type or access, a default out of range for its type or not a
    // number, and one identifier used twice, once with a leading dot.
    const std::vector<Case> cases = {
        {"not xml", "<DspDescription schemaVersion=\"1\"><Block", "cannot read"},
        {"empty", "", "cannot read"},
        {"wrong root", "<Other schemaVersion=\"1\"/>", "root"},
        {"no schema", "<DspDescription><Block path=\"a\">" + good + "</Block></DspDescription>", "schemaVersion"},
        {"future schema", "<DspDescription schemaVersion=\"2\"/>", "schemaVersion"},
        {"block without path", "<DspDescription schemaVersion=\"1\"><Block>" + good + "</Block></DspDescription>", "path"},
        {"bad oid", "<DspDescription schemaVersion=\"1\"><Block path=\"a\">" + good +
                        R"(<Param name="x" oid="1.3.6.x" type="integer"/></Block></DspDescription>)", "bad oid"},
        {"missing oid", "<DspDescription schemaVersion=\"1\"><Block path=\"a\">" + good +
                            R"(<Param name="x" type="integer"/></Block></DspDescription>)", "bad oid"},
        {"bad type", "<DspDescription schemaVersion=\"1\"><Block path=\"a\">" + good +
                         R"(<Param name="x" oid="1.3.6.1.3.9999.98.2.0" type="float"/></Block></DspDescription>)", "type"},
        {"bad access", "<DspDescription schemaVersion=\"1\"><Block path=\"a\">" + good +
                           R"(<Param name="x" oid="1.3.6.1.3.9999.98.2.0" access="wo"/></Block></DspDescription>)", "access"},
        {"default too big", "<DspDescription schemaVersion=\"1\"><Block path=\"a\">" + good +
                                R"(<Param name="x" oid="1.3.6.1.3.9999.98.2.0" default="2147483648"/></Block></DspDescription>)", "default"},
        {"negative gauge", "<DspDescription schemaVersion=\"1\"><Block path=\"a\">" + good +
                               R"(<Param name="x" oid="1.3.6.1.3.9999.98.2.0" type="gauge" default="-1"/></Block></DspDescription>)", "default"},
        {"text default", "<DspDescription schemaVersion=\"1\"><Block path=\"a\">" + good +
                             R"(<Param name="x" oid="1.3.6.1.3.9999.98.2.0" default="12abc"/></Block></DspDescription>)", "default"},
        {"same oid twice", "<DspDescription schemaVersion=\"1\"><Block path=\"a\">" + good +
                               R"(<Param name="x" oid=".1.3.6.1.3.9999.98.1.0"/></Block></DspDescription>)", "twice"},
    };
    auto dir = std::filesystem::temp_directory_path() / ("cnsim-dsp-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    cnsim::Options o;
    o.port = 0;
    cnsim::Agent a(o);
    auto& u = a.addUnit("generic", "127.0.0.2");
    // Every case rewrites the same file in full, and the error must name both the fault and the
    // file's path.
    for (const auto& tc : cases) {
        auto path = (dir / "f.xml").string();
        std::ofstream(path, std::ios::trunc) << tc.text;
        std::string err;
        EXPECT_FALSE(u.loadDescriptionFile(path, &err)) << tc.name;
        EXPECT_NE(err.find(tc.mentions), std::string::npos) << tc.name << ": " << err;
        EXPECT_NE(err.find(path), std::string::npos) << tc.name << ": " << err;
        EXPECT_FALSE(u.hasObject("1.3.6.1.3.9999.98.1.0")) << tc.name << ": nothing of a bad file is added";
    }
    std::string err;
    // A file that does not exist is refused with an error.
    EXPECT_FALSE(u.loadDescriptionFile((dir / "missing.xml").string(), &err));
    EXPECT_FALSE(err.empty());
    std::filesystem::remove_all(dir);
}

// --- threads: the agent serves while the test changes the unit ---

TEST_F(CnsimAgent, ServesWhileTheTableAndFaultsChange) {
    // The shared identifier is computed on u2 and stored on u3, so the clients go through both
    // paths.
    u2->setDynamic("1.3.6.1.3.9999.9.1.0", [] { return Value::makeCounter(1); });
    u3->addObject("1.3.6.1.3.9999.9.1.0", Value::makeCounter(1));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    // Threads 0 and 1 ask u2 and thread 2 asks u3, 150 requests each. Thread 1 sends two-object
    // SETs and the others send GETs.
    for (int t = 0; t < 3; ++t) {
        clients.emplace_back([&, t] {
            Client c(t == 2 ? "127.0.0.3" : "127.0.0.2", port);
            for (int i = 0; i < 150; ++i) {
                if (t == 1) {
                    if (!c.set({{kPersist, Value::makeInt(i)}, {kSysContact, Value::makeString(std::to_string(i))}}).ok()) ++failures;
                } else if (!c.get({kSysDescr, kPersist, "1.3.6.1.3.9999.9.1.0"}).ok()) {
                    ++failures;
                }
            }
        });
    }
    // Meanwhile, from another thread, u2's table grows, u3's fault on sysName switches, and the
    // journal and values are read. No client asks for sysName, so the fault never changes an
    // answer.
    std::thread mutator([&] {
        int i = 0;
        while (!done) {
            u2->setValue("1.3.6.1.3.9999.9.2." + std::to_string(i % 50), Value::makeInt(i));
            u3->wrongTypeFor(kSysName, (i & 1) != 0);
            (void)agent->journal();
            (void)u2->value(kPersist);
            ++i;
            std::this_thread::yield();
        }
    });
    for (auto& th : clients) th.join();
    done = true;
    mutator.join();
    // No request may fail, and all 450 must be journalled.
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(agent->journal().size(), 450u);
}
