// The status thread and the bundle-count reader against the simulated agent:
// what each pass asks for, faults, pauses, and the lifetimes of both threads.
#include "DeviceTestSupport.h"

#include "app/device/TMainFormBundleThread.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dspxml/dspconductorxml.h"

#include <QTemporaryDir>

#include <arpa/inet.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include "tests/support/Timing.h"
#include "tests/support/ThreadRefusal.h"

using devtest::SimEnvironment;
using std::chrono::milliseconds;

namespace {

const std::string kCob = "1.3.6.1.4.1.2680.";
const std::string kDescr = "1.3.6.1.2.1.1.1.0";
const std::string kLocation = "1.3.6.1.2.1.1.6.0";
const std::string kErrorCode = kCob + "1.1.3.3.0";
const std::string kErrorCount = kCob + "1.1.3.4.0";
const std::string kHardwareId = kCob + "1.1.1.9.0";

SimEnvironment& env() {
    static SimEnvironment e;
    return e;
}

// Every unit gets an address of its own, also when tests repeat.
std::string nextAddress() {
    static int n = 1;
    ++n;
    return "127.0.21." + std::to_string(n);
}

std::string strip(const std::string& oid) { return oid[0] == '.' ? oid.substr(1) : oid; }

// The WDX status registers as the description file names them.
std::vector<std::string> wdxOids() {
    TDspConductorXml xml;
    std::vector<std::string> out;
    if (!xml.LoadDeliverableXMLFile(std::string(HALVANE_BIN_DIR) + "/WDX[DSP].xml")) return out;
    for (int n = 1; n <= 9; ++n) out.push_back(strip(xml.FindDeviceParameterOID("Amp Status Registers", "user_int_" + std::to_string(n))));
    return out;
}

cnsim::Unit& addUnit(const std::string& address, const std::string& description, int32_t hardwareId = 18100) {
    auto& u = env().agent().addUnit("generic", address);
    u.setValue(kDescr, cnsim::Value::makeString(description));
    u.setValue(kHardwareId, cnsim::Value::makeInt(hardwareId));
    return u;
}

cnsim::Unit& addAmplifier(const std::string& address) {
    auto& u = addUnit(address, "Vexholt WDX CobraNet version 1.4.2");
    std::string error;
    EXPECT_TRUE(u.loadDescriptionFile(std::string(HALVANE_BIN_DIR) + "/WDX[DSP].xml", &error)) << error;
    return u;
}

// Status GETs (not the separate hardware-id GET) sent to one address.
std::vector<std::vector<std::string>> statusRequests(const std::string& address) {
    std::vector<std::vector<std::string>> out;
    for (auto& e : env().journalFor(address)) {
        auto oids = SimEnvironment::oids(e);
        if (e.pduType == 0xA0 && !oids.empty() && oids[0] == kDescr) out.push_back(oids);
    }
    return out;
}

bool namesBundleObject(const cnsim::JournalEntry& e) {
    for (auto& [oid, v] : e.varbinds)
        if (oid.rfind(kCob + "1.1.6.1.1.2.", 0) == 0 || oid.rfind(kCob + "1.1.7.1.1.2.", 0) == 0) return true;
    return false;
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        env();
        TCNDeviceThread::SetDescriptionFolder(HALVANE_BIN_DIR);
        TCNDeviceThread::SetPeriods(milliseconds(30), milliseconds(30), milliseconds(30));
    }
    void TearDown() override {
        TCNDeviceThread::ResetPeriods();
        TCNDeviceThread::SetDescriptionFolder(HALVANE_BIN_DIR);
    }
};

}  // namespace

