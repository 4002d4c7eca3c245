// The device record: classification, hardware ids, error counts, and every
// request it sends, checked against the simulated agent's journal.
#include "DeviceTestSupport.h"
#include "tests/support/Timing.h"

#include <array>

using devtest::SimEnvironment;

namespace {

const std::string kPlain = "127.0.20.2";      // requests
const std::string kSollux = "127.0.20.3";     // Sollux unit
const std::string kSolluxHost = "127.0.20.4"; // its host processor
const std::string kBundles = "127.0.20.5";    // R=3, T=2

const std::string kCob = "1.3.6.1.4.1.2680.";

// One simulated agent serves every test in this file. The lambda-initialised static adds the plain
// unit on the first call only, so later calls and repeated runs find it already there.
SimEnvironment& env() {
    static SimEnvironment e;
    static bool once = [] {
        e.agent().addUnit("generic", kPlain);
        return true;
    }();
    (void)once;
    return e;
}

// Fixture for tests that drive a record by hand. Stretching all three periods to an hour keeps any
// status thread from polling again during a test. TearDown restores the default periods for the
// suites that follow.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates the shared agent and its plain unit before any record is built against it.
        env();
        // Records here make requests of their own; the status thread stays quiet.
        TCNDeviceThread::SetPeriods(std::chrono::hours(1), std::chrono::hours(1), std::chrono::hours(1));
    }
    void TearDown() override { TCNDeviceThread::ResetPeriods(); }
};

// A record with no address: its status thread sends nothing, so the
// classification can be driven by hand.
std::unique_ptr<TCNDevice> quietRecord() {
    return std::make_unique<TCNDevice>("0.0.0.0", "001EC2000001");
}

}  // namespace

// Before any reading arrives, the description and location read "0", the error text reads "/" and
// both bundle counts are zero. Other tests poll for the description to leave "0" to know that the
// first pass has landed.
TEST_F(RecordTest, NewRecordStartsWithPlaceholders) {
    auto dev = quietRecord();
    EXPECT_EQ(dev->GetDescription(), "0");
    EXPECT_EQ(dev->GetLocation(), "0");
    EXPECT_EQ(dev->GetErrorText(), "/");
    EXPECT_EQ(dev->GetHardwareId(), TCNDevice::kUnknownHardwareId);
    EXPECT_EQ(dev->GetReceiverCount(), 0);
    EXPECT_EQ(dev->GetTransmitterCount(), 0);
    EXPECT_FALSE(dev->IsLost());
}

