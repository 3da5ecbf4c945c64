#pragma once
// Interpolation inside an element of any ElementType at a natural point, and the reverse: the
// natural point of a global point. A natural point is four reals:
//   1, 3, 5 (tetrahedra)      volume coordinates L1..L4
//   2, 4, 6 (hexahedra)       (xi, eta, zeta, unused)
//   7 (linear pentahedron)    (a, b, c, zeta): a on nodes 5, 6, b on nodes 2, 3, c on nodes 1, 4;
//                             the shapes take c as 1 - a - b and do not read it
//   8, 9 (higher pentahedra)  (a, b, c, zeta): a on nodes 1, 4, b on nodes 2, 3, c on nodes 5, 6,
//                             all three read as given
//   91 (3-node shell)         area coordinates
//   92, 100 (4-node shells)   (xi, eta)
//   101 (2-node line)         s from 0 (node 1) to 1 (node 2)
// zeta of a pentahedron runs from its triangle 1, 2, 5 (-1) to its triangle 4, 3, 6 (+1).
//
// Every routine is a pure function of its arguments (the ones without a coordinate argument
// read ip_node_coord, which must not change meanwhile): nothing allocated, nothing kept, safe
// to call concurrently. A code not listed leaves the output untouched.

#include "model/shape_values_body.hpp"

#include <cstdint>

namespace tervane {

// The markers of solid_inverse_map that a caller must recognise.
inline constexpr double kInverseFlatTet = 1.0e6;      // all four: corners in one plane
inline constexpr double kInverseHexStalled = 1.0e6;   // s1 = 1e6, s2 = -1e6
inline constexpr double kInversePrismFailed = 1.0e20; // all four
inline constexpr double kInverseShellFailed = 1.0e10; // s4

// True for the codes whose shapes are evaluated here: 1..9, 91, 92, 100, 101.
bool element_shapes_built(std::int32_t type);

// Shape values N (one per node, node order of the type) at point p; not clamped, so a point
// outside extrapolates.
void shape_values(const double* p, std::int32_t type, double* n);

// Values of the basis that interpolates nodal velocities and accelerations inside the
// element at point p: the element's own shape functions.
void velocity_shape_values(const double* p, std::int32_t type, double* n);

// Non-negative nodal weights at point p, by which a point quantity is gathered from or spread
// to the nodes: 1 at the own corner, summing to 1 inside the element.
void shape_weights(const double* p, std::int32_t type, double* w);

// The family's own shape routine for the solid codes 1..9; any other code does nothing.
void solid_shape(std::int32_t type, const double* p, double* n);

// The family shape routines, installed from the element layer at engine start (they live with
// their kernels); a missing one leaves solid_shape doing nothing for its code.
using SolidShapeRoutine = void (*)(const double* p, double* n);
void solid_shape_routines_install(const SolidShapeRoutine* routines); // 9 entries, code order

// x = sum N_n x_n over the element's nodes at natural point p, current coordinates; (0, 0, 0)
// for a code outside 1..9, 91, 92, 100, 101.
void element_point_coord(std::int32_t element, std::int32_t type, const double* p, double* x);

// Natural point s of global point `point` in element e of the given type, current
// coordinates. tolerance 0 stands for 1e-6. Results that are no position are the markers
// above; a point plainly outside returns its last estimate, which natural_outside_distance
// reports as outside.
void solid_inverse_map(std::int32_t element, std::int32_t type, const double* point, double* s,
                       double tolerance);
// The same on the given coordinates (3 reals per node, node n at 3 n - 3).
void solid_inverse_map_compute(std::int32_t element, std::int32_t type, const double* point,
                               double* s, double tolerance, const double* coordinates);

// solid_inverse_map of `count` points (3 values each) in one element, into s (4 values each):
// the same bits point by point; the linear hexahedron maps several points side by side.
void solid_inverse_map_many(std::int32_t element, std::int32_t type, const double* points,
                            std::int32_t count, double* s, double tolerance);

// How far s lies outside the reference element of the type (0 inside); returns 1 when that
// distance is at most the tolerance, else 0. A distance that is not a number (a degenerate
// element) counts as outside and is returned as 1e20.
std::int32_t natural_outside_distance(const double* s, std::int32_t type, double tolerance,
                                      double& distance);


// Row n (1..64) of the cubic hexahedron's node table: the one-dimensional indices (1..4 for
// -1, -1/3, +1/3, +1) of node n in xi, eta and zeta.
const std::int8_t* hexc_node_index(std::int32_t n);

} // namespace tervane
