// The simulator stays bounded and local: it listens only where its units
// live, hears only its own units' broadcasts, and neither its journal, its
// delayed answers nor its TFTP server grow with what is thrown at them.
#include "core.h"
#include "sim_test_util.h"
#include "tftp_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

cnsim::Options freePort() {
    cnsim::Options o;
    o.port = 0;
    return o;
}

// A TFTP write request for FILE in octet mode.
simtest::Bytes writeRequest(const std::string& file) {
    const std::string text = std::string("\0\2", 2) + file + std::string("\0octet\0", 7);
    return simtest::Bytes(text.begin(), text.end());
}

}  // namespace

TEST(CnsimBounds, TwoSimulatorsShareAPortOnDifferentAddresses) {
    cnsim::Agent a(freePort());
    a.addUnit("generic", "127.0.0.2");
    a.start();
    cnsim::Options same;
    same.port = a.port();
    cnsim::Agent b(same);
    b.addUnit("generic", "127.0.0.3");
    ASSERT_NO_THROW(b.start());  // the wildcard address would have clashed

    simtest::RawSocket s;
    ASSERT_TRUE(s.sendTo("127.0.0.3", a.port(), simtest::getSysDescr(7)));
    auto d = s.receive(5s);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->from, "127.0.0.3");
    EXPECT_EQ(a.datagramsReceived(), 0u);
    EXPECT_EQ(b.datagramsReceived(), 1u);

    // A loopback broadcast reaches the units of both.
    ASSERT_TRUE(s.sendTo("127.255.255.255", a.port(), simtest::getSysDescr(8)));
    std::vector<std::string> from;
    while (auto r = s.receive(2s)) {
        from.push_back(r->from);
        if (from.size() == 2) break;
    }
    std::sort(from.begin(), from.end());
    EXPECT_EQ(from, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
}

TEST(CnsimBounds, UnitsAddedWhileServingAreReached) {
    cnsim::Agent a(freePort());
    a.addUnit("generic", "127.0.0.2");
    a.start();
    a.addUnit("generic", "127.0.0.4");  // as a BOOTP unit does once it has an address
    simtest::RawSocket s;
    ASSERT_TRUE(s.sendTo("127.0.0.4", a.port(), simtest::getSysDescr(3)));
    auto d = s.receive(5s);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->from, "127.0.0.4");
}

TEST(CnsimBounds, OnlyTheUnitsOwnSubnetBroadcastIsTheirs) {
    cnsim::detail::Core core(freePort());
    core.addUnit("generic", "127.0.0.2");
    EXPECT_EQ(core.broadcastOf(0x7F000002u), 0x7FFFFFFFu);
    const auto req = simtest::getSysDescr(1);
    // Another subnet's broadcast address is nobody's here.
    EXPECT_TRUE(core.handleDatagram(req.data(), req.size(), 0x0A0000FFu, true).empty());
    EXPECT_TRUE(core.handleDatagram(req.data(), req.size(), 0xC0A801FFu, true).empty());
    EXPECT_EQ(core.handleDatagram(req.data(), req.size(), 0x7FFFFFFFu, true).size(), 1u);
    EXPECT_EQ(core.handleDatagram(req.data(), req.size(), 0xFFFFFFFFu, true).size(), 1u);
}

TEST(CnsimBounds, JournalKeepsTheNewestAndCountsTheRest) {
    cnsim::Options o = freePort();
    o.journalLimit = 10;
    cnsim::detail::Core core(o);
    core.addUnit("generic", "127.0.0.2");
    for (uint16_t id = 1; id <= 25; ++id) {
        const auto req = simtest::getSysDescr(id);
        core.handleDatagram(req.data(), req.size(), 0x7F000002u, false);
    }
    const auto j = core.journal();
    ASSERT_EQ(j.size(), 10u);
    EXPECT_EQ(j.front().requestId, 16);
    EXPECT_EQ(j.back().requestId, 25);
    EXPECT_EQ(core.journalDropped(), 15u);
    EXPECT_TRUE(core.waitForJournal(25, 0ms));  // dropped entries still count as journalled
    EXPECT_FALSE(core.waitForJournal(26, 0ms));
}

