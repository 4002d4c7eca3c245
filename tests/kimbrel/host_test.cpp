// Kimbrel.so and KimbrelPoE.so loaded through the program's plug-in host,
// as Device Config opens them: live against cnsim, and in demo mode, where
// nothing at all may reach the network.
#include "KimbrelHostSupport.h"

#include "TLabeledKnob.h"

#include <QLabel>

using namespace kimbreltest;

TEST(KimbrelHost, DeviceConfigOpensBothPanelsAndTheyTalkToTheUnit) {
    for (bool poe : {true, false}) {
        const std::string ip = poe ? "127.0.29.2" : "127.0.29.3";
        unit(poe, ip);
        HostTarget t(poe, ip, false);
        Dialogs::Recorder rec;
        PanelCatcher catcher;
        bool seen = false;
        catcher.onPanel = [&](QDialog* d) {
            seen = true;
            EXPECT_EQ(d->windowTitle(), (poe ? QStringLiteral("KimbrelPoE Controls - ") : QStringLiteral("Kimbrel Controls - ")) +
                                            QString::fromStdString(ip));
            env().agent().clearJournal();
            auto* k = d->findChild<TLabeledKnob*>(poe ? "cklInCompThresh2" : "cklCompThresh2");
            ASSERT_TRUE(k);
            k->SetKnobPosition(-23);
            emit k->OnChange(k);
            const auto j = env().journal(ip, 0xA3);
            ASSERT_EQ(j.size(), 1u);
            EXPECT_EQ(j[0].varbinds[0].second.integer, 0);
            d->close();
        };
        TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
        EXPECT_EQ(host.OpenDeviceConfigForm(t.target, false, true), TDeviceConfigResult::PanelRun);
        EXPECT_TRUE(seen) << poe;
        EXPECT_TRUE(rec.Requests().empty()) << (rec.Requests().empty() ? "" : rec.Requests()[0].text.toStdString());
    }
}

TEST(KimbrelHost, DemoPanelsSendNothingAtAll) {
    unit(true, "127.0.29.4");
    for (bool poe : {true, false}) {
        const auto before = env().agent().datagramsReceived();
        HostTarget t(poe, "0.0.0.0", true);
        Dialogs::Recorder rec;
        PanelCatcher catcher;
        bool seen = false;
        catcher.onPanel = [&](QDialog* d) {
            seen = true;
            auto* status = d->findChild<QLabel*>("StatusPanel0");
            ASSERT_TRUE(status);
            EXPECT_EQ(status->text(), poe ? QStringLiteral("Demo mode") : QStringLiteral("Demo Mode"));
            auto* k = d->findChild<TLabeledKnob*>(poe ? "cklOutLimitThresh1" : "cklLimitThresh1");
            ASSERT_TRUE(k);
            emit k->OnChange(k);
            tessarotest::waitUntil([] { return false; }, std::chrono::milliseconds(300));
            d->close();
        };
        TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
        EXPECT_EQ(host.OpenDeviceConfigForm(t.target, true, true), TDeviceConfigResult::PanelRun);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(rec.Requests().empty());
        // cnsim listens on the wildcard address: any datagram to the local host would count.
        EXPECT_EQ(env().agent().datagramsReceived(), before);
    }
}
