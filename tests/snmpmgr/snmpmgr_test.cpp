// SNMP manager layer: identifier parsing, list helpers, peer checks, result
// numbering and retries, against our own UDP peers (a silent one and a
// scripted responder built on cnsim's message coder).
#include "snmpmgr.h"

#include "ber.h"
#include "cnsim.h"
#include "registry.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/Timing.h"

namespace {

using namespace std::chrono_literals;
namespace ber = cnsim::ber;

// Waits until COND holds. The deadline only ends a wait that would never
// end; it is no limit on how slowly the peer's thread may count.
bool eventually(const std::function<bool()>& cond)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Returns true as soon as COND holds, checking every 5 ms, and false only once the 10 s
    // deadline has passed with COND still false.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Copies the sub-identifiers into a vector so EXPECT_EQ can compare a whole identifier and print
// both sides on a mismatch; an idLength of 0 gives an empty vector.
std::vector<UINT> ids(const AsnObjectIdentifier& o)
{
    return std::vector<UINT>(o.ids, o.ids + o.idLength);
}

// A UDP socket on 127.0.0.1 that a test sends to. Without a handler it
// stays silent and only counts; with one it answers what the handler makes
// of each request.
class UdpPeer {
public:
    using Handler = std::function<std::optional<ber::Message>(const ber::Message&)>;

    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back into port_.
    explicit UdpPeer(Handler h = {}) : handler_(std::move(h))
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        // The fd_ < 0 test comes first, so a failed socket call never reaches bind; either failure
        // throws before the receive thread starts.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot bind test peer");
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The thread starts last, after fd_ and port_ are set, because run() reads fd_ from its
        // first loop.
        thread_ = std::thread([this] { run(); });
    }
    ~UdpPeer()
    {
        // Setting stop_ lets run() leave its loop within one 20 ms poll; joining before close
        // means the thread never polls a closed descriptor.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    uint16_t port() const { return port_; }
    // Counts every datagram read, including ones that failed to decode, so it can exceed
    // requests().size().
    int received() const { return received_; }
    // Returns a copy taken under the lock, since the peer's thread may be appending while a test
    // reads.
    std::vector<ber::Message> requests() const
    {
        std::lock_guard<std::mutex> l(m_);
        return requests_;
    }

private:
    void run()
    {
        // 65536 bytes holds any UDP datagram, so recvfrom never cuts a request short.
        uint8_t buf[65536];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms timeout bounds how long the destructor waits for the loop to see stop_; a
            // timeout or a poll error just goes round again.
            if (poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n < 0)
                continue;
            // Counted before decoding, so even bytes the coder cannot read show up in received().
            ++received_;
            auto msg = ber::decodeMessage(buf, static_cast<size_t>(n));
            if (!msg)
                continue;
            {
                std::lock_guard<std::mutex> l(m_);
                requests_.push_back(*msg);
            }
            // Without a handler the peer records and stays silent, which is what the time-out
            // tests rely on.
            if (!handler_)
                continue;
            // A handler that returns nullopt drops the request; an answer goes back to the address
            // and port recvfrom reported, so it reaches the manager's own socket.
            if (auto answer = handler_(*msg)) {
                const std::vector<uint8_t> out = ber::encodeMessage(*answer);
                sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
            }
        }
    }

    Handler handler_;
    int fd_ = -1;
    uint16_t port_ = 0;
    // received_ and stop_ are atomic because the test thread touches them while run() works;
    // requests_ is guarded by m_ instead.
    std::atomic<int> received_{0};
    std::atomic<bool> stop_{false};
    mutable std::mutex m_;
    std::vector<ber::Message> requests_;
    std::thread thread_;
};

// Echoes the request with only the PDU type changed to a response, so request id, community and
// varbinds come back as sent unless a handler alters them.
ber::Message answerTo(const ber::Message& req)
{
    ber::Message m = req;
    m.pduType = ber::GetResponse;
    return m;
}

class SnmpMgrTest : public ::testing::Test {
protected:
    // Points XDG_CONFIG_HOME at a fresh temporary directory before SnmpMgrInit, so the port
    // setting each test writes stays out of the user's configuration and is deleted with the
    // directory.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
        SnmpMgrInit();
    }
    void usePort(uint16_t port)
    {
        // Stores the SnmpPort setting; each test calls this before SnmpMgrOpen so the session
        // reaches its own peer.
        ASSERT_TRUE(halvane::registry::Key().writeInteger("SnmpPort", port).ok);
    }
    // A list of N entries named by TEXTS.
    static SnmpVarBindList listOf(const std::vector<const char*>& texts)
    {
        SnmpVarBindList l;
        // Allocated with SnmpUtilMemAlloc so SnmpUtilVarBindListFree can release it; only names
        // are filled, and later checks rely on an unset value reading asnType 0.
        l.list = static_cast<SnmpVarBind*>(SnmpUtilMemAlloc(UINT(texts.size() * sizeof(SnmpVarBind))));
        l.len = UINT(texts.size());
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_TRUE(SnmpMgrStrToOid(texts[i], &l.list[i].name)) << texts[i];
        return l;
    }
    QTemporaryDir tmp;
};

