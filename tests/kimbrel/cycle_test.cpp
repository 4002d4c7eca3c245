// Opening and closing each Kimbrel panel through the host fifty times (ten in a sanitizer tree),
// loading and unloading the module each time, with a unit behind it.
#include "KimbrelHostSupport.h"
#include "tests/support/Timing.h"

using namespace kimbreltest;

TEST(KimbrelCycle, OpenAndCloseEachPanelRepeatedly) {
    for (bool poe : {true, false}) {
        const std::string ip = poe ? "127.0.29.10" : "127.0.29.11";
        unit(poe, ip);
        HostTarget t(poe, ip, false);
        Dialogs::Recorder rec;
        PanelCatcher catcher;
        int panels = 0;
        catcher.onPanel = [&](QDialog* d) {
            ++panels;
            d->close();
        };
        TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
        for (int i = 0; i < testsupport::kCycleRounds; ++i) {
            t.target.device = i % 5 == 4 ? nullptr : t.device.get();
            t.target.ipAddress = i % 5 == 4 ? QStringLiteral("0.0.0.0") : QString::fromStdString(ip);
            ASSERT_EQ(host.OpenDeviceConfigForm(t.target, i % 5 == 4, false), TDeviceConfigResult::PanelRun) << i;
        }
        EXPECT_EQ(panels, testsupport::kCycleRounds);
        EXPECT_TRUE(rec.Requests().empty()) << (rec.Requests().empty() ? "" : rec.Requests()[0].text.toStdString());
    }
}
