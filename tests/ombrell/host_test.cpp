// Ombrell_TRQ100.so through the program's host: an "Ombrell Audio" unit opens
// it; a set-up failure closes only the panel.
#include "tests/norrik/HostSupport.h"
#include "tests/support/SilenceListener.h"

#include "TFader.h"
#include "platform/dialogs/app.h"

using namespace outputtest;

namespace {
// The model string the unit reports and the host is handed; the open and demo tests both rely on
// it matching.
const QString kDescription = QStringLiteral("Ombrell Audio TRQ100-2 CobraNet version 2.11.4");
}

TEST(OmbrellHost, DeviceConfigOpensThePanelOfAnOmbrellUnit) {
    const std::string ip = "127.0.33.50";
    auto& u = unit("Ombrell TRQ100-2", ip);
    // The unit describes itself the way the program reads the model.
    EXPECT_EQ(u.value("1.3.6.1.2.1.1.1.0")->octets, kDescription.toStdString());
    HostRun run(ip, kDescription, false);
    HostBoxes boxes;
    int seen = 0;
    // The callback gets the panel found by its object name, checks output 1's fader stands at 60,
    // then closes it so Open returns; seen counts its runs.
    EXPECT_EQ(run.Open(false, QStringLiteral("OmbrellTRQ100CtlForm"), [&](QDialog* d) {
        EXPECT_DOUBLE_EQ(d->findChild<TFader*>(QStringLiteral("fdr_Volume1"))->GetFaderPosition(), 60.0);
        d->close();
    }, &seen), TDeviceConfigResult::PanelRun);
    EXPECT_EQ(seen, 1);
    // An empty list means no message box appeared; on failure the joined texts are printed.
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
}

TEST(OmbrellHost, SetUpFailureClosesOnlyThePanel) {
    env();
    // An unusable address fails the panel's set-up: Open still returns PanelRun, the callback
    // never runs, one box names the failed call and no application termination is requested.
    HostRun run("not-an-address", kDescription, false);
    HostBoxes boxes;
    int seen = 0;
    EXPECT_EQ(run.Open(false, QStringLiteral("OmbrellTRQ100CtlForm"), [](QDialog* d) { d->close(); }, &seen),
              TDeviceConfigResult::PanelRun);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Ombrell_TRQ100Device constructor error: CobraNetSnmpMgrOpen")});
    EXPECT_FALSE(AppServices::TerminateRequested());
}

TEST(OmbrellHost, DemoModeSendsNothingAtAll) {
    unit("Ombrell TRQ100-2", "127.0.33.51");
    // Counted before the run so that, after serving, an unchanged count plus a silent listener
    // shows demo mode sent nothing.
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    HostRun run("0.0.0.0", kDescription, true);
    HostBoxes boxes;
    int seen = 0;
    run.Open(true, QStringLiteral("OmbrellTRQ100CtlForm"), [](QDialog* d) { d->close(); }, &seen);
    EXPECT_EQ(seen, 1);
    serveFor(std::chrono::milliseconds(50));
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}
