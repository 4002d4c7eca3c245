// TSnmpCommon against the simulated unit: identifier forms, value
// extraction, time-outs, whole-PDU failures, SETs as sent, the released list,
// and many threads with a session each.
#include "Snmpcommon.h"

#include "cnsim.h"
#include "registry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string kSysDescr = "1.3.6.1.2.1.1.1.0";
const std::string kSysName = "1.3.6.1.2.1.1.5.0";
const std::string kIfPhysAddress = "1.3.6.1.2.1.2.2.1.6.1";
const std::string kUserDsp = "1.3.6.1.4.1.2680.1.4.1.1.0";
const std::string kIpAddress = "1.3.6.1.4.1.2680.1.1.9.2.1.0";
// The address of the one simulated unit; the fixture and every session use it.
const char kUnit[] = "127.0.0.2";

class SnmpCommonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test sets XDG_CONFIG_HOME to its own temporary directory, before SnmpMgrInit and
        // before any setting is written.
        ASSERT_TRUE(tmp.isValid());
        qputenv("XDG_CONFIG_HOME", tmp.path().toUtf8());
        SnmpMgrInit();
        cnsim::Options o;
        o.port = 0;  // any free port: test cases run in parallel
        agent = std::make_unique<cnsim::Agent>(o);
        unit = &agent->addUnit("generic", kUnit);
        agent->start();
        // The port is written to the SnmpPort setting, since sessions are opened with the unit's
        // address alone and must still reach this agent's free port.
        ASSERT_TRUE(halvane::registry::Key().writeInteger("SnmpPort", agent->port()).ok);
    }
    // Only the session held in the `session` member is closed here, so tests store the session
    // they want closed there.
    void TearDown() override
    {
        if (session)
            snmp.DestroySnmpManager(session);
    }
    // The current session is passed in and replaced by the new one. The defaults are a 500 ms
    // timeout and one retry.
    LPSNMP_MGR_SESSION open(int timeoutMs = 500, int retries = 1)
    {
        session = snmp.CreateSnmpManager(session, kUnit, "quombex", timeoutMs, retries);
        return session;
    }
    // One-entry GET of OID; the list keeps the answer.
    int getOne(const std::string& oid, SnmpVarBindList& list)
    {
        EXPECT_TRUE(snmp.CreateList(list, 1));
        EXPECT_TRUE(snmp.AddOidToList(list, oid, 0));
        return snmp.GetList(session, list);
    }

    QTemporaryDir tmp;
    std::unique_ptr<cnsim::Agent> agent;
    cnsim::Unit* unit = nullptr;
    TSnmpCommon snmp;
    LPSNMP_MGR_SESSION session = nullptr;
};

TEST_F(SnmpCommonTest, BothIdentifierFormsNameOneObject)
{
    ASSERT_NE(open(), nullptr);
    unit->addObject("1.3.6.1.3.300.13.1.0", cnsim::Value::makeInt(77));
    struct Case { std::string a, b; };
    const Case cases[] = {{kSysDescr, "." + kSysDescr}, {"1.3.6.1.3.300.13.1.0", ".1.3.6.1.3.300.13.1.0"}};
    for (const Case& c : cases) {
        // Clearing the journal first means it holds only this round's GET.
        agent->clearJournal();
        SnmpVarBindList l = snmp.CreateList(2);
        ASSERT_TRUE(snmp.AddOidToList(l, c.a, 0));
        ASSERT_TRUE(snmp.AddOidToList(l, c.b, 1));
        ASSERT_EQ(snmp.GetList(session, l), 0);
        const auto j = agent->journal();
        ASSERT_EQ(j.size(), 1u);
        ASSERT_EQ(j[0].varbinds.size(), 2u);
        // The agent received both names identical and in the undotted form, in a single request.
        EXPECT_EQ(j[0].varbinds[0].first, j[0].varbinds[1].first);
        EXPECT_EQ(j[0].varbinds[0].first, c.a);
        EXPECT_EQ(l.list[0].value.asnType, l.list[1].value.asnType);
        EXPECT_EQ(snmp.ExtractString(l, 0), snmp.ExtractString(l, 1));
        snmp.DestroyList(l);
    }
    SnmpVarBindList l;
    ASSERT_EQ(getOne("." + kSysDescr, l), 0);
    EXPECT_EQ(snmp.ExtractString(l, 0), "Quenlor Vida Generic CobraNet version 2.11.4");
    snmp.DestroyList(l);
}