TEST_F(RecordTest, ClassificationFromDescription) {
    // Each case feeds one description through ApplyDeviceStatus and checks the record's flags and
    // the static kind lookup. The match is exact and case-sensitive: two spaces after Vexholt, a
    // missing C, a lower-case vexholt, Sollux 18/4 or VidaSollux each fall back to a plainer kind.
    // The empty text gives kind 1.
    struct Case { const char* description; bool partner; bool sollux; int kind; };
    const Case cases[] = {
        {"Quenlor Vida Pravik K8 CobraNet version 2.11.4", false, false, 1},
        {"Quenlor Vida Sollux 18/6 CobraNet version 2.11.4", false, true, 1},
        {"Quenlor Vida Sollux 18/4 CobraNet version 2.11.4", false, false, 1},
        {"Quenlor VidaSollux 18/6", false, false, 1},
        {"Vexholt MOVC CobraNet version 1.2.0", true, false, 3},
        {"Vexholt Dravnet-Switch 24", true, false, 3},
        {"Vexholt  MOVC", false, false, 2},
        {"Vexholt MOV", false, false, 2},
        {"Vexholt WDX CobraNet version 1.4.2", false, false, 2},
        {"vexholt MOVC", false, false, 1},
        {"Ombrell Audio TRQ100-2 CobraNet version 2.9.1", false, false, 1},
        {"", false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        auto dev = quietRecord();
        // The kind passed here is 1 for every case, so the flags must come from the description
        // text alone.
        dev->ApplyDeviceStatus(c.description, "loc", 1, 0, 0, TCNDevice::kUnknownHardwareId, false);
        EXPECT_EQ(dev->IsPartnerController(), c.partner);
        EXPECT_EQ(dev->IsSolluxUnit(), c.sollux);
        EXPECT_EQ(TCNDeviceThread::KindFromDescription(c.description), c.kind);
        EXPECT_EQ(dev->GetDescription(), c.description);
        EXPECT_EQ(dev->GetLocation(), "loc");
    }
}

TEST_F(RecordTest, HardwareIdTable) {
    // Ids outside the recorded set leave kUnknownHardwareId in place. Only the six ids marked so
    // set the user-DSP flag, and 39825, which lies between two of them, is refused.
    struct Case { int32_t id; bool recorded; bool userDsp; };
    const Case cases[] = {
        {1, true, false}, {5, true, false}, {6, false, false}, {7, false, false}, {0, false, false},
        {18100, true, false}, {18102, true, false}, {18103, false, false}, {18110, true, false},
        {18112, true, false}, {49610, true, false}, {49612, true, false}, {181001, true, false},
        {181011, true, false}, {181021, true, false}, {181031, false, false}, {181101, true, false},
        {181121, true, false}, {496101, true, false}, {496111, true, false}, {496121, true, false},
        {6911, true, true}, {6918, true, true}, {6965, true, true}, {39824, true, true},
        {39826, true, true}, {39829, true, true}, {39825, false, false}, {0xFFFF, false, false},
        {-1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto dev = quietRecord();
        dev->ApplyDeviceStatus("Quenlor Vida Pravik K8", "", 1, 0, 0, c.id, false);
        EXPECT_EQ(dev->GetHardwareId(), c.recorded ? c.id : TCNDevice::kUnknownHardwareId);
        EXPECT_EQ(dev->HasUserDSP(), c.userDsp);
        // An unknown id is tried again on the next reading.
        dev->ApplyDeviceStatus("Quenlor Vida Pravik K8", "", 1, 0, 0, 18100, false);
        // A recorded id is kept even when a later reading brings 18100: for example, 5 stays 5. An
        // unknown id such as 6 is replaced by 18100.
        EXPECT_EQ(dev->GetHardwareId(), c.recorded ? c.id : 18100);
    }
}

// Even a recognised id such as 18100 is not stored when the description makes the record a partner
// controller.
TEST_F(RecordTest, PartnerControllerNeverRecordsHardwareId) {
    auto dev = quietRecord();
    dev->ApplyDeviceStatus("Vexholt MOVC CobraNet version 1.2.0", "", 3, 0, 0, 18100, false);
    EXPECT_EQ(dev->GetHardwareId(), TCNDevice::kUnknownHardwareId);
}

// The error text is the low byte of the error code, then the error count minus a baseline. The
// first counted reading sets the baseline, 9 here, so a later count of 12 shows 3.
TEST_F(RecordTest, ErrorTextAndBaseline) {
    auto dev = quietRecord();
    const std::string d = "Quenlor Vida Pravik K8";
    // The first reading (kind 0) sets no baseline.
    dev->ApplyDeviceStatus(d, "", 0, 0, 0, 18100, false);
    EXPECT_EQ(dev->GetErrorText(), "0 / 0");
    // The first counted reading does.
    dev->ApplyDeviceStatus(d, "", 1, 0x1203, 9, 18100, false);
    EXPECT_EQ(dev->GetErrorText(), "3 / 0");  // only the low 8 bits of the code
    dev->ApplyDeviceStatus(d, "", 1, 7, 12, 18100, false);
    EXPECT_EQ(dev->GetErrorText(), "7 / 3");
    // After a reset, the next counted reading becomes the new baseline. The same count of 12 then
    // shows 0, and 15 shows 3.
    dev->ResetErrorBaseline();
    dev->ApplyDeviceStatus(d, "", 1, 7, 12, 18100, false);
    EXPECT_EQ(dev->GetErrorText(), "7 / 0");
    dev->ApplyDeviceStatus(d, "", 1, 7, 15, 18100, false);
    EXPECT_EQ(dev->GetErrorText(), "7 / 3");
    // A reset followed by a kind-0 reading keeps waiting for a counted one.
    dev->ResetErrorBaseline();
    dev->ApplyDeviceStatus(d, "", 0, 0, 0, 18100, false);
    dev->ApplyDeviceStatus(d, "", 1, 7, 20, 18100, false);
    EXPECT_EQ(dev->GetErrorText(), "7 / 0");
}

// The last argument is copied into the fault flag on each reading, whether it sets or clears the
// flag.
TEST_F(RecordTest, FaultFlagFollowsReading) {
    auto dev = quietRecord();
    dev->ApplyDeviceStatus("Vexholt WDX", "", 2, 0, 0, 18100, true);
    EXPECT_TRUE(dev->HasFault());
    dev->ApplyDeviceStatus("Vexholt WDX", "", 2, 0, 0, 18100, false);
    EXPECT_FALSE(dev->HasFault());
}

// The word's bytes are not in address order. Bits 16-23 give the first part, 24-31 the second, 0-7
// the third and 8-15 the fourth, so 0x0A01C0A8 reads as 1.10.168.192.
TEST(HostWord, AddressFromWord) {
    struct Case { uint32_t word; const char* address; };
    const Case cases[] = {
        {(10u << 24) | (1u << 16) | (192u << 8) | 168u, "1.10.168.192"},
        {0x00000000u, "0.0.0.0"},
        {0xFFFFFFFFu, "255.255.255.255"},
        {(168u << 24) | (192u << 16) | (20u << 8) | 1u, "192.168.1.20"},
    };
    for (const auto& c : cases) EXPECT_EQ(TCNDevice::HostWordToAddress(c.word), c.address) << c.word;
}

// Each address is checked with loopback peers refused and then allowed. Only the 127 addresses
// change outcome. Addresses starting 0, addresses of 224 and above, malformed text, stray spaces
// and out-of-range parts fail either way.
TEST(HostWord, PlausibleUnicastHost) {
    struct Case { const char* address; bool plain; bool withLoopback; };
    const Case cases[] = {
        {"192.168.1.20", true, true},   {"10.1.2.3", true, true},      {"1.10.168.192", true, true},
        {"0.0.0.0", false, false},      {"0.1.2.3", false, false},     {"127.0.0.1", false, true},
        {"127.0.20.4", false, true},    {"224.0.0.1", false, false},   {"239.1.1.1", false, false},
        {"240.0.0.1", false, false},    {"255.255.255.255", false, false},
        {"1.2.3", false, false},        {"1.2.3.256", false, false},   {"1.2.3.4 ", false, false},
        {"", false, false},             {"a.b.c.d", false, false},
    };
    for (bool allow : {false, true}) {
        TCNDevice::SetLoopbackPeersAllowed(allow);
        for (const auto& c : cases)
            EXPECT_EQ(TCNDevice::IsPlausibleUnicastHost(c.address), allow ? c.withLoopback : c.plain)
                << c.address << " loopback allowed " << allow;
    }
    // The loopback switch is process-wide, so it is set back to false for the tests that follow.
    TCNDevice::SetLoopbackPeersAllowed(false);
}

// --- requests against the simulated unit ---------------------------------------

class RequestTest : public RecordTest {
protected:
    // Builds a record for the plain unit, whose status thread does run. The description leaving
    // "0" shows that the first pass is done, and clearing the journal afterwards leaves only the
    // test's own requests in it.
    void SetUp() override {
        RecordTest::SetUp();
        dev = std::make_unique<TCNDevice>(kPlain, "001EC2140002");
        // Let the status thread make its first pass; it then stays quiet.
        ASSERT_TRUE(devtest::waitUntil([&] { return dev->GetDescription() != "0"; }));
        env().agent().clearJournal();
        unit = env().agent().unit(kPlain);
    }
    // Only the plain unit's requests, so traffic to other units is not counted.
    std::vector<cnsim::JournalEntry> journal() { return env().journalFor(kPlain); }
    std::unique_ptr<TCNDevice> dev;
    cnsim::Unit* unit = nullptr;
};

// The version is read from two objects and joined as text with a dot: 2 and 10 give "2.10". The
// return value is the status, 0 here, not a version number.
TEST_F(RequestTest, FirmwareVersionText) {
    unit->setValue(kCob + "1.3.3.1.1.0", cnsim::Value::makeInt(2));
    unit->setValue(kCob + "1.3.3.1.2.0", cnsim::Value::makeInt(10));
    EXPECT_EQ(dev->GetFirmwareVersion(), 0);
    EXPECT_EQ(dev->GetValueText(), "2.10");
    // A successful read leaves 0 as the last status.
    EXPECT_EQ(dev->GetLastStatus(), 0);
    EXPECT_EQ(journal().size(), 2u);
}

TEST_F(RequestTest, FirmwareVersionStopsAtFirstFailure) {
    // An address read earlier must not pass for a version.
    ASSERT_EQ(dev->GetIPOID(kCob + "1.1.9.2.1.0"), 0);
    // The value text now holds the unit's own address, which the failed version read must not
    // leave behind.
    ASSERT_EQ(dev->GetValueText(), kPlain);
    env().agent().clearJournal();
    // The unit now answers with status 5, so the first object's read fails.
    unit->failWith(5, 1);
    EXPECT_EQ(dev->GetFirmwareVersion(), 5);
    unit->failWith(0);
    EXPECT_EQ(dev->GetValueText(), "");
    EXPECT_EQ(dev->GetLastStatus(), 5);
    EXPECT_EQ(journal().size(), 1u);  // the second object is not asked for
}

// GetIntegerOID accepts a leading dot. An integer answer is stored in the out-parameter, an answer
// of another type leaves it alone, and a failing request zeroes it. Status 2 comes back here for
// an object the unit lacks, and that status is kept as the last status.
TEST_F(RequestTest, IntegerGetKeepsOrZeroes) {
    int32_t v = 77;
    unit->setValue("1.3.6.1.4.1.2680.1.1.2.7.0", cnsim::Value::makeInt(1));
    EXPECT_EQ(dev->GetIntegerOID(".1.3.6.1.4.1.2680.1.1.2.7.0", v), 0);
    EXPECT_EQ(v, 1);
    // A value of another type leaves the out-parameter alone.
    v = 77;
    EXPECT_EQ(dev->GetIntegerOID(".1.3.6.1.2.1.1.1.0", v), 0);
    EXPECT_EQ(v, 77);
    // A failure zeroes it.
    EXPECT_EQ(dev->GetIntegerOID(".1.3.6.1.4.1.2680.99.0", v), 2);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(dev->GetLastStatus(), 2);
}

TEST_F(RequestTest, SetIPOIDSendsFourOctets) {
    EXPECT_EQ(dev->SetIPOID(kCob + "1.1.9.2.3.0", "255.255.0.0"), 0);
    auto j = journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].pduType, 0xA3);
    ASSERT_EQ(j[0].varbinds.size(), 1u);
    EXPECT_EQ(j[0].varbinds[0].first, kCob + "1.1.9.2.3.0");
    EXPECT_EQ(j[0].varbinds[0].second, cnsim::Value::makeIp(0xFFFF0000u));
}

