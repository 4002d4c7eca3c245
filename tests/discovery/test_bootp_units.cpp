// Simulated units without an address get one from the range and are then
// discovered under it, end to end over loopback.
#include "discovery.h"
#include "wire.h"

#include "bootp_units.h"
#include "cnsim.h"
#include "tests/support/ChildEnd.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

using namespace discovery;
using namespace std::chrono_literals;

namespace {

InterfaceInfo loopback()
{
    return {"lo", if_nametoindex("lo"), 0x7F000001u, 0xFF000000u, 0x7FFFFFFFu};
}

// A port nobody holds right now, for the server side both ends must know.
uint16_t freeUdpPort()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t l = sizeof sa;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &l);
    ::close(s);
    return ntohs(sa.sin_port);
}

std::optional<std::pair<std::string, long>> lookup(Adapter& a, const std::string& wanted)
{
    Device d;
    a.device_first(&d);
    uint8_t valid = 0;
    while (d.get_valid(&valid) == S_OK && valid) {
        std::string mac, addr;
        long age = 0;
        d.get_mac(&mac);
        if (mac == wanted) {
            d.get_ip(&addr);
            d.get_age(&age);
            return std::make_pair(addr, age);
        }
        Device next;
        a.device_next(d, &next);
        d = next;
    }
    return std::nullopt;
}

template <typename F>
bool eventually(F cond, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return cond();
}

struct Rig {
    cnsim::Agent agent{[] {
        cnsim::Options o;
        o.port = 0;
        return o;
    }()};
    uint16_t serverPort = freeUdpPort();
    cnsim::BootpUnits bootp{agent, [this] {
        cnsim::BootpOptions b;
        b.serverPort = serverPort;
        b.clientPort = 0;
        b.period = 50ms;
        return b;
    }()};
    std::shared_ptr<Adapter> adapter;

    Rig()
    {
        agent.addUnit("generic", "127.0.0.2");
        agent.start();
    }

    void startDiscovery(bool autoAssign, const char* rangeEnd = "127.0.0.210", Adapter::ClockFn clock = {})
    {
        bootp.start();
        Config c;
        c.clock = std::move(clock);
        c.snmpPort = agent.port();
        c.bootpServerPort = serverPort;
        c.bootpClientPort = bootp.clientPort();
        adapter = std::make_shared<Adapter>(loopback(), c, nullptr);
        adapter->set_probe_period(20ms);
        adapter->set_ip_start("127.0.0.200");
        adapter->set_ip_end(rangeEnd);
        adapter->set_auto_assign(autoAssign ? 1 : 0);
        adapter->set_enabled(1);
        ASSERT_EQ(adapter->start(), S_OK);
    }
};

}  // namespace

TEST(BootpUnits, AddresslessUnitsGetAnAddressAndAreDiscoveredUnderIt)
{
    Rig rig;
    rig.bootp.add("generic", "00:1e:c2:bb:00:01");
    rig.bootp.add("generic", "001EC2BB0002");
    rig.startDiscovery(true);
    ASSERT_EQ(rig.adapter->bootp_status(), Adapter::BootpStatus::Serving);

    ASSERT_TRUE(rig.bootp.waitForAddress("001ec2bb0001", 10s));
    ASSERT_TRUE(rig.bootp.waitForAddress("001ec2bb0002", 10s));
    const auto a1 = *rig.bootp.addressOf("001ec2bb0001");
    const auto a2 = *rig.bootp.addressOf("001ec2bb0002");
    EXPECT_NE(a1, a2);
    for (const auto& a : {a1, a2}) {
        const uint32_t v = *wire::parseDotted(a, true);
        EXPECT_GE(v, 0x7F0000C8u) << a;
        EXPECT_LE(v, 0x7F0000D2u) << a;
    }
    // Both now answer the probe from their new address, with their own MAC.
    ASSERT_TRUE(eventually([&] {
        auto r1 = lookup(*rig.adapter, "001ec2bb0001");
        auto r2 = lookup(*rig.adapter, "001ec2bb0002");
        return r1 && r1->first == a1 && r2 && r2->first == a2;
    }));
    EXPECT_TRUE(lookup(*rig.adapter, "001ec2000002"));
}

