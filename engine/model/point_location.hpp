#pragma once
// Where a point lies with respect to one element: its natural coordinates (a quick inverse map
// of its own, tuned for searches over many candidates), whether it lies inside, how far outside,
// and the forward interpolation of positions and velocities at a natural point (the bounding
// box is element_bbox of model/element_accessors.hpp). Sensors,
// coupling points and the coordinate systems that ride on an element ask these questions.
//
// Natural points are four reals with the meaning of model/element_shapes.hpp (volume
// coordinates, (xi, eta, zeta), or (L1, L2, L3, zeta)); the shell list (code 100) answers with a
// marker in all four: 0 behind the shell, -1000 anywhere else. Results that are no position:
//   1e6 in all four       a tetrahedron with a corner at zero height over its opposite face
//   (1e6, -1e6) in c1, c2 a hexahedron whose iteration did not settle or whose centre is flat
//   1e20 in all four      a pentahedron that did not settle or has a collapsed face or axis
// All of them are outside by every inside test here.
//
// Nothing is reported, allocated or kept: safe to call concurrently while the coordinates do
// not change.

#include "model/point_location_body.hpp"

#include <cstdint>

namespace tervane {

// Natural point s of X in element (e, t) on the given coordinates (3 reals per node). tolerance
// 0 stands for 1e-6; d (unit) is the search line of a shell; start 0 starts from the element's
// own start point, otherwise from s as passed.
void element_inverse_map(std::int32_t e, std::int32_t t, const double* x, double* s,
                         const double* coordinates, double tolerance, const double* d,
                         std::int32_t start);
// The same on the current node coordinates.
void element_inverse_map_current(std::int32_t e, std::int32_t t, const double* x, double* s,
                                 double tolerance, const double* d, std::int32_t start);

// element_inverse_map_current, then inside = 1 or 0 by fixed bounds (1e-5 below zero for volume
// and triangle coordinates, 1.0001 for hexahedra, 1.00001 for the pentahedron axis); the
// tolerance only steers the iteration. Codes without a test count as inside.
void element_contains_point(std::int32_t e, std::int32_t t, const double* x, double tolerance,
                            const double* d, std::int32_t start, double* s, std::int32_t& inside);

// 1 when face natural coordinates c (three area coordinates, or (xi, eta, 0)) lie inside a face
// of the FaceKind within tol, else 0.
std::int32_t natural_point_inside(const double* c, std::int32_t kind, double tol);

// 0 when X lies in solid element (e, t) (no margin), else the distance to the nearest of its
// faces; 0 for codes other than 1..9.
double element_point_distance(std::int32_t e, std::int32_t t, const double* x);

// Current position and velocity of natural point s of a solid element (codes 1..9); the
// velocity gathers the node velocities with the non-negative node weights.
void solid_point_coord(std::int32_t e, std::int32_t t, const double* s, double* x);
void solid_point_velocity(std::int32_t e, std::int32_t t, const double* s, double* v);

// Natural coordinates of integration point q of a solid type (three reals for hexahedra, four
// otherwise); nothing written for other codes.
void ip_natural_coord(std::int32_t t, std::int32_t q, double* s);

} // namespace tervane
