// The udev watcher's bookkeeping: a removal is named by what the arrival (or
// the first scan) told, since the parent's sysfs entry is gone by then.
#include "platform/hid/udev_watcher.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(HidId, Parses) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t vid;
        uint16_t pid;
    };
    const Case cases[] = {
        {"0003:0000208D:00000001", true, 0x208D, 0x0001},
        {"0003:00001C40:00000FA1", true, 0x1C40, 0x0FA1},
        {"0005:0000046d:0000b33a", true, 0x046D, 0xB33A},
        {"0003:0001208D:00000001", false, 0, 0},   // vendor above 16 bits
        {"0003:208D", false, 0, 0},
        {"0003:0000208D:00000001:7", false, 0, 0},
        {"0003:00002G8D:00000001", false, 0, 0},
        {"0003::00000001", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto ids = Hid::ParseHidId(c.text);
        EXPECT_EQ(ids.has_value(), c.ok) << c.text;
        if (ids && c.ok) {
            EXPECT_EQ(ids->first, c.vid) << c.text;
            EXPECT_EQ(ids->second, c.pid) << c.text;
        }
    }
}

// Socket notifiers want an application object.
class AppEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "platform_hid_test";
        static char* argv[] = {arg0, nullptr};
        app_ = new QCoreApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

private:
    QCoreApplication* app_ = nullptr;
};
const auto* const kEnv = testing::AddGlobalTestEnvironment(new AppEnvironment);

TEST(UdevWatcher, RemovalIsNamedByTheEarlierArrival) {
    Hid::UdevWatcher w;
    QSignalSpy arrived(&w, &Hid::IDeviceWatcher::arrived);
    QSignalSpy removed(&w, &Hid::IDeviceWatcher::removed);

    w.deliver("add", "/dev/hidraw7", std::make_pair(uint16_t(0x208D), uint16_t(0x0001)));
    ASSERT_EQ(arrived.count(), 1);
    EXPECT_EQ(arrived[0][0].toString(), "/dev/hidraw7");
    EXPECT_EQ(arrived[0][1].toUInt(), 0x208Du);
    EXPECT_EQ(arrived[0][2].toUInt(), 0x0001u);

    w.deliver("change", "/dev/hidraw7", std::nullopt);
    EXPECT_EQ(arrived.count() + removed.count(), 1);

    w.deliver("remove", "/dev/hidraw7", std::nullopt);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toUInt(), 0x208Du);
    EXPECT_EQ(removed[0][2].toUInt(), 0x0001u);

    // Gone from the book: a second removal and an unknown one are anonymous.
    w.deliver("remove", "/dev/hidraw7", std::nullopt);
    w.deliver("remove", "/dev/hidraw9", std::nullopt);
    ASSERT_EQ(removed.count(), 3);
    EXPECT_EQ(removed[1][1].toUInt(), 0u);
    EXPECT_EQ(removed[2][2].toUInt(), 0u);

    // An arrival whose ids could not be read forgets what that node was.
    w.deliver("add", "/dev/hidraw7", std::make_pair(uint16_t(0x208D), uint16_t(0x0000)));
    w.deliver("add", "/dev/hidraw7", std::nullopt);
    w.deliver("remove", "/dev/hidraw7", std::nullopt);
    EXPECT_EQ(removed.last()[1].toUInt(), 0u);
}

TEST(UdevWatcher, StartsAndStopsCleanly) {
    Hid::UdevWatcher w;
    // A container may refuse the netlink socket; either way nothing breaks.
    if (w.start()) {
        EXPECT_TRUE(w.isRunning());
        EXPECT_TRUE(w.start());
    }
    w.stop();
    EXPECT_FALSE(w.isRunning());
    w.stop();
}

}  // namespace
