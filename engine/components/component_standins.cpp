/*
 * Its single routine just hands one command name to standin_stop.
 */
#include "components/component_standins.hpp"

#include "model/command_counts.hpp"

namespace tervane {

void material_direction_input() {
    standin_stop("INITIAL_MATERIAL_DIRECTION_WRAP");
}

} // namespace tervane