TEST(SnmpMgrOid, AcceptsDottedNumbersWithOrWithoutLeadingDot)
{
    // The leading dot is optional, "007" reads as decimal 7, and 4294967295 shows the largest
    // 32-bit sub-id is accepted.
    struct Case { const char* text; std::vector<UINT> want; };
    const Case cases[] = {
        {"1.3.6.1.2.1.1.1.0", {1, 3, 6, 1, 2, 1, 1, 1, 0}},
        {".1.3.6.1.2.1.1.1.0", {1, 3, 6, 1, 2, 1, 1, 1, 0}},
        {"1.3.6.1.3.300.13.1.0", {1, 3, 6, 1, 3, 300, 13, 1, 0}},
        {"0", {0}},
        {".2.4294967295", {2, 4294967295u}},
        {"1.3.007", {1, 3, 7}},
    };
    for (const Case& c : cases) {
        AsnObjectIdentifier o{};
        ASSERT_TRUE(SnmpMgrStrToOid(c.text, &o)) << c.text;
        EXPECT_EQ(ids(o), c.want) << c.text;
        SnmpUtilOidFree(&o);
        // Freeing clears ids, which is why a second free, as OidHelpers does, has nothing to
        // release.
        EXPECT_EQ(o.ids, nullptr);
    }
}

TEST(SnmpMgrOid, RefusesAnythingElse)
{
    // One "1" plus 128 ".1" gives 129 sub-ids, one more than the 128 accepted at the end of this
    // test.
    std::string tooLong = "1";
    for (int i = 0; i < 128; ++i)
        tooLong += ".1";  // 129 sub-ids
    // "1.4294967296" overflows 32 bits by one, and "...1.1.O" ends in a letter O rather than a
    // zero.
    const std::string cases[] = {"", ".", "..1", "1..3", "1.3.", "1.-3", "+1.3", " 1.3", "1.3 ",
                                 "a.b", "1.3.6.1.2.1.1.1.O", "1.4294967296", "1.99999999999999999999",
                                 "iso.3.6", "1,3,6", tooLong};
    for (const std::string& c : cases) {
        // Each output starts as junk (length 7, pointer 0x1) so the checks prove a refusal clears
        // it rather than leaving it; the test never dereferences that pointer.
        AsnObjectIdentifier o{7, reinterpret_cast<UINT*>(0x1)};
        // Resetting the error first shows that this call itself set the nonzero code.
        SnmpMgrSetLastError(0);
        EXPECT_FALSE(SnmpMgrStrToOid(c.c_str(), &o)) << '"' << c << '"';
        EXPECT_EQ(o.idLength, 0u);
        EXPECT_EQ(o.ids, nullptr);
        EXPECT_NE(SnmpMgrGetLastError(), 0);
    }
    // A null text with a null output must simply fail.
    EXPECT_FALSE(SnmpMgrStrToOid(nullptr, nullptr));
    std::string max = "1";
    for (int i = 0; i < 127; ++i)
        max += ".1";
    AsnObjectIdentifier o{};
    EXPECT_TRUE(SnmpMgrStrToOid(max.c_str(), &o));
    EXPECT_EQ(o.idLength, 128u);
    SnmpUtilOidFree(&o);
}

