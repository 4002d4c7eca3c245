// The input and output interfaces: Pravik K8, V2 and J3, Zunder K8 and V2.
// Their description file's objects with meters, reductions and clips that
// move.
#pragma once

#include "models.h"

namespace cnsim {

// Puts the Pravik and Zunder rows into TABLE, replacing any earlier row of
// the same name.
void addPravikModels(std::vector<ModelSpec>& table);

}  // namespace cnsim
