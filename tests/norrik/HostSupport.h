// Opening a panel the way Device Config does: the program's plug-in host,
// the unit's description and address, the module from build/bin.
#pragma once

#include "OutputTestSupport.h"
#include "tests/support/Timing.h"
#include "PluginHost.h"
#include "app/device/TCNDevice.h"

namespace outputtest {

// Boxes a loaded module shows, answered by a recorder and copied as they come:
// a module's literal texts are gone once it is unloaded.
struct HostBoxes {
    Dialogs::Recorder rec;
    QStringList texts;
    HostBoxes() {
        rec.onRequest = [this](const Dialogs::Request& r) { texts << QString(r.text.constData(), r.text.size()); };
    }
};

struct HostRun {
    std::unique_ptr<TCNDevice> device;
    TDeviceConfigTarget target;
    HostRun(const std::string& ip, const QString& description, bool demo) {
        target.selected = true;
        target.state = 3;
        target.description = description;
        target.ipAddress = QString::fromStdString(ip);
        if (!demo) {
            device = std::make_unique<TCNDevice>(ip, "001EC2000000");
            target.device = device.get();
        }
    }
    // Opens the panel; ONPANEL runs on the filled panel named PANEL (and must close it).
    TDeviceConfigResult Open(bool demo, const QString& panel, const std::function<void(QDialog*)>& onPanel,
                             int* seen = nullptr) {
        PanelWatch watch(panel, onPanel);
        TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
        const TDeviceConfigResult r = host.OpenDeviceConfigForm(target, demo, true);
        if (seen)
            *seen = watch.seen;
        return r;
    }
};

// Opens and closes the panel fifty times (ten in a sanitizer tree), loading and unloading the module
// each time; every fifth run in demo mode.
inline void CycleRepeatedly(const std::string& ip, const QString& description, const QString& panel) {
    HostRun run(ip, description, false);
    HostRun demo("0.0.0.0", description, true);
    HostBoxes boxes;
    int panels = 0;
    auto close = [&](QDialog* d) {
        ++panels;
        d->close();
    };
    for (int i = 0; i < testsupport::kCycleRounds; ++i) {
        const bool isDemo = i % 5 == 4;
        ASSERT_EQ((isDemo ? demo : run).Open(isDemo, panel, close), TDeviceConfigResult::PanelRun) << i;
    }
    EXPECT_EQ(panels, testsupport::kCycleRounds);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
}

}  // namespace outputtest
