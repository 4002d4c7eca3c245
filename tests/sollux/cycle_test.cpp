// Opening and closing the Sollux panel through the host fifty times (ten in a sanitizer tree), loading
// and unloading the module each time, with a unit and its host processor.
#include "HostSupport.h"
#include "tests/support/Timing.h"
#include "platform/dialogs/dialogs.h"

using namespace solluxtest;

TEST(SolluxCycle, OpenAndCloseRepeatedly) {
    env().unit("127.0.29.30");
    Target live("127.0.29.30", false);
    Target demo("0.0.0.0", true);
    Dialogs::Recorder rec;
    BoxCatcher boxes;
    int panels = 0;
    boxes.onPanel = [&](QDialog* d) {
        ++panels;
        d->close();
    };
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    for (int i = 0; i < testsupport::kCycleRounds; ++i) {
        const bool isDemo = i % 5 == 4;
        ASSERT_EQ(host.OpenDeviceConfigForm(isDemo ? demo.target : live.target, isDemo, false),
                  TDeviceConfigResult::PanelRun)
            << i;
    }
    EXPECT_EQ(panels, testsupport::kCycleRounds);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(rec.Requests().empty());
}
