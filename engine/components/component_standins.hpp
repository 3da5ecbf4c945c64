#pragma once
// Initial conditions from weld simulations and material directions are not built yet: each
// set-up stops the run naming its command when the model has it.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void initial_history_from_nodes();

void initial_stress_from_nodes();

void initial_state_haz_input();

void material_direction_nodes_input();

void material_direction_input();

} // namespace tervane
