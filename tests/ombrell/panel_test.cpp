// The Ombrell TRQ100-2 panel made directly and driven offscreen against
// cnsim: its reading, its two faders, failures and demo mode.
#include "OmbrellTRQ100.h"
#include "tests/support/SilenceListener.h"
#include "tests/norrik/OutputTestSupport.h"

#include "TFader.h"
#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"

using namespace outputtest;

namespace {

using Sent = std::vector<std::pair<std::string, int64_t>>;

std::unique_ptr<TOmbrellTRQ100CtlForm> openPanel(const std::string& ip, bool demo = false) {
    auto f = std::make_unique<TOmbrellTRQ100CtlForm>(args(ip, demo));
    f->show();
    waitUntil([&] { return f->Filled() || f->Terminated(); });
    return f;
}

void move(TFader* f, double position) {
    f->SetFaderPosition(position);
    emit f->OnChange(f);
}

}  // namespace

TEST(OmbrellPanel, ReadsBothOutputsAndSendsTruncatedPositions) {
    const std::string ip = "127.0.33.20";
    auto& u = unit("Ombrell TRQ100-2", ip);
    u.setValue(TOmbrell_TRQ100Device::kVolume2, cnsim::Value::makeInt(35));
    Dialogs::Recorder rec;
    env().agent().clearJournal();
    auto f = openPanel(ip);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("TRQ100-2"));
    EXPECT_EQ(f->size(), QSize(176, 294));
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("127.0.33.20"));
    EXPECT_DOUBLE_EQ(f->fdr_Volume1->GetFaderPosition(), 60.0);
    EXPECT_DOUBLE_EQ(f->fdr_Volume2->GetFaderPosition(), 35.0);
    const auto gets = env().journal(ip, 0xA0);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].varbinds.size(), 2u);
    f->grab().save(screenshotPath(QStringLiteral("ombrell_trq100")));

    env().agent().clearJournal();
    move(f->fdr_Volume1, 62.5);
    EXPECT_EQ(sent(ip), (Sent{{TOmbrell_TRQ100Device::kVolume1, 62}}));
    u.failWith(2);
    move(f->fdr_Volume2, 10);
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    u.failWith(0);
    move(f->fdr_Volume2, 11);
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("127.0.33.20"));
    EXPECT_EQ(u.value(TOmbrell_TRQ100Device::kVolume2)->integer, 11);
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();

    // A fader outside the two outputs closes only this panel.
    f->fdr_Volume2->SetTag(2);
    env().agent().clearJournal();
    move(f->fdr_Volume2, 20);
    EXPECT_EQ(texts(rec), QStringList{QStringLiteral("Error in VolumeChange.")});
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Error);
    EXPECT_TRUE(f->Terminated());
    EXPECT_TRUE(waitUntil([&] { return !f->isVisible(); }));
    move(f->fdr_Volume1, 20);
    EXPECT_TRUE(env().journal(ip).empty());
}

TEST(OmbrellPanel, EachFaderShowsTheWordOfItsOwnOutput) {
    // Distinct words, swapped between the cases so that a fader reading the
    // other output's word fails; a word past the fader is shown at its end,
    // kept and named.
    const std::string ip = "127.0.33.23";
    auto& u = unit("Ombrell TRQ100-2", ip);
    struct Case {
        int32_t word1, word2;
        double shown1, shown2;
        QString note;
    } cases[] = {{17, 83, 17, 83, QString()},
                 {83, 17, 83, 17, QString()},
                 {0, 100, 0, 100, QString()},
                 {41, 120, 41, 100, QStringLiteral("Output 2 outside a control's range")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word1);
        u.setValue(TOmbrell_TRQ100Device::kVolume1, cnsim::Value::makeInt(c.word1));
        u.setValue(TOmbrell_TRQ100Device::kVolume2, cnsim::Value::makeInt(c.word2));
        Dialogs::Recorder rec;
        auto f = openPanel(ip);
        EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
        EXPECT_DOUBLE_EQ(f->fdr_Volume1->GetFaderPosition(), c.shown1);
        EXPECT_DOUBLE_EQ(f->fdr_Volume2->GetFaderPosition(), c.shown2);
        EXPECT_TRUE(f->fdr_Volume1->isEnabled());
        EXPECT_TRUE(f->fdr_Volume2->isEnabled());
        EXPECT_EQ(f->StatusPanel2->toolTip(), c.note);
        if (c.note.isEmpty()) {
            EXPECT_EQ(f->StatusPanel2->Text(), QString::fromStdString(ip));
        }
        // Each fader writes its own output only.
        env().agent().clearJournal();
        move(f->fdr_Volume2, 44);
        EXPECT_EQ(sent(ip), (Sent{{TOmbrell_TRQ100Device::kVolume2, 44}}));
        EXPECT_EQ(u.value(TOmbrell_TRQ100Device::kVolume1)->integer, c.word1);
    }
}

