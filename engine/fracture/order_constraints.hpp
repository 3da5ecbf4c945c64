#pragma once
// Weight lists and dependency lists of the nodes of quadratic and cubic solids, set up once at
// model initialisation and used by the acceleration and time-integration phases.
//
//   ip_icon1   node count + 1: start of node N's weight list in ip_icon2 / ip_rcon2 (from 1)
//   ip_icon2   weight-list nodes;  ip_rcon2  their weights (8-byte)
//   ip_jcon1   2 per node + 2: word 2N-1 the start of N's master list in ip_jcon2 / ip_scon2,
//              word 2N the node's level
//   ip_jcon2   master nodes;  ip_scon2  3 per master entry: force, kinematic and mass weight
//   ip_jcon_ptr_free / ip_jcon_free   free nodes (no masters) grouped by level
//   ip_jcon_ptr_node / ip_jcon_node   dependent nodes grouped by level
//   ip_node_merge   1 for a dependent node, 0 for a free one
//   ip_merge_type   2 for a node whose dependency was dropped
//
// A higher-order node's force is spread over its weight list (the node keeps its own share) and
// its position moves by the weighted velocities of the list. A higher-order node on an edge or
// face where elements of different order meet depends on the corner nodes: its force and mass
// go to them and its motion follows them. Levels order the chains so that masters are always
// handled before the nodes that hang on them; a chain too deep (or cyclic) loses the dependency
// of its node, which is then tied by a constraint spring instead (marked with a 1 in
// ip_scratch_1 at node count + node for spring_setup).
//
// Node splitting (split groups and split faces) is not part of this build: a model with split
// groups stops before these lists are used.

#include <cstdint>
#include <span>

namespace tervane {

// Highest level number that the level pointer arrays can hold.
inline constexpr std::int32_t kConstraintLevelLimit = 300;

// List lengths: ip_icon1 (node count + 1) and ip_jcon1 (2 per node + 2) must be sized. Writes
// the weight-list starts, the master-list starts and initial levels, marks each node at an order
// transition with 1 in marks (node order) and returns the two totals. Master counts and levels
// already in ip_jcon1 (the kinematic merge ties) are kept, except where a node at an order
// transition takes its own.
void order_constraint_sizes(std::span<std::int32_t> marks, std::int32_t& weights,
                            std::int32_t& masters);

// Fills the lists, weights, levels and level groups; the arrays of the header sized by the
// totals of order_constraint_sizes, the level pointers for kConstraintLevelLimit + 1 entries and
// ip_node_merge, ip_merge_type for every node. Returns the number of dropped dependencies.
std::int32_t order_constraint_setup();

// The level part of the set-up on lists already filled (ip_icon*, ip_jcon1 starts and initial
// levels, ip_jcon2, ip_scon2): sweeps, dropped dependencies, level groups and flags. Returns the
// number of dropped dependencies and marks them in ip_scratch_1 (grown to 2 per node).
std::int32_t order_constraint_levels_build();

// The order range of the edge from node a to node b widened by the faces that copies of both
// ends share across a split (lowest and highest orders updated in place).
void split_edge_order_range(std::int32_t a, std::int32_t b, std::int32_t& lowest,
                            std::int32_t& highest);

// Split faces that lie against a lower-order face across the split give all the force of their
// higher-order nodes to their corners (self weight 0).
void split_face_order_constraints();

// Levels in use (0 before the set-up); true when some node has masters or a weight list other
// than itself with weight 1, so that the nodal phases must go through the lists.
std::int32_t order_constraint_levels();
bool order_constraint_lists_active();

// What the level set-up leaves for the cycles. A continued run does not build the levels again,
// so the two values go with the run state: without them its nodal phases would skip the lists
// and the dependent nodes would keep their forces.
struct OrderConstraintState {
    std::int32_t levels = 0;
    bool active = false;
};
extern OrderConstraintState order_constraint_state;

// A node whose merge tie the set-up released (the coarser side of two faces tied to each
// other): the level set-up files it free, whatever its master list holds.
void order_constraint_release(std::int32_t node);

// Start values (tests, the start of a run).
void order_constraints_reset();

} // namespace tervane