TEST(SnmpMgrUtil, OidHelpers)
{
    AsnObjectIdentifier a{}, b{}, c{};
    ASSERT_TRUE(SnmpMgrStrToOid("1.3.6.1", &a));
    ASSERT_TRUE(SnmpMgrStrToOid("1.3.6.2", &b));
    // The copy gets its own ids array, so c and a can be freed separately.
    ASSERT_TRUE(SnmpUtilOidCpy(&c, &a));
    EXPECT_NE(c.ids, a.ids);
    EXPECT_EQ(SnmpUtilOidCmp(&a, &c), 0);
    EXPECT_LT(SnmpUtilOidCmp(&a, &b), 0);
    EXPECT_GT(SnmpUtilOidCmp(&b, &a), 0);
    EXPECT_EQ(SnmpUtilOidNCmp(&a, &b, 3), 0);
    ASSERT_TRUE(SnmpUtilOidAppend(&c, &b));
    EXPECT_EQ(ids(c), (std::vector<UINT>{1, 3, 6, 1, 1, 3, 6, 2}));
    EXPECT_GT(SnmpUtilOidCmp(&c, &a), 0);  // longer with the same start sorts after
    EXPECT_EQ(SnmpUtilOidNCmp(&c, &a, 4), 0);
    SnmpUtilOidFree(&a);
    SnmpUtilOidFree(&b);
    SnmpUtilOidFree(&c);
    SnmpUtilOidFree(&c);  // twice is harmless
}

TEST(SnmpMgrUtil, OctetsAndValuesCopyDeeply)
{
    BYTE raw[] = {'a', 0, 'c'};
    // dynamic=false marks raw as not owned; the copy reports dynamic because it holds a buffer of
    // its own.
    AsnOctetString src{raw, 3, false};
    AsnOctetString dst{};
    ASSERT_TRUE(SnmpUtilOctetsCpy(&dst, &src));
    EXPECT_TRUE(dst.dynamic);
    EXPECT_NE(dst.stream, raw);
    EXPECT_EQ(SnmpUtilOctetsCmp(&dst, &src), 0);
    // After the source changes, dst still holds 'c' against the source's 'z', and 'c' < 'z' makes
    // dst compare less; the 0 in the middle does not end the comparison.
    raw[2] = 'z';
    EXPECT_LT(SnmpUtilOctetsCmp(&dst, &src), 0);
    SnmpUtilOctetsFree(&dst);
    EXPECT_EQ(dst.stream, nullptr);
    EXPECT_EQ(dst.length, 0u);

    AsnAny s{};
    s.asnType = ASN_OCTETSTRING;
    s.asnValue.string = src;
    AsnAny t{};
    ASSERT_TRUE(SnmpUtilAsnAnyCpy(&t, &s));
    EXPECT_EQ(t.asnType, ASN_OCTETSTRING);
    EXPECT_NE(t.asnValue.string.stream, raw);
    SnmpUtilAsnAnyFree(&t);
    // Free resets the type to ASN_NULL, so t can be reused as the next copy target.
    EXPECT_EQ(t.asnType, ASN_NULL);

    AsnAny n{};
    n.asnType = ASN_COUNTER32;
    // 4000000000 is above INT32_MAX, checking that a counter survives the copy as unsigned.
    n.asnValue.counter = 4000000000u;
    ASSERT_TRUE(SnmpUtilAsnAnyCpy(&t, &n));
    EXPECT_EQ(t.asnValue.counter, 4000000000u);
}

TEST(SnmpMgrUtil, VarBindListCopyIsDeepAndFreeIsIdempotent)
{
    SnmpVarBindList src;
    src.list = static_cast<SnmpVarBind*>(SnmpUtilMemAlloc(2 * sizeof(SnmpVarBind)));
    src.len = 2;
    ASSERT_TRUE(SnmpMgrStrToOid("1.3.6.1.2.1.1.5.0", &src.list[0].name));
    ASSERT_TRUE(SnmpMgrStrToOid("1.3.6.1.2.1.1.7.0", &src.list[1].name));
    BYTE text[] = {'x', 'y'};
    AsnOctetString o{text, 2, false};
    src.list[0].value.asnType = ASN_OCTETSTRING;
    ASSERT_TRUE(SnmpUtilOctetsCpy(&src.list[0].value.asnValue.string, &o));
    src.list[1].value.asnType = ASN_INTEGER;
    src.list[1].value.asnValue.number = -7;

    SnmpVarBindList dst;
    ASSERT_TRUE(SnmpUtilVarBindListCpy(&dst, &src));
    ASSERT_EQ(dst.len, 2u);
    // Changing the source's first byte and then freeing the whole source proves dst has its own
    // buffers: dst still reads 'x'.
    src.list[0].value.asnValue.string.stream[0] = 'Q';
    SnmpUtilVarBindListFree(&src);
    EXPECT_EQ(src.list, nullptr);
    EXPECT_EQ(src.len, 0u);
    // A second free of an emptied list must do nothing.
    SnmpUtilVarBindListFree(&src);

    EXPECT_EQ(dst.list[0].value.asnValue.string.stream[0], 'x');
    EXPECT_EQ(dst.list[1].value.asnValue.number, -7);
    EXPECT_EQ(ids(dst.list[1].name), (std::vector<UINT>{1, 3, 6, 1, 2, 1, 1, 7, 0}));

    // Moving hands the entries over; the source is left empty.
    SnmpVarBindList moved(std::move(dst));
    // The move constructor leaves the source list null; move assignment below likewise leaves its
    // source with length 0.
    EXPECT_EQ(dst.list, nullptr);
    EXPECT_EQ(moved.len, 2u);
    SnmpVarBindList other;
    other = std::move(moved);
    EXPECT_EQ(other.len, 2u);
    EXPECT_EQ(moved.len, 0u);
}

