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
void state_files_write() {
    if (restart_part_count == 0) return;
    std::cout.flush();
    std::cerr << " Error: a dump is due, but writing the state files is not available yet\n";
    program_exit_(1);
}

} // namespace tervane
