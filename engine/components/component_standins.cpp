#include "components/component_standins.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "core/fortran_format.hpp"
#include "core/run_phase.hpp"
#include "core/message_catalogue.hpp"
#include "input/keyword_table.hpp"
#include "model/command_counts.hpp"
#include "model/feature_counts.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace tervane {

void initial_history_from_nodes() {
    standin_stop("INITIAL_STATE_WELDSIM");
}
void initial_stress_from_nodes() {
    standin_stop("INITIAL_STRESS_WELDSIM");
}
void initial_damage_random_input() {
    stop_if_present({"INITIAL_DAMAGE_RANDOM"});
}
void random_damage_field() {
    stop_if_present({"INITIAL_DAMAGE_SURFACE_RANDOM"});
}
void initial_damage_function_input() {
    stop_if_present({"INITIAL_DAMAGE_FUNCTION"});
}
void random_surface_flaws_input() {
    stop_if_present({"INITIAL_FLAW_SURFACE_RANDOM"});
}
void initial_state_haz_input() {
    standin_stop("INITIAL_STATE_HAZ");
}
void random_element_field() {
    stop_if_present({"INITIAL_YIELD_STRESS_RANDOM"});
}
void random_flow_stress_input() {
    standin_stop("RANDOM_FLOW_STRESS_VARIATION");
}
void initial_stress_function_setup() {
    standin_stop("INITIAL_STRESS_FUNCTION");
}
void material_direction_nodes_input() {
    standin_stop("INITIAL_STATE_TEXTURE");
}
void material_direction_input() {
    standin_stop("INITIAL_MATERIAL_DIRECTION_WRAP");
}
void initial_plastic_strain_function_input() {
    standin_stop("INITIAL_PLASTIC_STRAIN_FUNCTION");
}
void initial_state_variable_function_input() {
    standin_stop("INITIAL_STATE_FUNCTION");
}
void initial_strain_function_input() {
    standin_stop("INITIAL_STRAIN_FUNCTION");
}
void initial_density_variation_input() {
    standin_stop("INITIAL_DENSITY");
}

} // namespace tervane
