#pragma once
// Bending across shell edges tied by *MERGE to solid faces. Without it a shell edge whose two
// end nodes are tied to solid faces hinges freely; here a rotational spring about the edge keeps
// the angle between the shell and the tied faces: its reference angle is taken at set-up (in
// the family's edge angle, which the hinge angles leave alone on an edge of one shell), and each
// cycle the moment of the change is applied as a force couple on the shell and an opposite
// couple spread over the nodes of the two solid faces. Main thread.

#include <cstdint>

namespace tervane {

// setup 1 at the model build (reference angles), 0 in the cycle (moments). Does nothing
// without merge ties; with them it also marks the mesh changed, every call.
void shell_junction_bending(std::int32_t setup);
void shell_junction_bending_kernel(std::int32_t setup);

// Elastic energy of the junction springs at the last cycle's moments, 0.5 F (theta_0 - theta)
// summed over the shells that got a couple. The energy balance books it with the springs'.
extern double shell_junction_elastic;
void shell_junction_reset();

// Weights w_i of the listed face nodes (at most 16, ended by a 0 entry) against base node o
// and direction u: they add up to 0 and their moment sum of w_i (x_i - x_o).u is -1 (a node
// moved to the empty side counts at distance 0). False, and nothing written, for an empty list
// or when every node lies in the plane through o across u.
bool junction_face_weights(const double* x, std::int32_t o, const double* u,
                           const std::int32_t* nodes, double* w);

} // namespace tervane
