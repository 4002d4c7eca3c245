// The Lummet device object against cnsim: identifiers, names as Latin-1
// octets, reads that fail, and the fatal string read.
#include "LummetDevice.h"
#include "tests/norrik/OutputTestSupport.h"

using namespace outputtest;

namespace {

// Shared prefix of every unit identifier in these tests; the per-channel entries then add a column
// and the channel index plus one.
const std::string kL = "1.3.6.1.4.1.2680.1.3.3.5.";

// Builds a device for one address and gathers every fatal report it raises; the callback captures
// this, so reports land in the Dev it was built in.
struct Dev {
    QStringList fatal;
    std::unique_ptr<TLummetDevice> d;
    explicit Dev(const std::string& ip, bool demo = false) {
        TLummetDevice::Settings s;
        s.demo = demo;
        s.fatal = [this](const QString& t) { fatal << t; };
        d = std::make_unique<TLummetDevice>(ip, false, s);
    }
};

std::string octetsSent(const std::string& ip) {
    const auto j = env().journal(ip, 0xA3);
    return j.empty() ? std::string("<none>") : j.back().varbinds.at(0).second.octets;
}

}  // namespace

TEST(LummetDevice, Identifiers) {
    // Channel 15 ends in ".16": name is column 6, bundle column 5, submap column 13.
    EXPECT_EQ(TLummetDevice::ChannelNameOID(15), kL + "6.16");
    EXPECT_EQ(TLummetDevice::ChannelBundleOID(15), kL + "5.16");
    EXPECT_EQ(TLummetDevice::ChannelSubmapOID(15), kL + "13.16");
    unit("Lummet", "127.0.32.2");
    Dev dev("127.0.32.2");
    env().agent().clearJournal();
    TOverrideRecord r;
    // The four override values are read in one request, in the order 7, 8, 11, 10, checked below.
    ASSERT_EQ(dev.d->GetOverrideData(&r), 0);
    EXPECT_EQ(r.bundle, 1010);
    EXPECT_EQ(r.groups, 3);
    const auto j = env().journal("127.0.32.2", 0xA0);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 4u);
    EXPECT_EQ(j[0].varbinds[0].first, kL + "7.0");
    EXPECT_EQ(j[0].varbinds[1].first, kL + "8.0");
    EXPECT_EQ(j[0].varbinds[2].first, kL + "11.0");
    EXPECT_EQ(j[0].varbinds[3].first, kL + "10.0");
    env().agent().clearJournal();
    // One request carries both values for channel 15, bundle before submap.
    ASSERT_EQ(dev.d->SetBundleSubmapData(15, 4001, 8), 0);
    EXPECT_EQ(sent("127.0.32.2"),
              (std::vector<std::pair<std::string, int64_t>>{{kL + "5.16", 4001}, {kL + "13.16", 8}}));
}

TEST(LummetDevice, NamesAreLatin1OctetsOfAtMostSixteen) {
    auto& u = unit("Lummet", "127.0.32.3");
    Dev dev("127.0.32.3");
    // Sixteen characters is the longest name accepted, and it is sent unchanged.
    ASSERT_EQ(dev.d->SetChannelName(0, QStringLiteral("ABCDEFGHIJKLMNOP")), 0);
    EXPECT_EQ(octetsSent("127.0.32.3"), "ABCDEFGHIJKLMNOP");
    ASSERT_EQ(dev.d->SetChannelName(1, QString()), 0);
    EXPECT_EQ(octetsSent("127.0.32.3"), "");
    // The accented character goes out as the single Latin-1 octet 0xE9 and reads back as the same
    // character.
    ASSERT_EQ(dev.d->SetOverrideName(QStringLiteral("Caf\u00e9")), 0);
    EXPECT_EQ(octetsSent("127.0.32.3"), "Caf\xe9");
    QString name;
    ASSERT_EQ(dev.d->GetOverrideName(&name), 0);
    EXPECT_EQ(name, QStringLiteral("Caf\u00e9"));
    // Not Latin-1, or too long: refused without a request.
    env().agent().clearJournal();
    EXPECT_NE(dev.d->SetChannelName(2, QStringLiteral("\u20ac")), 0);
    EXPECT_NE(dev.d->SetChannelName(2, QStringLiteral("ABCDEFGHIJKLMNOPQ")), 0);
    EXPECT_TRUE(env().journal("127.0.32.3").empty());
    // A longer name from the unit is cut to sixteen.
    u.setValue(kL + "6.5", cnsim::Value::makeString("0123456789abcdefXYZ"));
    ASSERT_EQ(dev.d->GetChannelName(4, &name), 0);
    EXPECT_EQ(name, QStringLiteral("0123456789abcdef"));
    EXPECT_TRUE(dev.fatal.isEmpty());
}

TEST(LummetDevice, FailedReadsLeaveTheOutputsAlone) {
    auto& u = unit("Lummet", "127.0.32.4");
    Dev dev("127.0.32.4");
    // Sentinel values show whether a failed read wrote to the outputs.
    int32_t bundle = -7, submap = -7;
    // The unit's error code 2 comes back as the call's result; it is reset so later reads succeed.
    u.failWith(2);
    EXPECT_EQ(dev.d->GetBundleSubmapData(3, &bundle, &submap), 2);
    u.failWith(0);
    EXPECT_EQ(bundle, -7);
    EXPECT_EQ(submap, -7);
    // A number where a name belongs: a failure, not an empty name.
    u.wrongTypeFor(kL + "6.2", true);
    QString name = QStringLiteral("kept");
    // A reply of the wrong type gives result 5 and keeps the caller's string.
    EXPECT_EQ(dev.d->GetChannelName(1, &name), 5);
    EXPECT_EQ(name, QStringLiteral("kept"));
    EXPECT_TRUE(dev.fatal.isEmpty());
}

TEST(LummetDevice, AStringReadNotAnsweredFailsAndEndsNothing) {
    // The time-out is a read that failed like any other: no fatal report,
    // and the device goes on serving the panel.
    auto& u = unit("Lummet", "127.0.32.5");
    Dev dev("127.0.32.5");
    // With every request dropped, the read ends with result 40; afterwards the same device sends
    // two requests normally.
    u.dropAll(true);
    QString name = QStringLiteral("kept");
    EXPECT_EQ(dev.d->GetChannelName(0, &name), 40);
    u.dropAll(false);
    EXPECT_TRUE(dev.fatal.isEmpty());
    EXPECT_EQ(name, QStringLiteral("kept"));
    env().agent().clearJournal();
    ASSERT_EQ(dev.d->GetOverrideName(&name), 0);
    EXPECT_EQ(name, QStringLiteral("Paging"));
    EXPECT_EQ(dev.d->SetOverrideVolume(3), 0);
    EXPECT_EQ(env().journal("127.0.32.5").size(), 2u);

    // An empty address makes the constructor raise exactly one fatal report.
    Dev none("");
    EXPECT_EQ(none.fatal, QStringList{QStringLiteral("Error in TLummetDevice constructor: SnmpMgrOpen")});
}
