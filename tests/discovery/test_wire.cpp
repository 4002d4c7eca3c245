// The rules discovery applies to what it sends and receives, case by case.
#include "wire.h"

#include <gtest/gtest.h>

#include <random>

using namespace discovery::wire;

namespace {

uint32_t ip(const char* s) { return *parseDotted(s, false); }

// A /24 adapter given as address, mask and broadcast; judge checks senders against it unless told
// otherwise.
const Net kLan{ip("192.168.1.10"), ip("255.255.255.0"), ip("192.168.1.255")};
const Net kLoop{ip("127.0.0.1"), ip("255.0.0.0"), ip("127.255.255.255")};

// Builds a response that passes every check in acceptProbeAnswer: the three probeOids in their
// order, holding a text description, a 6-octet MAC and an integer; each spoil case below changes
// one part of it.
Message goodAnswer(int32_t id = 100, const std::string& community = "quombex")
{
    Message m;
    m.community = community;
    m.pduType = kResponse;
    m.requestId = id;
    const auto& oids = probeOids();
    Value d;
    d.type = kOctets;
    d.octets = "Quenlor Vida Generic CobraNet version 2.11.4";
    Value mac;
    mac.type = kOctets;
    // The length form of the constructor is needed because the bytes contain zeros; built from a
    // plain C string it would stop at the first zero and be empty.
    mac.octets = std::string("\x00\x1E\xC2\x00\x00\x0A", 6);
    Value hw;
    hw.type = kInteger;
    hw.integer = 17;
    m.varbinds = {{oids[0], d}, {oids[1], mac}, {oids[2], hw}};
    return m;
}

// Encodes the message and runs the acceptance check with community "quombex" and the request id
// window given by 98 and 101, which holds the default id 100 but not 97 or 102.
std::optional<ProbeAnswer> judge(const Message& m, uint32_t from, const Net& net = kLan,
                                 std::string* why = nullptr)
{
    const auto bytes = encodeMessage(m);
    return acceptProbeAnswer(bytes.data(), bytes.size(), from, net, "quombex", 98, 101, why);
}

}  // namespace

