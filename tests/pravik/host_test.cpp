// The Pravik modules loaded through the program's plug-in host against
// cnsim and in demo mode.
#include "HostSupport.h"
#include "tests/support/SilenceListener.h"

#include "platform/dialogs/dialogs.h"

#include <QLabel>

using namespace iotest;

// For each model, a unit is registered at the model's address and the host opens that target's
// config form; the watcher runs while the panel is up, records its caption and checks that the
// panel itself starts metering its unit.
TEST(PravikHost, EachModuleOpensItsPanelOnItsUnit) {
    struct Case {
        const char* model;
        const char* address;
        const char* caption;
    };
    for (const Case& c : {Case{"Pravik K8", "127.0.30.2", "Pravik K8 Controls - 127.0.30.2"},
                          Case{"Pravik V2", "127.0.30.3", "Pravik V2 Controls - 127.0.30.3"},
                          Case{"Pravik J3", "127.0.30.4", "Pravik J3 Controls - 127.0.30.4"}}) {
        env().unit(c.model, c.address);
        HostTarget t(c.address, QString::fromLatin1(c.model), false);
        Dialogs::Recorder rec;
        QString caption;
        bool metered = false;
        PanelWatcher watch([&](QDialog* d) {
            caption = d->windowTitle();
            // Clearing the journal first means a non-empty journal for this address and 0xA0 can
            // only come from the open panel's own requests, not from earlier cases.
            env().agent().clearJournal();
            metered = waitUntil([&] { return !env().journal(c.address, 0xA0).empty(); });
        });
        TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
        EXPECT_EQ(host.OpenDeviceConfigForm(t.target, false, true), TDeviceConfigResult::PanelRun) << c.model;
        EXPECT_EQ(watch.panels, 1) << c.model;
        EXPECT_EQ(caption, QString::fromLatin1(c.caption));
        EXPECT_TRUE(metered) << c.model;
        // No recorded dialog requests means the panel opened without raising any message box.
        EXPECT_TRUE(rec.Requests().empty()) << c.model;
    }
}

TEST(PravikHost, DemoPanelsSendNothingAtAll) {
    env().unit("Pravik K8", "127.0.30.9");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    for (const char* model : {"Pravik K8", "Pravik V2", "Pravik J3"}) {
        HostTarget t("0.0.0.0", QString::fromLatin1(model), true);
        Dialogs::Recorder rec;
        QString demoText;
        PanelWatcher watch([&](QDialog* d) {
            if (auto* l = d->findChild<QLabel*>(QStringLiteral("StatusPanel0")))
                demoText = l->text();
        });
        TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
        EXPECT_EQ(host.OpenDeviceConfigForm(t.target, true, true), TDeviceConfigResult::PanelRun) << model;
        EXPECT_EQ(watch.panels, 1) << model;
        // The J3 panel's status label capitalises "Mode" while the other two write "Demo mode", so
        // the expected text depends on the model.
        EXPECT_EQ(demoText, QString::fromLatin1(std::string(model) == "Pravik J3" ? "Demo Mode" : "Demo mode"));
        EXPECT_TRUE(rec.Requests().empty()) << model;
    }
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}
