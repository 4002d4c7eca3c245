// Opening and closing the TessaroRev2 panel through the host fifty times (ten in a sanitizer tree),
// loading and unloading the module each time, with a unit behind it.
#include "PluginHost.h"
#include "tests/support/Timing.h"
#include "app/device/TCNDevice.h"
#include "TessaroTestSupport.h"

using namespace tessarotest;

TEST(TessaroRev2Cycle, OpenAndCloseRepeatedly) {
    SimEnv env;
    env.unit("127.0.25.30");
    TCNDevice device("127.0.25.30", "001EC2000000");
    TDeviceConfigTarget t;
    t.selected = true;
    t.state = 3;
    t.description = QStringLiteral("Quenlor Vida Tessaro 4/2 Rev 2 CobraNet version 2.31.2");
    t.ipAddress = QStringLiteral("127.0.25.30");
    t.device = &device;
    BoxCatcher boxes;
    int panels = 0;
    boxes.onPanel = [&](QDialog* d) {
        ++panels;
        d->close();
    };
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    for (int i = 0; i < testsupport::kCycleRounds; ++i)
        ASSERT_EQ(host.OpenDeviceConfigForm(t, i % 5 == 4, false), TDeviceConfigResult::PanelRun) << i;
    EXPECT_EQ(panels, testsupport::kCycleRounds);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join("|").toStdString();
}
