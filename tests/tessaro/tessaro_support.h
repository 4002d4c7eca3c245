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
    return halvane::test::descriptionOid(QStringLiteral("Tessaro[DSP].xml"), block, param);
}

}  // namespace t42
