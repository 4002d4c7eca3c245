// Shared set-up of the Kimbrel tests: the in-process cnsim of the Tessaro
// tests (application, free port in a temporary settings folder), units of
// both Kimbrel models, and description files with one entry taken out.
#pragma once

#include "tests/tessaro/TessaroTestSupport.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace kimbreltest {

using tessarotest::SimEnv;

inline SimEnv& env() {
    static SimEnv* e = new SimEnv;
    return *e;
}

inline const char* modelName(bool poe) { return poe ? "Kimbrel 4 I/O PoE" : "Kimbrel 4 I/O"; }
inline QString fileName(bool poe) { return poe ? QStringLiteral("KimbrelPoE[DSP].xml") : QStringLiteral("Kimbrel[DSP].xml"); }

inline cnsim::Unit& unit(bool poe, const std::string& address) {
    if (auto* u = env().agent().unit(address))
        return *u;
    return env().agent().addUnit(modelName(poe), address);
}

// A folder with the model's real description file, without BLOCK/PARAM when
// given, or with no file at all.
struct XmlFolder {
    QTemporaryDir dir;
    XmlFolder(bool poe, const QString& block = {}, const QString& param = {}, bool noFile = false) {
        if (noFile)
            return;
        QFile in(QStringLiteral(HALVANE_BIN_DIR "/") + fileName(poe));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(in.readAll());
        if (!block.isEmpty()) {
            const int b = text.indexOf(QStringLiteral("<Block path=\"%1\">").arg(block.toHtmlEscaped()));
            EXPECT_GE(b, 0) << block.toStdString();
            const int p = text.indexOf(QStringLiteral("<Param name=\"%1\"").arg(param), b);
            EXPECT_GE(p, 0) << param.toStdString();
            const int e = text.indexOf(QLatin1Char('\n'), p);
            text.remove(p, e - p);
        }
        QFile out(dir.path() + QStringLiteral("/") + fileName(poe));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
    QString path() const { return dir.path(); }
};

// The journal's identifiers have no leading dot; the description files' do.
inline std::string bare(const std::string& oid) { return !oid.empty() && oid[0] == '.' ? oid.substr(1) : oid; }

}  // namespace kimbreltest