// One request can carry 64 KB of values: the cap counts bytes, so a flood
// of large requests holds no more than the byte limit.
TEST(CnsimBounds, JournalCapCountsBytesNotEntries) {
    cnsim::Options o = freePort();
    o.journalByteLimit = 1 << 20;
    cnsim::detail::Core core(o);
    core.addUnit("generic", "127.0.0.2");
    // A GET naming sysDescr with a 60 KB octet string as its value.
    for (uint16_t id = 1; id <= 100; ++id) {
        auto req = simtest::message(0xA0, id, {simtest::varbind(simtest::kSysDescrOid,
                                                                simtest::tlv(0x04, simtest::Bytes(60000, 'x')))});
        core.handleDatagram(req.data(), req.size(), 0x7F000002u, false);
    }
    const auto j = core.journal();
    size_t bytes = 0;
    for (const auto& e : j)
        for (const auto& vb : e.varbinds) bytes += vb.second.octets.size();
    EXPECT_LE(bytes, size_t(1) << 20);
    EXPECT_GE(j.size(), 10u);  // the newest that fit
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(j.back().requestId, 100);
    EXPECT_EQ(j.back().varbinds.at(0).second.octets.size(), 60000u);
    EXPECT_EQ(core.journalDropped() + j.size(), 100u);
}

TEST(CnsimBounds, DelayedAnswersBeyondTheQueueAreDropped) {
    cnsim::Options o = freePort();
    o.delayedReplyLimit = 3;
    cnsim::Agent a(o);
    a.addUnit("generic", "127.0.0.2").setDelay(60s);
    a.start();
    simtest::RawSocket s;
    for (uint16_t id = 1; id <= 10; ++id) ASSERT_TRUE(s.sendTo("127.0.0.2", a.port(), simtest::getSysDescr(id)));
    ASSERT_TRUE(a.waitForJournal(10, 10s));
    // The journal entry is written before the answer is queued.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (a.delayedRepliesDropped() < 7 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(a.delayedRepliesDropped(), 7u);
    a.stop();  // the three that wait are discarded, not sent
}

TEST(CnsimBounds, TftpServesABoundedNumberOfTransfersAtOnce) {
    cnsim::Agent a(freePort());
    a.addUnit("generic", "127.0.0.2");
    a.start();
    cnsim::TftpOptions t;
    t.port = 0;
    t.maxTransfers = 2;
    t.packetTimeout = 5s;  // the transfers that start wait for data meanwhile
    t.retries = 0;
    cnsim::TftpServer tftp(a, t);
    tftp.start();

    std::vector<std::unique_ptr<simtest::RawSocket>> clients;
    int busy = 0;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<simtest::RawSocket>());
        ASSERT_TRUE(clients.back()->sendTo("127.0.0.2", tftp.port(), writeRequest("image" + std::to_string(i))));
        auto d = clients.back()->receive(5s);
        ASSERT_TRUE(d) << i;
        ASSERT_GE(d->bytes.size(), 4u);
        EXPECT_EQ(d->from, "127.0.0.2");
        if (d->bytes[1] == 5) {  // ERROR
            ++busy;
            EXPECT_EQ(std::string(d->bytes.begin() + 4, d->bytes.end() - 1), "server busy");
        }
    }
    EXPECT_EQ(busy, 4);
    EXPECT_EQ(tftp.busyRefusals(), 4u);
    EXPECT_EQ(tftp.transfers().size(), 2u);
    tftp.stop();  // ends the two waiting transfers at once
}

TEST(CnsimBounds, TftpRecordsAreCapped) {
    cnsim::Agent a(freePort());
    a.addUnit("generic", "127.0.0.2");
    a.start();
    cnsim::TftpOptions t;
    t.port = 0;
    t.transferRecordLimit = 3;
    cnsim::TftpServer tftp(a, t);
    tftp.start();
    simtest::RawSocket s;
    for (int i = 0; i < 8; ++i) {
        // A read request is refused at once: each makes one finished record.
        simtest::Bytes rrq = writeRequest("x");
        rrq[1] = 1;
        ASSERT_TRUE(s.sendTo("127.0.0.2", tftp.port(), rrq));
        ASSERT_TRUE(s.receive(5s)) << i;
        ASSERT_TRUE(tftp.waitForFinished(size_t(i + 1), 5s)) << i;
    }
    EXPECT_LE(tftp.transfers().size(), 3u);
    EXPECT_EQ(tftp.recordsDropped() + tftp.transfers().size(), 8u);
}

// Simulators given a free port share the loopback broadcast address, so the
// port one is given may be another's: a unit's bind then finds it taken and
// another port is chosen, rather than failing the start.
TEST(CnsimBounds, ChosenPortsNeverClashOnAUnitsAddress) {
    std::vector<std::unique_ptr<cnsim::Agent>> agents;
    std::set<uint16_t> ports;
    for (int i = 0; i < 400; ++i) {
        agents.push_back(std::make_unique<cnsim::Agent>(freePort()));
        agents.back()->addUnit("generic", "127.0.0.2");
        ASSERT_NO_THROW(agents.back()->start()) << i;
        ports.insert(agents.back()->port());
    }
    EXPECT_EQ(ports.size(), agents.size());
}
