// The hidapi transport on a machine without Grellan devices: it finds none,
// opens nothing, and refuses transfers without a device.
#include "platform/hid/hidapi_transport.h"

#include <gtest/gtest.h>

namespace {

TEST(HidapiTransport, FindsNoGrellanDevices) {
    Hid::HidapiTransport t;
    EXPECT_TRUE(t.enumerate(0x208D, 0x0000).empty());
    EXPECT_TRUE(t.enumerate(0x208D, 0x0001).empty());
    EXPECT_TRUE(t.enumerate(0x1C40, 0x0FA1).empty());
    // Whatever else is present is reported with a path.
    for (const auto& d : t.enumerate()) EXPECT_FALSE(d.path.empty());
}

TEST(HidapiTransport, NothingOpenMeansNoTransfer) {
    Hid::HidapiTransport t;
    EXPECT_FALSE(t.open("/dev/hidraw-none"));
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(t.featureReportLength(), 0);
    uint8_t buf[8] = {};
    EXPECT_EQ(t.getFeature(buf, sizeof buf), -1);
    EXPECT_EQ(t.setFeature(buf, sizeof buf), -1);
    t.close();
    t.close();
    EXPECT_FALSE(t.isOpen());
}

}  // namespace
