#pragma once
// Coordinate systems and element sets defined by commands: their set-up and per-cycle
// routines are not built yet. A set-up stops the run naming its command when the
// model has it; the per-cycle routines have nothing to do without one.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void csys_update(std::int32_t mode);

void element_set_define_update();

void csys_input(std::int32_t stage);

// Explosive marks of the parts in a CFD domain: nothing without one.
void part_cfd_explosive_flags();

} // namespace tervane
