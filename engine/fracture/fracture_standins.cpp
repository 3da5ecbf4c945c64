#include "fracture/fracture_standins.hpp"

#include "core/run_state.hpp"
#include "model/command_counts.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"

#include <cstdlib>
#include <iostream>

namespace tervane {

namespace {

// Split groups come from materials that split nodes, not from a command of their own.
[[noreturn]] void node_splitting_stop() {
    std::cerr << "tervane: node splitting is not available yet in this build\n";
    program_exit_(1);
    std::abort(); // program_exit_ does not return
}

} // namespace

void element_activation_set_status(std::int32_t) {}
void element_activation_update() {}
void element_cleanup_update() {}
void trim_lines_update() {}
void trim_slab_update() {}
void node_split_step(std::int32_t) {}
void split_cohesive_forces() {}
void fragments_update() {}
void element_energy_gpu_sync(std::int32_t) {}
void erosion_to_particles(std::int32_t, std::int32_t) {}
void element_activation_factor(std::int32_t) {}
void split_face_softening_setup() {
    node_splitting_stop();
}
void split_faces_remap(std::int32_t) {}

} // namespace tervane
