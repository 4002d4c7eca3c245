// Discovery against simulated units on loopback: what the device list shows,
// how ages move, which answers count, and BOOTP address assignment.
#include "discovery.h"
#include "wire.h"

#include "cnsim.h"
#include "registry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace discovery;
using namespace std::chrono_literals;

namespace {

uint32_t ip(const char* s) { return *wire::parseDotted(s, false); }

InterfaceInfo loopback(const char* mask = "255.0.0.0")
{
    return {"lo", if_nametoindex("lo"), ip("127.0.0.1"), ip(mask), ip("127.255.255.255")};
}

struct Row {
    std::string ip;
    long age = 0;
};

std::map<std::string, Row> walk(Adapter& a)
{
    std::map<std::string, Row> rows;
    Device d;
    EXPECT_EQ(a.device_first(&d), S_OK);
    uint8_t valid = 0;
    while (d.get_valid(&valid) == S_OK && valid) {
        std::string mac, addr;
        long age = -1;
        EXPECT_EQ(d.get_mac(&mac), S_OK);
        EXPECT_EQ(d.get_ip(&addr), S_OK);
        EXPECT_EQ(d.get_age(&age), S_OK);
        rows[mac] = {addr, age};
        Device next;
        EXPECT_EQ(a.device_next(d, &next), S_OK);
        d = next;
    }
    return rows;
}

std::optional<Device> findDevice(Adapter& a, const std::string& wanted)
{
    Device d;
    a.device_first(&d);
    uint8_t valid = 0;
    while (d.get_valid(&valid) == S_OK && valid) {
        std::string mac;
        d.get_mac(&mac);
        if (mac == wanted)
            return d;
        Device next;
        a.device_next(d, &next);
        d = next;
    }
    return std::nullopt;
}

// Waits for a condition that the system must reach; the limit only ends a
// failing test, it measures nothing.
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

struct UdpSocket {
    int fd = -1;
    uint16_t port = 0;
    explicit UdpSocket(uint16_t bindPort = 0)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(bindPort);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            ADD_FAILURE() << "cannot bind a test socket";
        socklen_t l = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
        port = ntohs(sa.sin_port);
    }
    ~UdpSocket() { ::close(fd); }
    void sendTo(const std::vector<uint8_t>& p, const char* addr, uint16_t toPort) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(ip(addr));
        to.sin_port = htons(toPort);
        ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    std::optional<std::vector<uint8_t>> receive(std::chrono::milliseconds limit = 10s) const
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(limit.count())) <= 0)
            return std::nullopt;
        std::vector<uint8_t> buf(2048);
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n < 0)
            return std::nullopt;
        buf.resize(size_t(n));
        return buf;
    }
};

std::vector<uint8_t> bootpRequest(uint32_t xid, const std::array<uint8_t, 6>& mac, bool dhcp = false)
{
    std::vector<uint8_t> p(300, 0);
    p[0] = 1, p[1] = 1, p[2] = 6;
    p[4] = uint8_t(xid >> 24), p[5] = uint8_t(xid >> 16), p[6] = uint8_t(xid >> 8), p[7] = uint8_t(xid);
    std::copy(mac.begin(), mac.end(), p.begin() + 28);
    if (dhcp) {
        const uint8_t opts[] = {0x63, 0x82, 0x53, 0x63, 53, 1, 1, 255};
        std::copy(std::begin(opts), std::end(opts), p.begin() + 236);
    }
    return p;
}

struct Reply {
    uint32_t xid;
    std::string yiaddr;
    std::string mac;
};

std::optional<Reply> readReply(const UdpSocket& s)
{
    const auto p = s.receive();
    if (!p || p->size() < 236 || (*p)[0] != 2)
        return std::nullopt;
    const auto& b = *p;
    Reply r;
    r.xid = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
    r.yiaddr = wire::formatDotted(uint32_t(b[16]) << 24 | uint32_t(b[17]) << 16 | uint32_t(b[18]) << 8 | b[19]);
    r.mac = wire::macText(&b[28]);
    return r;
}

