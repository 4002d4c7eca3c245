// The output devices with fixed objects: the Norrik amplifiers, the Lummet
// paging receiver and the Ombrell partner amplifier.
#pragma once

#include "models.h"

namespace cnsim {

// Puts the Norrik, Lummet and Ombrell rows into TABLE.
void addNorrikModels(std::vector<ModelSpec>& table);

}  // namespace cnsim