// A Refresh removes every unit; one that took its address keeps using it and
// is heard again at the next probe. Until then its address is not offered to
// the next unit that asks: two units on one address.
TEST(BootpUnits, RefreshNeverOffersAnAddressStillInUse)
{
    Rig rig;
    rig.bootp.add("generic", "001ec2bb0011");
    rig.startDiscovery(true, "127.0.0.201");  // two addresses, the lowest free one first
    ASSERT_TRUE(rig.bootp.waitForAddress("001ec2bb0011", 10s));
    ASSERT_EQ(*rig.bootp.addressOf("001ec2bb0011"), "127.0.0.200");
    ASSERT_TRUE(eventually([&] {
        auto r = lookup(*rig.adapter, "001ec2bb0011");
        return r && r->first == "127.0.0.200";
    }));
    // No probe for a long while: the unit is not heard again meanwhile.
    rig.adapter->set_probe_period(60s);
    std::this_thread::sleep_for(200ms);

    ASSERT_EQ(rig.adapter->device_remove("001ec2bb0011"), S_OK);
    EXPECT_FALSE(lookup(*rig.adapter, "001ec2bb0011"));
    rig.bootp.add("generic", "001ec2bb0012");
    ASSERT_TRUE(rig.bootp.waitForAddress("001ec2bb0012", 10s));
    EXPECT_EQ(*rig.bootp.addressOf("001ec2bb0012"), "127.0.0.201");

    // Heard again: the first unit is listed under its address, as before.
    rig.adapter->set_probe_period(20ms);
    EXPECT_TRUE(eventually([&] {
        auto r = lookup(*rig.adapter, "001ec2bb0011");
        return r && r->first == "127.0.0.200";
    }));
}

// A host of the LAN sending BOOTP requests without pause, from a few MACs it
// made up, as fast as a few threads can: discovery's probes go on, so a unit
// stays listed and heard throughout.
TEST(BootpUnits, AFloodOfRequestsNeverStopsTheProbes)
{
    Rig rig;
    rig.startDiscovery(true);
    ASSERT_EQ(rig.adapter->bootp_status(), Adapter::BootpStatus::Serving);
    ASSERT_TRUE(eventually([&] { return lookup(*rig.adapter, "001ec2000002").has_value(); }));

    // The server socket (found by its port among this process's descriptors)
    // may queue a great many requests, so that a host sending faster than
    // discovery answers is never caught up with: the socket never runs
    // empty.
    int server = -1;
    for (int fd = 3; fd < 1024 && server < 0; ++fd) {
        sockaddr_in sa{};
        socklen_t l = sizeof sa;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l) == 0 && sa.sin_family == AF_INET &&
            ntohs(sa.sin_port) == rig.serverPort)
            server = fd;
    }
    ASSERT_GE(server, 0);
    const int deep = 64 << 20;
    // Within the system's limit the socket runs empty between lots, and a
    // reader that empties it on every wake would pass as well as a bounded one.
    if (::setsockopt(server, SOL_SOCKET, SO_RCVBUFFORCE, &deep, sizeof deep) != 0)
        GTEST_SKIP() << "the socket buffer cannot be raised past the system's limit here (SO_RCVBUFFORCE: "
                     << std::strerror(errno) << "; it needs CAP_NET_ADMIN), and a shallower flood cannot tell "
                        "bounded reading from unbounded";

    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(0x7F000001u);
            to.sin_port = htons(rig.serverPort);
            // Sent in lots, as fast as the kernel takes them.
            constexpr int kLot = 64;
            std::vector<std::vector<uint8_t>> packets(kLot, std::vector<uint8_t>(300, 0));
            std::vector<iovec> iov(kLot);
            std::vector<mmsghdr> msgs(kLot);
            for (int i = 0; i < kLot; ++i) {
                std::vector<uint8_t>& p = packets[size_t(i)];
                p[0] = 1, p[1] = 1, p[2] = 6;
                p[7] = uint8_t(i);
                const uint8_t mac[6] = {0x02, 0, 0, 0x5F, uint8_t(t), uint8_t(i % 2)};  // eight made-up units
                std::copy(mac, mac + 6, p.begin() + 28);
                iov[size_t(i)] = {p.data(), p.size()};
                msgs[size_t(i)].msg_hdr = {};
                msgs[size_t(i)].msg_hdr.msg_name = &to;
                msgs[size_t(i)].msg_hdr.msg_namelen = sizeof to;
                msgs[size_t(i)].msg_hdr.msg_iov = &iov[size_t(i)];
                msgs[size_t(i)].msg_hdr.msg_iovlen = 1;
            }
            while (!stop.load(std::memory_order_relaxed)) {
                const int n = ::sendmmsg(s, msgs.data(), kLot, 0);
                if (n > 0)
                    sent.fetch_add(n, std::memory_order_relaxed);
            }
            ::close(s);
        });
    }
    // The probe goes out every 20 ms: heard on every round, the unit's age
    // stays far below the 5 s after which it counts as lost.
    long oldest = 0;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        const auto r = lookup(*rig.adapter, "001ec2000002");
        oldest = std::max(oldest, r ? r->second : 1000000L);
        std::this_thread::sleep_for(20ms);
    }
    stop = true;
    for (auto& t : senders)
        t.join();
    EXPECT_GT(sent.load(), 10000);
    EXPECT_LT(oldest, 1000) << "the unit went unheard for " << oldest << " ms during the flood";
    // The made-up units were answered all the same.
    EXPECT_TRUE(lookup(*rig.adapter, "0200005f0000").has_value());
}