TEST_F(SnmpMgrTest, PeerMustBeADottedIpv4Address)
{
    const char* refused[] = {"",          "localhost",   "127.0.0.1:161", "udp:127.0.0.1", "tcp:127.0.0.1",
                             "127.1",     "0x7f.0.0.1",  "127.0.0.256",   " 127.0.0.1",    "127.0.0.1 ",
                             "::1",       "unix:/tmp/x", "127.0.0.1\n",   "0.0.0.0",       "1.2.3.4.5"};
    for (const char* a : refused) {
        SnmpMgrSetLastError(0);
        EXPECT_EQ(SnmpMgrOpen(a, "quombex", 100, 1), nullptr) << '"' << a << '"';
        EXPECT_EQ(SnmpMgrGetLastError(), SNMP_MGMTAPI_REQUEST_FAILED) << a;
    }
    // A null peer or community, a zero timeout, a negative retry count and port 0 are refused too;
    // retries of 0 are accepted elsewhere.
    EXPECT_EQ(SnmpMgrOpen(nullptr, "quombex", 100, 1), nullptr);
    EXPECT_EQ(SnmpMgrOpen("127.0.0.1", nullptr, 100, 1), nullptr);
    EXPECT_EQ(SnmpMgrOpen("127.0.0.1", "quombex", 0, 1), nullptr);
    EXPECT_EQ(SnmpMgrOpen("127.0.0.1", "quombex", 100, -1), nullptr);
    EXPECT_EQ(SnmpMgrOpenPort("127.0.0.1", 0, "quombex", 100, 1), nullptr);

    // A good open sets the last error back to 0, so an earlier failure's code does not linger.
    LPSNMP_MGR_SESSION s = SnmpMgrOpen("127.0.0.1", "quombex", 100, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SnmpMgrGetLastError(), 0);
    EXPECT_TRUE(SnmpMgrClose(s));
    // Closing null fails and leaves INVALID_SESSION as the last error.
    EXPECT_FALSE(SnmpMgrClose(nullptr));
    EXPECT_EQ(SnmpMgrGetLastError(), SNMP_MGMTAPI_INVALID_SESSION);
}

TEST_F(SnmpMgrTest, RequestsThatCannotBeSentAreRefusedWithTheirCode)
{
    UdpPeer silent;
    usePort(silent.port());
    // Timeout 50 ms and no retries keep the call short if anything is sent.
    LPSNMP_MGR_SESSION s = SnmpMgrOpen("127.0.0.1", "quombex", 50, 0);
    ASSERT_NE(s, nullptr);

    SnmpVarBindList empty;
    // An unset value is refused only for SET; a GET sends NULL values anyway.
    SnmpVarBindList unfilled = listOf({"1.3.6.1.2.1.1.5.0"});  // value never set
    SnmpVarBindList shortIp = listOf({"1.3.6.1.4.1.2680.1.1.9.2.1.0"});
    shortIp.list[0].value.asnType = ASN_IPADDRESS;
    BYTE three[] = {10, 0, 0};
    AsnOctetString o{three, 3, false};
    SnmpUtilOctetsCpy(&shortIp.list[0].value.asnValue.address, &o);
    // One entry whose name was never filled in by SnmpMgrStrToOid.
    SnmpVarBindList noName;
    noName.list = static_cast<SnmpVarBind*>(SnmpUtilMemAlloc(sizeof(SnmpVarBind)));
    noName.len = 1;
    SnmpVarBindList good = listOf({"1.3.6.1.2.1.1.1.0"});

    // Each case goes through both entry points: SnmpMgrRequest returns false, sets the code and
    // leaves the status untouched, and SnmpMgrRequestRaw reports the same code in systemError;
    // 0xA2 counts as an unknown type, giving REQUEST_FAILED rather than INVALID_LIST.
    struct Case { const char* what; LPSNMP_MGR_SESSION session; BYTE type; SnmpVarBindList* list; int code; };
    const Case cases[] = {
        {"no session", nullptr, SNMP_PDU_GET, &good, SNMP_MGMTAPI_INVALID_SESSION},
        {"no list", s, SNMP_PDU_GET, nullptr, SNMP_MGMTAPI_INVALID_LIST},
        {"empty list", s, SNMP_PDU_GET, &empty, SNMP_MGMTAPI_INVALID_LIST},
        {"entry without a name", s, SNMP_PDU_GET, &noName, SNMP_MGMTAPI_INVALID_LIST},
        {"SET of an unfilled value", s, SNMP_PDU_SET, &unfilled, SNMP_MGMTAPI_INVALID_LIST},
        {"IpAddress of three octets", s, SNMP_PDU_SET, &shortIp, SNMP_MGMTAPI_INVALID_LIST},
        {"unknown request type", s, 0xA2, &good, SNMP_MGMTAPI_REQUEST_FAILED},
    };
    for (const Case& c : cases) {
        SnmpMgrSetLastError(0);
        AsnInteger st = -1, idx = -1;
        EXPECT_FALSE(SnmpMgrRequest(c.session, c.type, c.list, &st, &idx)) << c.what;
        EXPECT_EQ(SnmpMgrGetLastError(), c.code) << c.what;
        EXPECT_EQ(st, -1) << c.what;
        const SnmpRequestResult r = SnmpMgrRequestRaw(c.session, c.type, c.list);
        EXPECT_EQ(r.systemError, c.code) << c.what;
    }
    // A count of 0 proves every refusal happened before a datagram left.
    EXPECT_EQ(silent.received(), 0);  // nothing went out
    SnmpMgrClose(s);
}

