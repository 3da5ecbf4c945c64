#pragma once
// The elements and nodes whose histories the result output writes (*OUTPUT_ELEMENT, keyword
// 28, and *OUTPUT_NODE, keyword 29; four integers per command: entity type, id, motion export
// value, include index), and the nodes whose motion is exported at the end of the run.
//
//   ip_output_element  (internal index, type code) per entry, in command order and within an
//                      element set in member order; an element selected twice is listed twice
//   ip_output_inode    internal node indices, ascending, each once
//   ip_node_icurve     (internal node index, motion export value) per node with a nonzero
//                      value, ascending
//
// Each runs in two passes during model initialisation: pass 1 counts, pass 2 fills (the lists
// get their room here when the build has not made it). Every error stops the run with a
// numbered message naming the command instance and field.

#include <cstdint>

namespace tervane {

extern std::int32_t output_element_count;
extern std::int32_t output_node_count;
extern std::int32_t motion_node_count;

void output_element_select(std::int32_t pass);
void output_node_select(std::int32_t pass);

// Counts back to 0 (a new run; tests).
void output_selections_reset();

} // namespace tervane