const std::array<uint8_t, 6> kMacA{0x00, 0x1e, 0xc2, 0xaa, 0x00, 0x01};
const std::array<uint8_t, 6> kMacB{0x00, 0x1e, 0xc2, 0xaa, 0x00, 0x02};
const std::array<uint8_t, 6> kMacC{0x00, 0x1e, 0xc2, 0xaa, 0x00, 0x03};

class Discovery : public ::testing::Test {
protected:
    cnsim::Agent agent{[] {
        cnsim::Options o;
        o.port = 0;
        o.community = "quombex";
        return o;
    }()};
    UdpSocket bootpClient;  // plays units without an address

    void SetUp() override
    {
        agent.addUnit("generic", "127.0.0.2");
        agent.addUnit("generic", "127.0.0.3");
        agent.start();
    }

    Config config(const std::string& community = "quombex") const
    {
        Config c;
        c.community = community;
        c.snmpPort = agent.port();
        c.bootpServerPort = 0;
        c.bootpClientPort = bootpClient.port;
        return c;
    }

    std::shared_ptr<Adapter> started(Manager& m, InterfaceInfo iface, bool autoAssign = false,
                                     const char* start = nullptr, const char* end = nullptr)
    {
        auto a = std::make_shared<Adapter>(iface, m.config(), nullptr);
        a->set_probe_period(20ms);
        if (start) {
            EXPECT_EQ(a->set_ip_start(start), S_OK);
        }
        if (end) {
            EXPECT_EQ(a->set_ip_end(end), S_OK);
        }
        EXPECT_EQ(a->set_auto_assign(autoAssign ? 1 : 0), S_OK);
        EXPECT_EQ(a->set_enabled(1), S_OK);
        EXPECT_EQ(a->start(), S_OK);
        return a;
    }

    size_t answeredBy(const std::string& unit) const
    {
        size_t n = 0;
        for (const auto& j : agent.journal())
            if (j.unitAddress == unit && j.answered)
                ++n;
        return n;
    }
};

}  // namespace

