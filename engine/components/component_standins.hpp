#pragma once
// Initial conditions given by functions, random fields, weld simulations and material
// directions are not built yet: each set-up stops the run naming its command when the model
// has it.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void initial_history_from_nodes();

void initial_stress_from_nodes();

// The four routines of initial damage and flaws run in every model; each works on the commands
// of its own keyword.
void initial_damage_random_input();

void random_damage_field();

void initial_damage_function_input();

void random_surface_flaws_input();

void initial_state_haz_input();

// Random element fields of every model: none without random-field commands.
void random_element_field();

void random_flow_stress_input();

void initial_stress_function_setup();

void material_direction_nodes_input();

void material_direction_input();

void initial_plastic_strain_function_input();

void initial_state_variable_function_input();

void initial_strain_function_input();

void initial_density_variation_input();

} // namespace tervane
