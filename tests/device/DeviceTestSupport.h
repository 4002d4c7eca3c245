// Shared set-up of the device tests: an application object for queued
// hand-overs, a private settings folder pointing the SNMP layer at an
// in-process simulated agent on loopback, and small waiting helpers.
#pragma once

#include "tests/support/EventWait.h"
#include "app/device/TCNDevice.h"
#include "app/device/TCNDeviceThread.h"
#include "registry.h"
#include "sim/cnsim.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devtest {

inline QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "device_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

// Serves queued calls until `done` holds or `limit` has passed.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    app();
    return halvane::test::waitUntil(done, limit);
}

// Serves queued calls for a while (for checks that something does NOT happen).
inline void serveFor(std::chrono::milliseconds period) {
    waitUntil([] { return false; }, period);
}

// A settings folder of our own with the agent's port; the simulated agent in
// process, its data files taken from the build's output folder.
class SimEnvironment {
public:
    // Port 0: the agent takes a free port, so test processes run side by side.
    explicit SimEnvironment(uint16_t port = 0) {
        app();
        if (!configDir_.isValid()) throw std::runtime_error("no temporary folder");
        cnsim::Options o;
        o.port = port;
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

    // Requests sent to one address, in order.
    std::vector<cnsim::JournalEntry> journalFor(const std::string& address) const {
        std::vector<cnsim::JournalEntry> out;
        for (auto& e : agent_->journal())
            if (e.unitAddress == address) out.push_back(e);
        return out;
    }
    static std::vector<std::string> oids(const cnsim::JournalEntry& e) {
        std::vector<std::string> out;
        for (auto& [oid, v] : e.varbinds) out.push_back(oid);
        return out;
    }

private:
    QTemporaryDir configDir_;
    std::unique_ptr<cnsim::Agent> agent_;
};

}  // namespace devtest