TEST_F(Discovery, UnitsAppearWithTheirMacAndAddress)
{
    Manager m(config(), [] { return std::vector<InterfaceInfo>{loopback()}; });
    auto a = started(m, loopback());
    ASSERT_TRUE(eventually([&] { return walk(*a).size() == 2; }));
    const auto rows = walk(*a);
    ASSERT_TRUE(rows.count("001ec2000002"));
    ASSERT_TRUE(rows.count("001ec2000003"));
    EXPECT_EQ(rows.at("001ec2000002").ip, "127.0.0.2");
    EXPECT_EQ(rows.at("001ec2000003").ip, "127.0.0.3");
    EXPECT_GE(rows.at("001ec2000002").age, 0);

    // What the units were asked: the three identity objects, nothing else.
    const auto j = agent.journal();
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(j[0].pduType, 0xA0);
    ASSERT_EQ(j[0].varbinds.size(), 3u);
    EXPECT_EQ(j[0].varbinds[0].first, "1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(j[0].varbinds[1].first, "1.3.6.1.2.1.2.2.1.6.1");
    EXPECT_EQ(j[0].varbinds[2].first, "1.3.6.1.4.1.2680.1.1.1.9.0");
}

TEST_F(Discovery, WrongCommunityFindsNothing)
{
    Manager m(config("not-ours"), [] { return std::vector<InterfaceInfo>{loopback()}; });
    auto a = started(m, loopback());
    // Several probes have reached both units and none was answered.
    ASSERT_TRUE(eventually([&] { return agent.datagramsReceived() >= 6; }));
    EXPECT_TRUE(walk(*a).empty());
}

TEST_F(Discovery, AgeGrowsWhileUnpluggedAndRestartsWhenReplugged)
{
    Manager m(config(), [] { return std::vector<InterfaceInfo>{loopback()}; });
    auto a = started(m, loopback());
    ASSERT_TRUE(eventually([&] { return walk(*a).size() == 2; }));

    agent.unit("127.0.0.3")->unplug();
    ASSERT_TRUE(eventually([&] { return walk(*a).at("001ec2000003").age >= 600; }));
    auto rows = walk(*a);
    EXPECT_LT(rows.at("001ec2000002").age, rows.at("001ec2000003").age);
    EXPECT_EQ(rows.at("001ec2000003").ip, "127.0.0.3");  // kept while lost

    agent.unit("127.0.0.3")->replug();
    ASSERT_TRUE(eventually([&] { return walk(*a).at("001ec2000003").age < 300; }));
}

TEST_F(Discovery, RemoveDuringAWalkIsSafeAndTheUnitComesBack)
{
    Manager m(config(), [] { return std::vector<InterfaceInfo>{loopback()}; });
    auto a = started(m, loopback());
    ASSERT_TRUE(eventually([&] { return walk(*a).size() == 2; }));
    agent.unit("127.0.0.3")->unplug();

    // Remove every entry while walking, as Refresh does.
    Device d;
    ASSERT_EQ(a->device_first(&d), S_OK);
    std::vector<std::string> seen;
    uint8_t valid = 0;
    while (d.get_valid(&valid) == S_OK && valid) {
        std::string mac, addr;
        ASSERT_EQ(d.get_mac(&mac), S_OK);
        EXPECT_EQ(a->device_remove(mac), S_OK);
        EXPECT_EQ(d.get_ip(&addr), S_OK);  // the entry in hand stays readable
        seen.push_back(mac);
        Device next;
        ASSERT_EQ(a->device_next(d, &next), S_OK);
        d = next;
    }
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(walk(*a).count("001ec2000003"), 0u);  // unplugged: stays removed

    // The one still answering is found again; the unplugged one after replug.
    ASSERT_TRUE(eventually([&] { return walk(*a).count("001ec2000002") == 1; }));
    agent.unit("127.0.0.3")->replug();
    ASSERT_TRUE(eventually([&] { return walk(*a).count("001ec2000003") == 1; }));

    EXPECT_EQ(a->device_remove("001EC2000003"), S_OK);  // case does not matter
    EXPECT_EQ(a->device_remove("not a mac"), E_INVALIDARG);
}

TEST_F(Discovery, AnswersFromOutsideTheAdaptersSubnetAreIgnored)
{
    agent.addUnit("generic", "127.0.1.2");
    Manager m(config(), [] { return std::vector<InterfaceInfo>{loopback("255.255.255.0")}; });
    auto a = started(m, loopback("255.255.255.0"));  // 127.0.0.0/24, broadcast reaches all units
    ASSERT_TRUE(eventually([&] { return walk(*a).size() == 2 && answeredBy("127.0.1.2") >= 3; }));
    const auto rows = walk(*a);
    EXPECT_EQ(rows.count("001ec2000102"), 0u);
    EXPECT_EQ(rows.count("001ec2000002"), 1u);
}

TEST_F(Discovery, ManagerListsAdaptersAndKeepsOneObjectPerName)
{
    Manager m(config());  // the machine's own interfaces
    StringVector names;
    ASSERT_EQ(m.get_adapter_names(&names), S_OK);
    long n = 0;
    ASSERT_EQ(names.get_length(&n), S_OK);
    std::vector<std::string> list;
    for (long i = 0; i < n; ++i) {
        std::string s;
        ASSERT_EQ(names.at(i, &s), S_OK);
        list.push_back(s);
    }
    ASSERT_NE(std::find(list.begin(), list.end(), "lo"), list.end());
    std::string s;
    EXPECT_EQ(names.at(n, &s), E_BOUNDS);
    EXPECT_EQ(names.at(-1, &s), E_BOUNDS);
    StringVector again;
    ASSERT_EQ(m.get_adapter_names(&again), S_OK);
    for (long i = 0; i < n; ++i) {
        std::string t;
        again.at(i, &t);
        EXPECT_EQ(t, list[size_t(i)]) << "order must be stable";
    }

    std::shared_ptr<Adapter> lo, lo2, none;
    ASSERT_EQ(m.adapter_get("lo", &lo), S_OK);
    ASSERT_EQ(m.adapter_get("lo", &lo2), S_OK);
    EXPECT_EQ(lo.get(), lo2.get());
    EXPECT_LT(m.adapter_get("no-such-adapter", &none), 0);

    std::string text;
    lo->get_ip(&text);
    EXPECT_EQ(text, "127.0.0.1");
    lo->get_ip_subnet(&text);
    EXPECT_EQ(text, "255.0.0.0");
    lo->get_ip_start_default(&text);
    EXPECT_EQ(text, "127.0.0.200");
    lo->get_ip_end_default(&text);
    EXPECT_EQ(text, "127.0.0.249");
    // Starting needs set_enabled(1) first.
    EXPECT_LT(lo->start(), 0);
    EXPECT_FALSE(lo->running());
}

TEST_F(Discovery, AnAdapterWithoutAddressReportsZerosAndDoesNotStart)
{
    for (auto* a : {new Adapter(), new Adapter({"dummy0", 999, 0, 0, 0}, config(), nullptr)}) {
        std::unique_ptr<Adapter> owner(a);
        std::string text;
        a->get_ip(&text);
        EXPECT_EQ(text, "0.0.0.0");
        a->get_ip_subnet(&text);
        EXPECT_EQ(text, "0.0.0.0");
        a->get_ip_start_default(&text);
        EXPECT_EQ(text, "0.0.0.0");
        a->set_enabled(1);
        EXPECT_LT(a->start(), 0);
        EXPECT_EQ(a->get_ip(nullptr), E_POINTER);
        Device d;
        ASSERT_EQ(a->device_first(&d), S_OK);
        uint8_t valid = 1;
        d.get_valid(&valid);
        EXPECT_EQ(valid, 0);
        long age;
        EXPECT_LT(d.get_age(&age), 0);
        EXPECT_LT(a->device_next(d, &d), 0);
    }
}

// An adapter's addresses as they are now: a lease that comes after start-up,
// one that goes, and one that comes back, without a new Manager or Adapter.
TEST_F(Discovery, AdapterAddressesAreReadAgainAndTheProbeFollowsThem)
{
    struct Source {
        std::mutex m;
        InterfaceInfo now;
    };
    auto src = std::make_shared<Source>();
    src->now = {"lo", if_nametoindex("lo"), 0, 0, 0};  // no lease yet
    auto set = [src](InterfaceInfo i) {
        std::lock_guard l(src->m);
        src->now = i;
    };
    Manager m(config(), [src] {
        std::lock_guard l(src->m);
        return std::vector<InterfaceInfo>{src->now};
    });
    std::shared_ptr<Adapter> a;
    ASSERT_EQ(m.adapter_get("lo", &a), S_OK);
    a->set_probe_period(20ms);
    std::string text;
    a->get_ip(&text);
    EXPECT_EQ(text, "0.0.0.0");
    a->set_enabled(1);
    EXPECT_LT(a->start(), 0);

    // The lease arrives: the same adapter now has it and starts.
    set(loopback());
    a->get_ip(&text);
    EXPECT_EQ(text, "127.0.0.1");
    a->get_ip_subnet(&text);
    EXPECT_EQ(text, "255.0.0.0");
    ASSERT_EQ(a->start(), S_OK);
    ASSERT_TRUE(eventually([&] { return walk(*a).size() == 2; }));

    // The address goes while discovery runs: the probe stops...
    set({"lo", if_nametoindex("lo"), 0, 0, 0});
    a->get_ip(&text);
    ASSERT_TRUE(eventually([&] {
        a->get_ip(&text);
        return text == "0.0.0.0";
    }));
    // A probe sent before the address went may still wait in the units'
    // sockets: a marker sent the same way after it is journalled only once
    // everything before it was received.
    UdpSocket marker;
    marker.sendTo(wire::encodeProbe("quombex", 0x7e57), "127.255.255.255", agent.port());
    ASSERT_TRUE(eventually([&] {
        size_t seen = 0;
        for (const auto& e : agent.journal())
            seen += e.requestId == 0x7e57;
        return seen == 2;  // both units
    }));
    const uint64_t quiet = agent.datagramsReceived();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(agent.datagramsReceived(), quiet);

    // ...and comes back with a new subnet (127.0.0.0/24 here).
    set(loopback("255.255.255.0"));
    ASSERT_TRUE(eventually([&] { return agent.datagramsReceived() > quiet + 4; }));
    a->get_ip_subnet(&text);
    EXPECT_EQ(text, "255.255.255.0");
    a->device_remove("001ec2000002");
    ASSERT_TRUE(eventually([&] { return walk(*a).count("001ec2000002") == 1; }));
    EXPECT_TRUE(a->running());
}

// The community's default is the setting's, written in one place.
TEST(DiscoveryConfig, DefaultsAreTheSettingsDefaults)
{
    EXPECT_EQ(Config().community, halvane::registry::kDefaultSnmpCommunity);
    EXPECT_EQ(Config().snmpPort, halvane::registry::kDefaultSnmpPort);
    EXPECT_EQ(Config().community, halvane::registry::SnmpSettings().community);
}

TEST_F(Discovery, RangeSettersTakeOnlyStrictAddresses)
{
    Adapter a(loopback(), config(), nullptr);
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.200", true}, {"127.0.0.0", false}, {"0.0.0.5", false}, {"127.0.0", false}, {"", false},
    };
    for (const auto& [text, ok] : cases) {
        EXPECT_EQ(a.set_ip_start(text) == S_OK, ok) << text;
        EXPECT_EQ(a.set_ip_end(text) == S_OK, ok) << text;
    }
}