TEST(DottedAddress, ParsesOnlyFourDecimalParts)
{
    struct Case {
        const char* text;
        bool strict;
        std::optional<uint32_t> want;
    };
    const Case cases[] = {
        {"192.168.1.10", true, 0xC0A8010Au},
        {"255.255.255.0", false, 0xFFFFFF00u},
        {"255.255.255.0", true, std::nullopt},  // last part 0
        {"0.1.2.3", true, std::nullopt},        // first part 0
        {"0.0.0.0", false, 0u},
        {"1.2.3", false, std::nullopt},
        {"1.2.3.4.5", false, std::nullopt},
        {"1.2.3.256", false, std::nullopt},
        {"1..3.4", false, std::nullopt},
        {"1.2.3.4 ", false, std::nullopt},
        {" 1.2.3.4", false, std::nullopt},
        {"1.2.3.-4", false, std::nullopt},
        {"1.2.3.0004", false, std::nullopt},
        {"a.b.c.d", false, std::nullopt},
        {"", false, std::nullopt},
        {"1.2.3.4.", false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDotted(c.text, c.strict), c.want) << c.text << " strict=" << c.strict;
    EXPECT_EQ(formatDotted(0xC0A8010Au), "192.168.1.10");
}

TEST(MacText, NormalisesToTwelveLowerCaseDigits)
{
    // Accepts twelve hex digits, with or without colons, and lower-cases them; nine or fourteen
    // digits or a non-hex 'g' give nothing.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"001ec200000a", "001ec200000a"},
        {"001EC200000A", "001ec200000a"},
        {"00:1e:c2:00:00:0a", "001ec200000a"},
        {"001ec2000", std::nullopt},
        {"001ec200000a00", std::nullopt},
        {"001ec200000g", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(normaliseMac(text), want) << text;
}

TEST(ProbeAnswer, AcceptsAWellFormedAnswerFromTheSubnet)
{
    const auto a = judge(goodAnswer(), ip("192.168.1.20"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->mac, "001ec200000a");
    EXPECT_EQ(a->description, "Quenlor Vida Generic CobraNet version 2.11.4");
}

TEST(ProbeAnswer, RefusesSendersOutsideTheSubnet)
{
    // A sender must lie in the adapter's subnet and must not be the adapter itself, the network
    // address or the broadcast; .254 is the last usable host of the /24.
    const std::pair<const char*, bool> cases[] = {
        {"192.168.1.20", true},
        {"192.168.1.254", true},
        {"192.168.2.20", false},    // another subnet
        {"10.0.0.5", false},
        {"192.168.1.10", false},    // the adapter itself
        {"192.168.1.0", false},     // network address
        {"192.168.1.255", false},   // broadcast
        {"0.0.0.0", false},
    };
    for (const auto& [from, ok] : cases)
        EXPECT_EQ(judge(goodAnswer(), ip(from)).has_value(), ok) << from;
    // An adapter without an address accepts nothing.
    EXPECT_FALSE(judge(goodAnswer(), ip("192.168.1.20"), Net{}));
    // On loopback every 127.x peer is inside.
    EXPECT_TRUE(judge(goodAnswer(), ip("127.0.0.2"), kLoop));
    EXPECT_FALSE(judge(goodAnswer(), ip("127.0.0.2"), Net{ip("127.0.1.1"), ip("255.255.255.0"), ip("127.255.255.255")}));
}

TEST(ProbeAnswer, RefusesAnswersThatAreNotOurs)
{
    struct Case {
        const char* what;
        std::function<void(Message&)> spoil;
    };
    // Each case spoils one part of an otherwise good answer, and each refusal must also fill why,
    // so a refusal without a reason fails too.
    const Case cases[] = {
        {"wrong community", [](Message& m) { m.community = "other"; }},
        {"old request id", [](Message& m) { m.requestId = 97; }},
        {"future request id", [](Message& m) { m.requestId = 102; }},
        {"a request, not a response", [](Message& m) { m.pduType = kGet; }},
        {"version 2c", [](Message& m) { m.version = 1; }},
        {"error status", [](Message& m) { m.errorStatus = 2; m.errorIndex = 3; }},
        {"missing object", [](Message& m) { m.varbinds.pop_back(); }},
        {"extra object", [](Message& m) { m.varbinds.push_back(m.varbinds[0]); }},
        {"objects swapped", [](Message& m) { std::swap(m.varbinds[0], m.varbinds[1]); }},
        {"MAC of 5 octets", [](Message& m) { m.varbinds[1].second.octets.resize(5); }},
        {"MAC of 8 octets", [](Message& m) { m.varbinds[1].second.octets.resize(8); }},
        {"MAC as an integer", [](Message& m) { m.varbinds[1].second = Value{kInteger, 5, {}, {}}; }},
        {"description too long", [](Message& m) { m.varbinds[0].second.octets.assign(256, 'x'); }},
        {"description not text", [](Message& m) { m.varbinds[0].second = Value{kInteger, 5, {}, {}}; }},
        {"no identity", [](Message& m) { m.varbinds[2].second = Value{}; }},
    };
    for (const auto& c : cases) {
        Message m = goodAnswer();
        c.spoil(m);
        std::string why;
        EXPECT_FALSE(judge(m, ip("192.168.1.20"), kLan, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // The longest allowed description still passes.
    Message m = goodAnswer();
    // The 256-octet case is refused while kMaxDescription octets pass, so the limit is inclusive
    // and lies below 256.
    m.varbinds[0].second.octets.assign(kMaxDescription, 'x');
    EXPECT_TRUE(judge(m, ip("192.168.1.20")));
}

// A response as net-snmp's agent sends it, written out byte by byte: our
// decoder must read what others encode, not only what we encode.
TEST(SnmpCodec, DecodesAHandWrittenResponse)
{
    // Two objects and a three-octet MAC: decodeMessage must still read this, because the rules on
    // object count and MAC size belong to acceptProbeAnswer, not to the decoder.
    const uint8_t bytes[] = {
        0x30, 0x3b,                                            // message
        0x02, 0x01, 0x00,                                      // version 1
        0x04, 0x07, 'q', 'u', 'o', 'm', 'b', 'e', 'x',         // community
        0xa2, 0x2d,                                            // GetResponse
        0x02, 0x02, 0x01, 0x2c,                                // request id 300
        0x02, 0x01, 0x00, 0x02, 0x01, 0x00,                    // no error
        0x30, 0x21,                                            // varbind list
        0x30, 0x0c, 0x06, 0x08, 0x2b, 6, 1, 2, 1, 1, 1, 0,     // sysDescr
        0x04, 0x00,                                            //   ""
        0x30, 0x11, 0x06, 0x0a, 0x2b, 6, 1, 2, 1, 2, 2, 1, 6, 1,  // ifPhysAddress.1
        0x04, 0x03, 0x01, 0x02, 0x03,                          //   3 octets
    };
    const auto m = decodeMessage(bytes, sizeof bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->community, "quombex");
    EXPECT_EQ(m->pduType, kResponse);
    EXPECT_EQ(m->requestId, 300);
    ASSERT_EQ(m->varbinds.size(), 2u);
    EXPECT_EQ(m->varbinds[0].first, probeOids()[0]);
    EXPECT_EQ(m->varbinds[1].first, probeOids()[1]);
    EXPECT_EQ(m->varbinds[1].second.octets, std::string("\x01\x02\x03", 3));
}

TEST(SnmpCodec, ProbeHasTheExpectedBytes)
{
    // The whole datagram is compared, so any change to the probe's byte layout fails here even if
    // a decoder would still read it.
    const auto p = encodeProbe("quombex", 5);
    const std::vector<uint8_t> want = {
        0x30, 0x49, 0x02, 0x01, 0x00, 0x04, 0x07, 'q', 'u', 'o', 'm', 'b', 'e', 'x',
        0xa0, 0x3b, 0x02, 0x01, 0x05, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
        0x30, 0x30,
        0x30, 0x0c, 0x06, 0x08, 0x2b, 6, 1, 2, 1, 1, 1, 0, 0x05, 0x00,
        0x30, 0x0e, 0x06, 0x0a, 0x2b, 6, 1, 2, 1, 2, 2, 1, 6, 1, 0x05, 0x00,
        0x30, 0x10, 0x06, 0x0c, 0x2b, 6, 1, 4, 1, 0x94, 0x78, 1, 1, 1, 9, 0, 0x05, 0x00,
    };
    EXPECT_EQ(p, want);
}

TEST(SnmpCodec, RoundTripsEveryValueType)
{
    Message m;
    m.community = "c";
    m.pduType = kResponse;
    // A negative request id checks that the sign survives encoding and decoding.
    m.requestId = -123456;
    // Covers both 32-bit integer limits, a counter of 2^32-1, a 300-octet string whose length
    // needs more than one length byte under BER, and an OID arc of 4294967295.
    const std::vector<Value> values = {
        {kInteger, INT32_MIN, {}, {}}, {kInteger, INT32_MAX, {}, {}}, {kInteger, 0, {}, {}},
        {kCounter, 0xFFFFFFFFll, {}, {}}, {kGauge, 128, {}, {}}, {kTimeTicks, 1, {}, {}},
        {kOctets, 0, std::string(300, 'a'), {}}, {kIpAddress, 0, std::string("\x7f\x00\x00\x02", 4), {}},
        {kOid, 0, {}, {1, 3, 6, 1, 4, 1, 4294967295u}}, {kNull, 0, {}, {}},
    };
    for (const auto& v : values)
        m.varbinds.push_back({{1, 3, 6, 1, 2, 1, 1, 1, 0}, v});
    const auto bytes = encodeMessage(m);
    const auto back = decodeMessage(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->requestId, m.requestId);
    ASSERT_EQ(back->varbinds.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(back->varbinds[i].second.type, values[i].type) << i;
        EXPECT_EQ(back->varbinds[i].second.integer, values[i].integer) << i;
        EXPECT_EQ(back->varbinds[i].second.octets, values[i].octets) << i;
        EXPECT_EQ(back->varbinds[i].second.oid, values[i].oid) << i;
    }
}

TEST(SnmpCodec, MalformedDatagramsAreRefusedWithoutHarm)
{
    const auto good = encodeMessage(goodAnswer());
    // Every truncation, and every byte appended.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(decodeMessage(good.data(), n)) << "truncated to " << n;
    auto longer = good;
    longer.push_back(0);
    EXPECT_FALSE(decodeMessage(longer.data(), longer.size()));

    const std::vector<std::vector<uint8_t>> bad = {
        {0x30, 0x80, 0x00, 0x00},                      // indefinite length
        {0x30, 0x84, 0xff, 0xff, 0xff, 0xff},          // huge length
        {0x30, 0x03, 0x02, 0x05, 0x00},                // inner length beyond outer
        {0x04, 0x00},                                  // not a sequence
        {0x30, 0x05, 0x02, 0x06, 1, 2, 3},             // integer longer than its data
    };
    for (const auto& b : bad)
        EXPECT_FALSE(decodeMessage(b.data(), b.size()));

    // Random damage never crashes and never yields a MAC of the wrong size.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        auto d = good;
        // Between one and four random bytes are overwritten in each copy.
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f)
            d[rng() % d.size()] = uint8_t(rng());
        // Whatever passes despite the damage must still carry a MAC of twelve hex digits.
        const auto a = acceptProbeAnswer(d.data(), d.size(), ip("192.168.1.20"), kLan, "quombex", 0,
                                         INT32_MAX, nullptr);
        if (a) {
            EXPECT_EQ(a->mac.size(), 12u);
        }
    }
}

TEST(DefaultRange, TopOfTheSubnetOrASmallLoopbackRange)
{
    struct Case {
        const char *ip, *mask, *start, *end;
    };
    const Case cases[] = {
        {"192.168.1.10", "255.255.255.0", "192.168.1.205", "192.168.1.254"},
        {"10.1.2.3", "255.255.0.0", "10.1.255.205", "10.1.255.254"},
        {"192.168.1.10", "255.255.255.192", "192.168.1.32", "192.168.1.62"},  // 62 hosts: upper half
        {"192.168.1.1", "255.255.255.252", "192.168.1.2", "192.168.1.2"},
        {"192.168.1.1", "255.255.255.254", "0.0.0.0", "0.0.0.0"},
        {"127.0.0.1", "255.0.0.0", "127.0.0.200", "127.0.0.249"},
        {"0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0"},
    };
    for (const auto& c : cases) {
        const uint32_t a = ip(c.ip), m = ip(c.mask);
        const auto [s, e] = defaultRange({a, m, (a & m) | ~m});
        EXPECT_EQ(formatDotted(s), c.start) << c.ip << "/" << c.mask;
        EXPECT_EQ(formatDotted(e), c.end) << c.ip << "/" << c.mask;
    }
}

TEST(AddressChoice, OnlyFreeAddressesInsideRangeAndSubnet)
{
    struct Case {
        const char* what;
        const char *start, *end;
        std::set<uint32_t> taken;
        std::optional<uint32_t> previous;
        std::optional<uint32_t> want;
    };
    // Worked cases: a start above the end is read in order, giving .200; an earlier lease inside
    // the range is kept; the adapter's own .10 is skipped; a range crossing into 192.168.2.x is
    // refused as a whole even though .250 is free; with .254 taken only the broadcast .255 is
    // left, so nothing is chosen.
    const Case cases[] = {
        {"lowest free", "192.168.1.200", "192.168.1.210", {}, {}, ip("192.168.1.200")},
        {"skips taken", "192.168.1.200", "192.168.1.210", {ip("192.168.1.200"), ip("192.168.1.201")}, {},
         ip("192.168.1.202")},
        {"start above end", "192.168.1.210", "192.168.1.200", {}, {}, ip("192.168.1.200")},
        {"keeps an earlier lease", "192.168.1.200", "192.168.1.210", {}, ip("192.168.1.205"),
         ip("192.168.1.205")},
        {"earlier lease outside the range", "192.168.1.200", "192.168.1.210", {}, ip("192.168.1.50"),
         ip("192.168.1.200")},
        {"skips the adapter", "192.168.1.10", "192.168.1.11", {}, {}, ip("192.168.1.11")},
        {"all taken", "192.168.1.200", "192.168.1.201", {ip("192.168.1.200"), ip("192.168.1.201")}, {},
         std::nullopt},
        {"range in another subnet", "192.168.2.200", "192.168.2.210", {}, {}, std::nullopt},
        {"range leaving the subnet", "192.168.1.250", "192.168.2.5", {}, {}, std::nullopt},
        {"range reaching the broadcast", "192.168.1.254", "192.168.1.255", {ip("192.168.1.254")}, {},
         std::nullopt},
        {"no range set", "0.0.0.0", "0.0.0.0", {}, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pickAddress(kLan, ip(c.start), ip(c.end), c.taken, c.previous), c.want) << c.what;
    // Nothing without an adapter address.
    EXPECT_EQ(pickAddress(Net{}, ip("192.168.1.200"), ip("192.168.1.210"), {}, {}), std::nullopt);
}

namespace {
// Builds a zeroed request of the given size with op, hardware type and address length in bytes 0
// to 2, the transaction id in bytes 4 to 7 and the unit's MAC from byte 28; each argument can be
// spoiled on its own.
std::vector<uint8_t> bootpRequest(uint8_t op = 1, uint8_t htype = 1, uint8_t hlen = 6, size_t size = 300)
{
    std::vector<uint8_t> p(size, 0);
    p[0] = op;
    p[1] = htype;
    p[2] = hlen;
    p[4] = 0x12, p[5] = 0x34, p[6] = 0x56, p[7] = 0x78;
    const uint8_t mac[6] = {0x00, 0x1e, 0xc2, 0x00, 0x10, 0x01};
    std::copy(mac, mac + 6, p.begin() + 28);
    return p;
}
}  // namespace

TEST(Bootp, ParsesRequestsAndRefusesTheRest)
{
    auto good = bootpRequest();
    auto r = parseBootpRequest(good.data(), good.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->xid, 0x12345678u);
    EXPECT_EQ(macText(r->mac.data()), "001ec2001001");
    EXPECT_FALSE(r->dhcp);

    const std::pair<const char*, std::vector<uint8_t>> bad[] = {
        {"a reply", bootpRequest(2)},
        {"not Ethernet", bootpRequest(1, 6)},
        {"hardware address of 8", bootpRequest(1, 1, 8)},
        {"short", bootpRequest(1, 1, 6, kBootpMinSize - 1)},
        {"empty", {}},
    };
    for (const auto& [what, p] : bad)
        EXPECT_FALSE(parseBootpRequest(p.data(), p.size())) << what;

    // A DHCP discover is recognised as such (and left to DHCP servers).
    auto dhcp = bootpRequest();
    // The options area starts at byte 236 with the magic cookie; option 53 of length 1 then marks
    // a DHCP message, and 255 ends the options.
    const uint8_t opts[] = {0x63, 0x82, 0x53, 0x63, 53, 1, 1, 255};
    std::copy(std::begin(opts), std::end(opts), dhcp.begin() + 236);
    r = parseBootpRequest(dhcp.data(), dhcp.size());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->dhcp);

    // Options running past the end are not read past it.
    auto cut = bootpRequest(1, 1, 6, 243);
    const uint8_t cutOpts[] = {0x63, 0x82, 0x53, 0x63, 12, 200, 'x'};
    std::copy(std::begin(cutOpts), std::end(cutOpts), cut.begin() + 236);
    EXPECT_TRUE(parseBootpRequest(cut.data(), cut.size()));
}

TEST(Bootp, ReplyCarriesTheAddressForThatUnit)
{
    auto req = bootpRequest();
    const auto r = *parseBootpRequest(req.data(), req.size());
    // The reply checks cover the reply op, the echoed transaction id, the offered address in bytes
    // 16 to 19, the adapter as server in bytes 20 to 23, the MAC copied to byte 28, and option 1
    // with length 4 holding the mask at byte 240.
    const auto p = buildBootpReply(r, ip("192.168.1.200"), ip("192.168.1.10"), ip("255.255.255.0"));
    ASSERT_EQ(p.size(), kBootpReplySize);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 4, p.begin() + 8), std::vector<uint8_t>({0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 16, p.begin() + 20), std::vector<uint8_t>({192, 168, 1, 200}));
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 20, p.begin() + 24), std::vector<uint8_t>({192, 168, 1, 10}));
    EXPECT_EQ(macText(&p[28]), "001ec2001001");
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 240, p.begin() + 246), std::vector<uint8_t>({1, 4, 255, 255, 255, 0}));
}
