// Shared set-up of the bundle dialog tests: an application object, a private
// settings folder pointing the SNMP layer at an in-process simulated agent on
// loopback, and a unit with 3 transmitters and 8 receivers whose bundle
// tables hold known values.
#pragma once

#include "tests/support/EventWait.h"
#include "app/device/TCNDevice.h"
#include "app/device/TCNDeviceThread.h"
#include "cnsim.h"
#include "registry.h"

#ifndef BUNDLETEST_NO_WIDGETS
#include <QApplication>
#endif
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>


namespace bundletest {

inline const std::string kCob = "1.3.6.1.4.1.2680.";

// Tests without windows define BUNDLETEST_NO_WIDGETS and get a core application.
inline QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "bundle_tests";
    static char* argv[] = {name, nullptr};
#ifdef BUNDLETEST_NO_WIDGETS
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
#else
    static QCoreApplication* instance = new QApplication(argc, argv);
#endif
    return *instance;
}

// Serves events until `done` holds or `limit` has passed.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    app();
    return halvane::test::waitUntil(done, limit);
}
inline void serveFor(std::chrono::milliseconds period) { waitUntil([] { return false; }, period); }

inline std::string rxBundle(int r) { return kCob + "1.1.6.1.1.2." + std::to_string(r); }
inline std::string rxSubmap(int r, int c) { return kCob + "1.1.6.2.1.2." + std::to_string(r) + "." + std::to_string(c); }
inline std::string rxStatus(int r, int c) { return kCob + "1.1.6.2.1.3." + std::to_string(r) + "." + std::to_string(c); }
inline std::string txColumn(int col, int t) { return kCob + "1.1.7.1.1." + std::to_string(col) + "." + std::to_string(t); }
inline std::string txSubmap(int t, int c) { return kCob + "1.1.7.2.1.2." + std::to_string(t) + "." + std::to_string(c); }
inline std::string txSubformat(int t, int c) { return kCob + "1.1.7.2.1.3." + std::to_string(t) + "." + std::to_string(c); }
inline const std::string kRateControl = kCob + "1.1.3.6.1.0";

// Known contents of the unit the dialog opens on.
struct UnitTables {
    int32_t modeRate = 0x600;                     // "5.333 ms, 48 kHz": subformat 0x44000
    int32_t rxBundles[8] = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008};
    int32_t txBundles[3] = {301, 302, 303};
    int32_t subcount[3] = {8, 4, 2};
    int32_t unicast[3] = {0, 2, 0x7FFFFF};         // M, M-U 2, U
    int32_t maxUnicast[3] = {0, 3, 0};
    static int32_t txSubmapValue(int t, int c) { return (t - 1) * 8 + c; }       // 1..24
    static int32_t rxSubmapValue(int r, int c) { return c == 8 ? 0 : 33 + ((r - 1) * 7 + c - 1) % 32; }  // 33..64 or 0
    // 24-bit on transmitter 1, 20-bit on the others; all at 5.333 ms, 48 kHz.
    static int32_t txSubformatValue(int t, int) { return t == 1 ? 0x64000 : 0x54000; }
};

class SimEnvironment {
public:
    explicit SimEnvironment() {
        app();
        if (!configDir_.isValid()) throw std::runtime_error("no temporary folder");
        cnsim::Options o;
        o.port = 0;  // a free port: test processes run side by side
        o.dataDir = HALVANE_BIN_DIR;
        agent_ = std::make_unique<cnsim::Agent>(o);
        agent_->start();
        setenv("XDG_CONFIG_HOME", configDir_.path().toLocal8Bit().constData(), 1);
        halvane::registry::Key key;
        key.writeInteger(halvane::registry::kSnmpPortName, agent_->port());
        key.writeString(halvane::registry::kSnmpCommunityName, "quombex");
        TCNDeviceThread::SetDescriptionFolder(HALVANE_BIN_DIR);
    }
    cnsim::Agent& agent() { return *agent_; }

    // A generic unit reshaped to 3 transmitters and 8 receivers.
    cnsim::Unit& addBundleUnit(const std::string& address, int32_t hardwareId = 18100,
                               const UnitTables& t = UnitTables()) {
        auto& u = agent_->addUnit("generic", address);
        u.addObject(kCob + "1.1.1.9.0", cnsim::Value::makeInt(hardwareId), cnsim::Access::ReadOnly);
        u.setValue(kRateControl, cnsim::Value::makeInt(t.modeRate));
        for (int r = 1; r <= 8; ++r) {
            u.addObject(rxBundle(r), cnsim::Value::makeInt(t.rxBundles[r - 1]));
            for (int c = 1; c <= 8; ++c) {
                u.addObject(rxSubmap(r, c), cnsim::Value::makeInt(UnitTables::rxSubmapValue(r, c)));
                u.addObject(rxStatus(r, c), cnsim::Value::makeInt(0), cnsim::Access::ReadOnly);
            }
        }
        for (int col : {2, 5, 10, 11}) u.removeObject(txColumn(col, 4));
        for (int c = 1; c <= 8; ++c) {
            u.removeObject(txSubmap(4, c));
            u.removeObject(txSubformat(4, c));
        }
        for (int tx = 1; tx <= 3; ++tx) {
            u.setValue(txColumn(2, tx), cnsim::Value::makeInt(t.txBundles[tx - 1]));
            u.setValue(txColumn(5, tx), cnsim::Value::makeInt(t.subcount[tx - 1]));
            u.setValue(txColumn(10, tx), cnsim::Value::makeInt(t.unicast[tx - 1]));
            u.setValue(txColumn(11, tx), cnsim::Value::makeInt(t.maxUnicast[tx - 1]));
            for (int c = 1; c <= 8; ++c) {
                u.setValue(txSubmap(tx, c), cnsim::Value::makeInt(UnitTables::txSubmapValue(tx, c)));
                u.setValue(txSubformat(tx, c), cnsim::Value::makeInt(UnitTables::txSubformatValue(tx, c)));
            }
        }
        return u;
    }

    // A device record on ADDRESS that has learnt its counts.
    std::unique_ptr<TCNDevice> record(const std::string& address, int tx = 3, int rx = 8) {
        auto dev = std::make_unique<TCNDevice>(address, "001EC2180001");
        const bool ok = waitUntil([&] { return dev->GetTransmitterCount() == tx && dev->GetReceiverCount() == rx; });
        EXPECT_TRUE(ok) << "the record never learnt its bundle counts";
        return dev;
    }

    // SET requests sent to one address, in order.
    std::vector<cnsim::JournalEntry> setsTo(const std::string& address) const {
        std::vector<cnsim::JournalEntry> out;
        for (auto& e : agent_->journal())
            if (e.unitAddress == address && e.pduType == 0xA3) out.push_back(e);
        return out;
    }

private:
    QTemporaryDir configDir_;
    std::unique_ptr<cnsim::Agent> agent_;
};

}  // namespace bundletest
