// Community and ports come from the settings, with defaults where a value is
// missing or unusable.
#include "discovery.h"

#include "registry.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(DiscoverySettings, ReadsCommunityAndPorts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1);

    struct Case {
        const char* what;
        std::vector<std::pair<const char*, QVariant>> values;
        std::string community;
        uint16_t snmp, server, client;
    };
    // Each value falls back on its own: a port of 0 or 70000 does not fit a 16-bit port, and
    // "sixty-seven" is not a number, so those ports revert to 67 and 68 while the unstored
    // community stays at its default.
    const Case cases[] = {
        {"nothing stored", {}, "quombex", 161, 67, 68},
        {"all stored",
         {{"SnmpCommunity", "other"}, {"SnmpPort", 16161}, {"BootpServerPort", 10067}, {"BootpClientPort", 10068}},
         "other", 16161, 10067, 10068},
        {"ports out of range", {{"BootpServerPort", 0}, {"BootpClientPort", 70000}}, "quombex", 161, 67, 68},
        {"port not a number", {{"BootpServerPort", "sixty-seven"}}, "quombex", 161, 67, 68},
    };
    for (const auto& c : cases) {
        halvane::registry::Key key;
        ASSERT_TRUE(key.isValid()) << key.errorString().toStdString();
        // All four values are removed before each case, so a value written by an earlier case
        // cannot reach the next one.
        for (const char* n : {"SnmpCommunity", "SnmpPort", "BootpServerPort", "BootpClientPort"})
            key.deleteValue(n);
        for (const auto& [name, v] : c.values) {
            // An integer literal gives a QVariant of type Int and a string literal gives a
            // QString, so this picks writeInteger or writeString and lets a text value sit where a
            // number is expected.
            if (v.typeId() == QMetaType::Int)
                ASSERT_TRUE(key.writeInteger(name, v.toInt()));
            else
                ASSERT_TRUE(key.writeString(name, v.toString()));
        }
        const auto cfg = discovery::configFromSettings();
        EXPECT_EQ(cfg.community, c.community) << c.what;
        EXPECT_EQ(cfg.snmpPort, c.snmp) << c.what;
        EXPECT_EQ(cfg.bootpServerPort, c.server) << c.what;
        EXPECT_EQ(cfg.bootpClientPort, c.client) << c.what;
    }
    ::unsetenv("XDG_CONFIG_HOME");
}
