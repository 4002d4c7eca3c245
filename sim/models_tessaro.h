// The Tessaro DSP units (4/2 and 4/2 Rev 2): their description file's
// objects with meters that move, the processor version and, on the Rev 2,
// the operation mode.
#pragma once

#include "models.h"

namespace cnsim {

// Puts the Tessaro rows into TABLE, replacing any earlier row of the same name.
void addTessaroModels(std::vector<ModelSpec>& table);

}  // namespace cnsim
