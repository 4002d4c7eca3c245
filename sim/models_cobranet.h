// The units the main program meets: plain units of the own range and the
// partner firm's amplifier and controller.
#pragma once

#include "models.h"

namespace cnsim {

// Rows for the model table.
std::vector<ModelSpec> cobranetModels();

}  // namespace cnsim
