#pragma once
// Quadratic hexahedron (element type 4, family tag hexq): 27 nodes, 3 x 3 x 3 points. Point q
// lies at a x (natural position of node q), a the four-digit 0.7746 held in single precision
// and widened; the weights are four-digit decimals by kind (corner 0.1715, edge 0.2743, face
// 0.439, centre 0.7023), summing to 7.9999. Kinematics as the linear hexahedron's per point,
// with no volumetric correction and no pressure averaging.
//
// Array layouts, element e from 1, (element, point, component):
//   node                 27 node indices per element
//   dxi_dx/dy            9 per point: inverse Jacobian in column order (current / reference)
//   volume, inivol       1 per point
//   fmat, ini_fmat, rmat 9 per point, column order
//   umat, uinv, stress   6 per point (tensor components)
//   strain, deps         6 per point, engineering shear
//
// Node order: corners 1-8 as the linear hexahedron's; 9-12 mid-edges of the bottom edges 1-2,
// 2-3, 3-4, 4-1; 13-16 of the top edges 5-6, 6-7, 7-8, 8-5; 17-20 of the vertical edges 1-5,
// 2-6, 3-7, 4-8; 21-26 centres of the faces xi = -1, +1, eta = -1, +1, zeta = -1, +1; 27 the
// centre.

#include <cstdint>

namespace tervane {

// The rule's coordinate: 0.7746 as a 4-byte real, widened.
inline constexpr double kHexqGauss = static_cast<double>(0.7746f);

// Natural position (-1, 0, +1) of node n (0..26) in xi, eta, zeta.
extern const std::int32_t hexq_node_position[27][3];

template <int M> struct TensorHex;
// The one-dimensional factors of the element bodies (elements/higher_bodies.hpp), filled by
// hexq_shape_tables.
const TensorHex<3>& hexq_tensor();

// Weight of point q (0..26).
double hexq_weight(std::int32_t q);

// Deformation-gradient pass. The set-up call passes the reference inverse Jacobians in both
// places (and the volumes in both). A point with det J x weight <= 0 or NaN erodes the element
// (code 5) and gets inivol x 1e-12, a zero inverse Jacobian and F = I (x F0); the element's
// other points are still updated. Rigid elements only at the start time.
void hexq_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, const double* inivol, double* fmat,
                  const std::int32_t* fail, const std::int32_t* inifmat_flg,
                  const double* ini_fmat);

// F of point q (1..27) of element e from coord; F0 applied when apply is 1 and the element
// carries one. Nothing stored.
void hexq_defgrad_point(std::int32_t e, std::int32_t q, const double* coord, const double* dxi_dy,
                        const std::int32_t* inifmat_flg, const double* ini_fmat, std::int32_t apply,
                        double* f);

// Clears the inversion flags; then, unless element processing runs on the GPU, the polar
// split and strain increment of every point of the active, non-rigid elements.
void hexq_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, std::int32_t* invflg,
                        const std::int32_t* fail);

// Internal forces of the active, non-rigid elements, each element's 27 sums taken off the node
// forces once. With element_node_forces the elements run on the *SMP threads and each writes
// its 81 values there (zeros for a skipped element) for the gather of the force pass.
void hexq_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces = nullptr);

// ShapeValueTable (27 x 27, point fastest) and ShapeDerivativeTable (3 x 27 x 27, direction
// fastest, then point, then node).
void hexq_shape_tables();
const double* hexq_shape_derivative_table();

// The 27 shape values at (xi, eta, zeta); not clamped.
void hexq_shape(double xi, double eta, double zeta, double* n);

// Internal nodal forces of one element from the current coordinates and the stored stresses,
// point weight det J x weight (no sign test): the sums the force pass takes off the nodes,
// node after node (x, y, z). Zeros for a failed element.
void hexq_section_values(std::int32_t e, double* forces);
void hexq_section_values_compute(std::int32_t e, double* forces, const double* coord);

} // namespace tervane
