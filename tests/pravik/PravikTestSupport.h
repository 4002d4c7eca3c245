// Shared set-up of the Pravik and Zunder tests: the application, cnsim in
// this process on a free port named in a temporary settings folder, journal
// helpers, and description files with one entry taken out.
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

namespace iotest {

inline QApplication& app() { return halvane::test::testApp(); }

using halvane::test::waitUntil;
using halvane::test::serveFor;

class SimEnv : public halvane::test::SimAgentEnv {
public:
    cnsim::Unit& unit(const std::string& model, const std::string& address) { return unitOf(model, address); }
};

inline SimEnv& env() {
    static SimEnv* e = new SimEnv;
    return *e;
}

// The identifier of BLOCK/PARAM in a model's description file, without its dot.
inline std::string oidOf(const QString& model, const QString& block, const QString& param) {
    QFile f(QStringLiteral(HALVANE_BIN_DIR "/") + model + QStringLiteral("[DSP].xml"));
    f.open(QIODevice::ReadOnly);
    const QString t = QString::fromUtf8(f.readAll());
    const int b = t.indexOf(QStringLiteral("<Block path=\"%1\">").arg(block.toHtmlEscaped()));
    if (b < 0)
        return {};
    const int end = t.indexOf(QStringLiteral("</Block>"), b);
    const int p = t.indexOf(QStringLiteral("<Param name=\"%1\" oid=\".").arg(param), b);
    if (p < 0 || p > end)
        return {};
    const int s = t.indexOf(QLatin1Char('.'), p) + 1;
    return t.mid(s, t.indexOf(QLatin1Char('"'), s) - s).toStdString();
}

// A model's description file in a folder of its own, without BLOCK/PARAM
// (or without the whole block when PARAM is empty), or with none at all.
struct DescriptionFixture {
    QTemporaryDir dir;
    DescriptionFixture(const QString& model, const QString& block = {}, const QString& param = {},
                       bool noFile = false) {
        if (noFile)
            return;
        QFile in(QStringLiteral(HALVANE_BIN_DIR "/") + model + QStringLiteral("[DSP].xml"));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(in.readAll());
        if (!block.isEmpty()) {
            const int b = text.indexOf(QStringLiteral("<Block path=\"%1\">").arg(block.toHtmlEscaped()));
            EXPECT_GE(b, 0) << block.toStdString();
            if (param.isEmpty()) {
                const int e = text.indexOf(QStringLiteral("</Block>"), b) + 8;
                text.remove(b, e - b);
            } else {
                const int p = text.indexOf(QStringLiteral("<Param name=\"%1\"").arg(param), b);
                const int e = text.indexOf(QLatin1Char('\n'), p);
                text.remove(p, e - p);
            }
        }
        QFile out(dir.path() + QStringLiteral("/") + model + QStringLiteral("[DSP].xml"));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
    QString path() const { return dir.path(); }
};

inline std::vector<int64_t> words(const cnsim::JournalEntry& e) {
    std::vector<int64_t> w;
    for (auto& vb : e.varbinds)
        w.push_back(vb.second.integer);
    return w;
}

inline std::vector<std::string> names(const cnsim::JournalEntry& e) {
    std::vector<std::string> n;
    for (auto& vb : e.varbinds)
        n.push_back(vb.first);
    return n;
}

}  // namespace iotest
