#pragma once
// Element sets defined by commands: their per-cycle routine is not built yet and has nothing
// to do without one.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void element_set_define_update();

// Explosive marks of the parts in a CFD domain: nothing without one.
void part_cfd_explosive_flags();

} // namespace tervane