TEST_F(SnmpMgrTest, SilentAgentTimesOutAfterEveryRetryWithoutBackingOff)
{
    UdpPeer silent;
    usePort(silent.port());
    // Timeout 100 ms with 3 retries: four sends in all.
    LPSNMP_MGR_SESSION s = SnmpMgrOpen("127.0.0.1", "quombex", 100, 3);
    ASSERT_NE(s, nullptr);
    SnmpVarBindList l = listOf({"1.3.6.1.2.1.1.1.0"});
    l.list[0].value.asnType = ASN_INTEGER;
    l.list[0].value.asnValue.number = 1234;

    const auto t0 = std::chrono::steady_clock::now();
    AsnInteger st = 0, idx = 0;
    EXPECT_FALSE(SnmpMgrRequest(s, SNMP_PDU_GET, &l, &st, &idx));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(SnmpMgrGetLastError(), SNMP_MGMTAPI_TIMEOUT);

    // One send and three retries, 100 ms apart: about 400 ms. A doubling
    // wait would take 100+200+400+800 ms.
    EXPECT_TRUE(eventually([&] { return silent.received() >= 4; }));
    EXPECT_EQ(silent.received(), 4);
    // The 390 ms floor leaves 10 ms of timer slack under four full waits; the 1300 ms ceiling
    // stays below the 1500 ms a doubling wait would need.
    EXPECT_GE(took, 390ms);
    EXPECT_WITHIN(took, 1300ms);
    // Retries repeat the same request.
    const auto reqs = silent.requests();
    ASSERT_EQ(reqs.size(), 4u);
    for (const auto& r : reqs) {
        // Each retry reuses the first request id, so it is a resend rather than a new request.
        EXPECT_EQ(r.requestId, reqs[0].requestId);
        EXPECT_EQ(r.community, "quombex");
        EXPECT_EQ(r.version, 0);  // SNMP v1
    }
    // Untouched on failure.
    EXPECT_EQ(l.list[0].value.asnType, ASN_INTEGER);
    EXPECT_EQ(l.list[0].value.asnValue.number, 1234);
    SnmpMgrClose(s);
}

TEST_F(SnmpMgrTest, SessionTakesThePortFromTheSetting)
{
    // Two peers on different ports, with only b's port stored.
    UdpPeer a, b;
    usePort(b.port());
    LPSNMP_MGR_SESSION s = SnmpMgrOpen("127.0.0.1", "quombex", 30, 0);
    SnmpVarBindList l = listOf({"1.3.6.1.2.1.1.1.0"});
    // The result is ignored; only which peer received the request matters here.
    SnmpMgrRequestRaw(s, SNMP_PDU_GET, &l);
    EXPECT_TRUE(eventually([&] { return b.received() >= 1; }));
    EXPECT_EQ(b.received(), 1);
    EXPECT_EQ(a.received(), 0);
    SnmpMgrClose(s);
}

