/*
 * Two of the three routines end in standin_stop() with the feature's name; include_binary_check()
 * has an empty body, so calling it changes nothing.
 */
#include "output/state_file_standins.hpp"

#include "core/run_state.hpp"
#include "core/fortran_format.hpp"
#include "core/run_phase.hpp"
#include "model/command_counts.hpp"
#include "model/restart_parts.hpp"

#include <iostream>

namespace tervane {

void include_binary_check() {}
void binary_include_read(std::int32_t, std::int32_t) {
    standin_stop("INCLUDE_BINARY");
}
void initial_element_state_apply() {
    standin_stop("INITIAL_STATE");
}

} // namespace tervane
