// The Kimbrel panels as the program's plug-in host opens them: a unit as the
// main window hands it over, and a catcher of filled panels.
#pragma once

#include "KimbrelTestSupport.h"

#include "PluginHost.h"
#include "app/device/TCNDevice.h"
#include "platform/dialogs/dialogs.h"

#include <QApplication>
#include <QTimer>

namespace kimbreltest {

// A unit as the main window hands it to the plug-in host.
struct HostTarget {
    std::unique_ptr<TCNDevice> device;
    TDeviceConfigTarget target;
    HostTarget(bool poe, const std::string& ip, bool demo) {
        target.selected = true;
        target.state = 3;
        target.description = QStringLiteral("Quenlor Vida ") + QString::fromLatin1(modelName(poe)) +
                             QStringLiteral(" CobraNet version 2.31.2");
        target.ipAddress = QString::fromStdString(ip);
        if (!demo) {
            device = std::make_unique<TCNDevice>(ip, "001EC2000000");
            target.device = device.get();
        }
    }
};

// Calls onPanel once for each Kimbrel panel that has filled itself; the
// boxes a loaded plug-in shows reach the test's Dialogs::Recorder, since the
// program and its plug-ins share one dialog layer.
class PanelCatcher {
public:
    std::function<void(QDialog*)> onPanel;
    PanelCatcher() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QDialog*>(w);
                if (!d || !d->isVisible() || !d->objectName().startsWith(QLatin1String("Kimbrel")) ||
                    !d->property("halvaneFilled").toBool() || d->property("caught").toBool())
                    continue;
                d->setProperty("caught", true);
                if (onPanel)
                    onPanel(d);
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

}  // namespace kimbreltest
