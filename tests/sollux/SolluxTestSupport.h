// Shared set-up of the Sollux tests: the application, a simulated Sollux
// unit with its host processor on the next address, on a free port named in
// a temporary settings folder.
#pragma once

#include "tests/support/EventWait.h"
#include "tests/support/SimTestEnv.h"
#include "cnsim.h"
#include "registry.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace solluxtest {

inline QApplication& app() { return halvane::test::testApp(); }

using halvane::test::serveFor;
using halvane::test::waitUntil;

inline const std::string kHostTree = "1.3.6.1.3.300.";

// The next address: where a unit's host processor answers by default.
inline std::string nextAddress(const std::string& a) {
    const auto dot = a.rfind('.');
    return a.substr(0, dot + 1) + std::to_string(std::stoi(a.substr(dot + 1)) + 1);
}

class SimEnv : public halvane::test::SimAgentEnv {
public:
    // A Sollux unit at ADDRESS and its host processor at the next address.
    cnsim::Unit& unit(const std::string& address) {
        if (auto* u = agent().unit(address))
            return *u;
        agent().addUnit("Sollux 18/6 Host", nextAddress(address));
        return agent().addUnit("Sollux 18/6", address);
    }
    cnsim::Unit& host(const std::string& address) { return *agent().unit(nextAddress(address)); }
};

inline SimEnv& env() {
    static SimEnv* e = new SimEnv;
    return *e;
}

// The OID text of a parameter, from the description file (no leading ".").
inline std::string oidOf(const QString& block, const QString& param) {
    return halvane::test::descriptionOid(QStringLiteral("Sollux[DSP].xml"), block, param);
}

inline std::vector<int64_t> words(const cnsim::JournalEntry& e) {
    std::vector<int64_t> w;
    for (auto& vb : e.varbinds)
        w.push_back(vb.second.integer);
    return w;
}

}  // namespace solluxtest