// Each malformed address text returns 48 before any request is built. The short serve afterwards
// gives any stray datagram time to reach the agent, so an empty journal means nothing went out.
TEST_F(RequestTest, SetIPOIDRefusesBadTextAndSendsNothing) {
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "256.0.0.1", "1.2.3.-4", "a.b.c.d", "1..2.3",
                             " 1.2.3.4", "1.2.3.4x", "0x1.2.3.4"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(dev->SetIPOID(kCob + "1.1.9.2.1.0", text), 48);
        EXPECT_EQ(dev->GetLastStatus(), 48);
    }
    devtest::serveFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(journal().empty());
}

// Reading the description as an address fails with a non-zero status and leaves the value text
// empty.
TEST_F(RequestTest, GetIPOIDOfNonAddressIsNoAddress) {
    EXPECT_NE(dev->GetIPOID(".1.3.6.1.2.1.1.1.0"), 0);
    EXPECT_EQ(dev->GetValueText(), "");
}

// The bytes reach the unit unchanged, stored under the identifier without its leading dot.
TEST_F(RequestTest, SetStringOIDSendsBytes) {
    EXPECT_EQ(dev->SetStringOID(".1.3.6.1.2.1.1.6.0", "Rack 3"), 0);
    EXPECT_EQ(unit->value("1.3.6.1.2.1.1.6.0"), cnsim::Value::makeString("Rack 3"));
}

