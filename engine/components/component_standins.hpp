#pragma once
// Material directions from vectors, paths and wrap axes are not built yet: the set-up stops
// the run naming its command when the model has it.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void material_direction_input();

} // namespace tervane
