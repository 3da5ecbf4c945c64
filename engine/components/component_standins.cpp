#include "components/component_standins.hpp"

#include "model/command_counts.hpp"

namespace tervane {

void initial_history_from_nodes() {
    standin_stop("INITIAL_STATE_WELDSIM");
}
void initial_stress_from_nodes() {
    standin_stop("INITIAL_STRESS_WELDSIM");
}
void initial_state_haz_input() {
    standin_stop("INITIAL_STATE_HAZ");
}
void material_direction_nodes_input() {
    standin_stop("INITIAL_STATE_TEXTURE");
}
void material_direction_input() {
    standin_stop("INITIAL_MATERIAL_DIRECTION_WRAP");
}

} // namespace tervane