TEST_F(Discovery, AutoAssignHandsOutFreeAddressesFromTheRange)
{
    agent.addUnit("generic", "127.0.0.200");  // already uses the first address of the range
    Manager m(config(), [] { return std::vector<InterfaceInfo>{loopback()}; });
    auto a = started(m, loopback(), true, "127.0.0.200", "127.0.0.202");
    ASSERT_EQ(a->bootp_status(), Adapter::BootpStatus::Serving);
    ASSERT_NE(a->bootp_port(), 0);
    ASSERT_TRUE(eventually([&] { return walk(*a).count("001ec20000c8") == 1; }));

    bootpClient.sendTo(bootpRequest(1, kMacA), "127.255.255.255", a->bootp_port());
    auto r = readReply(bootpClient);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->xid, 1u);
    EXPECT_EQ(r->mac, "001ec2aa0001");
    EXPECT_EQ(r->yiaddr, "127.0.0.201");

    // The addressless unit is listed, without an address until it takes one.
    auto rows = walk(*a);
    ASSERT_TRUE(rows.count("001ec2aa0001"));
    EXPECT_EQ(rows.at("001ec2aa0001").ip, "0.0.0.0");

    bootpClient.sendTo(bootpRequest(2, kMacB), "127.255.255.255", a->bootp_port());
    r = readReply(bootpClient);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->yiaddr, "127.0.0.202");

    // The range is used up: C gets nothing. A asking again keeps its address;
    // its reply arriving means C's request was handled before it.
    bootpClient.sendTo(bootpRequest(3, kMacC), "127.255.255.255", a->bootp_port());
    bootpClient.sendTo(bootpRequest(4, kMacA), "127.255.255.255", a->bootp_port());
    r = readReply(bootpClient);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->xid, 4u);
    EXPECT_EQ(r->yiaddr, "127.0.0.201");
}

