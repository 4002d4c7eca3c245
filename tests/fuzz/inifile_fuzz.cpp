// The plug-in table is a text file beside the program: any content gives a
// clear refusal or a table, never a crash.
#include "platform/inifile/inifile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TIniFile ini;
    const bool ok = ini.LoadFromText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (ok != ini.IsLoaded() || (!ok && ini.ErrorString().isEmpty())) __builtin_trap();
    if (!ok) return 0;
    for (const QString& section : ini.ReadSections())
        for (const QString& key : ini.ReadSection(section)) ini.ReadString(section, key);
    return 0;
}
