#include "components/component_standins.hpp"

#include "model/command_counts.hpp"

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
