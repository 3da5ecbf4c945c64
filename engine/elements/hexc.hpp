#pragma once
// Cubic hexahedron (element type 6, family tag hexc): 64 nodes, 4 x 4 x 4 points. Every node
// has three one-dimensional indices 1..4 (kHexcNodeIndex) for the coordinates -1, -1/3, +1/3,
// +1; point k lies at the node's position with +-1 replaced by +-0.8611 and +-1/3 by +-0.34,
// both four-digit values held in single precision and widened, and its weight (also widened)
// depends on how many of its coordinates are +-0.8611: three 0.0421, two 0.0789, one 0.1479,
// none 0.2774 (sum 7.9992).
//
// The family sizes itself: the deformation-gradient pass sets esize = 1.4 / sqrt(g), g the
// largest squared natural-coordinate gradient over the points, each divided by
// (s_c + 1) s4 with the element's size factors; the face-based size update leaves it alone.
//
// Array layouts, element e from 1, (element, point, component): node 64; dxi_dx/dy 9 per point
// (inverse Jacobian, column order); volume, inivol 1 per point; fmat, ini_fmat, rmat 9 per
// point; umat, uinv, stress, strain, deps 6 per point; esize 1; size_sf 4.

#include <cstdint>

namespace tervane {

inline constexpr double kHexcOuter = static_cast<double>(0.8611f);
inline constexpr double kHexcInner = static_cast<double>(0.34f);

template <int M> struct TensorHex;
// The one-dimensional factors of the element bodies (elements/higher_bodies.hpp), filled by
// hexc_shape_tables.
const TensorHex<4>& hexc_tensor();

// Weight of point q (0..63).
double hexc_weight(std::int32_t q);

// Deformation-gradient pass; the set-up call passes the reference arrays in both places. At an
// inverted point (det J x weight <= 0 or NaN) the element erodes (code 5) unless the current
// time is the start time; the point gets 1e-12 x inivol and a zero inverse Jacobian, its F is
// left as it was, and the element's later points keep their values. Rigid elements only at
// the start time.
void hexc_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, const double* inivol, double* fmat,
                  double* esize, const double* ini_fmat, const double* size_sf,
                  const std::int32_t* fail, const std::int32_t* inifmat_flg);

// F of point q (1..64) of element e from coord; F0 applied when apply is 1 and the element
// carries one.
void hexc_defgrad_point(std::int32_t e, std::int32_t q, const double* coord, const double* dxi_dy,
                        const std::int32_t* inifmat_flg, const double* ini_fmat, std::int32_t apply,
                        double* f);

// Clears the inversion flags; then (CPU path) the polar split and strain increment of every
// point; a failed or rigid element gets zero increments.
void hexc_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, std::int32_t* invflg,
                        const std::int32_t* fail);

// Internal forces of the active, non-rigid elements, gathered per element and taken off the
// nodes once; with element_node_forces into that block instead (192 values per element).
void hexc_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces = nullptr);

// ShapeValueTable (64 x 64, point fastest) and ShapeDerivativeTable (3 x 64 x 64, direction
// fastest, then point, then node).
void hexc_shape_tables();
const double* hexc_shape_derivative_table();

// The 64 shape values at (xi, eta, zeta); not clamped.
void hexc_shape(double xi, double eta, double zeta, double* n);

// Re-bases element e on its current node positions: inverse Jacobians and volumes of the
// current shape, esize = 1.8 / sqrt(g) (no size factors), F0 := Fc^-1 F with Fc the current
// shape against the reference, so that F runs on unchanged once the caller flags F0. Returns
// the new over the old volume; a failed element is left alone (ratio untouched).
void hexc_geometry_reset(const double* fmat, double* ini_fmat, double* dxi_dx, const double* dxi_dy,
                         double* volume, double* esize, const std::int32_t* node,
                         const std::int32_t* fail, const double* coord, double& ratio,
                         std::int32_t e);

// Volume of element e on its current nodes over the sum of its stored point volumes.
double hexc_quality(std::int32_t e);

// Internal nodal forces of one element from the current coordinates, the stored point volumes
// and stresses (the sums the force pass takes off the nodes), node after node (x, y, z).
// Zeros for a failed element.
void hexc_section_values(std::int32_t e, double* forces);
void hexc_section_values_compute(std::int32_t e, double* forces, const double* coord);

} // namespace tervane
