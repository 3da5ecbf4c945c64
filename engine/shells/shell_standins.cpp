#include "shells/shell_standins.hpp"

#include "model/command_counts.hpp"
#include "model/element_types.hpp"

namespace tervane {

namespace {

void shells_stop() {
    if (element_counts.shell > 0) standin_stop("ELEMENT_SHELL");
}

} // namespace

void rebar_contact() {}
void shell_edge_angles(std::int32_t) {}
void shell_forces() {}
void rebar_forces() {}
void shell_junction_bending(std::int32_t) {}
void shell_strains_rotations() {}
void shell_strains_post() {}
void shell_rmat_init() {
    shells_stop();
}
void shell_material_init() {
    shells_stop();
}
void rebar_sensor_output() {}
void rebar_part_output() {}

} // namespace tervane
