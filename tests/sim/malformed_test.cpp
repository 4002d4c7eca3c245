// Datagrams that are not well-formed v1 requests: the agent must neither crash
// nor answer. After each one a valid request follows; the agent serves in
// arrival order, so the first answer that comes back must be that one's.
#include "cnsim.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace simtest;
using namespace std::chrono_literals;

namespace {

// One malformed datagram; `name` is printed beside a failed expectation, and `bytes` goes out
// exactly as it is, with no framing added.
struct Case {
    std::string name;
    Bytes bytes;
};

// Builds a complete request with a valid community, request id 1 and the sysDescr varbind, where
// only the version element is the caller's bytes. Every length around it is recomputed by tlv, so
// only the version itself is wrong.
Bytes withVersion(const Bytes& version) {
    return tlv(0x30, cat({version, tlv(0x04, str("quombex")),
                          tlv(0xA0, cat({requestId(1), tlv(0x02, {0}), tlv(0x02, {0}), tlv(0x30, varbind(kSysDescrOid))}))}));
}

// Keeps version 0 and the community valid and takes the PDU's tag and content octets verbatim. The
// outer lengths stay consistent while anything inside the PDU can be broken.
Bytes withPdu(uint8_t tag, const Bytes& pduContent) {
    return tlv(0x30, cat({tlv(0x02, {0}), tlv(0x04, str("quombex")), tlv(tag, pduContent)}));
}

// Request id 1, error status 0 and error index 0 come first; the list bytes follow as given, so
// they need not even be a SEQUENCE.
Bytes pduWithList(const Bytes& list) {
    return withPdu(0xA0, cat({requestId(1), tlv(0x02, {0}), tlv(0x02, {0}), list}));
}

// `vb` becomes the whole content of the list SEQUENCE, so it can be one real varbind or raw octets
// that only pretend to be one.
Bytes oneVarbind(const Bytes& vb) { return pduWithList(tlv(0x30, vb)); }

// `value` is a complete encoded value (tag, length, content) placed after the valid sysDescr name.
Bytes withValue(const Bytes& value) { return oneVarbind(varbind(kSysDescrOid, value)); }
// Only the OID content octets are given; varbind adds tag 0x06, the length and a NULL value.
Bytes withOid(const Bytes& oidContent) { return oneVarbind(varbind(oidContent)); }

// Apart from the cases that are about a length, each case is broken in one place only, so a crash
// or an answer can be traced to that one field.
std::vector<Case> handMadeCases() {
    // getSysDescr(1) is 42 bytes: a two-byte header (0x30 and the short-form length 40), then 40
    // content bytes. That is why `begin() + 2` is the content and `valid[1]` is the length octet.
    const Bytes valid = getSysDescr(1);
    const Bytes content(valid.begin() + 2, valid.end());  // the message without its header
    // The outer length is changed by one in each direction, so it claims 41 or 39 content bytes
    // while 40 are present.
    Bytes longer = valid, shorter = valid;
    longer[1] += 1;
    shorter[1] -= 1;
    // The first octet is followed by 200 single-octet sub-identifiers of 1, which gives 201 octets
    // of OID content.
    Bytes manyArcs{0x2B};
    for (int i = 0; i < 200; ++i) manyArcs.push_back(1);

    // The long-form cases reuse the 40-byte content: 0x84 with FF FF FF FF claims far more than
    // arrives; 0x85 uses five length octets; 0x84 ending in 41 claims one byte more than sent. In
    // "inner length 0xFFFF", tlv gives the PDU a correct length of 5 while the request id inside
    // claims 65535 bytes.
    return {
        {"empty datagram", {}},
        {"one byte", {0x30}},
        {"outer length one too long", longer},
        {"outer length one too short", shorter},
        {"trailing byte", cat({valid, {0x00}})},
        {"two messages", cat({valid, valid})},
        {"indefinite length", cat({{0x30, 0x80}, content, {0x00, 0x00}})},
        {"huge length", cat({{0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, content})},
        {"five length octets", cat({{0x30, 0x85, 0, 0, 0, 0, static_cast<uint8_t>(content.size())}, content})},
        {"long length past the end", cat({{0x30, 0x84, 0, 0, 0, static_cast<uint8_t>(content.size() + 1)}, content})},
        {"inner length 0xFFFF", withPdu(0xA0, {0x02, 0x82, 0xFF, 0xFF, 0x01})},
        {"wrong outer tag", cat({{0x31, valid[1]}, content})},
        {"multi-byte tag", cat({{0x3F, 0x10, valid[1]}, content})},
        {"version is text", withVersion(tlv(0x04, {0}))},
        {"version 1 (v2c)", withVersion(tlv(0x02, {1}))},
        {"version 3", withVersion(tlv(0x02, {3}))},
        {"version empty", withVersion(tlv(0x02, {}))},
        {"version of nine octets", withVersion(tlv(0x02, Bytes(9, 0)))},
        {"community is a number",
         tlv(0x30, cat({tlv(0x02, {0}), tlv(0x02, {1}), tlv(0xA0, cat({requestId(1), tlv(0x02, {0}), tlv(0x02, {0}), tlv(0x30, {})}))}))},
        {"no community", tlv(0x30, cat({tlv(0x02, {0}), tlv(0xA0, cat({requestId(1), tlv(0x02, {0}), tlv(0x02, {0}), tlv(0x30, {})}))}))},
        {"response pdu", message(0xA2, 1, {varbind(kSysDescrOid)})},
        {"trap pdu", message(0xA4, 1, {varbind(kSysDescrOid)})},
        {"getbulk pdu", message(0xA5, 1, {varbind(kSysDescrOid)})},
        {"sequence as pdu", message(0x30, 1, {varbind(kSysDescrOid)})},
        {"request id of nine octets", withPdu(0xA0, cat({tlv(0x02, Bytes(9, 1)), tlv(0x02, {0}), tlv(0x02, {0}), tlv(0x30, {})}))},
        {"request id beyond 32 bits", withPdu(0xA0, cat({tlv(0x02, {1, 0, 0, 0, 0}), tlv(0x02, {0}), tlv(0x02, {0}), tlv(0x30, {})}))},
        {"error status is null", withPdu(0xA0, cat({requestId(1), {0x05, 0x00}, tlv(0x02, {0}), tlv(0x30, {})}))},
        {"no varbind list", withPdu(0xA0, cat({requestId(1), tlv(0x02, {0}), tlv(0x02, {0})}))},
        {"varbind list is text", pduWithList(tlv(0x04, varbind(kSysDescrOid)))},
        {"bytes after varbind list", withPdu(0xA0, cat({requestId(1), tlv(0x02, {0}), tlv(0x02, {0}), tlv(0x30, {}), {0x05, 0x00}}))},
        {"varbind is not a sequence", pduWithList(tlv(0x31, cat({tlv(0x06, kSysDescrOid), {0x05, 0x00}})))},
        {"varbind without value", oneVarbind(tlv(0x06, kSysDescrOid))},
        {"varbind with a third item", oneVarbind(cat({tlv(0x06, kSysDescrOid), {0x05, 0x00, 0x05, 0x00}}))},
        {"varbind name is text", oneVarbind(cat({tlv(0x04, kSysDescrOid), {0x05, 0x00}}))},
        {"varbind longer than its list", pduWithList(tlv(0x30, {0x30, 0x20, 0x06, 0x01, 0x2B, 0x05, 0x00}))},
        {"empty oid", withOid({})},
        {"oid sub-identifier padded", withOid({0x2B, 0x80, 0x01})},
        {"oid ends mid sub-identifier", withOid({0x2B, 6, 0x81})},
        {"oid arc beyond 32 bits", withOid({0x2B, 0x90, 0x80, 0x80, 0x80, 0x00})},
        {"oid sub-identifier of six octets", withOid({0x2B, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00})},
        {"oid of 201 arcs", withOid(manyArcs)},
        {"null with content", withValue({0x05, 0x01, 0x00})},
        {"opaque value", withValue({0x44, 0x01, 0x00})},
        {"unknown application tag", withValue({0x47, 0x01, 0x00})},
        {"context tag as value", withValue({0x80, 0x00})},
        {"empty integer value", withValue({0x02, 0x00})},
        {"integer value of nine octets", withValue(tlv(0x02, Bytes(9, 0x11)))},
        {"counter of six octets", withValue(tlv(0x41, {0, 0, 0, 0, 0, 1}))},
        {"counter of five octets without leading zero", withValue(tlv(0x41, {1, 0, 0, 0, 0}))},
        {"empty timeticks", withValue({0x43, 0x00})},
        {"value length past its varbind", oneVarbind(cat({tlv(0x06, kSysDescrOid), {0x04, 0x7F, 'a'}}))},
    };
}

class CnsimMalformed : public ::testing::Test {
protected:
    void SetUp() override {
        cnsim::Options o;
        // Port 0 lets the agent take any free port; the tests read it back through agent->port().
        o.port = 0;
        agent = std::make_unique<cnsim::Agent>(o);
        // The unit must be added before start() so it exists when the first datagram arrives.
        agent->addUnit("generic", "127.0.0.2");
        agent->start();
    }

    // Sends the bad datagram, then a good one; true when the good one's answer
    // is the first and only thing that comes back.
    ::testing::AssertionResult noAnswerTo(const Bytes& bad) {
        // The first call sends id 1001, and `sent % 30000` keeps every id between 1000 and 30999,
        // within uint16_t. The bad datagrams carry request id 1, so an answer to one can never
        // match. Consecutive calls differ, so a late answer to an earlier valid request fails the
        // check too.
        const uint16_t id = static_cast<uint16_t>(1000 + (++sent % 30000));
        // Only the bad send is checked. An empty datagram counts as sent, because sendto returns
        // 0, which equals its size.
        if (!sock.sendTo("127.0.0.2", agent->port(), bad)) return ::testing::AssertionFailure() << "send failed";
        // This send is not checked; if it was lost, the five-second wait below reports it.
        sock.sendTo("127.0.0.2", agent->port(), getSysDescr(id));
        // The agent serves in arrival order, so whatever comes back first answers either the bad
        // datagram or this request.
        auto d = sock.receive(5s);
        if (!d) return ::testing::AssertionFailure() << "no answer to the valid request after it (agent gone?)";
        // responseId gives nullopt for anything it cannot parse; nullopt never equals `id`, and
        // the message then shows "?".
        auto got = responseId(d->bytes);
        if (got != id)
            return ::testing::AssertionFailure() << "an answer came back for the bad datagram (id "
                                                 << (got ? std::to_string(*got) : "?") << ")";
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<cnsim::Agent> agent;
    RawSocket sock;
    // Counts calls to noAnswerTo; it only feeds the id formula above.
    int sent = 0;
};

}  // namespace

TEST_F(CnsimMalformed, HandMadeCasesGetNoAnswer) {
    const auto cases = handMadeCases();
    for (const auto& c : cases) EXPECT_TRUE(noAnswerTo(c.bytes)) << c.name;
    // Each case adds two datagrams, the bad one and the valid follow-up, and the agent counts
    // both.
    EXPECT_EQ(agent->datagramsReceived(), 2 * cases.size());
    // Only the valid requests reach the journal.
    auto j = agent->journal();
    // The journal holds one entry per valid follow-up and none for the bad datagrams, and every
    // entry must have been answered.
    EXPECT_EQ(j.size(), cases.size());
    for (const auto& e : j) EXPECT_TRUE(e.answered);
}

TEST_F(CnsimMalformed, EveryTruncationGetsNoAnswer) {
    // A two-varbind request with PDU tag 0xA3, one string value and one integer value, used only
    // as the source of prefixes.
    const Bytes valid = message(0xA3, 7, {varbind(kSysDescrOid, tlv(0x04, str("some text"))),
                                          varbind({0x2B, 6, 1, 4, 1, 0x94, 0x78, 1, 1, 2, 7, 0}, {0x02, 0x01, 0x05})});
    // Every prefix length from 0 to size-1 is sent, including the empty one. The complete message
    // is never sent, so no prefix is valid.
    for (size_t n = 0; n < valid.size(); ++n)
        EXPECT_TRUE(noAnswerTo(Bytes(valid.begin(), valid.begin() + static_cast<long>(n)))) << "first " << n << " bytes";
}

TEST_F(CnsimMalformed, RandomBytesGetNoAnswer) {
    // Datagram lengths come from 0 to 300 inclusive, and octets from 0 to 255.
    std::mt19937 rng(20240611);  // fixed, so a failure can be replayed
    std::uniform_int_distribution<int> byte(0, 255), len(0, 300);
    for (int i = 0; i < 300; ++i) {
        Bytes b(static_cast<size_t>(len(rng)));
        for (auto& x : b) x = static_cast<uint8_t>(byte(rng));
        // Half of them look like a message from outside, to get past the first check.
        if (i % 2 && b.size() > 2) {
            b[0] = 0x30;
            b[1] = static_cast<uint8_t>(b.size() - 2 < 0x80 ? b.size() - 2 : 0x7F);
        }
        EXPECT_TRUE(noAnswerTo(b)) << "random case " << i;
    }
}

// A well-formed request for a unit that exists still gets its answer after
// all of the above: nothing in the agent's state was damaged.
TEST_F(CnsimMalformed, AgentStillServesAfterGarbage) {
    // Every bad case goes out back to back, with no valid request between them, before the single
    // good one.
    for (const auto& c : handMadeCases()) sock.sendTo("127.0.0.2", agent->port(), c.bytes);
    sock.sendTo("127.0.0.2", agent->port(), getSysDescr(4242));
    auto d = sock.receive(5s);
    ASSERT_TRUE(d);
    // The first datagram back must answer id 4242, which holds only if none of the bad cases drew
    // an answer.
    EXPECT_EQ(responseId(d->bytes), 4242);
    EXPECT_EQ(d->from, "127.0.0.2");
}