// ExtractString stops at the first zero octet or at the value's length, whichever comes first.
// Non-string types give "", and so does an index past the end of the list.
TEST_F(SnmpCommonTest, ExtractStringStopsAtZeroOrLength)
{
    ASSERT_NE(open(), nullptr);
    const std::string oid = "1.3.6.1.3.9999.1.0";
    struct Case { const char* what; cnsim::Value value; std::string want; };
    const Case cases[] = {
        {"abc, no zero after it", cnsim::Value::makeString("abc"), "abc"},
        {"ab, zero, cd", cnsim::Value::makeString(std::string("ab\0cd", 5)), "ab"},
        {"leading zero", cnsim::Value::makeString(std::string("\0ab", 3)), ""},
        {"empty", cnsim::Value::makeString(""), ""},
        {"high octets", cnsim::Value::makeString("\xC3\xA9t\xE9"), "\xC3\xA9t\xE9"},
        {"INTEGER", cnsim::Value::makeInt(65), ""},
        {"IpAddress", cnsim::Value::makeIp(0x41424344), ""},
        {"Counter", cnsim::Value::makeCounter(65), ""},
    };
    for (const Case& c : cases) {
        // Each round re-adds the same OID with the next value, and every expectation relies on the
        // newest value being the one served.
        unit->addObject(oid, c.value);
        SnmpVarBindList l;
        ASSERT_EQ(getOne(oid, l), 0) << c.what;
        EXPECT_EQ(snmp.ExtractString(l, 0), c.want) << c.what;
        EXPECT_EQ(snmp.ExtractString(l, 1), "") << c.what;  // outside the list
    }
}

// Exactly six octets become twelve uppercase hex digits, for example 00 1E C2 0A 0B FF giving
// "001EC20A0BFF". Zero octets count like any other. Any other length, or a type that is not a
// string, gives "".
TEST_F(SnmpCommonTest, ExtractMacGivesUpperCaseHexPairs)
{
    ASSERT_NE(open(), nullptr);
    const std::string oid = "1.3.6.1.3.9999.2.0";
    struct Case { const char* what; cnsim::Value value; std::string want; };
    const Case cases[] = {
        {"six octets", cnsim::Value::makeString(std::string("\x00\x1E\xC2\x0A\x0B\xFF", 6)), "001EC20A0BFF"},
        {"zeros are octets too", cnsim::Value::makeString(std::string(6, '\0')), "000000000000"},
        {"one octet", cnsim::Value::makeString("\x0F"), ""},
        {"five octets", cnsim::Value::makeString(std::string("\x00\x1E\xC2\x0A\x0B", 5)), ""},
        {"seven octets", cnsim::Value::makeString(std::string("\x00\x1E\xC2\x0A\x0B\xFF\x01", 7)), ""},
        {"empty", cnsim::Value::makeString(""), ""},
        {"INTEGER", cnsim::Value::makeInt(0x1EC2), ""},
    };
    for (const Case& c : cases) {
        unit->addObject(oid, c.value);
        SnmpVarBindList l;
        ASSERT_EQ(getOne(oid, l), 0) << c.what;
        EXPECT_EQ(snmp.ExtractMAC(l, 0), c.want) << c.what;
    }
    // The unit's own interface address, as the device list reads it.
    SnmpVarBindList l;
    ASSERT_EQ(getOne(kIfPhysAddress, l), 0);
    // Only the length and the first three octets of the unit's own address are checked.
    const std::string mac = snmp.ExtractMAC(l, 0);
    EXPECT_EQ(mac.size(), 12u);
    EXPECT_EQ(mac.substr(0, 6), "001EC2");
}

