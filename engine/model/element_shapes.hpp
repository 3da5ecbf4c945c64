#pragma once
// Interpolation inside an element of any ElementType at a natural point: the shape values, the
// companion non-negative nodal weights by which a point quantity is spread to the nodes, and the
// current position of the point. A natural point is four reals: volume coordinates L1..L4 of a
// tetrahedron (1); (xi, eta, zeta) of a hexahedron (2); (a, b, c, zeta) of the linear
// pentahedron (7), whose shapes read c as 1 - a - b; area coordinates of the 3-node shell (91);
// (xi, eta) of the 4-node shells (92, 100); s from 0 to 1 along the 2-node line (101).
//
// The linear types are built here. The higher-order solid types (3 to 6, 8, 9) are not:
// element_shapes_built() says which codes are, and every other code leaves the output
// untouched. Pure functions of their arguments (element_point_coord reads the node
// coordinates); safe to call concurrently.

#include <cstdint>

namespace tervane {

// True for the codes whose shape values and weights this build evaluates.
bool element_shapes_built(std::int32_t type);

// Shape values N (one per node, node order of the type) at point p.
void shape_values(const double* p, std::int32_t type, double* n);
// Nodal weights at point p: the shape values themselves for the linear types.
void shape_weights(const double* p, std::int32_t type, double* w);

// x = sum N_n x_n over the element's nodes, current coordinates; x untouched for a code whose
// shapes are not built.
void element_point_coord(std::int32_t element, std::int32_t type, const double* p, double* x);

} // namespace tervane
