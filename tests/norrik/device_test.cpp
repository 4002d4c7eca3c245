// The Norrik device objects against cnsim: identifiers, request shapes,
// failures (agent errors, dropped requests, answers of the wrong type), the
// fatal set-up path and demo mode.
#include "NorrikDevice.h"
#include "tests/support/SilenceListener.h"
#include "OutputTestSupport.h"

using namespace outputtest;

namespace {

const std::string kCh = "1.3.6.1.4.1.2680.1.3.3.";

struct Dev {
    QStringList fatal;
    std::unique_ptr<TNorrikDevice> d;
    Dev(const TNorrikModel& m, const std::string& ip, bool demo = false) {
        TNorrikDevice::Settings s;
        s.demo = demo;
        s.fatal = [this](const QString& t) { fatal << t; };
        d = std::make_unique<TNorrikDevice>(m, ip, false, s);
    }
};

}  // namespace

TEST(NorrikDevice, IdentifiersOfEveryChannel) {
    unit("Norrik Q8", "127.0.31.2");
    Dev q8(TNorrikModel::Q8(), "127.0.31.2");
    EXPECT_TRUE(q8.fatal.isEmpty());
    EXPECT_EQ(q8.d->VolumeOID(7), kCh + "6.1.8");
    EXPECT_EQ(q8.d->InputSelectOID(7), kCh + "7.1.8");
    EXPECT_EQ(q8.d->MuteOID(7), kCh + "8.1.8");
    int32_t v[3] = {-1, -1, -1};
    env().agent().clearJournal();
    ASSERT_EQ(q8.d->GetLocalChannelData(7, v), 0);
    EXPECT_EQ(v[0], 70);
    const auto j = env().journal("127.0.31.2", 0xA0);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j[0].varbinds.size(), 3u);
    EXPECT_EQ(j[0].varbinds[0].first, kCh + "6.1.8");
    EXPECT_EQ(j[0].varbinds[1].first, kCh + "7.1.8");
    EXPECT_EQ(j[0].varbinds[2].first, kCh + "8.1.8");
    // Q8 has no power-source object: nothing is sent for it.
    env().agent().clearJournal();
    int32_t p = 0;
    EXPECT_NE(q8.d->GetPowerSource(&p), 0);
    EXPECT_TRUE(env().journal("127.0.31.2").empty());
    EXPECT_NE(q8.d->SetChannelMute(8, 1), 0);   // no ninth channel
    EXPECT_TRUE(env().journal("127.0.31.2").empty());
}

TEST(NorrikDevice, LocalChannelDataIsThreeSetsStoppingAtTheFirstFailure) {
    auto& u = unit("Norrik Q4", "127.0.31.3");
    Dev q4(TNorrikModel::Q4(), "127.0.31.3");
    env().agent().clearJournal();
    ASSERT_EQ(q4.d->SetLocalChannelData(1, 56, 1, 1), 0);
    EXPECT_EQ(sent("127.0.31.3"),
              (std::vector<std::pair<std::string, int64_t>>{{kCh + "6.1.2", 56}, {kCh + "7.1.2", 1}, {kCh + "8.1.2", 1}}));
    env().agent().clearJournal();
    u.failWith(3);
    EXPECT_EQ(q4.d->SetLocalChannelData(0, 60, 0, 0), 3);
    u.failWith(0);
    EXPECT_EQ(env().journal("127.0.31.3", 0xA3).size(), 1u);   // volume only
    // The volume byte is signed.
    env().agent().clearJournal();
    ASSERT_EQ(q4.d->SetLocalChannelData(0, -4, 0, 0), 0);
    EXPECT_EQ(sent("127.0.31.3")[0].second, -4);
    // The first the unit refuses ends them: what goes out is up to it.
    const std::string input = kCh + "7.1.1";
    for (const auto& [readOnly, sets] : std::vector<std::pair<std::string, std::size_t>>{
             {kCh + "6.1.1", 1}, {input, 2}, {kCh + "8.1.1", 3}, {std::string(), 3}}) {
        if (!readOnly.empty())
            u.addObject(readOnly, *u.value(readOnly), cnsim::Access::ReadOnly);
        env().agent().clearJournal();
        EXPECT_EQ(q4.d->SetLocalChannelData(0, 50, 1, 1) != 0, !readOnly.empty()) << readOnly;
        EXPECT_EQ(env().journal("127.0.31.3", 0xA3).size(), sets) << readOnly;
        if (!readOnly.empty())
            u.addObject(readOnly, *u.value(readOnly), cnsim::Access::ReadWrite);
    }
}

