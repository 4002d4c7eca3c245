// The main program's settings (key "Software\Quenlor Vida\Halvane\").
#pragma once

#include <QString>

#include <string>
#include <vector>

namespace halvane {

// The seven values in the order the program reads them.
struct TSettingsRecord {
    int DemoMode = 0;
    int NetworkAdapterIndex = -1;
    QString NetworkAdapterName;
    int NetworkAdapterAutoAssign = 0;
    QString NetworkAdapterIPStart = "0.0.0.0";
    QString NetworkAdapterIPEnd = "0.0.0.0";
    int NetworkAdapterSolluxPort = 1316;
};

// Reads every value, writing the default of a missing one at once with its
// type, then validates the adapter choice against `adapterNames` (outside
// demo mode the index must lie inside the list and the name there must equal
// the stored one, or the index becomes -1). With index -1 auto-assign is off
// and the range "0.0.0.0". When the settings cannot be read or written the
// box "Error: Cannot acceess Network card selection" is shown and the
// defaults stand (demo off, no adapter).
TSettingsRecord ReadSettings(const std::vector<std::string>& adapterNames);

}  // namespace halvane
