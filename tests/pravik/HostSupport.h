// Opening the Pravik and Zunder modules through the program's plug-in host:
// a target for a unit (or demo mode), and a watcher that hands each panel
// that has filled itself to the test and closes it.
#pragma once

#include "PluginHost.h"
#include "tests/support/Timing.h"
#include "app/device/TCNDevice.h"
#include "PravikTestSupport.h"
#include "platform/dialogs/dialogs.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <initializer_list>
#include <utility>

namespace iotest {

struct HostTarget {
    std::unique_ptr<TCNDevice> device;
    TDeviceConfigTarget target;
    HostTarget(const std::string& ip, const QString& model, bool demo) {
        target.selected = true;
        target.state = 3;
        target.description = QStringLiteral("Quenlor Vida ") + model + QStringLiteral(" CobraNet version 2.11.4");
        target.ipAddress = QString::fromStdString(ip);
        if (!demo) {
            device = std::make_unique<TCNDevice>(ip, "001EC2000000");
            target.device = device.get();
        }
    }
};

// Calls onPanel once for each panel that has filled itself, then closes it.
class PanelWatcher {
public:
    explicit PanelWatcher(std::function<void(QDialog*)> onPanel) : onPanel_(std::move(onPanel)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w))
                    if (d->isVisible() && d->property("halvaneFilled").toBool() && !d->property("watched").toBool()) {
                        d->setProperty("watched", true);
                        ++panels;
                        if (onPanel_)
                            onPanel_(d);
                        d->close();
                    }
        });
        timer_.start();
    }
    int panels = 0;

private:
    std::function<void(QDialog*)> onPanel_;
    QTimer timer_;
};

// Opens and closes the panel of each (model, address) fifty times (ten in a sanitizer tree) through
// the host, every fifth in demo mode, loading and unloading its module.
inline void OpenAndCloseRepeatedly(std::initializer_list<std::pair<const char*, const char*>> units) {
    for (const auto& [model, address] : units) {
        env().unit(model, address);
        HostTarget t(address, QString::fromLatin1(model), false);
        Dialogs::Recorder rec;
        PanelWatcher watch({});
        TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
        for (int i = 0; i < testsupport::kCycleRounds; ++i)
            ASSERT_EQ(host.OpenDeviceConfigForm(t.target, i % 5 == 4, false), TDeviceConfigResult::PanelRun) << i;
        EXPECT_EQ(watch.panels, testsupport::kCycleRounds) << model;
        EXPECT_TRUE(rec.Requests().empty()) << model;
    }
}

}  // namespace iotest