TEST_F(ThreadTest, FirstPassAsksForTwoObjectsThenFour) {
    const std::string a = nextAddress();
    addUnit(a, "Quenlor Vida Pravik K8 CobraNet version 2.11.4", 17);
    TCNDevice dev(a, "001EC2150002");
    ASSERT_TRUE(devtest::waitUntil([&] { return statusRequests(a).size() >= 3; }));
    auto passes = statusRequests(a);
    EXPECT_EQ(passes[0], (std::vector<std::string>{kDescr, kLocation}));
    EXPECT_EQ(passes[1], (std::vector<std::string>{kDescr, kLocation, kErrorCode, kErrorCount}));
    EXPECT_EQ(passes[2], passes[1]);
    // Each status GET is followed by the hardware id alone.
    auto j = env().journalFor(a);
    ASSERT_GE(j.size(), 2u);
    EXPECT_EQ(SimEnvironment::oids(j[1]), std::vector<std::string>{kHardwareId});
}

TEST_F(ThreadTest, PartnerAmplifierAsksForItsStatusRegisters) {
    const std::string a = nextAddress();
    addAmplifier(a);
    auto w = wdxOids();
    ASSERT_EQ(w.size(), 9u);
    TCNDevice dev(a, "001EC2150003");
    ASSERT_TRUE(devtest::waitUntil([&] { return statusRequests(a).size() >= 2; }));
    auto passes = statusRequests(a);
    EXPECT_EQ(passes[0], (std::vector<std::string>{kDescr, kLocation}));
    EXPECT_EQ(passes[1], (std::vector<std::string>{kDescr, kLocation, kErrorCode, kErrorCount, w[0], w[5], w[7], w[8]}));
}

TEST_F(ThreadTest, PartnerControllerAsksForTwoObjectsOnly) {
    const std::string a = nextAddress();
    addUnit(a, "Vexholt MOVC CobraNet version 1.2.0");
    TCNDevice dev(a, "001EC2150004");
    ASSERT_TRUE(devtest::waitUntil([&] { return statusRequests(a).size() >= 3; }));
    for (auto& pass : statusRequests(a)) EXPECT_EQ(pass, (std::vector<std::string>{kDescr, kLocation}));
    ASSERT_TRUE(devtest::waitUntil([&] { return dev.GetDescription() != "0"; }));
    EXPECT_EQ(dev.GetErrorText(), "0 / 0");
    EXPECT_TRUE(dev.IsPartnerController());
}

TEST_F(ThreadTest, NoAddressNoTraffic) {
    const uint64_t before = env().agent().datagramsReceived();
    {
        TCNDevice dev("0.0.0.0", "001EC2150005");
        devtest::serveFor(milliseconds(300));
        EXPECT_EQ(dev.GetDescription(), "0");
    }
    EXPECT_EQ(env().agent().datagramsReceived(), before);
}

TEST_F(ThreadTest, FaultFromStatusRegisters) {
    const std::string a = nextAddress();
    auto& u = addAmplifier(a);
    auto w = wdxOids();
    ASSERT_EQ(w.size(), 9u);
    TCNDevice dev(a, "001EC2150006");
    // Each case flips the flag, so reaching it proves the reading was taken.
    struct Case { int p1, p6, p8, p9; bool fault; };
    const Case cases[] = {
        {1, 0, 1, 1, false}, {0, 0, 1, 1, true}, {3, 0, 1, 1, false}, {1, 1, 1, 1, true},
        {1, 2, 1, 1, false}, {1, 0, 0, 1, true}, {1, 0, 5, 7, false}, {1, 0, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p1 << " " << c.p6 << " " << c.p8 << " " << c.p9);
        u.setValue(w[0], cnsim::Value::makeInt(c.p1));
        u.setValue(w[5], cnsim::Value::makeInt(c.p6));
        u.setValue(w[7], cnsim::Value::makeInt(c.p8));
        u.setValue(w[8], cnsim::Value::makeInt(c.p9));
        EXPECT_TRUE(devtest::waitUntil([&] { return dev.HasFault() == c.fault; }));
    }
}

