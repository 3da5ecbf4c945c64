#pragma once
// Model-wide counts and largest user ids that model initialisation sets while it builds the
// tables and that the lookups and loops of every subsystem read. Main thread only.

#include <cstdint>

namespace tervane {

extern std::int32_t node_total;     // nodes (internal indices 1..node_total)
extern std::int32_t node_id_max;    // largest user node id; 0 without nodes
extern std::int32_t part_total;     // parts (internal indices 1..part_total)
extern std::int32_t part_id_max;    // largest user part id; 0 without parts
extern std::int32_t material_total; // materials of the input
extern std::int32_t eos_total;      // equations of state
extern std::int32_t element_id_max; // largest user element id; 0 without elements
extern std::int32_t edge_total;     // edges of the edge list ip_edge_1

// Every count above back to 0 (start of a run; tests).
void model_counts_reset();

} // namespace tervane
