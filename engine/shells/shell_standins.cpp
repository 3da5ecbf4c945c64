/*
 * Empty bodies for three rebar routines, so that their callers link, and one that ends the run
 * with status 1 as soon as any truss is counted.
 */
#include "shells/shell_standins.hpp"

#include "core/run_state.hpp"
#include "model/element_types.hpp"

#include <cstdlib>
#include <iostream>

namespace tervane {

void rebar_contact() {}

void rebar_forces() {
    if (element_counts.rebar == 0) return;
    std::cerr << "tervane: the forces of the rebar trusses (*ELEMENT_REBAR, *COMPONENT_REBAR) are "
                 "not available yet in this build; the run stops at its first cycle\n";
    program_exit_(1);
    std::abort(); // program_exit_ does not return
}

void rebar_sensor_output() {}
void rebar_part_output() {}

} // namespace tervane
