#pragma once
// Unit normals and areas of the nodes on the outside of the mesh, integrated over every
// external face with its own shape functions and shared among the face's nodes by the face
// weight functions; a free node gets the area of a circle of its radius.
//
//   ip_node_norm  3 per node     ip_node_area  1 per node

#include <cstdint>

namespace tervane {

// Recomputes normals and areas on a changed mesh and every third cycle (the cycle's geometry
// phase, node_normals_update in solver/element_phases.hpp, runs it). Between passes on an
// unchanged mesh only the nodes that the last pass left non-zero are cleared and renormalised:
// the two arrays are written here alone.
void node_normals_refresh();
// Forgets the nodes the last pass left non-zero: the next refresh visits every node.
void node_normals_reset();
// Normals and areas from scratch (the model build).
void node_normals_compute();

// Area of face f at the current coordinates by a 4 x 4 (quadrilaterals) or 6-point
// (triangles) rule; also written to area.
double face_area(std::int32_t f, double& area);

} // namespace tervane
