#include "connectors/connector_standins.hpp"

#include "model/command_counts.hpp"
#include "model/feature_counts.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/material_type_table.hpp"

namespace tervane {

void merge_forces(std::int32_t) {}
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
void bolt_failure_output() {}

} // namespace tervane