// Counters and registers come as INTEGER, Counter32 or Gauge32; an object
// that answers anything else must not keep the unit from being shown.
TEST_F(ThreadTest, CountersOfAnyNumberTypeAndOddValuesDoNotHideTheUnit) {
    const std::string a = nextAddress();
    auto& u = addUnit(a, "Quenlor Vida Pravik K8 CobraNet version 2.11.4", 17);
    u.setValue(kErrorCode, cnsim::Value::makeGauge(5));
    u.setValue(kErrorCount, cnsim::Value::makeCounter(9));
    TCNDevice dev(a, "001EC2150010");
    ASSERT_TRUE(devtest::waitUntil([&] { return dev.GetErrorText().rfind("5 / ", 0) == 0; }));
    EXPECT_EQ(dev.GetDescription(), "Quenlor Vida Pravik K8 CobraNet version 2.11.4");

    // An odd error code keeps the last one; the description still comes in.
    u.setValue(kErrorCode, cnsim::Value::makeString("x"));
    u.setValue(kDescr, cnsim::Value::makeString("Quenlor Vida Pravik K8 CobraNet version 2.11.5"));
    ASSERT_TRUE(devtest::waitUntil([&] { return dev.GetDescription().find("2.11.5") != std::string::npos; }));
    EXPECT_EQ(dev.GetErrorText().substr(0, 4), "5 / ");

    // The partner amplifier's registers as Gauge32: the fault is read.
    const std::string b = nextAddress();
    auto& amp = addAmplifier(b);
    auto w = wdxOids();
    ASSERT_EQ(w.size(), 9u);
    amp.setValue(w[7], cnsim::Value::makeGauge(0));
    TCNDevice ampDev(b, "001EC2150011");
    EXPECT_TRUE(devtest::waitUntil([&] { return ampDev.HasFault(); }));
    amp.setValue(w[7], cnsim::Value::makeGauge(3));
    EXPECT_TRUE(devtest::waitUntil([&] { return !ampDev.HasFault(); }));
}