TEST_F(SnmpCommonTest, SilentUnitTimesOutAfterRetriesAndLeavesValues)
{
    // A 100 ms timeout with three retries means four datagrams. With dropAll(true) the unit
    // records each one but answers none.
    ASSERT_NE(open(100, 3), nullptr);
    unit->dropAll(true);
    SnmpVarBindList l = snmp.CreateList(2);
    ASSERT_TRUE(snmp.AddOidToList(l, kSysDescr, 0));
    ASSERT_TRUE(snmp.AddOidToList(l, kUserDsp, 1));
    // Entry 1 is given a value in advance, so the test can show that a timeout leaves it
    // untouched; entry 0 stays at type 0.
    l.list[1].value.asnType = ASN_INTEGER;
    l.list[1].value.asnValue.number = 1234;

    EXPECT_EQ(snmp.GetList(session, l), SNMP_MGMTAPI_TIMEOUT);
    EXPECT_EQ(SnmpMgrGetLastError(), SNMP_MGMTAPI_TIMEOUT);
    EXPECT_EQ(l.list[0].value.asnType, 0);
    EXPECT_EQ(l.list[1].value.asnType, ASN_INTEGER);
    EXPECT_EQ(l.list[1].value.asnValue.number, 1234);
    // The agent records datagrams on its own side, so the test waits until four entries are there
    // instead of reading the journal at once.
    ASSERT_TRUE(agent->waitForJournal(4, 2s));
    const auto j = agent->journal();
    EXPECT_EQ(j.size(), 4u);  // the request and three retries
    for (const auto& e : j)
        EXPECT_FALSE(e.answered);

    // A SET times out the same way.
    SnmpVarBindList set = snmp.CreateList(1);
    ASSERT_TRUE(snmp.AddStringToList(set, kSysName, 0, "x"));
    EXPECT_EQ(snmp.SetList(session, set), SNMP_MGMTAPI_TIMEOUT);
    // A SET of an entry nobody filled in is refused without sending.
    EXPECT_EQ(snmp.SetList(session, l), SNMP_MGMTAPI_INVALID_LIST);
    unit->dropAll(false);
    // Once answers resume, the same list and session work, and the last error returns to 0.
    EXPECT_EQ(snmp.GetList(session, l), 0);
    EXPECT_EQ(SnmpMgrGetLastError(), 0);
}

// One unknown name in the middle fails the whole GET with NOSUCHNAME, and no entry is filled in,
// not even the known ones.
TEST_F(SnmpCommonTest, UnknownObjectFailsTheWholeGet)
{
    ASSERT_NE(open(), nullptr);
    SnmpVarBindList l = snmp.CreateList(3);
    ASSERT_TRUE(snmp.AddOidToList(l, kSysDescr, 0));
    ASSERT_TRUE(snmp.AddOidToList(l, "1.3.6.1.4.1.2680.99.99.0", 1));
    ASSERT_TRUE(snmp.AddOidToList(l, kSysName, 2));
    EXPECT_EQ(snmp.GetList(session, l), SNMP_ERRORSTATUS_NOSUCHNAME);
    for (UINT i = 0; i < l.len; ++i)
        EXPECT_EQ(l.list[i].value.asnType, 0) << i;  // nothing filled in
    const SnmpRequestResult r = SnmpMgrRequestRaw(session, SNMP_PDU_GET, &l);
    EXPECT_EQ(r.errorStatus, SNMP_ERRORSTATUS_NOSUCHNAME);
    // The error index counts varbinds from 1, so 2 names the second OID, the unknown one.
    EXPECT_EQ(r.errorIndex, 2);
    EXPECT_EQ(r.systemError, 0);
}

