// The Sollux 18/6 unit: its CobraNet interface with the description file's
// DSP objects and moving meters, and its host processor, a second agent at
// another address (the presets, analog I/O word, identify, rooms and the
// wall controls on its bus).
#pragma once

#include "models.h"

namespace cnsim {

// Puts the Sollux rows into TABLE, replacing any earlier row of the same name.
void addSolluxModels(std::vector<ModelSpec>& table);

// Host-processor address word of a.b.c.d as a Sollux unit keeps it:
// a in bits 16-23, b in 24-31, c in 0-7, d in 8-15.
uint32_t solluxHostWord(uint32_t addressHostOrder);

// How many reads of the preset command object of a host unit show the
// command still running after it was written (3 unless told).
void setSolluxPresetBusyPolls(Unit& host, int polls);

}  // namespace cnsim
