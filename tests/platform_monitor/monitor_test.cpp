// The monitor on ALSA's null devices: it starts, copies, stops, restarts, and
// refuses devices it cannot have without starting anything.
#include "platform/monitor/monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

const bool kConfig = setenv("ALSA_CONFIG_PATH", HALVANE_FIXTURES_DIR "/alsa/null-devices.conf", 1) == 0;

// Waits for the copy to make progress; the deadline only guards a hang.
bool copies(const GN_Monitor& m, uint64_t beyond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (m.FramesCopied() > beyond) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(Monitor, StartCopiesUntilStop) {
    ASSERT_TRUE(kConfig);
    GN_Monitor m;
    ASSERT_EQ(m.Start(0, 2), GN_OK) << m.LastError();
    EXPECT_TRUE(m.IsRunning());
    EXPECT_TRUE(copies(m, 0));
    EXPECT_EQ(m.Stop(), GN_OK);
    EXPECT_FALSE(m.IsRunning());
    const uint64_t after = m.FramesCopied();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(m.FramesCopied(), after);  // nothing runs after Stop
}

TEST(Monitor, StartWhileRunningRestarts) {
    GN_Monitor m;
    ASSERT_EQ(m.Start(0, 0), GN_OK) << m.LastError();
    ASSERT_TRUE(copies(m, GN_Monitor::kPeriodFrames));
    ASSERT_EQ(m.Start(2, 0), GN_OK) << m.LastError();
    EXPECT_TRUE(m.IsRunning());
    EXPECT_TRUE(copies(m, 0));
    m.Stop();
}

TEST(Monitor, StopWithoutStartIsHarmless) {
    GN_Monitor m;
    EXPECT_EQ(m.Stop(), GN_OK);
    EXPECT_EQ(m.Stop(), GN_OK);
    EXPECT_FALSE(m.IsRunning());
}

TEST(Monitor, BadNumbersAndUnopenableDevicesAreRefused) {
    struct Case {
        long in;
        long out;
        long result;
    };
    const Case cases[] = {
        {-1, 0, GN_E_BADDEVICE}, {0, -1, GN_E_BADDEVICE}, {3, 0, GN_E_BADDEVICE},
        {0, 3, GN_E_BADDEVICE},  {-1, -1, GN_E_BADDEVICE}, {1, 0, GN_E_OPEN},
        {0, 1, GN_E_OPEN},
    };
    GN_Monitor m;
    for (const Case& c : cases) {
        EXPECT_EQ(m.Start(c.in, c.out), c.result) << c.in << "," << c.out;
        EXPECT_FALSE(m.IsRunning());
        EXPECT_FALSE(m.LastError().empty());
    }
    // A refused restart leaves nothing of the earlier run going.
    ASSERT_EQ(m.Start(0, 0), GN_OK);
    EXPECT_EQ(m.Start(1, 0), GN_E_OPEN);
    EXPECT_FALSE(m.IsRunning());
}

// Numbers with the names they were listed under: a number that names
// another device now (or none) starts nothing and says so; an empty name is
// not checked; the right name starts as the number alone would.
TEST(Monitor, StartListedTakesOnlyTheDeviceThatWasListed) {
    struct Case {
        long in, out;
        const char* inPcm;
        const char* outPcm;
        long result;
    };
    const Case cases[] = {
        {2, 0, "grellan_null_b", "grellan_null_a", GN_OK},
        {2, 0, "", "", GN_OK},
        {0, 0, "grellan_null_b", "grellan_null_a", GN_E_CHANGED},
        {2, 2, "grellan_null_b", "grellan_null_a", GN_E_CHANGED},
        {5, 0, "grellan_null_b", "grellan_null_a", GN_E_CHANGED},
        {-1, 0, "", "grellan_null_a", GN_E_BADDEVICE},
    };
    GN_Monitor m;
    for (const Case& c : cases) {
        EXPECT_EQ(m.StartListed(c.in, c.out, c.inPcm, c.outPcm), c.result) << c.in << "," << c.out;
        EXPECT_EQ(m.IsRunning(), c.result == GN_OK) << c.in << "," << c.out;
        if (c.result == GN_E_CHANGED) {
            EXPECT_NE(m.LastError().find("have changed since they were listed"), std::string::npos) << m.LastError();
        }
        EXPECT_EQ(m.LastError().empty(), c.result == GN_OK) << m.LastError();
        m.Stop();
    }
}

TEST(Monitor, DestroyedWhileRunningStops) {
    auto m = std::make_unique<GN_Monitor>();
    ASSERT_EQ(m->Start(2, 2), GN_OK);
    m.reset();  // joins, closes both devices
}

}  // namespace