TEST_F(Discovery, AFloodOfMadeUpUnitsStaysBounded)
{
    Manager m(config(), [] { return std::vector<InterfaceInfo>{loopback()}; });
    auto a = started(m, loopback(), true, "127.0.0.210", "127.0.0.210");
    ASSERT_EQ(a->bootp_status(), Adapter::BootpStatus::Serving);
    auto macOf = [](int i) { return std::array<uint8_t, 6>{0x02, 0, 0, 0, uint8_t(i >> 8), uint8_t(i)}; };
    // In batches, each closed by the first unit asking again: its answer
    // means every request before it was handled (and none was lost to a full
    // socket buffer).
    for (int batch = 0; batch < 6; ++batch) {
        for (int i = batch * 100; i < batch * 100 + 100; ++i)
            bootpClient.sendTo(bootpRequest(uint32_t(i), macOf(i)), "127.255.255.255", a->bootp_port());
        bootpClient.sendTo(bootpRequest(9000 + batch, macOf(0)), "127.255.255.255", a->bootp_port());
        std::optional<Reply> r;
        do {
            r = readReply(bootpClient);
        } while (r && r->xid == 0);  // the first unit's first answer
        ASSERT_TRUE(r) << batch;
        EXPECT_EQ(r->xid, 9000u + batch);
        EXPECT_EQ(r->yiaddr, "127.0.0.210");  // the one address of the range
    }
    size_t addressless = 0;
    for (const auto& [mac, row] : walk(*a))
        addressless += row.ip == "0.0.0.0";
    EXPECT_EQ(addressless, 256u);
}

