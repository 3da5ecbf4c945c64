#pragma once
// Mesh refinement is not built yet: its set-up stops the run naming the command.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void refine_interface_setup(std::int32_t pass, std::int32_t& entries);

} // namespace tervane
