// Opening and closing each Zunder panel through the host fifty times.
#include "tests/pravik/HostSupport.h"

#include "platform/dialogs/dialogs.h"

using namespace iotest;

TEST(ZunderCycle, OpenAndCloseEachPanelFiftyTimes) {
    for (const auto& [model, address] : {std::pair{"Zunder K8", "127.0.31.30"}, std::pair{"Zunder V2", "127.0.31.31"}}) {
        env().unit(model, address);
        HostTarget t(address, QString::fromLatin1(model), false);
        Dialogs::Recorder rec;
        PanelWatcher watch({});
        TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(host.OpenDeviceConfigForm(t.target, i % 5 == 4, false), TDeviceConfigResult::PanelRun) << i;
        EXPECT_EQ(watch.panels, 50) << model;
        EXPECT_TRUE(rec.Requests().empty()) << model;
    }
}
