// The simulated models the main program meets, seen through a device record:
// how each is classified, the Sollux unit's host processor, and the partner
// amplifier's fault registers.
#include "DeviceTestSupport.h"

#include "platform/dspxml/dspconductorxml.h"

#include <chrono>
#include <thread>

using devtest::SimEnvironment;
using std::chrono::milliseconds;

namespace {

// One simulated environment per process, created on first use and shared by every test. Units
// added by one test therefore remain in the agent for the tests that follow.
SimEnvironment& env() {
    static SimEnvironment e;
    return e;
}

// The unit at ADDRESS, added on first use (tests may repeat in one process).
cnsim::Unit& unitAt(const std::string& model, const std::string& address) {
    // An existing unit at this address is reused, so repeating the test in one process does not
    // add it twice.
    if (auto* u = env().agent().unit(address)) return *u;
    return env().agent().addUnit(model, address);
}

class ModelTest : public ::testing::Test {
protected:
    // Short poll periods of 30 ms make the waits below finish quickly. TearDown restores the
    // defaults.
    void SetUp() override {
        env();
        TCNDeviceThread::SetPeriods(milliseconds(30), milliseconds(30), milliseconds(30));
    }
    void TearDown() override { TCNDeviceThread::ResetPeriods(); }
};

}  // namespace

