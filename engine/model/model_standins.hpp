#pragma once
// Model routines of features that are not built yet.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

// Explosive marks of the parts in a CFD domain: nothing without one.
void part_cfd_explosive_flags();

} // namespace tervane