TEST_F(Discovery, AutoAssignNeverLeavesTheSubnetAndIgnoresDhcp)
{
    Manager m(config(), [] { return std::vector<InterfaceInfo>{loopback("255.255.255.0")}; });
    // A range in another subnet than the adapter's 127.0.0.0/24.
    auto a = started(m, loopback("255.255.255.0"), true, "127.0.1.10", "127.0.1.20");
    ASSERT_EQ(a->bootp_status(), Adapter::BootpStatus::Serving);

    bootpClient.sendTo(bootpRequest(10, kMacA), "127.255.255.255", a->bootp_port());
    bootpClient.sendTo(bootpRequest(11, kMacB, true), "127.255.255.255", a->bootp_port());
    bootpClient.sendTo(bootpRequest(12, kMacC), "127.255.255.255", a->bootp_port());
    // A and C are listed, the DHCP client is not; nobody got an address.
    ASSERT_TRUE(eventually([&] { return walk(*a).count("001ec2aa0003") == 1; }));
    auto rows = walk(*a);
    EXPECT_EQ(rows.count("001ec2aa0001"), 1u);
    EXPECT_EQ(rows.count("001ec2aa0002"), 0u);

    // An address chosen with set_ip reaches C in the next reply; that reply is
    // the first datagram the client sees, so A and the DHCP client got none.
    auto d = findDevice(*a, "001ec2aa0003");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->set_ip("127.0.0.77"), S_OK);
    bootpClient.sendTo(bootpRequest(13, kMacC), "127.255.255.255", a->bootp_port());
    auto r = readReply(bootpClient);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->xid, 13u);
    EXPECT_EQ(r->yiaddr, "127.0.0.77");
}

TEST_F(Discovery, BootpPortInUseIsReportedAndDiscoveryGoesOn)
{
    UdpSocket occupant;  // holds the server port
    Config c = config();
    c.bootpServerPort = occupant.port;
    Manager m(c, [] { return std::vector<InterfaceInfo>{loopback()}; });
    testing::internal::CaptureStderr();
    auto a = started(m, loopback(), true, "127.0.0.200", "127.0.0.210");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a->bootp_status(), Adapter::BootpStatus::Unavailable);
    EXPECT_NE(a->bootp_error().find(std::to_string(occupant.port)), std::string::npos) << a->bootp_error();
    EXPECT_NE(err.find("BOOTP"), std::string::npos) << err;
    EXPECT_EQ(a->bootp_port(), 0);
    EXPECT_TRUE(a->running());
    ASSERT_TRUE(eventually([&] { return walk(*a).size() == 2; }));
}

TEST_F(Discovery, SetIpTellsTheUnitItsNewAddress)
{
    Manager m(config(), [] { return std::vector<InterfaceInfo>{loopback()}; });
    auto a = started(m, loopback());
    ASSERT_TRUE(eventually([&] { return walk(*a).size() == 2; }));
    auto found = findDevice(*a, "001ec2000002");
    ASSERT_TRUE(found);
    Device d = *found;
    const char* staticIp = "1.3.6.1.4.1.2680.1.1.9.2.1.0";
    const char* currentAddress = "1.3.6.1.3.9999.0.3.0";
    cnsim::Unit* unit = agent.unit("127.0.0.2");
    const auto storedBefore = unit->value(staticIp);

    EXPECT_EQ(d.set_ip("127.0.0.0"), E_INVALIDARG);
    EXPECT_EQ(d.set_ip("127.0.0.1.5"), E_INVALIDARG);
    ASSERT_EQ(d.set_ip("127.0.0.42"), S_OK);
    const auto v = unit->value(currentAddress);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->octets, std::string("\x7f\x00\x00\x2a", 4));
    EXPECT_EQ(unit->address(), "127.0.0.42");
    // A change for now: the stored static address stays as it was.
    EXPECT_EQ(unit->value(staticIp), storedBefore);
    unit->restart();
    ASSERT_TRUE(eventually([&] { return unit->address() == "127.0.0.2"; }));

    // A unit that does not answer: the failure comes back.
    a->set_request_timeout(30ms);
    unit->unplug();
    EXPECT_LT(d.set_ip("127.0.0.43"), 0);
    // A unit that refuses: likewise.
    unit->replug();
    unit->failWith(3);  // badValue
    EXPECT_LT(d.set_ip("127.0.0.44"), 0);
}

