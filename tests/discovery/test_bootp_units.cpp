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
#include <sys/socket.h>
#include <unistd.h>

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

    void startDiscovery(bool autoAssign, const char* rangeEnd = "127.0.0.210")
    {
        bootp.start();
        Config c;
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
