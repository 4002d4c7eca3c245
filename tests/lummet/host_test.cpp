// Lummet.so loaded through the program's host, as Device Config opens it.
#include "tests/norrik/HostSupport.h"
#include "tests/support/SilenceListener.h"

#include <QLabel>
#include <QPushButton>

using namespace outputtest;

// The dialog handed to the callback must already show channel 3's name as "Zone 3". Closing it
// lets Open return PanelRun, and seen counts the callback's runs.
TEST(LummetHost, DeviceConfigOpensThePanel) {
    const std::string ip = "127.0.32.50";
    unit("Lummet", ip);
    HostRun run(ip, QStringLiteral("Quenlor Vida Lummet CobraNet version 2.11.4"), false);
    HostBoxes boxes;
    int seen = 0;
    EXPECT_EQ(run.Open(false, QStringLiteral("LummetCtlForm"), [&](QDialog* d) {
        EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("stxtChannelName3"))->text(), QStringLiteral("Zone 3"));
        d->close();
    }, &seen), TDeviceConfigResult::PanelRun);
    EXPECT_EQ(seen, 1);
    // An empty list means no message box came up. On failure, the texts are joined with "|" for
    // the report.
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
}

TEST(LummetHost, DemoModeSendsNothingAtAll) {
    unit("Lummet", "127.0.32.51");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    HostRun run("0.0.0.0", QStringLiteral("Quenlor Vida Lummet CobraNet version 2.11.4"), true);
    HostBoxes boxes;
    int seen = 0;
    run.Open(true, QStringLiteral("LummetCtlForm"), [&](QDialog* d) {
        EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("btn_Test"))->isEnabled());
        d->close();
    }, &seen);
    EXPECT_EQ(seen, 1);
    // Serving for 50 ms gives any late datagram time to reach the agent before both counts are
    // compared.
    serveFor(std::chrono::milliseconds(50));
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}