TEST_F(Discovery, DebugLogTalksButNeverShowsTheCommunity)
{
    cnsim::Options o;
    o.port = 0;
    o.community = "s3cret-Word";
    cnsim::Agent secretAgent(o);
    secretAgent.addUnit("generic", "127.0.0.2");
    secretAgent.start();
    Config c = config("s3cret-Word");
    c.snmpPort = secretAgent.port();
    Manager m(c, [] { return std::vector<InterfaceInfo>{loopback()}; });
    std::shared_ptr<Adapter> a;
    ASSERT_EQ(m.adapter_get("lo", &a), S_OK);
    a->set_probe_period(20ms);
    testing::internal::CaptureStderr();
    m.set_debug();
    a->set_enabled(1);
    ASSERT_EQ(a->start(), S_OK);
    const bool found = eventually([&] { return walk(*a).size() == 1; });
    a->set_enabled(0);
    EXPECT_FALSE(a->running());
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(found);
    EXPECT_NE(log.find("found 001ec2000002 at 127.0.0.2"), std::string::npos) << log;
    EXPECT_NE(log.find("probe"), std::string::npos);
    EXPECT_EQ(log.find("s3cret-Word"), std::string::npos);
}

// Any host of the subnet can answer the probe with made-up MACs: the list
// stops at its bound, and units already listed are still heard.
TEST_F(Discovery, AFloodOfMadeUpAnswersStopsAtTheUnitLimit)
{
    UdpSocket listener;  // the wildcard: hears the probe's broadcast
    UdpSocket sender;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(ip("127.0.0.9"));  // a peer of the subnet, not the adapter
    ::close(sender.fd);
    sender.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(sender.fd, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
    Config c = config();
    c.snmpPort = listener.port;
    Manager m(c, [] { return std::vector<InterfaceInfo>{loopback()}; });
    auto a = started(m, loopback());

    // Answers the next probe with the given units' made-up MACs.
    auto answerProbe = [&](int first, int count) {
        pollfd pf{listener.fd, POLLIN, 0};
        ASSERT_EQ(::poll(&pf, 1, 10000), 1);
        uint8_t buf[2048];
        sockaddr_in probeFrom{};
        socklen_t fl = sizeof probeFrom;
        // The newest probe: answers to old ones no longer count.
        ssize_t n = -1;
        for (ssize_t got; (got = ::recvfrom(listener.fd, buf, sizeof buf, n < 0 ? 0 : MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&probeFrom), &fl)) > 0;)
            n = got;
        ASSERT_GT(n, 0);
        const auto probe = wire::decodeMessage(buf, size_t(n));
        ASSERT_TRUE(probe);
        for (int unit = first; unit < first + count; ++unit) {
            wire::Message r;
            r.community = probe->community;
            r.pduType = wire::kResponse;
            r.requestId = probe->requestId;
            const char mac[6] = {0x02, 0, 0, 0, char(unit >> 8), char(unit)};
            r.varbinds = {{wire::probeOids()[0], {wire::kOctets, 0, "made up", {}}},
                          {wire::probeOids()[1], {wire::kOctets, 0, std::string(mac, 6), {}}},
                          {wire::probeOids()[2], {wire::kInteger, 1, {}, {}}}};
            const auto pkt = wire::encodeMessage(r);
            ::sendto(sender.fd, pkt.data(), pkt.size(), 0, reinterpret_cast<const sockaddr*>(&probeFrom),
                     sizeof probeFrom);
        }
    };
    // Batches small enough for the socket buffer, until the list is full
    // (answers lost to a full buffer are made up again).
    // Each batch is taken in before the next, so its answers still name a
    // live probe however slowly the thread runs (sanitizer trees).
    auto listed = [&] {
        size_t n = 0;
        Device d;
        a->device_first(&d);
        for (uint8_t valid = 0; d.get_valid(&valid) == S_OK && valid; ++n) {
            Device next;
            a->device_next(d, &next);
            d = next;
        }
        return n;
    };
    int next = 0;
    while (listed() < kMaxUnitsPerAdapter) {
        const size_t want = std::min<size_t>(size_t(next) + 100, kMaxUnitsPerAdapter);
        answerProbe(next, 100);
        next += 100;
        eventually([&] { return listed() >= want; }, 2s);
        ASSERT_LT(next, 3 * int(kMaxUnitsPerAdapter));
    }
    const int late = next;
    answerProbe(late, 100);  // turned away
    // The first unit answers again. On a loaded machine the thread may have
    // sent a newer probe before it read the answer, which then no longer
    // counts: the unit answers again, as a real one would.
    std::map<std::string, Row> rows;
    for (int tries = 0; tries < 5; ++tries) {
        answerProbe(0, 1);
        answerProbe(late, 1);  // the next probe is sent after the batch was read
        rows = walk(*a);
        if (rows.count("020000000000") && rows.at("020000000000").age < 5000)
            break;
    }
    EXPECT_TRUE(a->unit_limit_reached());
    EXPECT_EQ(rows.size(), kMaxUnitsPerAdapter);
    EXPECT_EQ(rows.count(wire::macText(std::array<uint8_t, 6>{2, 0, 0, 0, uint8_t(late >> 8), uint8_t(late)}.data())), 0u);
    ASSERT_EQ(rows.count("020000000000"), 1u);
    EXPECT_LT(rows.at("020000000000").age, 5000);
}

