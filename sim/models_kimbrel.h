// The Kimbrel DSP units: their description file's objects with meters,
// reductions and clip flags that move.
#pragma once

#include "models.h"

namespace cnsim {

// Puts the Kimbrel rows into TABLE, replacing any earlier row of the same name.
void addKimbrelModels(std::vector<ModelSpec>& table);

}  // namespace cnsim
