#include "connectors/connector_standins.hpp"

#include "model/command_counts.hpp"
#include "model/feature_counts.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/material_type_table.hpp"

namespace tervane {

namespace {

constexpr std::int32_t kMerge = 35;
constexpr std::int32_t kBcSymmetry = 56;

} // namespace

void merge_forces(std::int32_t) {}
void joint_forces() {}
void spr_forces() {}
void damper_forces() {}
void spring_forces() {}
void glue_line_forces() {}
void glue_surface_forces() {}
void spot_weld_forces() {}
void rigid_body_update(std::int32_t) {}
void spring_input() {
    standin_stop("CONNECTOR_SPRING");
}
void merge_node_lists_expand() {
    stop_if_present({"REFINE"});
}
void merge_definitions_input(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t&,
                             std::int32_t&) {
    stop_if_present({"MERGE", "MERGE_NODE_TO_FACE", "REFINE"});
    standin_stop("MERGE");
}
void merge_pairs_build(std::int32_t, std::int32_t&) {
    standin_stop("MERGE");
}
void merge_setup_normals() {
    standin_stop("MERGE");
}
void spring_setup() {
    standin_stop("CONNECTOR_SPRING");
}
void merge_tie_lists() {
    stop_if_present({"MERGE", "MERGE_NODE_TO_FACE"});
}
void merge_node_areas(std::int32_t& used_slots) {
    stop_if_present({"MERGE", "MERGE_NODE_TO_FACE"});
    used_slots = 0;
}
void merge_failure_setup() {
    stop_if_present({"MERGE", "MERGE_FAILURE"});
}
void merge_echo() {
    stop_if_present({"MERGE", "REFINE", "PARTICLE_DOMAIN"});
    standin_stop("MERGE");
}
void spring_end_masses() {
    stop_if_present({"CONNECTOR_SPRING"});
}
void rigid_frustum_setup(std::int32_t) {
    standin_stop("COMPONENT_CYLINDER");
}
void rigid_bodies_count(std::int32_t& bodies, std::int32_t& nodes) {
    stop_if_present({"CONNECTOR_RIGID", "RIGID_BODY_ADD_NODES"});
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const std::int32_t m = at(ip_part_matid, p);
        if (m >= 1 && m <= material_total && at(ip_mat_type, m) == kRigidMaterial)
            standin_stop("MAT_RIGID");
    }
    bodies = 0;
    nodes = 0;
}
void rigid_body_input() {
    stop_if_present({"RIGID_BODY_INERTIA", "RIGID_BODY_MERGE"});
}
void rigid_body_add_nodes_input() {
    standin_stop("RIGID_BODY_ADD_NODES");
}
void rigid_body_symmetry_setup() {
    if (symmetry_switches[0] != 0 || symmetry_switches[1] != 0 || symmetry_switches[2] != 0)
        feature_absent(kBcSymmetry);
}
void merge_auto_lists() {
    feature_absent(kMerge);
}
double merge_data_sum() {
    return 0.0;
}
void bolt_failure_output() {}

} // namespace tervane