// All four objects go in one request. The first hex text comes first, then the second hex text,
// then the rate, and the first argument last. Each twelve-digit hex text becomes six raw bytes in
// either case: "001ec20a0bFF" gives 00 1E C2 0A 0B FF.
TEST_F(RequestTest, SerialBridgeOneSetInOrder) {
    EXPECT_EQ(dev->ConfigureSerialBridge(1, 57600, "001ec20a0bFF", "0A0B0C0D0E0F"), 0);
    auto j = journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].pduType, 0xA3);
    ASSERT_EQ(j[0].varbinds.size(), 4u);
    EXPECT_EQ(j[0].varbinds[0].first, kCob + "1.1.10.1.7.0");
    EXPECT_EQ(j[0].varbinds[0].second, cnsim::Value::makeString(std::string("\x00\x1e\xc2\x0a\x0b\xff", 6)));
    EXPECT_EQ(j[0].varbinds[1].first, kCob + "1.1.10.1.4.0");
    EXPECT_EQ(j[0].varbinds[1].second, cnsim::Value::makeString(std::string("\x0a\x0b\x0c\x0d\x0e\x0f", 6)));
    EXPECT_EQ(j[0].varbinds[2].first, kCob + "1.1.10.1.2.0");
    EXPECT_EQ(j[0].varbinds[2].second, cnsim::Value::makeInt(57600));
    EXPECT_EQ(j[0].varbinds[3].first, kCob + "1.1.10.1.1.0");
    EXPECT_EQ(j[0].varbinds[3].second, cnsim::Value::makeInt(1));
}

