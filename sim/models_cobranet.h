// The units the main program meets: plain units of the own range, the Sollux
// unit with its host processor, and the partner firm's amplifier and
// controller.
#pragma once

#include "models.h"

namespace cnsim {

// Rows for the model table.
std::vector<ModelSpec> cobranetModels();

// Host-processor address word of a.b.c.d as a Sollux unit keeps it:
// a in bits 16-23, b in 24-31, c in 0-7, d in 8-15.
uint32_t solluxHostWord(uint32_t addressHostOrder);

}  // namespace cnsim
