// Opening and closing the Tessaro 4/2 panel through the host fifty times (ten in a sanitizer tree),
// loading and unloading the module each time, with a unit behind it (every
// fifth time in demo mode).
#include "PluginHost.h"
#include "tests/support/Timing.h"
#include "app/device/TCNDevice.h"
#include "TessaroTestSupport.h"

using namespace tessarotest;

TEST(TessaroCycle, OpenAndCloseRepeatedly) {
    SimEnv env;
    env.agent().addUnit("Tessaro 4/2", "127.0.26.40");
    TCNDevice device("127.0.26.40", "001EC2000000");
    TDeviceConfigTarget t;
    t.selected = true;
    t.state = 3;
    t.description = QStringLiteral("Quenlor Vida Tessaro 4/2 CobraNet version 1.1.6");
    t.ipAddress = QStringLiteral("127.0.26.40");
    t.device = &device;
    BoxCatcher boxes;
    int panels = 0;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w))
                if (d->isVisible() && d->objectName() == QLatin1String("frm_TessaroCtl") &&
                    d->property("halvaneFilled").toBool() && !d->property("closing").toBool()) {
                    d->setProperty("closing", true);
                    ++panels;
                    d->close();
                }
    });
    watch.start();
    TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
    for (int i = 0; i < testsupport::kCycleRounds; ++i)
        ASSERT_EQ(host.OpenDeviceConfigForm(t, i % 5 == 4, false), TDeviceConfigResult::PanelRun) << i;
    EXPECT_EQ(panels, testsupport::kCycleRounds);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts().join("|").toStdString();
}