// Units without an address that never took one are forgotten after ten
// minutes, and their leases with them; a removed unit's lease goes too.
TEST_F(Discovery, LeasesGoWithForgottenAndRemovedUnits)
{
    Manager m(config(), [] { return std::vector<InterfaceInfo>{loopback()}; });
    auto a = std::make_shared<Adapter>(loopback(), m.config(), nullptr);
    std::atomic<int64_t> minutes{0};
    const auto t0 = std::chrono::steady_clock::now();
    a->set_clock([&] { return t0 + std::chrono::minutes(minutes.load()); });
    a->set_probe_period(20ms);
    ASSERT_EQ(a->set_ip_start("127.0.0.210"), S_OK);
    ASSERT_EQ(a->set_ip_end("127.0.0.210"), S_OK);  // one address
    ASSERT_EQ(a->set_auto_assign(1), S_OK);
    ASSERT_EQ(a->set_enabled(1), S_OK);
    ASSERT_EQ(a->start(), S_OK);
    auto ask = [&](uint32_t xid, const std::array<uint8_t, 6>& mac) {
        bootpClient.sendTo(bootpRequest(xid, mac), "127.255.255.255", a->bootp_port());
    };
    ask(1, kMacA);
    auto r = readReply(bootpClient);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->yiaddr, "127.0.0.210");

    // Removed (a Refresh): B gets the address A held. Its answer arriving
    // means the request before it was handled.
    EXPECT_EQ(a->device_remove("001ec2aa0001"), S_OK);
    ask(2, kMacB);
    r = readReply(bootpClient);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->xid, 2u);
    EXPECT_EQ(r->yiaddr, "127.0.0.210");

    // C finds the range used up while B may still take its address ...
    ask(3, kMacC);
    ask(4, kMacB);
    r = readReply(bootpClient);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->xid, 4u);
    minutes = 9;
    ask(5, kMacC);
    ask(6, kMacB);
    r = readReply(bootpClient);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->xid, 6u);  // B asked at minute 0 and 9: still its own
    // ... and gets it once B has been silent for more than ten minutes.
    minutes = 20;
    ask(7, kMacC);
    r = readReply(bootpClient);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->xid, 7u);
    EXPECT_EQ(r->mac, "001ec2aa0003");
    EXPECT_EQ(r->yiaddr, "127.0.0.210");
    const auto rows = walk(*a);
    EXPECT_EQ(rows.count("001ec2aa0002"), 0u);
    ASSERT_EQ(rows.count("001ec2aa0003"), 1u);
    EXPECT_EQ(rows.at("001ec2aa0003").age, 0);
}