TEST_F(SnmpCommonTest, AgentErrorStatusesComeBackAsTheyAre)
{
    ASSERT_NE(open(), nullptr);
    for (int status = 1; status <= 5; ++status) {
        // failWith makes the unit answer with that error status, and GetList returns it unchanged;
        // failWith(0) restores normal answers.
        unit->failWith(status);
        SnmpVarBindList l;
        EXPECT_EQ(getOne(kSysDescr, l), status);
    }
    unit->failWith(0);
    // A read-only object refuses a SET.
    SnmpVarBindList l = snmp.CreateList(1);
    ASSERT_TRUE(snmp.AddStringToList(l, kSysDescr, 0, "new"));
    EXPECT_EQ(snmp.SetList(session, l), SNMP_ERRORSTATUS_READONLY);
}

// The SET carries the smallest 32-bit INTEGER, a string with an embedded zero, and an IpAddress.
// The agent's journal and the unit's stored value must show them exactly as sent.
TEST_F(SnmpCommonTest, SetsArriveAsSent)
{
    ASSERT_NE(open(), nullptr);
    // Eight octets with a zero after "Room 1"; all eight must arrive, and ExtractString later
    // stops at the zero.
    const std::string text("Room 1\0b", 8);
    SnmpVarBindList l = snmp.CreateList(3);
    ASSERT_TRUE(snmp.AddOidToList(l, kUserDsp, 0));
    l.list[0].value.asnType = ASN_INTEGER;
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
    l.list[0].value.asnValue.number = -2147483647 - 1;
    ASSERT_TRUE(snmp.AddStringToList(l, kSysName, 1, text));
    ASSERT_TRUE(snmp.AddOidToList(l, kIpAddress, 2));
    l.list[2].value.asnType = ASN_IPADDRESS;
    const BYTE ip[] = {10, 20, 30, 40};
    // The const_cast only lets the constant array serve as the source handed to SnmpUtilOctetsCpy.
    AsnOctetString o{const_cast<BYTE*>(ip), 4, false};
    ASSERT_TRUE(SnmpUtilOctetsCpy(&l.list[2].value.asnValue.address, &o));

    agent->clearJournal();
    ASSERT_EQ(snmp.SetList(session, l), 0);
    const auto j = agent->journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].pduType, 0xA3);
    EXPECT_EQ(j[0].unitAddress, kUnit);
    ASSERT_EQ(j[0].varbinds.size(), 3u);
    EXPECT_EQ(j[0].varbinds[0].first, kUserDsp);
    EXPECT_EQ(j[0].varbinds[0].second, cnsim::Value::makeInt(-2147483647 - 1));
    EXPECT_EQ(j[0].varbinds[1].first, kSysName);
    EXPECT_EQ(j[0].varbinds[1].second, cnsim::Value::makeString(text));  // no terminating zero
    EXPECT_EQ(j[0].varbinds[2].first, kIpAddress);
    EXPECT_EQ(j[0].varbinds[2].second, cnsim::Value::makeIp(0x0A141E28));  // most significant first
    EXPECT_EQ(unit->value(kSysName), cnsim::Value::makeString(text));

    // And read back through the same wrapper.
    SnmpVarBindList r = snmp.CreateList(3);
    ASSERT_TRUE(snmp.AddOidToList(r, kUserDsp, 0));
    ASSERT_TRUE(snmp.AddOidToList(r, kSysName, 1));
    ASSERT_TRUE(snmp.AddOidToList(r, kIpAddress, 2));
    ASSERT_EQ(snmp.GetList(session, r), 0);
    EXPECT_EQ(r.list[0].value.asnType, ASN_INTEGER);
    EXPECT_EQ(r.list[0].value.asnValue.number, -2147483647 - 1);
    EXPECT_EQ(snmp.ExtractString(r, 1), "Room 1");
    EXPECT_EQ(r.list[2].value.asnType, ASN_IPADDRESS);
    EXPECT_EQ(std::memcmp(r.list[2].value.asnValue.address.stream, ip, 4), 0);
}

TEST_F(SnmpCommonTest, CounterReadsLikeAnInteger)
{
    ASSERT_NE(open(), nullptr);
    unit->addObject("1.3.6.1.2.1.2.2.1.10.1", cnsim::Value::makeCounter(123456), cnsim::Access::ReadOnly);
    SnmpVarBindList l;
    ASSERT_EQ(getOne("1.3.6.1.2.1.2.2.1.10.1", l), 0);
    // A Counter keeps its ASN_COUNTER32 type, but its value is read from the same `number` field
    // an INTEGER uses.
    EXPECT_EQ(l.list[0].value.asnType, ASN_COUNTER32);
    EXPECT_EQ(l.list[0].value.asnValue.number, 123456);
}