TEST_F(SnmpMgrTest, AnswerReplacesValuesAndErrorStatusLeavesThemAlone)
{
    // Atomic because the handler runs on the peer's thread while the test changes it.
    std::atomic<int> status{0};
    UdpPeer agent([&](const ber::Message& req) {
        ber::Message m = answerTo(req);
        m.errorStatus = status;
        // errorIndex 2 names the second entry, counting from 1.
        m.errorIndex = status ? 2 : 0;
        if (!status) {
            // The embedded 0 checks that the string's length travels with it instead of ending at
            // the first NUL.
            m.varbinds[0].value = cnsim::Value::makeString(std::string("ab\0c", 4));
            m.varbinds[1].value = cnsim::Value::makeCounter(4000000000u);
            // The high byte goes first: 0x0A000102 arrives as stream[0] = 10 through stream[3] =
            // 2, as checked below.
            m.varbinds[2].value = cnsim::Value::makeIp(0x0A000102);
            m.varbinds[3].value = cnsim::Value::makeInt(-5);
        }
        return m;
    });
    usePort(agent.port());
    LPSNMP_MGR_SESSION s = SnmpMgrOpen("127.0.0.1", "quombex", 200, 1);
    ASSERT_NE(s, nullptr);
    SnmpVarBindList l = listOf({"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.2.2.1.10.1", "1.3.6.1.4.1.2680.1.1.9.2.1.0",
                                "1.3.6.1.2.1.1.7.0"});

    status = 2;
    SnmpRequestResult r = SnmpMgrRequestRaw(s, SNMP_PDU_GET, &l);
    // An agent error status is not a system error: systemError and the last error stay 0, and no
    // value is written (each type stays 0).
    EXPECT_EQ(r.systemError, 0);
    EXPECT_EQ(r.errorStatus, 2);
    EXPECT_EQ(r.errorIndex, 2);
    EXPECT_EQ(SnmpMgrGetLastError(), 0);
    for (UINT i = 0; i < l.len; ++i)
        EXPECT_EQ(l.list[i].value.asnType, 0) << i;

    status = 0;
    AsnInteger st = -1, idx = -1;
    // With status 0 the call returns true and rewrites each value with the type and contents from
    // the answer.
    ASSERT_TRUE(SnmpMgrRequest(s, SNMP_PDU_GET, &l, &st, &idx));
    EXPECT_EQ(st, 0);
    EXPECT_EQ(l.list[0].value.asnType, ASN_OCTETSTRING);
    ASSERT_EQ(l.list[0].value.asnValue.string.length, 4u);
    EXPECT_EQ(std::memcmp(l.list[0].value.asnValue.string.stream, "ab\0c", 4), 0);
    EXPECT_EQ(l.list[1].value.asnType, ASN_COUNTER32);
    EXPECT_EQ(l.list[1].value.asnValue.counter, 4000000000u);
    EXPECT_EQ(l.list[2].value.asnType, ASN_IPADDRESS);
    ASSERT_EQ(l.list[2].value.asnValue.address.length, 4u);
    EXPECT_EQ(l.list[2].value.asnValue.address.stream[0], 10);
    EXPECT_EQ(l.list[2].value.asnValue.address.stream[3], 2);
    EXPECT_EQ(l.list[3].value.asnType, ASN_INTEGER);
    EXPECT_EQ(l.list[3].value.asnValue.number, -5);
    // The request carried NULL values, as a GET should.
    const auto reqs = agent.requests();
    ASSERT_FALSE(reqs.empty());
    // Only the latest request is checked, the GET that succeeded.
    for (const auto& vb : reqs.back().varbinds)
        EXPECT_EQ(vb.value.type, cnsim::Value::Null);
    SnmpMgrClose(s);
}