// The address of a unit a Refresh removed is held for a while only: once
// the hold is over (and the unit was not heard meanwhile) it is offered again.
TEST(BootpUnits, AnAddressHeldAfterARefreshIsOfferedAgainOnceTheHoldIsOver)
{
    Rig rig;
    auto later = std::make_shared<std::atomic<long>>(0);  // seconds added to the clock
    rig.bootp.add("generic", "001ec2bb0021");
    rig.startDiscovery(true, "127.0.0.201", [later] {
        return std::chrono::steady_clock::now() + std::chrono::seconds(later->load());
    });
    ASSERT_TRUE(rig.bootp.waitForAddress("001ec2bb0021", 10s));
    ASSERT_EQ(*rig.bootp.addressOf("001ec2bb0021"), "127.0.0.200");
    ASSERT_TRUE(eventually([&] {
        auto r = lookup(*rig.adapter, "001ec2bb0021");
        return r && r->first == "127.0.0.200";
    }));
    // Silent from now on (a late answer would list it again), and held for
    // three probe periods: three minutes.
    rig.agent.unit("127.0.0.200")->unplug();
    rig.adapter->set_probe_period(60s);
    // Not heard for a second: no answer of it is still on its way, which
    // would list it again after the remove and keep its address in use.
    ASSERT_TRUE(eventually([&] {
        auto r = lookup(*rig.adapter, "001ec2bb0021");
        return r && r->second >= 1000;
    }));
    ASSERT_EQ(rig.adapter->device_remove("001ec2bb0021"), S_OK);

    rig.bootp.add("generic", "001ec2bb0022");
    ASSERT_TRUE(rig.bootp.waitForAddress("001ec2bb0022", 10s));
    EXPECT_EQ(*rig.bootp.addressOf("001ec2bb0022"), "127.0.0.201");
    // A third unit asks: nothing is free while the hold lasts. Once it is
    // over, it is offered the held address (which the simulator cannot take:
    // the first unit still serves there, as a unit silent through the hold
    // might). The offers are read beside the simulator's own client socket.
    const int listener = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(rig.bootp.clientPort());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    const std::array<uint8_t, 6> third{0x00, 0x1e, 0xc2, 0xbb, 0x00, 0x23};
    // The address offered to the third unit within `limit`, if any.
    auto offerWithin = [&](std::chrono::milliseconds limit) -> std::optional<std::string> {
        const auto end = std::chrono::steady_clock::now() + limit;
        uint8_t buf[1500];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1)
                continue;
            const ssize_t n = ::recv(listener, buf, sizeof buf, 0);
            if (n >= 240 && buf[0] == 2 && std::equal(third.begin(), third.end(), buf + 28))
                return wire::formatDotted(uint32_t(buf[16]) << 24 | uint32_t(buf[17]) << 16 |
                                          uint32_t(buf[18]) << 8 | buf[19]);
        }
        return std::nullopt;
    };
    later->store(179);
    rig.bootp.add("generic", "001ec2bb0023");
    EXPECT_EQ(offerWithin(500ms), std::nullopt);
    later->store(181);
    testing::internal::CaptureStderr();  // the simulator's complaint when it cannot take it
    EXPECT_EQ(offerWithin(10s), "127.0.0.200");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(lookup(*rig.adapter, "001ec2bb0021")) << "the removed unit was heard again";
    ::close(listener);
}

