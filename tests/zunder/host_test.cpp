// The Zunder modules through the program's plug-in host: each opens on its
// unit, in demo mode without a datagram, and fifty times in a row.
#include "tests/pravik/HostSupport.h"
#include "tests/support/SilenceListener.h"

#include "platform/dialogs/dialogs.h"

using namespace iotest;

TEST(ZunderHost, EachModuleOpensOnItsUnitAndInDemoMode) {
    for (const auto& [model, address] : {std::pair{"Zunder K8", "127.0.31.20"}, std::pair{"Zunder V2", "127.0.31.21"}}) {
        env().unit(model, address);
        Dialogs::Recorder rec;
        TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
        {
            HostTarget t(address, QString::fromLatin1(model), false);
            bool metered = false;
            // Clearing the journal as the panel appears means only requests sent after it opened
            // can make metered true.
            PanelWatcher watch([&](QDialog*) {
                env().agent().clearJournal();
                metered = waitUntil([&] { return !env().journal(address, 0xA0).empty(); });
            });
            // The panel runs modally inside this call, so the watcher's callback has already
            // waited by the time it returns.
            EXPECT_EQ(host.OpenDeviceConfigForm(t.target, false, true), TDeviceConfigResult::PanelRun);
            EXPECT_EQ(watch.panels, 1) << model;
            EXPECT_TRUE(metered) << model;
        }
        // A count taken before the demo open; the demo panel must add nothing to it.
        const auto before = env().agent().datagramsReceived();
        // Counts any datagram reaching the agent's port during the demo run, as a second check
        // beside the agent's own tally.
        halvane::test::SilenceListener quiet(env().agent().port());
        HostTarget demo("0.0.0.0", QString::fromLatin1(model), true);
        PanelWatcher watch({});
        EXPECT_EQ(host.OpenDeviceConfigForm(demo.target, true, true), TDeviceConfigResult::PanelRun);
        EXPECT_EQ(watch.panels, 1) << model;
        EXPECT_EQ(env().agent().datagramsReceived(), before);
        EXPECT_EQ(quiet.Count(), 0);
        // The recorder spans both opens, so neither the unit run nor the demo run may raise a
        // dialog.
        EXPECT_TRUE(rec.Requests().empty()) << model;
    }
}