TEST_F(ThreadTest, MissingDescriptionFileWarnsOnceAndPollsCounters) {
    QTemporaryDir empty;
    TCNDeviceThread::SetDescriptionFolder(empty.path().toStdString());
    Dialogs::Recorder recorder;
    const std::string a = nextAddress();
    addAmplifier(a);
    TCNDevice dev(a, "001EC2150007");
    ASSERT_TRUE(devtest::waitUntil([&] { return statusRequests(a).size() >= 4; }));
    auto passes = statusRequests(a);
    for (size_t i = 1; i < passes.size(); ++i)
        EXPECT_EQ(passes[i], (std::vector<std::string>{kDescr, kLocation, kErrorCode, kErrorCount}));
    ASSERT_EQ(recorder.Requests().size(), 1u);
    EXPECT_EQ(recorder.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(recorder.Requests()[0].text, QString("Read ReadDSPOids failed: \nLoading File "));
    EXPECT_FALSE(dev.HasFault());
}

TEST_F(ThreadTest, FailedPassWaitsBeforeTheNext) {
    TCNDeviceThread::SetPeriods(milliseconds(30), milliseconds(200), milliseconds(30));
    const std::string a = nextAddress();
    auto& u = addUnit(a, "Quenlor Vida Pravik K8");
    u.failWith(5, 1);  // answers at once, with an error
    {
        TCNDevice dev(a, "001EC2150008");
        devtest::serveFor(milliseconds(500));
    }
    // Without the wait it would be hundreds.
    EXPECT_LE(env().journalFor(a).size(), 6u);
    EXPECT_GE(env().journalFor(a).size(), 1u);
}

TEST_F(ThreadTest, LostDevicePausesPolling) {
    const std::string a = nextAddress();
    addUnit(a, "Quenlor Vida Pravik K8");
    TCNDevice dev(a, "001EC2150009");
    ASSERT_TRUE(devtest::waitUntil([&] { return statusRequests(a).size() >= 2; }));
    dev.MarkLost();
    EXPECT_TRUE(dev.IsLost());
    // Marking does not wait for the pass under way: let it finish (the
    // journal stops growing) before counting.
    size_t paused = 0;
    ASSERT_TRUE(devtest::waitUntil([&] {
        const size_t before = env().journalFor(a).size();
        devtest::serveFor(milliseconds(150));
        paused = env().journalFor(a).size();
        return paused == before;
    }));
    (void)dev.GetErrorText();  // lost: reading the text does not wake it
    devtest::serveFor(milliseconds(200));
    EXPECT_EQ(env().journalFor(a).size(), paused);
    dev.MarkFound();
    EXPECT_TRUE(devtest::waitUntil([&] { return env().journalFor(a).size() > paused + 2; }));
}

// A unit that stops answering is marked lost while its thread sits in a
// request's time-outs: marking it never waits for that request. The unit
// holds its answer until the test lets it go, and the wait for it is long,
// so the request is certainly still out while the test looks.
TEST_F(ThreadTest, MarkingLostDoesNotWaitForARequestInProgress) {
    const std::string a = nextAddress();
    auto& u = addUnit(a, "Quenlor Vida Pravik K8");
    TCNDeviceThread::SetRequestTimeout(std::chrono::seconds(60));
    TCNDevice dev(a, "001EC2150012");
    ASSERT_TRUE(devtest::waitUntil([&] { return statusRequests(a).size() >= 1; }));
    struct Gate {
        std::mutex mu;
        std::condition_variable cv;
        bool entered = false, open = false;
    };
    auto gate = std::make_shared<Gate>();
    auto letGo = [gate] {
        std::lock_guard lk(gate->mu);
        gate->open = true;
        gate->cv.notify_all();
    };
    // Whatever happens below, the agent's thread is not left waiting.
    struct Release {
        std::function<void()> fn;
        ~Release() { fn(); }
    } release{letGo};
    u.setDynamic(kDescr, [gate] {
        std::unique_lock lk(gate->mu);
        gate->entered = true;
        gate->cv.wait(lk, [&] { return gate->open; });
        return cnsim::Value::makeString("Quenlor Vida Pravik K8");
    });
    ASSERT_TRUE(devtest::waitUntil([&] {
        std::lock_guard lk(gate->mu);
        return gate->entered;
    }, std::chrono::seconds(30)));
    dev.MarkLost();  // returns although the request waits for its answer
    ASSERT_NE(dev.StatusThread(), nullptr);
    EXPECT_FALSE(dev.StatusThread()->Parked());
    EXPECT_TRUE(dev.StatusThreadPaused());
    letGo();
    EXPECT_TRUE(devtest::waitUntil([&] { return dev.StatusThread()->Parked(); }));
    const size_t parked = statusRequests(a).size();
    devtest::serveFor(milliseconds(200));
    EXPECT_EQ(statusRequests(a).size(), parked);
}

TEST_F(ThreadTest, DestroyReturnsPromptlyDuringRequest) {
    TCNDeviceThread::SetPeriods(milliseconds(1), milliseconds(1), milliseconds(1));
    const std::string a = nextAddress();
    auto& u = addUnit(a, "Quenlor Vida Pravik K8");
    u.dropAll(true);
    auto dev = std::make_unique<TCNDevice>(a, "001EC215000B");
    ASSERT_TRUE(devtest::waitUntil([&] { return !env().journalFor(a).empty(); }));
    const auto start = std::chrono::steady_clock::now();
    dev.reset();
    // At most the request in progress (4 x 100 ms); loose bound for a busy machine.
    EXPECT_WITHIN(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// --- the bundle-count reader ------------------------------------------------------

TEST_F(ThreadTest, CountsReadOnceIdIsRecognised) {
    const std::string a = nextAddress();
    auto& u = addUnit(a, "Quenlor Vida Pravik K8", 18101);
    u.removeObject(kCob + "1.1.7.1.1.2.4");
    TCNDevice dev(a, "001EC215000C");
    ASSERT_TRUE(devtest::waitUntil([&] { return dev.GetTransmitterCount() == 3 && dev.GetReceiverCount() == 4; }));
    EXPECT_EQ(dev.GetHardwareId(), 18101);
    // Once: later readings do not read the counts again.
    env().agent().clearJournal();
    ASSERT_TRUE(devtest::waitUntil([&] { return statusRequests(a).size() >= 3; }));
    for (auto& e : env().journalFor(a)) EXPECT_FALSE(namesBundleObject(e));
}

TEST_F(ThreadTest, UnrecognisedIdNeverReadsCounts) {
    const std::string a = nextAddress();
    addUnit(a, "Quenlor Vida Pravik K8", 7);
    TCNDevice dev(a, "001EC215000D");
    ASSERT_TRUE(devtest::waitUntil([&] { return statusRequests(a).size() >= 4; }));
    EXPECT_EQ(dev.GetHardwareId(), TCNDevice::kUnknownHardwareId);
    for (auto& e : env().journalFor(a)) EXPECT_FALSE(namesBundleObject(e));
    EXPECT_EQ(dev.GetTransmitterCount(), 0);
    EXPECT_EQ(dev.GetReceiverCount(), 0);
}

TEST_F(ThreadTest, ReaderWithoutAnyAnswerRunsAgainLater) {
    const std::string a = nextAddress();
    auto& u = addUnit(a, "Quenlor Vida Pravik K8", 18101);
    auto dropBundles = [&](bool on) {
        for (int n = 1; n <= 8; ++n) {
            u.dropRequestsNaming(kCob + "1.1.7.1.1.2." + std::to_string(n), on);
            u.dropRequestsNaming(kCob + "1.1.6.1.1.2." + std::to_string(n), on);
        }
    };
    dropBundles(true);
    TCNDevice dev(a, "001EC215000E");
    ASSERT_TRUE(devtest::waitUntil([&] { return dev.GetHardwareId() == 18101; }));
    ASSERT_TRUE(devtest::waitUntil([&] { return !dev.BundleReaderRunning(); }));
    devtest::serveFor(milliseconds(50));
    EXPECT_EQ(dev.GetTransmitterCount(), 0);
    dropBundles(false);
    EXPECT_TRUE(devtest::waitUntil([&] { return dev.GetTransmitterCount() == 4 && dev.GetReceiverCount() == 4; }));
}

TEST_F(ThreadTest, DestroyRecordWhileReaderRuns) {
    const std::string a = nextAddress();
    auto& u = addUnit(a, "Quenlor Vida Pravik K8", 18101);
    for (int n = 1; n <= 8; ++n) u.dropRequestsNaming(kCob + "1.1.7.1.1.2." + std::to_string(n), true);
    for (int round = 0; round < 3; ++round) {
        auto dev = std::make_unique<TCNDevice>(a, "001EC215000F");
        ASSERT_TRUE(devtest::waitUntil([&] { return dev->BundleReaderRunning(); }));
        const auto start = std::chrono::steady_clock::now();
        dev.reset();
        EXPECT_WITHIN(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        // Whatever the reader still had queued must find nothing to write into.
        devtest::serveFor(milliseconds(100));
    }
}

TEST_F(ThreadTest, AddressChangeDropsTheOldReader) {
    const std::string oldAddress = nextAddress(), newAddress = nextAddress();
    auto& oldUnit = addUnit(oldAddress, "Quenlor Vida Pravik K8", 18101);
    // The old unit answers slowly: its reader is still busy at the change.
    for (int n = 1; n <= 8; ++n) oldUnit.dropRequestsNaming(kCob + "1.1.7.1.1.2." + std::to_string(n), true);
    auto& newUnit = addUnit(newAddress, "Quenlor Vida Pravik K8", 18101);
    for (int n = 3; n <= 8; ++n) newUnit.removeObject(kCob + "1.1.7.1.1.2." + std::to_string(n));
    for (int n = 2; n <= 8; ++n) newUnit.removeObject(kCob + "1.1.6.1.1.2." + std::to_string(n));

    // The old reader's requests: how many, and the attempts of its latest one.
    struct Seen {
        size_t requests = 0;
        int lastAttempts = 0;
    };
    auto readerRequests = [&] {
        Seen seen;
        int32_t last = 0;
        for (auto& e : env().journalFor(oldAddress)) {
            if (!namesBundleObject(e)) continue;
            ++seen.requests;
            seen.lastAttempts = e.requestId == last ? seen.lastAttempts + 1 : 1;
            last = e.requestId;
        }
        return seen;
    };

    TCNDevice dev(oldAddress, "001EC2150010");
    ASSERT_TRUE(devtest::waitUntil([&] { return readerRequests().requests >= 1; }));
    dev.ChangeDeviceAddress(newAddress, false);
    const Seen atReturn = readerRequests();
    EXPECT_EQ(dev.GetIPAddress(), newAddress);
    EXPECT_EQ(dev.GetDescription(), "0");
    EXPECT_EQ(dev.GetErrorText(), "/");
    EXPECT_EQ(dev.GetHardwareId(), 18101);
    // It did not wait for the reader: the unanswered request was not over
    // when the change returned, and its further attempts still come.
    const bool laterAttempt =
        devtest::waitUntil([&] { return readerRequests().requests > atReturn.requests; }, milliseconds(2000));
    EXPECT_TRUE(atReturn.lastAttempts <= TMainFormBundleThread::kRetries || laterAttempt)
        << atReturn.lastAttempts << " attempts at the change, none after it";
    ASSERT_TRUE(devtest::waitUntil([&] { return dev.GetTransmitterCount() == 2 && dev.GetReceiverCount() == 1; }));
    devtest::serveFor(milliseconds(300));
    EXPECT_EQ(dev.GetTransmitterCount(), 2);
    EXPECT_EQ(dev.GetReceiverCount(), 1);
    // The new thread polls the new address only.
    env().agent().clearJournal();
    ASSERT_TRUE(devtest::waitUntil([&] { return statusRequests(newAddress).size() >= 2; }));
    EXPECT_TRUE(statusRequests(oldAddress).empty());
}

// The system refuses the status thread of an address change: the record is
// in step with the new address all the same (nothing of the old address's
// texts is kept), says why it does not poll, and starts the thread when its
// error text is next read, as each pass of the list does; only then does it
// poll, and the new address.
TEST_F(ThreadTest, AStatusThreadRefusedAtAnAddressChangeStartsAtALaterReading) {
    const std::string oldAddress = nextAddress();
    const std::string newAddress = nextAddress();
    addUnit(oldAddress, "Quenlor Vida Pravik K8");
    addUnit(newAddress, "Quenlor Vida Pravik K8 moved");
    TCNDevice dev(oldAddress, "001EC2150030");
    ASSERT_TRUE(devtest::waitUntil([&] { return dev.GetDescription() == "Quenlor Vida Pravik K8"; }));
    {
        halvane::test::ThreadRefusal refusal;
        if (!refusal.Refused()) GTEST_SKIP() << "threads could not be refused here";
        EXPECT_NO_THROW(dev.ChangeDeviceAddress(newAddress, false));
        EXPECT_EQ(dev.GetIPAddress(), newAddress);
        EXPECT_EQ(dev.GetDescription(), "0");
        EXPECT_EQ(dev.GetLocation(), "0");
        EXPECT_EQ(dev.GetErrorText(), "/");  // tried again, refused again
        EXPECT_EQ(dev.StatusStartFailure(), "Resource temporarily unavailable");
        ASSERT_NE(dev.StatusThread(), nullptr);
        EXPECT_FALSE(dev.StatusThread()->Started());
    }
    devtest::serveFor(milliseconds(200));  // the old thread ends meanwhile
    env().agent().clearJournal();
    devtest::serveFor(milliseconds(200));
    EXPECT_TRUE(statusRequests(newAddress).empty());  // nothing started it by itself
    EXPECT_FALSE(dev.StatusThread()->Started());
    dev.GetErrorText();
    EXPECT_EQ(dev.StatusStartFailure(), "");
    EXPECT_TRUE(dev.StatusThread()->Started());
    ASSERT_TRUE(devtest::waitUntil([&] { return dev.GetDescription() == "Quenlor Vida Pravik K8 moved"; }));
    EXPECT_TRUE(statusRequests(oldAddress).empty());
}

TEST_F(ThreadTest, AddressChangeCanWriteTheStaticAddress) {
    const std::string a = nextAddress();
    addUnit(a, "Quenlor Vida Pravik K8");
    TCNDevice dev(a, "001EC2150012");
    ASSERT_TRUE(devtest::waitUntil([&] { return dev.GetDescription() != "0"; }));
    env().agent().clearJournal();
    dev.ChangeDeviceAddress(a, true);
    std::vector<cnsim::JournalEntry> sets;
    for (auto& e : env().journalFor(a))
        if (e.pduType == 0xA3) sets.push_back(e);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(SimEnvironment::oids(sets[0]), std::vector<std::string>{kCob + "1.1.9.2.1.0"});
    uint32_t expected = 0;
    ASSERT_EQ(inet_pton(AF_INET, a.c_str(), &expected), 1);
    EXPECT_EQ(sets[0].varbinds[0].second, cnsim::Value::makeIp(ntohl(expected)));
}

// The window's session is opened on its first request: the new address is
// still set through the old one, and later requests go to the new one.
TEST_F(ThreadTest, StaticAddressGoesThroughTheOldAddressAndLaterRequestsToTheNew) {
    const std::string oldAddress = nextAddress();
    const std::string newAddress = nextAddress();
    addUnit(oldAddress, "Quenlor Vida Pravik K8");
    addUnit(newAddress, "Quenlor Vida Pravik K8");
    TCNDevice dev(oldAddress, "001EC2150013");
    // SETs told apart by request id: a retry of one (a slow run) is that one.
    auto setsTo = [&](const std::string& address) {
        std::set<int32_t> ids;
        for (auto& e : env().journalFor(address))
            if (e.pduType == 0xA3) ids.insert(e.requestId);
        return ids.size();
    };
    env().agent().clearJournal();
    dev.ChangeDeviceAddress(newAddress, true);
    EXPECT_EQ(setsTo(oldAddress), 1u);
    EXPECT_EQ(setsTo(newAddress), 0u);
    env().agent().clearJournal();
    int32_t value = 0;
    dev.GetIntegerOID(kCob + "1.1.3.4.0", value);
    bool askedNew = false;
    for (auto& e : env().journalFor(newAddress))
        if (e.pduType == 0xA0 && SimEnvironment::oids(e) == std::vector<std::string>{kCob + "1.1.3.4.0"})
            askedNew = true;
    EXPECT_TRUE(askedNew);
    for (auto& e : env().journalFor(oldAddress))
        EXPECT_NE(SimEnvironment::oids(e), std::vector<std::string>{kCob + "1.1.3.4.0"});
}

TEST_F(ThreadTest, RecordsComeAndGoWhileHandOversAreQueued) {
    TCNDeviceThread::SetPeriods(milliseconds(1), milliseconds(1), milliseconds(1));
    const std::string a = nextAddress();
    addUnit(a, "Quenlor Vida Pravik K8", 18101);
    for (int round = 0; round < 10; ++round) {
        auto dev = std::make_unique<TCNDevice>(a, "001EC2150020");
        const size_t before = env().journalFor(a).size();
        ASSERT_TRUE(devtest::waitUntil([&] { return env().journalFor(a).size() >= before + 2 + round % 3; }));
        // Gone before its last hand-over is served.
        dev.reset();
        devtest::serveFor(milliseconds(5));
    }
}