TEST(BootpUnits, WithoutAutoAssignNobodyGetsAnAddress)
{
    Rig rig;
    rig.bootp.add("generic", "001ec2bb0003");
    rig.startDiscovery(false);
    EXPECT_EQ(rig.adapter->bootp_status(), Adapter::BootpStatus::Off);
    ASSERT_TRUE(eventually([&] { return rig.bootp.requestsSent() >= 3 && lookup(*rig.adapter, "001ec2000002"); }));
    EXPECT_FALSE(rig.bootp.addressOf("001ec2bb0003"));
    EXPECT_FALSE(lookup(*rig.adapter, "001ec2bb0003"));
}

// The same from the command line, as scripts and people start the simulator.
TEST(BootpUnits, CommandLineUnitGetsAnAddress)
{
    const uint16_t serverPort = freeUdpPort();
    const uint16_t clientPort = freeUdpPort();
    QProcess sim;
    sim.start(QStringLiteral(HALVANE_BIN_DIR "/cnsim"),
              {"--unit", "generic@127.0.0.2", "--port", "0", "--bootp-unit", "generic@00:1e:c2:cc:00:01",
               "--bootp-server-port", QString::number(serverPort), "--bootp-client-port",
               QString::number(clientPort)});
    ASSERT_TRUE(sim.waitForStarted(10000));
    // "cnsim: serving generic on 127.0.0.2:PORT"
    QString out;
    ASSERT_TRUE(eventually([&] {
        sim.waitForReadyRead(50);
        out += QString::fromLocal8Bit(sim.readAllStandardOutput());
        return out.contains("asks for an address");
    })) << out.toStdString() << QString::fromLocal8Bit(sim.readAllStandardError()).toStdString();
    const QRegularExpression re("127\\.0\\.0\\.2:(\\d+)");
    const auto m = re.match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();

    Config c;
    c.snmpPort = uint16_t(m.captured(1).toUInt());
    c.bootpServerPort = serverPort;
    c.bootpClientPort = clientPort;
    Adapter a(loopback(), c, nullptr);
    a.set_probe_period(20ms);
    a.set_ip_start("127.0.0.230");
    a.set_ip_end("127.0.0.239");
    a.set_auto_assign(1);
    a.set_enabled(1);
    ASSERT_EQ(a.start(), S_OK);
    ASSERT_EQ(a.bootp_status(), Adapter::BootpStatus::Serving);
    EXPECT_TRUE(eventually([&] {
        auto r = lookup(a, "001ec2cc0001");
        return r && r->first == "127.0.0.230";
    }));
    a.set_enabled(0);
    EXPECT_TRUE(halvane::test::endsCleanly(sim));
}