// A hex text must be exactly twelve hex digits, with no separators, spaces or line ends. Whichever
// of the two texts is bad, the call fails and nothing is sent.
TEST_F(RequestTest, SerialBridgeRefusesBadMacText) {
    const std::string good = "001EC20A0B0C";
    for (const char* bad : {"", "001EC20A0B0", "001EC20A0B0C0", "001EC20A0B0G", "00:1E:C2:0A", "  1EC20A0B0C",
                            "001ec20a0b0\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(dev->ConfigureSerialBridge(0, 9600, bad, good), 0);
        EXPECT_NE(dev->ConfigureSerialBridge(0, 9600, good, bad), 0);
    }
    devtest::serveFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(journal().empty());
}

TEST_F(RequestTest, FailedRequestReportsTimeout) {
    // The unit ignores every request from here on, so the read can only time out: it returns 40
    // and zeroes its out-parameter.
    unit->dropAll(true);
    int32_t v = 5;
    EXPECT_EQ(dev->GetIntegerOID(kCob + "1.1.1.9.0", v), 40);
    unit->dropAll(false);
    EXPECT_EQ(v, 0);
    // 100 ms and 3 retries: four tries.
    EXPECT_EQ(journal().size(), 4u);
}

// --- bundle tables on a unit with three receivers and two transmitters ---------

class BundleTest : public RecordTest {
protected:
    // Built once per suite; if the unit already exists, as in a repeated run, it is left as it is.
    // Removing receiver rows 4-8 and transmitter rows 3-8 leaves three receivers and two
    // transmitters for the record to count.
    static void SetUpTestSuite() {
        env();
        if (env().agent().unit(kBundles)) return;
        auto& u = env().agent().addUnit("generic", kBundles);
        u.setValue(kCob + "1.1.1.9.0", cnsim::Value::makeInt(18100));
        for (int r = 4; r <= 8; ++r) u.removeObject(kCob + "1.1.6.1.1.2." + std::to_string(r));
        for (int t = 3; t <= 8; ++t) u.removeObject(kCob + "1.1.7.1.1.2." + std::to_string(t));
    }
    // Every test starts from the same values, also when tests repeat.
    static void setValues() {
        auto& u = *env().agent().unit(kBundles);
        // Receivers answer 101-103 and transmitters 201-202 in the bundle column, so each value
        // shows which row it came from. The other transmitter columns hold 11-12, 21-22 and 31-32.
        // Submap entries hold their channel number, and subformats hold t*1000+channel, for
        // example 2003 for transmitter 2, channel 3.
        for (int r = 1; r <= 3; ++r) u.setValue(kCob + "1.1.6.1.1.2." + std::to_string(r), cnsim::Value::makeInt(100 + r));
        for (int t = 1; t <= 2; ++t) {
            const std::string ts = std::to_string(t);
            u.setValue(kCob + "1.1.7.1.1.2." + ts, cnsim::Value::makeInt(200 + t));
            u.setValue(kCob + "1.1.7.1.1.5." + ts, cnsim::Value::makeInt(10 + t));
            u.setValue(kCob + "1.1.7.1.1.10." + ts, cnsim::Value::makeInt(20 + t));
            u.setValue(kCob + "1.1.7.1.1.11." + ts, cnsim::Value::makeInt(30 + t));
            for (int c = 1; c <= 8; ++c) {
                u.setValue(kCob + "1.1.7.2.1.2." + ts + "." + std::to_string(c), cnsim::Value::makeInt(c));
                u.setValue(kCob + "1.1.7.2.1.3." + ts + "." + std::to_string(c), cnsim::Value::makeInt(t * 1000 + c));
            }
        }
        // The single value that GetTxSetup reads first and puts in slot 0, expected there as 3.
        u.setValue(kCob + "1.1.3.6.1.0", cnsim::Value::makeInt(3));
    }
    void SetUp() override {
        RecordTest::SetUp();
        setValues();
        dev = std::make_unique<TCNDevice>(kBundles, "001EC2140005");
        ASSERT_TRUE(devtest::waitUntil([&] { return dev->GetDescription() != "0"; }));
        // The counts come from the bundle-count reader once the id is known.
        dev->ApplyDeviceStatus("Quenlor Vida Generic", "", 0, 0, 0, 18100, false);
        ASSERT_TRUE(devtest::waitUntil([&] { return dev->GetReceiverCount() == 3 && dev->GetTransmitterCount() == 2; }));
        env().agent().clearJournal();
    }
    // Returns the latest request to the bundle unit. An empty journal fails the test and yields a
    // default entry rather than reading past the end.
    cnsim::JournalEntry lastRequest() {
        auto j = env().journalFor(kBundles);
        EXPECT_FALSE(j.empty());
        return j.empty() ? cnsim::JournalEntry{} : j.back();
    }
    // Identifier of the bundle column for receiver r.
    static std::string rx(int r) { return kCob + "1.1.6.1.1.2." + std::to_string(r); }
    // Identifier of column col for transmitter t.
    static std::string tx(int col, int t) { return kCob + "1.1.7.1.1." + std::to_string(col) + "." + std::to_string(t); }
    std::unique_ptr<TCNDevice> dev;
};

// GetBundles writes to fixed slots. With which 3, receivers go to 0-7 and transmitters to 8-15;
// with which 2, transmitters start at 0. Slots past the unit's count within a half that is read
// are zeroed, and a half not read keeps its -1.
TEST_F(BundleTest, GetBundlesSpreadsValues) {
    struct Case { int which; std::vector<std::string> oids; std::array<int32_t, 16> expect; };
    const Case cases[] = {
        {3, {rx(1), rx(2), rx(3), tx(2, 1), tx(2, 2)}, {101, 102, 103, 0, 0, 0, 0, 0, 201, 202, 0, 0, 0, 0, 0, 0}},
        {1, {rx(1), rx(2), rx(3)}, {101, 102, 103, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1}},
        {2, {tx(2, 1), tx(2, 2)}, {201, 202, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        std::array<int32_t, 16> values;
        values.fill(-1);
        EXPECT_EQ(dev->GetBundles(values, c.which), 0);
        EXPECT_EQ(values, c.expect);
        auto req = lastRequest();
        EXPECT_EQ(req.pduType, 0xA0);
        EXPECT_EQ(SimEnvironment::oids(req), c.oids);
    }
}

// SetBundles packs without gaps instead, receivers first and then transmitters, taking values from
// slot 0 on. With which 3, the transmitters get 4 and 5, not the values in slots 8 and 9.
TEST_F(BundleTest, SetBundlesPacksValues) {
    const std::array<int32_t, 16> values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case { int which; std::vector<std::pair<std::string, int>> sent; };
    const Case cases[] = {
        {3, {{rx(1), 1}, {rx(2), 2}, {rx(3), 3}, {tx(2, 1), 4}, {tx(2, 2), 5}}},
        {1, {{rx(1), 1}, {rx(2), 2}, {rx(3), 3}}},
        {2, {{tx(2, 1), 1}, {tx(2, 2), 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        EXPECT_EQ(dev->SetBundles(values, c.which), 0);
        auto req = lastRequest();
        EXPECT_EQ(req.pduType, 0xA3);
        ASSERT_EQ(req.varbinds.size(), c.sent.size());
        for (size_t i = 0; i < c.sent.size(); ++i) {
            EXPECT_EQ(req.varbinds[i].first, c.sent[i].first);
            EXPECT_EQ(req.varbinds[i].second, cnsim::Value::makeInt(c.sent[i].second));
        }
    }
}

// A which of 0, 4 or -1 names no table, so 5 comes back and nothing is sent.
TEST_F(BundleTest, NothingToReadSendsNothing) {
    std::array<int32_t, 16> values{};
    for (int which : {0, 4, -1}) EXPECT_EQ(dev->GetBundles(values, which), 5);
    EXPECT_TRUE(env().journalFor(kBundles).empty());
}

// The 25-slot layout puts the count at slot 0, then three blocks of eight for transmitter columns
// 5, 10 and 11, starting at slots 1, 9 and 17. Transmitter t sits at block start plus t-1, and
// slots past the two transmitters read 0.
TEST_F(BundleTest, TxSetupLayouts) {
    std::array<int32_t, 25> values;
    values.fill(-1);
    EXPECT_EQ(dev->GetTxSetup(values), 0);
    std::array<int32_t, 25> expect{};
    expect[0] = 3;
    expect[1] = 11; expect[2] = 12;
    expect[9] = 21; expect[10] = 22;
    expect[17] = 31; expect[18] = 32;
    EXPECT_EQ(values, expect);
    EXPECT_EQ(SimEnvironment::oids(lastRequest()),
              (std::vector<std::string>{kCob + "1.1.3.6.1.0", tx(5, 1), tx(5, 2), tx(10, 1), tx(10, 2),
                                        tx(11, 1), tx(11, 2)}));

    // SetTxSetup takes the same data packed: the count, then the two transmitters of each column
    // in turn, all sent in that order in one request.
    const std::array<int32_t, 7> packed{4, 41, 42, 51, 52, 61, 62};
    EXPECT_EQ(dev->SetTxSetup(packed), 0);
    auto req = lastRequest();
    EXPECT_EQ(req.pduType, 0xA3);
    const std::vector<std::string> order{kCob + "1.1.3.6.1.0", tx(5, 1), tx(5, 2), tx(10, 1), tx(10, 2),
                                         tx(11, 1), tx(11, 2)};
    ASSERT_EQ(SimEnvironment::oids(req), order);
    for (size_t i = 0; i < packed.size(); ++i) EXPECT_EQ(req.varbinds[i].second, cnsim::Value::makeInt(packed[i]));
}

// A second argument of 1 reads the transmitter submap table and 2 the receiver one, with the third
// argument picking the row. A value of 0 names neither table and returns 5 without a request.
TEST_F(BundleTest, SubmapsAndSubformats) {
    std::array<int32_t, 8> sub{};
    EXPECT_EQ(dev->GetSubmap(sub, 1, 2), 0);
    EXPECT_EQ(sub, (std::array<int32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(SimEnvironment::oids(lastRequest()).front(), kCob + "1.1.7.2.1.2.2.1");
    EXPECT_EQ(dev->GetSubmap(sub, 2, 1), 0);
    EXPECT_EQ(SimEnvironment::oids(lastRequest()).back(), kCob + "1.1.6.2.1.2.3.8");
    env().agent().clearJournal();
    EXPECT_EQ(dev->GetSubmap(sub, 0, 3), 5);
    EXPECT_TRUE(env().journalFor(kBundles).empty());

    std::array<int32_t, 64> formats;
    formats.fill(-1);
    // Subformats fill eight slots per transmitter, t*8-8 to t*8-1, for the two counted
    // transmitters only.
    EXPECT_EQ(dev->GetTxSubformats(formats), 0);
    EXPECT_EQ(formats[0], 1001);
    EXPECT_EQ(formats[7], 1008);
    EXPECT_EQ(formats[8], 2001);
    EXPECT_EQ(formats[15], 2008);
    EXPECT_EQ(formats[16], -1);  // beyond the count: untouched

    std::array<int32_t, 64> maps{};
    for (int i = 0; i < 64; ++i) maps[i] = 500 + i;
    env().agent().clearJournal();
    // SetTxSubmaps sends one request per transmitter. The second request starts at maps[8], so 508
    // goes to transmitter 2's first entry.
    EXPECT_EQ(dev->SetTxSubmaps(maps), 0);
    auto j = env().journalFor(kBundles);
    ASSERT_EQ(j.size(), 2u);  // one SET per transmitter
    EXPECT_EQ(j[1].varbinds[0].first, kCob + "1.1.7.2.1.2.2.1");
    EXPECT_EQ(j[1].varbinds[0].second, cnsim::Value::makeInt(508));

    int32_t entry = 0;
    EXPECT_EQ(dev->GetSubmapEntry(true, 1, 2, entry), 0);
    // 510 is maps[10], the value just written for transmitter 2's third entry.
    EXPECT_EQ(entry, 510);
}

TEST_F(BundleTest, TxTablesReportTheirOwnOutcome) {
    // An earlier failure must neither stop nor colour the next command.
    int32_t v = 0;
    // Leaves status 2 as the last status before the table command runs.
    EXPECT_EQ(dev->GetIntegerOID(".1.3.6.1.4.1.2680.99.0", v), 2);
    std::array<int32_t, 64> maps{};
    env().agent().clearJournal();
    EXPECT_EQ(dev->SetTxSubformats(maps), 0);
    EXPECT_EQ(env().journalFor(kBundles).size(), 2u);

    // A failure stops at that transmitter.
    env().agent().unit(kBundles)->failWith(3, 1);
    env().agent().clearJournal();
    // The returned status is the unit's 3, not the 2 left from earlier.
    EXPECT_EQ(dev->SetTxSubmaps(maps), 3);
    env().agent().unit(kBundles)->failWith(0);
    EXPECT_EQ(env().journalFor(kBundles).size(), 1u);
}

// --- the Sollux unit's host processor ------------------------------------------

namespace {
uint32_t hostWord(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (b << 24) | (a << 16) | (d << 8) | c; }
}  // namespace

class SolluxProbeTest : public RecordTest {
protected:
    // The Sollux unit answers its description, a static host word of 0, and a dynamic word naming
    // the host unit. The host unit answers the one object the probe asks for. The guard keeps
    // repeated runs from adding the units twice.
    static void SetUpTestSuite() {
        env();
        if (env().agent().unit(kSollux)) return;
        auto& s = env().agent().addUnit("generic", kSollux);
        s.setValue("1.3.6.1.2.1.1.1.0", cnsim::Value::makeString("Quenlor Vida Sollux 18/6 CobraNet version 2.11.4"));
        s.setValue(kCob + "1.3.3.3.1.2.5", cnsim::Value::makeInt(0));
        s.setValue(kCob + "1.3.3.3.1.2.7", cnsim::Value::makeInt(static_cast<int32_t>(hostWord(127, 0, 20, 4))));
        auto& h = env().agent().addUnit("generic", kSolluxHost);
        h.setValue("1.3.6.1.3.300.13.1.0", cnsim::Value::makeInt(0));
    }
    void SetUp() override {
        RecordTest::SetUp();
        TCNDevice::SetLoopbackPeersAllowed(true);
        TCNDevice::SetAdapterNetwork(0x7F000001u, 0xFF000000u);
        host = env().agent().unit(kSolluxHost);
        host->unplug();
        dev = std::make_unique<TCNDevice>(kSollux, "001EC2140003");
        ASSERT_TRUE(devtest::waitUntil([&] { return dev->GetDescription() != "0"; }));
        ASSERT_TRUE(dev->IsSolluxUnit());
        env().agent().clearJournal();
    }
    // Undoes each process-wide setting and replugs the shared host, so the next test starts from
    // the same state.
    void TearDown() override {
        host->replug();
        TCNDevice::SetLoopbackPeersAllowed(false);
        TCNDevice::SetAdapterNetwork(0, 0);
        RecordTest::TearDown();
    }
    // One probe to its end, served as the window would; the answer so far.
    bool probe() {
        const bool now = dev->ProbeSolluxController();
        EXPECT_TRUE(devtest::waitUntil([&] { return !dev->HostProbeRunning(); }));
        devtest::serveFor(std::chrono::milliseconds(20));  // the hand-over
        // True if either the call itself reported the host or the finished background probe marked
        // it reachable.
        return now || dev->IsHostProcessorReachable();
    }
    cnsim::Unit* host = nullptr;
    std::unique_ptr<TCNDevice> dev;
};

// An address change while the host probe waits on a unit that does not
// answer: the probe is told to end and freed later, never waited for.
TEST_F(SolluxProbeTest, AnAddressChangeDoesNotWaitForTheHostProbe) {
    // Every request to the Sollux unit is dropped, so the probe's read of the static word keeps
    // retrying.
    cnsim::Unit* unit = env().agent().unit(kSollux);
    unit->dropAll(true);
    auto staticWordTries = [&] {
        size_t n = 0;
        for (const auto& e : env().journalFor(kSollux))
            n += SimEnvironment::oids(e) == std::vector<std::string>{kCob + "1.3.3.3.1.2.5"};
        return n;
    };
    EXPECT_FALSE(dev->ProbeSolluxController());
    ASSERT_TRUE(devtest::waitUntil([&] { return staticWordTries() >= 1; }));
    // Changes the record's address while the probe is still inside that read.
    dev->ChangeDeviceAddress("127.0.20.9", false);
    // Had the change waited for the probe, all four tries (100 ms apart)
    // of the first read would have gone out, and no more would follow.
    const size_t atChange = staticWordTries();
    EXPECT_LT(atChange, 4u);
    EXPECT_TRUE(devtest::waitUntil([&] { return staticWordTries() > atChange; }))
        << "the probe's read was over when the change returned";
    unit->dropAll(false);
}

TEST_F(SolluxProbeTest, ProbedUntilItAnswersThenNeverAgain) {
    int answers = 0;
    dev->SetOnHostProcessorAnswered([&] { ++answers; });
    // The probe never waits on the caller's thread: it returns at once.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(dev->ProbeSolluxController());
    EXPECT_WITHIN(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    EXPECT_FALSE(probe());
    auto unitRequests = env().journalFor(kSollux);
    ASSERT_EQ(unitRequests.size(), 2u);  // the static word is 0: the dynamic one is read too
    EXPECT_EQ(SimEnvironment::oids(unitRequests[0]), std::vector<std::string>{kCob + "1.3.3.3.1.2.5"});
    EXPECT_EQ(SimEnvironment::oids(unitRequests[1]), std::vector<std::string>{kCob + "1.3.3.3.1.2.7"});
    auto hostRequests = env().journalFor(kSolluxHost);
    ASSERT_EQ(hostRequests.size(), 2u);  // 100 ms, one retry
    EXPECT_EQ(SimEnvironment::oids(hostRequests[0]), std::vector<std::string>{"1.3.6.1.3.300.13.1.0"});

    EXPECT_FALSE(probe());  // still not there: asked again
    // The second probe asks the host twice more, so an unanswered probe is not treated as final.
    EXPECT_EQ(env().journalFor(kSolluxHost).size(), 4u);

    // Once the host answers, the probe reports it and the callback fires once. Any later probe
    // then returns true at once, without a request to either unit.
    host->replug();
    EXPECT_TRUE(probe());
    EXPECT_TRUE(dev->IsHostProcessorReachable());
    EXPECT_EQ(answers, 1);
    env().agent().clearJournal();
    EXPECT_TRUE(dev->ProbeSolluxController());
    devtest::serveFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(env().journalFor(kSollux).empty());
    EXPECT_TRUE(env().journalFor(kSolluxHost).empty());
    EXPECT_EQ(answers, 1);
}

TEST_F(SolluxProbeTest, StaticWordComesFirst) {
    auto* unit = env().agent().unit(kSollux);
    unit->setValue(kCob + "1.3.3.3.1.2.5", cnsim::Value::makeInt(static_cast<int32_t>(hostWord(127, 0, 20, 4))));
    unit->setValue(kCob + "1.3.3.3.1.2.7", cnsim::Value::makeInt(static_cast<int32_t>(hostWord(127, 0, 20, 99))));
    host->replug();
    EXPECT_TRUE(probe());
    // One request goes to the unit: a non-zero static word is used, and the dynamic word, here
    // naming another address, is never read.
    EXPECT_EQ(env().journalFor(kSollux).size(), 1u);
    // These two lines restore the shared unit's words for later tests.
    unit->setValue(kCob + "1.3.3.3.1.2.5", cnsim::Value::makeInt(0));
    unit->setValue(kCob + "1.3.3.3.1.2.7", cnsim::Value::makeInt(static_cast<int32_t>(hostWord(127, 0, 20, 4))));
}

TEST_F(SolluxProbeTest, ImplausibleHostAddressIsNeverContacted) {
    // With loopback refused below, the host address read from the unit fails the plausibility
    // check, so the probe ends without contacting the host.
    host->replug();
    TCNDevice::SetLoopbackPeersAllowed(false);  // loopback now counts as implausible
    EXPECT_FALSE(probe());
    EXPECT_TRUE(env().journalFor(kSolluxHost).empty());
    EXPECT_FALSE(dev->IsHostProcessorReachable());
}

// The host processor is contacted only inside the chosen adapter's network.
TEST_F(SolluxProbeTest, HostOutsideTheAdaptersNetworkIsNeverContacted) {
    host->replug();
    TCNDevice::SetAdapterNetwork(0x7F001401u, 0xFFFFFF00u);  // 127.0.20.0/24 holds the host
    EXPECT_TRUE(probe());
    EXPECT_FALSE(env().journalFor(kSolluxHost).empty());

    env().agent().clearJournal();
    // A fresh record is needed because the first one has already found its host and would answer
    // true without probing.
    auto other = std::make_unique<TCNDevice>(kSollux, "001EC2140013");
    ASSERT_TRUE(devtest::waitUntil([&] { return other->IsSolluxUnit(); }));
    struct Case { uint32_t address, mask; };
    for (const Case c : {Case{0x7F001501u, 0xFFFFFF00u}, Case{0xC0A80001u, 0xFFFF0000u}, Case{0, 0}}) {
        TCNDevice::SetAdapterNetwork(c.address, c.mask);
        EXPECT_FALSE(other->ProbeSolluxController());
        EXPECT_TRUE(devtest::waitUntil([&] { return !other->HostProbeRunning(); }));
        devtest::serveFor(std::chrono::milliseconds(20));
        EXPECT_TRUE(env().journalFor(kSolluxHost).empty()) << std::hex << c.address;
        EXPECT_FALSE(other->IsHostProcessorReachable());
    }
}

// A unit whose description is not the Sollux one is refused at once, with no request to it.
TEST_F(SolluxProbeTest, NonSolluxUnitIsNotProbed) {
    auto plain = std::make_unique<TCNDevice>(kPlain, "001EC2140002");
    ASSERT_TRUE(devtest::waitUntil([&] { return plain->GetDescription() != "0"; }));
    env().agent().clearJournal();
    EXPECT_FALSE(plain->ProbeSolluxController());
    EXPECT_TRUE(env().journalFor(kPlain).empty());
}

// --- fatal set-up failures -------------------------------------------------------

TEST_F(RecordTest, ListCreationFailureIsFatalAndStopsRequests) {
    // Each case gives the set call an identifier that cannot be turned into a request list. The
    // reporter, passed as the third constructor argument, receives one text naming the call.
    struct Case { const char* name; std::function<int(TCNDevice&)> call; const char* text; };
    const Case cases[] = {
        {"string", [](TCNDevice& d) { return d.SetStringOID("1.3.x.6", "text"); }, "SetStringOID: List creation failure"},
        {"ip", [](TCNDevice& d) { return d.SetIPOID("", "10.0.0.1"); }, "SetIPOID: List creation failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> reports;
        TCNDevice dev(kPlain, "001EC2140002", [&](const std::string& t) { reports.push_back(t); });
        ASSERT_TRUE(devtest::waitUntil([&] { return dev.GetDescription() != "0"; }));
        env().agent().clearJournal();
        EXPECT_NE(c.call(dev), 0);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], c.text);
        // Nothing goes out after a fatal report.
        int32_t v = 0;
        // After the report, every later call fails at once, read or set alike. None of them
        // reports again or sends anything.
        EXPECT_NE(dev.GetIntegerOID(".1.3.6.1.2.1.1.7.0", v), 0);
        EXPECT_NE(dev.SetStringOID(".1.3.6.1.2.1.1.6.0", "x"), 0);
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_TRUE(env().journalFor(kPlain).empty());
    }
}

// An unreadable identifier in a read returns 48, the code SetIPOID returns for refused text, and
// never reaches the reporter, unlike the set cases above.
TEST_F(RecordTest, BadIdentifierInAReadIsNotFatal) {
    int reports = 0;
    TCNDevice dev(kPlain, "001EC2140002", [&](const std::string&) { ++reports; });
    int32_t v = 3;
    EXPECT_EQ(dev.GetIntegerOID("not an oid", v), 48);
    EXPECT_EQ(reports, 0);
}
