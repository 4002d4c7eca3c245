// What the Tessaro 4/2 tests share: one simulated agent for the process, a
// Tessaro 4/2 unit at an address, and the identifiers of its description file.
#pragma once

#include "TessaroTestSupport.h"

#include <QFile>

namespace t42 {

using tessarotest::env;

inline cnsim::Unit& tessaro(const std::string& address) {
    if (auto* u = env().agent().unit(address))
        return *u;
    return env().agent().addUnit("Tessaro 4/2", address);
}

// The identifier (without its leading dot) of BLOCK/PARAM in "Tessaro[DSP].xml".
inline std::string oidOf(const QString& block, const QString& param) {
    QFile f(QStringLiteral(HALVANE_BIN_DIR "/Tessaro[DSP].xml"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString t = QString::fromUtf8(f.readAll());
    const int b = t.indexOf(QStringLiteral("<Block path=\"%1\">").arg(block));
    const int p = t.indexOf(QStringLiteral("<Param name=\"%1\" oid=\".").arg(param), b);
    if (b < 0 || p < 0)
        return {};
    const int s = t.indexOf(QLatin1Char('.'), p) + 1;
    return t.mid(s, t.indexOf(QLatin1Char('"'), s) - s).toStdString();
}

}  // namespace t42