TEST(NorrikDevice, DroppedRequestsAndAnswersOfTheWrongType) {
    auto& u = unit("Norrik Q4", "127.0.31.4");
    Dev q4(TNorrikModel::Q4(), "127.0.31.4");
    int32_t v = 1234;
    // An OCTET STRING where a number belongs is a failure, never a stale value.
    ASSERT_EQ(q4.d->GetMasterVolume(&v), 0);
    EXPECT_EQ(v, 76);
    u.wrongTypeFor(TNorrikDevice::kMasterVolume, true);
    v = 1234;
    EXPECT_EQ(q4.d->GetMasterVolume(&v), 5);
    EXPECT_EQ(v, 1234);
    EXPECT_EQ(q4.d->LastValue(), 76);   // the wrong type leaves the last read value
    u.wrongTypeFor(TNorrikDevice::kMasterVolume, false);
    // An agent's error clears LastValue.
    u.failWith(2);
    EXPECT_EQ(q4.d->GetMasterVolume(&v), 2);
    EXPECT_EQ(q4.d->LastValue(), 0);
    u.failWith(0);
    ASSERT_EQ(q4.d->GetMasterVolume(&v), 0);
    EXPECT_EQ(q4.d->LastValue(), 76);
    // Dropped: the time-out, from the single-object calls as from the list
    // read, so that the panel tells it from a refusal.
    u.dropAll(true);
    EXPECT_EQ(q4.d->GetMasterMute(&v), 40);
    EXPECT_EQ(q4.d->LastValue(), 0);
    EXPECT_EQ(q4.d->SetMasterVolume(70), 40);
    int32_t w[3] = {7, 7, 7};
    EXPECT_EQ(q4.d->GetLocalChannelData(0, w), 40);
    EXPECT_EQ(w[0], 7);
    u.dropAll(false);
    int32_t power = 0;
    ASSERT_EQ(q4.d->GetPowerSource(&power), 0);
    EXPECT_EQ(power, 255);
}

TEST(NorrikDevice, SetUpFailureIsReportedOnceAndNothingIsSent) {
    Dev q4(TNorrikModel::Q4(), "");
    EXPECT_EQ(q4.fatal, QStringList{QStringLiteral("Error in TNorrikQ4Device constructor: SnmpMgrOpen")});
    Dev q8(TNorrikModel::Q8(), "not an address");
    EXPECT_EQ(q8.fatal, QStringList{QStringLiteral("Error in TNorrikQ8Device constructor: CreateSnmpManager")});
    int32_t v[3] = {};
    EXPECT_NE(q4.d->GetLocalChannelData(0, v), 0);
    EXPECT_NE(q4.d->SetMasterVolume(70), 0);
    EXPECT_EQ(q4.fatal.size(), 1);
}

TEST(NorrikDevice, DemoSendsNothing) {
    unit("Norrik Q4", "127.0.31.5");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    Dev q4(TNorrikModel::Q4(), "0.0.0.0", true);
    EXPECT_TRUE(q4.fatal.isEmpty());
    int32_t v = 0;
    EXPECT_NE(q4.d->GetMasterVolume(&v), 0);
    EXPECT_NE(q4.d->SetChannelVolume(0, 70), 0);
    serveFor(std::chrono::milliseconds(50));
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}
