// Shared set-up of the TessaroRev2 tests: the application, a simulated unit
// on a free port named in a temporary settings folder, and a catcher that
// answers the message boxes a loaded plug-in shows (its own copy of the
// dialog layer cannot see a recorder of ours).
#pragma once

#include "tests/support/EventWait.h"
#include "tests/support/SimTestEnv.h"
#include "cnsim.h"
#include "registry.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessarotest {

inline QApplication& app() { return halvane::test::testApp(); }

using halvane::test::waitUntil;

// cnsim in this process on a free port, written to SnmpPort.
class SimEnv : public halvane::test::SimAgentEnv {
public:
    cnsim::Unit& unit(const std::string& address) { return unitOf("Tessaro 4/2 Rev 2", address); }
};

// One simulator for the whole test program.
inline SimEnv& env() {
    static SimEnv* e = new SimEnv;
    return *e;
}

// Answers every message box as a user would (its default button) and keeps
// what it said; calls onPanel once for each panel that has filled itself.
class BoxCatcher {
public:
    struct Box {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };
    BoxCatcher() {
        // A loaded plug-in's own dialog layer answers its boxes itself on a
        // platform without a user and says what it would have shown.
        current() = this;
        previous_ = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext& c, const QString& m) {
            static const QString prefix = QStringLiteral("Dialog without a recorder on a platform without a user: ");
            if (current() && m.startsWith(prefix))
                current()->boxes.push_back({QMessageBox::NoIcon, QString(), m.mid(prefix.size())});
            else if (current() && current()->previous_)
                current()->previous_(t, c, m);
        });
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    ~BoxCatcher() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    std::vector<Box> boxes;
    std::function<void(QDialog*)> onPanel;
    QStringList texts() const {
        QStringList l;
        for (auto& b : boxes)
            l << b.text;
        return l;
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
                boxes.push_back({box->icon(), box->windowTitle(), box->text()});
                QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
            } else if (auto* d = qobject_cast<QDialog*>(w)) {
                if (d->objectName() == QLatin1String("frm_TessaroRev2Ctl") && d->property("halvaneFilled").toBool() &&
                    !d->property("caught").toBool() && !modalBox()) {
                    d->setProperty("caught", true);
                    if (onPanel)
                        onPanel(d);
                }
            }
        }
    }
    static bool modalBox() {
        QWidget* m = QApplication::activeModalWidget();
        return m && m->inherits("QMessageBox");
    }
    static BoxCatcher*& current() {
        static BoxCatcher* c = nullptr;
        return c;
    }
    QtMessageHandler previous_ = nullptr;
    QTimer timer_;
};

}  // namespace tessarotest