// A failed AddOidToList on a list that already has an entry releases the whole list: `list`
// becomes nullptr and `len` 0. From then on, every call must refuse that list without crashing or
// sending anything.
TEST_F(SnmpCommonTest, FailedListIsReleasedAndStaysHarmless)
{
    ASSERT_NE(open(), nullptr);
    struct Case { const char* what; std::string oid; unsigned index; };
    const Case cases[] = {
        {"not an identifier", "1.3.6.x.1", 1},
        {"empty identifier", "", 0},
        {"index outside the list", kSysDescr, 2},
        {"zero inside the text", std::string("1.3\0.6", 6), 0},
    };
    for (const Case& c : cases) {
        agent->clearJournal();
        SnmpVarBindList l = snmp.CreateList(2);
        ASSERT_TRUE(snmp.AddOidToList(l, kSysDescr, 0));
        EXPECT_EQ(snmp.AddOidToList(l, c.oid, c.index), 0) << c.what;
        EXPECT_EQ(l.list, nullptr) << c.what;
        EXPECT_EQ(l.len, 0u) << c.what;

        EXPECT_EQ(snmp.GetList(session, l), SNMP_MGMTAPI_INVALID_LIST) << c.what;
        EXPECT_EQ(snmp.SetList(session, l), SNMP_MGMTAPI_INVALID_LIST) << c.what;
        EXPECT_EQ(snmp.AddOidToList(l, kSysDescr, 0), 0) << c.what;
        EXPECT_EQ(snmp.AddStringToList(l, kSysName, 1, "x"), 0) << c.what;
        // The last error is reset to 0, so the check after it shows that ExtractString itself
        // reported INVALID_LIST.
        SnmpMgrSetLastError(0);
        EXPECT_EQ(snmp.ExtractString(l, 0), "") << c.what;
        EXPECT_EQ(SnmpMgrGetLastError(), SNMP_MGMTAPI_INVALID_LIST);
        EXPECT_EQ(snmp.ExtractMAC(l, 1), "") << c.what;
        // Reset again, so the check after DestroyList shows that DestroyList itself reports the
        // released list.
        SnmpMgrSetLastError(0);
        snmp.DestroyList(l);
        EXPECT_EQ(SnmpMgrGetLastError(), SNMP_MGMTAPI_INVALID_LIST);
        snmp.DestroyList(l);  // and again: no double free
        EXPECT_TRUE(agent->journal().empty()) << c.what;  // nothing sent
    }
}

TEST_F(SnmpCommonTest, SessionsOpenCloseAndRefuseBadAddresses)
{
    // Host names and addresses carrying a port are refused with nullptr.
    EXPECT_EQ(snmp.CreateSnmpManager(nullptr, "unit-7.local", "quombex", 100, 1), nullptr);
    EXPECT_EQ(snmp.CreateSnmpManager(nullptr, "127.0.0.2:161", "quombex", 100, 1), nullptr);
    SnmpVarBindList l = snmp.CreateList(1);
    ASSERT_TRUE(snmp.AddOidToList(l, kSysDescr, 0));
    // The list was built before any session existed, and a null session is reported as
    // INVALID_SESSION.
    EXPECT_EQ(snmp.GetList(nullptr, l), SNMP_MGMTAPI_INVALID_SESSION);
    // Destroying a null session must simply return.
    snmp.DestroySnmpManager(nullptr);

    // Replacing a session closes the old one first; the new one works.
    LPSNMP_MGR_SESSION first = snmp.CreateSnmpManager(nullptr, kUnit, "quombex", 200, 1);
    ASSERT_NE(first, nullptr);
    // `first` is handed back as the old session, so only `session` is left for TearDown to close.
    session = snmp.CreateSnmpManager(first, kUnit, "quombex", 200, 1);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(snmp.GetList(session, l), 0);
}

