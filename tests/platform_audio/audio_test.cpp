// The device list on ALSA's null devices, defined by a test configuration in
// place of the machine's: no sound hardware needed.
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Before anything touches ALSA, which reads its configuration once.
const bool kConfig = setenv("ALSA_CONFIG_PATH", HALVANE_FIXTURES_DIR "/alsa/null-devices.conf", 1) == 0;

// The listing keeps a device that cannot be opened, so the three entries stand in the
// configuration's order in both directions.
TEST(AlsaDevices, ListsTheConfiguredDevicesInOrderForBothDirections) {
    // If setenv failed, ALSA reads the machine's own configuration and the counts below would mean
    // nothing.
    ASSERT_TRUE(kConfig);
    for (auto dir : {Audio::Direction::Capture, Audio::Direction::Playback}) {
        const auto list = Audio::AlsaPcmList(dir);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].name, "grellan_null_a");
        EXPECT_EQ(list[0].description, "Null Device A");
        EXPECT_EQ(list[1].name, "grellan_missing");
        EXPECT_EQ(list[2].name, "grellan_null_b");
        EXPECT_EQ(list[2].description, "Null Device B, Second line");  // one line for a list entry
    }
}

// Count fills the enumerator for a direction. Query then gives an entry only for an index inside
// that count whose device opens: index 1 is listed but fails, and -1 and 3 lie outside the three.
TEST(AlsaDevices, QueryFailsForADeviceThatCannotBeOpened) {
    Audio::AlsaDeviceEnumerator e;
    for (auto dir : {Audio::Direction::Capture, Audio::Direction::Playback}) {
        ASSERT_EQ(e.Count(dir), 3);
        ASSERT_TRUE(e.Query(dir, 0));
        EXPECT_EQ(e.Query(dir, 0)->description, "Null Device A");
        EXPECT_FALSE(e.Query(dir, 1));
        ASSERT_TRUE(e.Query(dir, 2));
        EXPECT_EQ(e.Query(dir, 2)->name, "grellan_null_b");
        EXPECT_FALSE(e.Query(dir, -1));
        EXPECT_FALSE(e.Query(dir, 3));
    }
}

// With no Count first the enumerator holds no entries, so even index 0 yields nothing.
TEST(AlsaDevices, QueryBeforeCountFindsNothing) {
    Audio::AlsaDeviceEnumerator e;
    EXPECT_FALSE(e.Query(Audio::Direction::Capture, 0));
}

// An openable device passes. The listed but unopenable one, an unknown name and an empty name all
// fail, and the unopenable one leaves its reason in error.
TEST(AlsaDevices, UsableSaysWhyNot) {
    std::string error;
    EXPECT_TRUE(Audio::AlsaPcmUsable("grellan_null_a", Audio::Direction::Playback, &error));
    EXPECT_FALSE(Audio::AlsaPcmUsable("grellan_missing", Audio::Direction::Capture, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Audio::AlsaPcmUsable("no_such_pcm", Audio::Direction::Capture, &error));
    EXPECT_FALSE(Audio::AlsaPcmUsable("", Audio::Direction::Capture, &error));
}

}  // namespace
