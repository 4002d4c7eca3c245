// What the panel tests share: one application per test program, and cnsim
// in this process on a free port, named in a temporary settings folder. The
// agent takes a port the system never hands out by itself (cnsim.h), so a
// unit added during a test is bound however busy the machine is, and its
// thread runs ahead of the panels' where the system permits it.
#pragma once

#include "cnsim.h"
#include "registry.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace halvane::test {

inline QApplication& testApp() {
    static int argc = 1;
    static char name[] = "halvane_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

class SimAgentEnv {
public:
    SimAgentEnv() {
        testApp();
        EXPECT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        cnsim::Options o;
        o.port = 0;
        o.dataDir = HALVANE_BIN_DIR;
        o.ahead = true;   // answers within the panels' short waits on a busy machine
        agent_ = std::make_unique<cnsim::Agent>(o);
        agent_->start();
        EXPECT_TRUE(halvane::registry::Key().writeInteger("SnmpPort", agent_->port()).ok);
    }
    cnsim::Agent& agent() { return *agent_; }
    // The unit at ADDRESS, made as MODEL the first time.
    cnsim::Unit& unitOf(const std::string& model, const std::string& address) {
        if (auto* u = agent_->unit(address))
            return *u;
        return agent_->addUnit(model, address);
    }
    // The requests to ADDRESS of the given PDU type (0 = any). On a busy
    // machine an answer can come after the session's time-out, and the
    // session sends its request again: copies of an answered request (its
    // id) are one request, the answered copy. A request never answered
    // keeps every copy, the session's own retries.
    std::vector<cnsim::JournalEntry> journal(const std::string& address, uint8_t pdu = 0) const {
        std::vector<cnsim::JournalEntry> all;
        std::map<std::pair<int32_t, uint8_t>, const cnsim::JournalEntry*> answered;
        for (auto& e : agent_->journal())
            if (e.unitAddress == address && (pdu == 0 || e.pduType == pdu))
                all.push_back(std::move(e));
        for (const auto& e : all)
            if (e.answered)
                answered.try_emplace({e.requestId, e.pduType}, &e);
        std::vector<cnsim::JournalEntry> out;
        for (const auto& e : all) {
            auto it = answered.find({e.requestId, e.pduType});
            if (it == answered.end())
                out.push_back(e);
            else if (it->second) {
                out.push_back(*it->second);
                it->second = nullptr;  // its other copies are folded into it
            }
        }
        return out;
    }

private:
    QTemporaryDir config_;
    std::unique_ptr<cnsim::Agent> agent_;
};

// One agent for the whole test program.
inline SimAgentEnv& sharedSimEnv() {
    static auto* e = new SimAgentEnv;
    return *e;
}

// A parameter's object identifier (no leading ".") in a description file of
// the output folder; empty when the file does not have it.
inline std::string descriptionOid(const QString& file, const QString& block, const QString& param) {
    QFile f(QStringLiteral(HALVANE_BIN_DIR "/") + file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString t = QString::fromUtf8(f.readAll());
    const int b = t.indexOf(QStringLiteral("<Block path=\"%1\">").arg(block));
    const int p = b < 0 ? -1 : t.indexOf(QStringLiteral("<Param name=\"%1\" oid=\".").arg(param), b);
    const int end = b < 0 ? -1 : t.indexOf(QStringLiteral("</Block>"), b);
    if (p < 0 || p > end)
        return {};
    const int s = t.indexOf(QLatin1Char('.'), p) + 1;
    return t.mid(s, t.indexOf(QLatin1Char('"'), s) - s).toStdString();
}

}  // namespace halvane::test