TEST_F(SnmpMgrTest, MalformedAnswersFailTheRequestAndLeaveTheList)
{
    // Each Kind breaks a different check on an answer: names must match the request in order, the
    // count must match, and the status must be in range.
    enum Kind { WrongName, MissingEntry, ExtraEntry, StatusOutOfRange };
    std::atomic<int> kind{WrongName};
    UdpPeer agent([&](const ber::Message& req) {
        ber::Message m = answerTo(req);
        for (auto& vb : m.varbinds)
            vb.value = cnsim::Value::makeInt(99);
        switch (kind.load()) {
        // Bumping the last sub-id of the second name makes it differ from the request.
        case WrongName: m.varbinds[1].oid.back() += 1; break;
        case MissingEntry: m.varbinds.pop_back(); break;
        case ExtraEntry: m.varbinds.push_back(m.varbinds[0]); break;
        // 40 lies beyond the known statuses; the table below expects it reported as GENERR with
        // systemError 0.
        case StatusOutOfRange: m.errorStatus = 40; m.errorIndex = 1; break;
        }
        return m;
    });
    usePort(agent.port());
    LPSNMP_MGR_SESSION s = SnmpMgrOpen("127.0.0.1", "quombex", 200, 0);
    ASSERT_NE(s, nullptr);
    struct Case { Kind k; int system; int status; };
    const Case cases[] = {{WrongName, SNMP_MGMTAPI_REQUEST_FAILED, 0},
                          {MissingEntry, SNMP_MGMTAPI_REQUEST_FAILED, 0},
                          {ExtraEntry, SNMP_MGMTAPI_REQUEST_FAILED, 0},
                          // not to be taken for a time-out
                          {StatusOutOfRange, 0, SNMP_ERRORSTATUS_GENERR}};
    for (const Case& c : cases) {
        kind = c.k;
        // A fresh list per case keeps one case's outcome from masking the next.
        SnmpVarBindList l = listOf({"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.5.0"});
        l.list[0].value.asnType = ASN_INTEGER;
        l.list[0].value.asnValue.number = 7;
        const SnmpRequestResult r = SnmpMgrRequestRaw(s, SNMP_PDU_GET, &l);
        EXPECT_EQ(r.systemError, c.system) << c.k;
        EXPECT_EQ(r.errorStatus, c.status) << c.k;
        // Entry 0 keeping 7 and entry 1 keeping type 0 show that a rejected or erroring answer
        // replaced nothing.
        EXPECT_EQ(l.list[0].value.asnValue.number, 7) << c.k;
        EXPECT_EQ(l.list[1].value.asnType, 0) << c.k;
    }
    SnmpMgrClose(s);
}

TEST_F(SnmpMgrTest, SetSendsEveryValueTypeAsGiven)
{
    UdpPeer agent([](const ber::Message& req) { return answerTo(req); });
    usePort(agent.port());
    LPSNMP_MGR_SESSION s = SnmpMgrOpen("127.0.0.1", "quombex", 200, 0);
    // Covers each value type at its edge: INT32_MIN, an octet string with an embedded 0, a
    // four-byte address, the largest counter, an identifier, and an octet string with no bytes,
    // which must go out as "".
    SnmpVarBindList l = listOf({"1.3.6.1.4.1.2680.1.4.1.1.0", "1.3.6.1.2.1.1.5.0", "1.3.6.1.4.1.2680.1.1.9.2.1.0",
                                "1.3.6.1.2.1.2.2.1.10.1", "1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.1.6.0"});
    l.list[0].value.asnType = ASN_INTEGER;
    l.list[0].value.asnValue.number = INT32_MIN;
    BYTE name[] = {'n', 0, 'x'};
    AsnOctetString o{name, 3, false};
    l.list[1].value.asnType = ASN_OCTETSTRING;
    SnmpUtilOctetsCpy(&l.list[1].value.asnValue.string, &o);
    BYTE ip[] = {192, 0, 2, 7};
    AsnOctetString a{ip, 4, false};
    l.list[2].value.asnType = ASN_IPADDRESS;
    SnmpUtilOctetsCpy(&l.list[2].value.asnValue.address, &a);
    l.list[3].value.asnType = ASN_COUNTER32;
    l.list[3].value.asnValue.counter = 0xFFFFFFFFu;
    l.list[4].value.asnType = ASN_OBJECTIDENTIFIER;
    SnmpMgrStrToOid("1.3.6.1.4.1.2680", &l.list[4].value.asnValue.object);
    l.list[5].value.asnType = ASN_OCTETSTRING;  // empty string
    AsnInteger st = -1, idx = -1;
    ASSERT_TRUE(SnmpMgrRequest(s, SNMP_PDU_SET, &l, &st, &idx));
    EXPECT_EQ(st, 0);
    const auto reqs = agent.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const ber::Message& m = reqs[0];
    EXPECT_EQ(m.pduType, ber::SetRequest);
    ASSERT_EQ(m.varbinds.size(), 6u);
    EXPECT_EQ(m.varbinds[0].value, cnsim::Value::makeInt(INT32_MIN));
    EXPECT_EQ(m.varbinds[1].value, cnsim::Value::makeString(std::string("n\0x", 3)));
    // 0xC0000207 is the bytes 192, 0, 2, 7 read high byte first.
    EXPECT_EQ(m.varbinds[2].value, cnsim::Value::makeIp(0xC0000207));
    EXPECT_EQ(m.varbinds[3].value, cnsim::Value::makeCounter(0xFFFFFFFFu));
    EXPECT_EQ(m.varbinds[4].value.type, cnsim::Value::ObjectId);
    EXPECT_EQ(m.varbinds[4].value.oid, (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 2680}));
    EXPECT_EQ(m.varbinds[5].value, cnsim::Value::makeString(""));
    EXPECT_EQ(ber::oidToString(m.varbinds[2].oid), "1.3.6.1.4.1.2680.1.1.9.2.1.0");
    SnmpMgrClose(s);
}