TEST(OmbrellPanel, ASetTheUnitRefusesOrNeverAnswersCountsForNothing) {
    const std::string ip = "127.0.33.24";
    auto& u = unit("Ombrell TRQ100-2", ip);
    u.setValue(TOmbrell_TRQ100Device::kVolume1, cnsim::Value::makeInt(30));
    u.setValue(TOmbrell_TRQ100Device::kVolume2, cnsim::Value::makeInt(70));
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    // Refused: the unit keeps 30, which the fader shows again.
    u.failWith(2);
    move(f->fdr_Volume1, 90);
    u.failWith(0);
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    EXPECT_DOUBLE_EQ(f->fdr_Volume1->GetFaderPosition(), 30.0);
    EXPECT_TRUE(f->fdr_Volume1->isEnabled());
    // Never answered: what output 2 holds is not known; its fader is
    // disabled, output 1's stays usable.
    u.dropRequestsNaming(TOmbrell_TRQ100Device::kVolume2, true);
    move(f->fdr_Volume2, 10);
    u.dropRequestsNaming(TOmbrell_TRQ100Device::kVolume2, false);
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("SNMP update failed."));
    EXPECT_FALSE(f->fdr_Volume2->isEnabled());
    EXPECT_TRUE(f->fdr_Volume1->isEnabled());
    move(f->fdr_Volume1, 31);
    EXPECT_EQ(u.value(TOmbrell_TRQ100Device::kVolume1)->integer, 31);
    EXPECT_EQ(f->StatusPanel2->toolTip(), QStringLiteral("Output 2 not read from the unit"));
    EXPECT_TRUE(rec.Requests().empty()) << texts(rec).join("|").toStdString();
}

TEST(OmbrellPanel, AFailedReadWarnsAndThePanelStaysOpen) {
    const std::string ip = "127.0.33.21";
    auto& u = unit("Ombrell TRQ100-2", ip);
    u.failWith(2);
    Dialogs::Recorder rec;
    auto f = openPanel(ip);
    u.failWith(0);
    EXPECT_EQ(texts(rec), QStringList{QStringLiteral("errorStatus:2 in GetCurrentSettings")});
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->Terminated());
    // The volumes were not read: the faders stay disabled and the status says so.
    EXPECT_FALSE(f->fdr_Volume1->isEnabled());
    EXPECT_FALSE(f->fdr_Volume2->isEnabled());
    EXPECT_EQ(f->StatusPanel2->toolTip(), QStringLiteral("Not read from the unit"));
    EXPECT_EQ(f->StatusPanel2->Text(), QStringLiteral("Not read from the unit"));
    f->grab().save(screenshotPath(QStringLiteral("ombrell_trq100_unread")));
}

TEST(OmbrellPanel, DemoModeShowsFiftyAndSendsNothing) {
    unit("Ombrell TRQ100-2", "127.0.33.22");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    Dialogs::Recorder rec;
    auto f = openPanel("", true);
    EXPECT_DOUBLE_EQ(f->fdr_Volume1->GetFaderPosition(), 50.0);
    EXPECT_DOUBLE_EQ(f->fdr_Volume2->GetFaderPosition(), 50.0);
    move(f->fdr_Volume1, 80);
    serveFor(std::chrono::milliseconds(50));
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(OmbrellPanel, UnableToInitialiseClosesOnlyThisPanel) {
    // The amplifier panel ends itself alone: one warning box, a set-up the
    // host sees as failed, and the application goes on.
    env();
    AppServices::ResetTerminateRequest();
    Dialogs::Recorder rec;
    PluginEntry::SetupStatus setup;
    PluginEntry::PanelArgs a = args("", true);
    a.setup = &setup;
    TOmbrellTRQ100CtlForm f(a);
    f.InitialiseFailed(QStringLiteral("TRQ100: Unable to initialise"));
    ASSERT_EQ(rec.Requests().size(), 1u);
    EXPECT_EQ(rec.Requests()[0].kind, Dialogs::Kind::Warning);
    EXPECT_EQ(rec.Requests()[0].text, QStringLiteral("TRQ100: Unable to initialise"));
    EXPECT_TRUE(setup.Failed());
    EXPECT_TRUE(f.Terminated());
    EXPECT_FALSE(AppServices::TerminateRequested());
}
