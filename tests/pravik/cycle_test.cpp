// Opening and closing each Pravik panel through the host fifty times,
// loading and unloading its module each time, with a unit behind it.
#include "HostSupport.h"

#include "platform/dialogs/dialogs.h"

using namespace iotest;

TEST(PravikCycle, OpenAndCloseEachPanelFiftyTimes) {
    for (const auto& [model, address] : {std::pair{"Pravik K8", "127.0.30.20"}, std::pair{"Pravik V2", "127.0.30.21"},
                                         std::pair{"Pravik J3", "127.0.30.22"}}) {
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
