// Shared set-up of the main window tests against simulated units: a private
// settings folder, an in-process agent on a free port, and a window whose
// discovery sees only the loopback adapter.
#pragma once

#include "Mainform.h"

#include "app/device/TCNDevice.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/discovery/discovery.h"
#include "platform/registry/registry.h"
#include "sim/cnsim.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pagestest {

inline bool waitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

// Runs ACT on the modal dialog of type D once it is up. A zero-time timer
// is not enough: the command may serve events (stopping the list's threads)
// before it opens the dialog. Gives up after LIMIT_MS, so a dialog that
// never comes leaves nothing behind.
template <typename D>
void onModal(std::function<void(D*)> act, int limitMs = 20000) {
    auto* poll = new QTimer(qApp);
    QElapsedTimer since;
    since.start();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, since, act, limitMs] {
        D* d = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!d && since.elapsed() < limitMs) return;
        poll->stop();
        poll->deleteLater();
        if (d) act(d);
    });
    poll->start();
}

inline discovery::InterfaceInfo iface(const std::string& name, unsigned index, uint32_t ip, uint32_t mask) {
    discovery::InterfaceInfo i;
    i.name = name;
    i.index = index;
    i.ip = ip;
    i.mask = mask;
    i.broadcast = (ip & mask) | ~mask;
    return i;
}

inline discovery::InterfaceInfo loopback() { return iface("lo", 1, 0x7F000001u, 0xFF000000u); }

inline cnsim::Value octets(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return cnsim::Value::makeString(s);
}

inline cnsim::Value ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return cnsim::Value::makeIp((a << 24) | (b << 16) | (c << 8) | d);
}

class SimWindow : public ::testing::Test {
protected:
    // Starts the agent with the units `addUnits` makes, then the window on
    // the given adapters (loopback alone by default), shown; `tweak` may
    // change the window's options first.
    void start(const std::function<void(cnsim::Agent&)>& addUnits,
               std::vector<discovery::InterfaceInfo> ifaces = {loopback()}, Process::RouteRunner route = {},
               const std::function<void(TfrmMainForm::Options&)>& tweak = {}) {
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        cnsim::Options o;
        o.port = 0;
        o.dataDir = HALVANE_BIN_DIR;
        agent_ = std::make_unique<cnsim::Agent>(o);
        addUnits(*agent_);
        agent_->start();
        const uint16_t port = agent_->port();
        const halvane::registry::Key key;
        ASSERT_TRUE(key.writeInteger("SnmpPort", port).ok);
        ASSERT_TRUE(key.writeInteger("NetworkAdapterIndex", 0).ok);
        ASSERT_TRUE(key.writeString("NetworkAdapterName", QString::fromStdString(ifaces.front().name)).ok);

        TfrmMainForm::Options opts;
        opts.route = route;
        setInterfaces(ifaces);
        opts.makeManager = [this, port, machine = machine_] {
            discovery::Config cfg;
            cfg.snmpPort = port;
            cfg.bootpServerPort = 0;
            cfg.bootpClientPort = 0;
            auto m = std::make_unique<discovery::Manager>(cfg, [machine] {
                std::lock_guard l(machine->m);
                return machine->ifaces;
            });
            manager_ = m.get();
            return m;
        };
        if (tweak) tweak(opts);
        form_ = std::make_unique<TfrmMainForm>(opts);
        ASSERT_TRUE(form_->CreatedOk());
        ASSERT_TRUE(form_->DiscoveryStarted());
        form_->CurrentAdapter()->set_probe_period(std::chrono::milliseconds(200));
        form_->deviceUpdater()->setInterval(250);
        form_->show();
    }

    // The machine's interfaces from now on (adapters plugged in or out).
    void setInterfaces(std::vector<discovery::InterfaceInfo> ifaces) {
        std::lock_guard l(machine_->m);
        machine_->ifaces = std::move(ifaces);
    }

    void TearDown() override {
        form_.reset();
        agent_.reset();
        const bool ended = AppServices::TerminateRequested();
        AppServices::ResetTerminateRequest();
        // A requested end leaves Qt's quit flag up when no loop was running
        // to take it, and the next test's first modal loop would return at
        // once: one loop of the application's own takes it down.
        if (ended) {
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
    }

    QTreeWidgetItem* row(const QString& address) {
        QTreeWidget* lv = form_->lv_Devices();
        for (int i = 0; i < lv->topLevelItemCount(); ++i)
            if (lv->topLevelItem(i)->text(TfrmMainForm::ColIp) == address) return lv->topLevelItem(i);
        return nullptr;
    }
    static int state(QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole + 1).toInt() : -1; }

    // Waits until the unit's row is active and selects it; the page readers start.
    QTreeWidgetItem* selectActive(const QString& address) {
        if (!waitFor([&] { return state(row(address)) == 3; }, 15000)) return nullptr;
        QTreeWidgetItem* item = row(address);
        form_->lv_Devices()->setCurrentItem(item);
        return item;
    }
    bool readersDone() {
        return waitFor([&] { return form_->OutstandingSystemReads() == 0 && form_->OutstandingBundleReads() == 0; }, 5000);
    }

    template <class T>
    T* child(const char* name) {
        T* w = form_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Requests of one kind sent to one unit, in order.
    std::vector<cnsim::JournalEntry> requests(const std::string& address, uint8_t pdu) const {
        std::vector<cnsim::JournalEntry> out;
        for (auto& e : agent_->journal())
            if (e.unitAddress == address && e.pduType == pdu) out.push_back(e);
        return out;
    }
    std::vector<cnsim::JournalEntry> sets(const std::string& address) const { return requests(address, 0xA3); }

    struct Machine {
        std::mutex m;
        std::vector<discovery::InterfaceInfo> ifaces;
    };
    std::shared_ptr<Machine> machine_ = std::make_shared<Machine>();
    Dialogs::Recorder boxes_;
    QTemporaryDir config_;
    std::unique_ptr<cnsim::Agent> agent_;
    std::unique_ptr<TfrmMainForm> form_;
    discovery::Manager* manager_ = nullptr;  // the window's, while it lives
};

}  // namespace pagestest

// Each test file's main: an application object first.
#define PAGESTEST_MAIN()                                                                          \
    int main(int argc, char** argv) {                                                             \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
        QApplication app(argc, argv);                                                             \
        ::testing::InitGoogleTest(&argc, argv);                                                   \
        return RUN_ALL_TESTS();                                                                   \
    }

namespace pagestest {
// Saves what the widget shows to build/screenshots for a look by eye.
inline void screenshot(QWidget* w, const QString& name) {
    const QString dir = QString(HALVANE_BIN_DIR) + "/../screenshots";
    QDir().mkpath(dir);
    w->grab().save(dir + "/" + name + ".png");
}
}  // namespace pagestest
