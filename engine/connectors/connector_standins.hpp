#pragma once
// Merges are not built yet: their set-ups stop the run naming the command, and the force
// routines have nothing to do without them.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void merge_forces(std::int32_t mode);

// The refinement-interface node lists to node indices; nothing without interface nodes.
void merge_node_lists_expand();

void merge_definitions_input(std::int32_t pass, std::int32_t& slave_nodes,
                             std::int32_t& master_nodes, std::int32_t& slave_faces,
                             std::int32_t& master_faces);

void merge_pairs_build(std::int32_t stage, std::int32_t& merge_springs);

void merge_setup_normals();

// Run in every model: nothing while there is no merge.
void merge_tie_lists();

void merge_node_areas(std::int32_t& used_slots);

void merge_failure_setup();

void merge_echo();

void bolt_failure_output();

} // namespace tervane
