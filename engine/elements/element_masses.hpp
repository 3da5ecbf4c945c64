#pragma once
// Element masses at the nodes: the fixed lumping shares per node position, the split of one
// element's mass over its nodes (with the extra mass that selective mass scaling adds), and
// the set-up pass that turns point volumes into element and nodal masses, nodal radii and a
// shape check.
//
// One share table serves both the set-up lumping and every later reader of an element's
// nodal masses (erosion, initial velocities, part sums), so that what is taken off a node is
// what it received. Shares are in the element's node order as element_nodes_ gives it.

#include <cstdint>

namespace tervane {

// Share of the element mass that local node k (from 1) of type t receives: solid codes 1..9,
// 91, 92 and 100 (100: the quadrilateral's 1/4; see element_mass_lumping for its triangles);
// 0 for any other code or position.
double element_mass_share(std::int32_t t, std::int32_t k);

// Nodal masses w_k m and extra masses (max(s, 1) - 1) w_k m of element e of type t, in node
// order (at most 64 entries each); m from the family's mass array, s the first of the two
// scaling reals per element. Code 100 (the shell list): a triangle (nodes 3 and 4 the same)
// gives 1/3 to nodes 1-3 and 0 to node 4, and extra masses are 0. Any other code writes
// nothing.
void element_mass_lumping(std::int32_t e, std::int32_t t, double* nodal, double* extra);

// The physical and the added (mass-scaling) mass of internal part p: the lumped nodal masses
// of its solid elements that have not failed, summed. Kept in the part's record until
// part_step_reset clears it at the start of the next cycle.
void part_mass_sums(std::int32_t p, double& physical, double& added);

// Model build, once the point volumes, face areas, parts and material parameters exist:
// element masses of every solid and shell, nodal masses (added to ip_node_mass), nodal radii
// (first of the three reals per node of ip_node_rad), failure of solids with a non-positive
// point volume, the mass floor and the log entry of badly shaped elements. A quadratic
// tetrahedron or a quadratic or cubic pentahedron of non-positive volume stops the run with
// message 145 in the context of its element command.
void element_mass_setup();

} // namespace tervane