TEST_F(SnmpCommonTest, CommunityComesFromTheSettings)
{
    // The first agent is destroyed before its replacement is built; the new agent gets a new port,
    // so SnmpPort is written again.
    agent.reset();
    cnsim::Options o;
    o.port = 0;
    o.community = "n0t-the-default";
    agent = std::make_unique<cnsim::Agent>(o);
    agent->addUnit("generic", kUnit);
    agent->start();
    halvane::registry::Key key;
    ASSERT_TRUE(key.writeInteger("SnmpPort", agent->port()).ok);

    // The default community gets no answer from this unit.
    EXPECT_EQ(TSnmpCommon::ConfiguredCommunity(), "quombex");
    session = snmp.CreateSnmpManager(nullptr, kUnit, 50, 1);
    SnmpVarBindList l;
    EXPECT_EQ(getOne(kSysDescr, l), SNMP_MGMTAPI_TIMEOUT);

    // Once the setting is written, ConfiguredCommunity returns it with no error text, and a
    // session created afterwards uses it.
    ASSERT_TRUE(key.writeString("SnmpCommunity", "n0t-the-default").ok);
    std::string error;
    EXPECT_EQ(TSnmpCommon::ConfiguredCommunity(&error), "n0t-the-default");
    EXPECT_TRUE(error.empty());
    // The timed-out session is passed in and replaced by one that uses the new community.
    session = snmp.CreateSnmpManager(session, kUnit, 200, 1);
    EXPECT_EQ(getOne(kSysDescr, l), 0);
}

// Eight threads, each with its own session, hammer one unit with a fixed
// number of requests: every one must succeed with the right values.
TEST_F(SnmpCommonTest, EightThreadsWithOwnSessions)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 150;
    // Each thread gets an object of its own, all starting at 0, added before any thread starts.
    for (int t = 0; t < kThreads; ++t)
        unit->addObject("1.3.6.1.3.9999.3." + std::to_string(t) + ".0", cnsim::Value::makeInt(0));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread has its own TSnmpCommon and session, with a 1000 ms timeout and three
        // retries. Problems are counted in an atomic instead of being checked with gtest inside
        // the threads.
        threads.emplace_back([&, t] {
            TSnmpCommon own;
            LPSNMP_MGR_SESSION s = own.CreateSnmpManager(nullptr, kUnit, "quombex", 1000, 3);
            if (!s) {
                ++failures;
                return;
            }
            const std::string mine = "1.3.6.1.3.9999.3." + std::to_string(t) + ".0";
            for (int i = 0; i < kRounds; ++i) {
                SnmpVarBindList set = own.CreateList(1);
                own.AddOidToList(set, mine, 0);
                set.list[0].value.asnType = ASN_INTEGER;
                // t * 100000 + i differs for every thread and round and stays within int; the
                // largest is 700149. The GET that follows can therefore only see the value this
                // thread just set.
                set.list[0].value.asnValue.number = t * 100000 + i;
                if (own.SetList(s, set) != 0)
                    ++failures;
                own.DestroyList(set);

                SnmpVarBindList get = own.CreateList(3);
                own.AddOidToList(get, kSysDescr, 0);
                own.AddOidToList(get, mine, 1);
                own.AddOidToList(get, kIfPhysAddress, 2);
                if (own.GetList(s, get) != 0 || get.list[1].value.asnValue.number != t * 100000 + i
                    || own.ExtractString(get, 0).find("CobraNet") == std::string::npos
                    || own.ExtractMAC(get, 2).size() != 12)
                    ++failures;
                own.DestroyList(get);
            }
            own.DestroySnmpManager(s);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // Eight threads times 150 rounds times two requests is 2400 journal entries. The count matches
    // only if no request was retried, since the journal records every datagram the unit receives,
    // retries included.
    EXPECT_EQ(agent->journal().size(), size_t(kThreads * kRounds * 2));
}

}  // namespace
