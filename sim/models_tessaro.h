// The Tessaro DSP units: their description file's objects with meters that
// move, the processor version and the operation mode.
#pragma once

#include "models.h"

namespace cnsim {

// Puts the Tessaro rows into TABLE, replacing any earlier row of the same name.
void addTessaroModels(std::vector<ModelSpec>& table);

}  // namespace cnsim