TEST_F(SnmpMgrTest, LastErrorBelongsToTheCallingThread)
{
    // This thread's code must survive: the other thread first reads 0, then its failing call sets
    // a code only for itself.
    SnmpMgrSetLastError(SNMP_MGMTAPI_TIMEOUT);
    int other = -1;
    std::thread t([&] {
        other = SnmpMgrGetLastError();
        SnmpVarBindList l;
        // The null session fails and sets INVALID_SESSION in that thread alone.
        SnmpMgrRequestRaw(nullptr, SNMP_PDU_GET, &l);
    });
    t.join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(SnmpMgrGetLastError(), SNMP_MGMTAPI_TIMEOUT);
}

// The same SET from net-snmp's own snmpset and from this layer reaches the
// unit as the same varbind, type and value.
TEST_F(SnmpMgrTest, SetMatchesNetSnmpToolOnTheWire)
{
    const QString tool = "/usr/bin/snmpset";
    // Without the tool at this fixed path, the comparison is skipped rather than failed.
    if (!QFileInfo::exists(tool))
        GTEST_SKIP() << "net-snmp tools not installed";
    cnsim::Options opt;
    // Port 0 lets the agent choose; agent.port() gives the real one to both the setting and the
    // tool.
    opt.port = 0;
    cnsim::Agent agent(opt);
    agent.addUnit("generic", "127.0.0.2");
    agent.start();
    usePort(agent.port());
    LPSNMP_MGR_SESSION s = SnmpMgrOpen("127.0.0.2", "quombex", 500, 1);
    ASSERT_NE(s, nullptr);

    struct Case { const char* oid; const char* toolType; const char* toolValue; AsnAny value; };
    static BYTE text[] = {'L', 'o', 'b', 'b', 'y'};
    static BYTE ip[] = {10, 1, 2, 3};
    AsnAny i{}, o{}, a{};
    i.asnType = ASN_INTEGER;
    i.asnValue.number = -42;
    o.asnType = ASN_OCTETSTRING;
    o.asnValue.string = {text, 5, false};
    a.asnType = ASN_IPADDRESS;
    a.asnValue.address = {ip, 4, false};
    const Case cases[] = {
        {"1.3.6.1.4.1.2680.1.4.1.1.0", "i", "-42", i},
        {"1.3.6.1.2.1.1.5.0", "s", "Lobby", o},
        {"1.3.6.1.4.1.2680.1.1.9.2.1.0", "a", "10.1.2.3", a},
    };
    for (const Case& c : cases) {
        agent.clearJournal();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Empty MIBS and MIBDIRS stop the tool loading MIB modules, so it takes the numeric OID
        // and type letter as given.
        env.insert("MIBS", "");
        env.insert("MIBDIRS", "");
        p.setProcessEnvironment(env);
        // -v1 and -c match the session's version and community; -t 1 -r 1 gives a one-second
        // timeout with one retry.
        p.start(tool, {"-v1", "-c", "quombex", "-t", "1", "-r", "1",
                       QString("127.0.0.2:%1").arg(agent.port()), c.oid, c.toolType, c.toolValue});
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

        SnmpVarBindList l = listOf({c.oid});
        ASSERT_TRUE(SnmpUtilAsnAnyCpy(&l.list[0].value, &c.value));
        AsnInteger st = -1, idx = -1;
        ASSERT_TRUE(SnmpMgrRequest(s, SNMP_PDU_SET, &l, &st, &idx));
        EXPECT_EQ(st, 0);

        const auto j = agent.journal();
        // The journal is cleared for each case, so it holds the tool's SET and then the manager's,
        // compared entry for entry.
        ASSERT_EQ(j.size(), 2u) << c.oid;
        EXPECT_EQ(j[0].pduType, j[1].pduType);
        EXPECT_EQ(j[0].varbinds, j[1].varbinds) << c.oid << ": " << j[0].varbinds[0].second.toString()
                                                << " vs " << j[1].varbinds[0].second.toString();
    }
    SnmpMgrClose(s);
}

}  // namespace