TEST_F(ModelTest, ClassificationOfEachModel) {
    struct Case {
        const char* model; const char* address; const char* prefix;
        bool partner; bool sollux; int32_t hardwareId; bool userDsp; int receivers; int transmitters;
    };
    // Each model gets its own loopback address, so the units do not share agent state across
    // cases.
    const Case cases[] = {
        {"Pravik K8", "127.0.22.2", "Quenlor Vida Pravik K8 ", false, false, 6918, true, 8, 3},
        {"Tessaro 4/2 Rev 2", "127.0.22.3", "Quenlor Vida Tessaro 4/2 Rev 2 ", false, false, 49611, false, 2, 2},
        {"Sollux 18/6", "127.0.22.4", "Quenlor Vida Sollux 18/6 ", false, true, 49612, false, 4, 4},
        {"Vexholt WDX", "127.0.22.6", "Vexholt WDX ", false, false, 18110, false, 2, 1},
        {"Vexholt MOVC", "127.0.22.7", "Vexholt MOVC ", true, false, TCNDevice::kUnknownHardwareId, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        unitAt(c.model, c.address);
        TCNDevice dev(c.address, "001EC2160000");
        // Waits up to the default ten seconds for the description to change from "0". The ASSERT
        // ends the whole test, not just this case.
        ASSERT_TRUE(devtest::waitUntil([&] { return dev.GetDescription() != "0"; }));
        // rfind with position 0 returns 0 only when the description starts with the prefix.
        EXPECT_EQ(dev.GetDescription().rfind(c.prefix, 0), 0u) << dev.GetDescription();
        EXPECT_EQ(dev.IsPartnerController(), c.partner);
        EXPECT_EQ(dev.IsSolluxUnit(), c.sollux);
        EXPECT_EQ(dev.GetHardwareId(), c.hardwareId);
        EXPECT_EQ(dev.HasUserDSP(), c.userDsp);
        // The receiver and transmitter counts are waited for separately, because they can settle
        // after the description does.
        EXPECT_TRUE(devtest::waitUntil([&] {
            return dev.GetReceiverCount() == c.receivers && dev.GetTransmitterCount() == c.transmitters;
        }));
        int32_t userDsp = -1;
        // A return of 0 means the read succeeded. The read must succeed exactly for the models
        // marked with user DSP.
        EXPECT_EQ(dev.GetIntegerOID(".1.3.6.1.4.1.2680.1.4.1.1.0", userDsp) == 0, c.userDsp);
    }
}

// A probe that finished with an answer still waiting in the window's queue
// is not thrown away with its answer when the next look replaces it.
TEST_F(ModelTest, AFinishedProbesAnswerIsKeptWhenTheNextLookReplacesIt) {
    TCNDevice::SetLoopbackPeersAllowed(true);
    TCNDevice::SetAdapterNetwork(0x7F000001u, 0xFF000000u);
    unitAt("Sollux 18/6", "127.0.22.20");
    unitAt("Sollux 18/6 Host", "127.0.22.21");
    TCNDevice dev("127.0.22.20", "001EC2160020");
    ASSERT_TRUE(devtest::waitUntil([&] { return dev.IsSolluxUnit(); }));
    // This first call returns false, and the probe is left running in the background.
    EXPECT_FALSE(dev.ProbeSolluxController());
    // Wait for the probe without serving the window's queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // This loop sleeps instead of calling waitUntil, so the application queue is not served while
    // the probe finishes. The probe's answer therefore stays queued until the next call.
    while (dev.HostProbeRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    ASSERT_FALSE(dev.HostProbeRunning());
    // The next call replaces the finished probe but still takes its queued answer.
    EXPECT_TRUE(dev.ProbeSolluxController());
    EXPECT_TRUE(dev.IsHostProcessorReachable());
    TCNDevice::SetLoopbackPeersAllowed(false);
    TCNDevice::SetAdapterNetwork(0, 0);
}

TEST_F(ModelTest, SolluxHostProcessorOnTheNextAddress) {
    TCNDevice::SetLoopbackPeersAllowed(true);
    TCNDevice::SetAdapterNetwork(0x7F000001u, 0xFF000000u);
    unitAt("Sollux 18/6", "127.0.22.10");
    // If an earlier run in this process added the host, it is unplugged so that the host starts
    // out absent.
    if (auto* host = env().agent().unit("127.0.22.11")) host->unplug();
    TCNDevice dev("127.0.22.10", "001EC2160010");
    ASSERT_TRUE(devtest::waitUntil([&] { return dev.IsSolluxUnit(); }));
    EXPECT_FALSE(dev.ProbeSolluxController());  // no host processor yet
    ASSERT_TRUE(devtest::waitUntil([&] { return !dev.HostProbeRunning(); }));
    // Serving the queue briefly delivers any answer the finished probe left queued before
    // reachability is checked.
    devtest::serveFor(milliseconds(20));
    EXPECT_FALSE(dev.IsHostProcessorReachable());
    unitAt("Sollux 18/6 Host", "127.0.22.11").replug();
    EXPECT_TRUE(devtest::waitUntil([&] { return dev.ProbeSolluxController(); }));
    // The journal check shows that requests actually reached the host's address.
    bool sawHost = false;
    for (auto& e : env().agent().journal())
        if (e.unitAddress == "127.0.22.11") sawHost = true;
    EXPECT_TRUE(sawHost);
    TCNDevice::SetLoopbackPeersAllowed(false);
    TCNDevice::SetAdapterNetwork(0, 0);
}

TEST_F(ModelTest, PartnerAmplifierFaultBits) {
    auto& u = unitAt("Vexholt WDX", "127.0.22.12");
    TCNDevice dev("127.0.22.12", "001E2160012");
    // Waits until the error text is something other than "/" and the last status is 0. The
    // following 100 ms of serving let the fault state settle before it is checked.
    ASSERT_TRUE(devtest::waitUntil([&] { return dev.GetErrorText() != "/" && dev.GetLastStatus() == 0; }));
    devtest::serveFor(milliseconds(100));
    EXPECT_FALSE(dev.HasFault());
    TDspConductorXml xml;
    ASSERT_TRUE(xml.LoadDeliverableXMLFile(std::string(HALVANE_BIN_DIR) + "/WDX[DSP].xml"));
    // Looks up the OID of the amplifier's status register in the WDX description loaded from the
    // build output folder.
    const std::string p8 = xml.FindDeviceParameterOID("Amp Status Registers", "user_int_8");
    ASSERT_FALSE(p8.empty());
    // The fault bits are settable over SNMP like on the amplifier's own panel.
    EXPECT_EQ(dev.SetIntegerOID(p8, 0), 0);
    EXPECT_TRUE(devtest::waitUntil([&] { return dev.HasFault(); }));
    // Any leading dot of the OID is dropped before it is used as the agent's key. Setting the
    // value to 1 must clear the fault.
    u.setValue(p8[0] == '.' ? p8.substr(1) : p8, cnsim::Value::makeInt(1));
    EXPECT_TRUE(devtest::waitUntil([&] { return !dev.HasFault(); }));
}
