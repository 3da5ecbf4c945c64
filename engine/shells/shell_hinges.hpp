#pragma once
// Hinge angles of the shell edges: for every shell on every global edge, the angle between
// its normal and the other shells' normals across the edge, kept continuous from step to step
// (four remembered neighbour angles per local edge), and the change of their mean as the
// hinge-angle increment (dang) that the strain pass turns into bending. A lone shell on a
// symmetry plane is measured against its mirror image. Main thread.

#include <cstdint>

namespace tervane {

// setup 1 at the model build (angles only), 0 in the cycle.
void shell_edge_angles(std::int32_t setup);

// Symmetry axis (1 x, 2 y, 3 z; 0 none) shared by two nodes of these plane codes (0..7),
// z before y before x.
std::int32_t node_pair_symmetry_axis(std::int32_t code_a, std::int32_t code_b);

} // namespace tervane
