#include "loads/load_standins.hpp"

#include "model/command_counts.hpp"

namespace tervane {

void external_forces() {}
void petrify_update() {}
void bc_teleport_update() {}
void bc_motion_node_export_write() {}
void pbc_input(std::int32_t, std::int32_t&) {
    standin_stop("BC_PERIODIC");
}
void load_pressure_input(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t&) {
    standin_stop("LOAD_PRESSURE");
}
void surface_smoothing_input(std::int32_t, std::int32_t&) {
    standin_stop("LOAD_SURFACE_SMOOTHING");
}
void element_smoothing_input(std::int32_t, std::int32_t&) {
    standin_stop("LOAD_ELEMENT_SMOOTHING");
}
void undex_input(std::int32_t, std::int32_t&) {
    standin_stop("LOAD_UNDEX");
}
void load_shear_input(std::int32_t, std::int32_t&, std::int32_t&) {
    standin_stop("LOAD_SHEAR");
}
void load_force_input(std::int32_t, std::int32_t&) {
    standin_stop("LOAD_FORCE");
}
void force_interact_input(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t&,
                          std::int32_t&) {
    standin_stop("LOAD_FORCE_INTERACT");
}
void em_cable_input(std::int32_t, std::int32_t&, std::int32_t&) {
    standin_stop("LOAD_EM_CABLE");
}
void load_air_blast_input(std::int32_t, std::int32_t&, std::span<std::int32_t>) {
    standin_stop("LOAD_AIR_BLAST");
}

} // namespace tervane
