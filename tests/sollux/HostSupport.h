// Opening Sollux.so through the program's plug-in host: the device-config
// target of a simulated unit, and a catcher that answers the message boxes a
// loaded plug-in shows and hands over each panel once it has filled itself.
#pragma once

#include "PluginHost.h"
#include "app/device/TCNDevice.h"
#include "SolluxTestSupport.h"

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace solluxtest {

struct Target {
    std::unique_ptr<TCNDevice> device;
    TDeviceConfigTarget target;
    Target(const std::string& ip, bool demo) {
        target.selected = true;
        target.state = 3;
        target.description = QStringLiteral("Quenlor Vida Sollux 18/6 CobraNet version 2.11.4");
        target.ipAddress = QString::fromStdString(ip);
        if (!demo) {
            device = std::make_unique<TCNDevice>(ip, "001EC2000000");
            target.device = device.get();
        }
    }
};

class BoxCatcher {
public:
    std::vector<QString> texts;
    std::function<void(QDialog*)> onPanel;
    BoxCatcher() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

private:
    void poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                if (box->property("caught").toBool())
                    continue;
                box->setProperty("caught", true);
                texts.push_back(box->text());
                QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
            } else if (auto* d = qobject_cast<QDialog*>(w)) {
                if (d->objectName() == QLatin1String("SolluxCtlForm") && d->property("halvaneFilled").toBool() &&
                    !d->property("caught").toBool()) {
                    d->setProperty("caught", true);
                    if (onPanel)
                        onPanel(d);
                }
            }
        }
    }
    QTimer timer_;
};

}  // namespace solluxtest
