// Lookups a model does not insist on: a parameter missing from the
// description file leaves its field empty, and every operation that needs it
// then fails without sending anything (TDspDeviceCore refuses empty
// identifiers).
#pragma once

#include "DspDeviceCore.h"

#include <QString>

#include <string>
#include <vector>

namespace DspLookupOptional {
// Looks every entry of ORDER up in FOLDER/FILE; false (nothing filled) when
// the file cannot be read.
bool Resolve(const QString& folder, const std::string& file, const std::vector<TDspLookup>& order);
}  // namespace DspLookupOptional
