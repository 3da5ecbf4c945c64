#pragma once
// Two services around the ties of dependent nodes: a guard of the explicit step against
// dependent higher-order nodes whose masters carry too little mass, and the energy of the
// penalty ties for the energy balance.

#include <cstdint>

namespace tervane {

// Levels of dependent nodes in ip_jcon_ptr_node / ip_jcon_node, set by the constraint set-up;
// 0 while there are none.
extern std::int32_t constraint_level_count;
void merge_guard_reset();

// Once, late in model initialisation, in every model. For each dependent edge or face node
// whose masters carry less than 8 (edge) or 12 (face) times its own mass, the shortfall of
// that ratio is its deficit; every solid element then has its size scale factor capped at
// v = min over its nodes of 1 / (1 + 0.3 deficit) (1 where there is none), and the elements
// with v < 1 go to the binary info file: record 4003 their user ids, 4004 the size reduction
// 100 - 100 sqrt(v) in per cent. Nodes of other types, and nodes without mass, have no
// deficit.
void merge_step_guard();

// The elastic energy and damping work of the penalty ties: words 14 and 15 summed over all
// merge records; 0 without any.
double merge_data_sum();

} // namespace tervane
