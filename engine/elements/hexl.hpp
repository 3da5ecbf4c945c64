#pragma once
// Linear hexahedron (element type 2, family tag hexl): eight nodes, 2 x 2 x 2 Gauss points at
// +-0.57735 (five decimals) of weight 1, point q at the sign pattern of node q. Kinematics as
// the tetrahedron's, per point; in addition the trace of every point's accumulated strain is
// set to ln(V / V0) of the element and the forces replace each point's mean stress by the
// element's volume-weighted mean, which keeps the element free of volumetric locking.
//
// Array layouts, element e from 1 (pointers address element 1 at index 0), (element, point,
// component):
//   node                 8 node indices per element
//   dxi_dx/dy            9 per point: inverse Jacobian, entry (m, k) = d xi_m / d x_k, column
//                        order (current / reference)
//   volume, inivol       1 per point
//   fmat, ini_fmat, rmat 9 per point, column order
//   umat, uinv, stress   6 per point (tensor components)
//   strain, deps         6 per point, engineering shear
//
// Node order: 1 (-,-,-) 2 (+,-,-) 3 (+,+,-) 4 (-,+,-) 5 (-,-,+) 6 (+,-,+) 7 (+,+,+) 8 (-,+,+).
//
// The family's entry hexl_kernels (elements/solid_families.hpp) calls the passes with the
// family's arrays.

#include <cstdint>

namespace tervane {

// The five-decimal Gauss coordinate of the rule.
inline constexpr double kHexlGauss = 0.57735;

// Deformation-gradient pass. The set-up call passes the reference inverse Jacobians in both
// places (and the volumes in both); the current one is written before the reference one is
// read. A point with det J <= 0 erodes the element (code 5) and gets inivol x 1e-12, a zero
// inverse Jacobian and F = I (x F0); a powder-burn point (material type 39) instead keeps its
// stored F and takes det J as its volume.
void hexl_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, const double* inivol, double* fmat,
                  const std::int32_t* fail, const std::int32_t* inifmat_flg,
                  const double* ini_fmat);

// F of point q (1..8) of element e; writes det J into ip_hexl_inivol of that point. F0 is
// applied when apply is 1 and the element carries one.
void hexl_defgrad_point(std::int32_t e, std::int32_t q, const double* coord, double* inivol,
                        const double* dxi_dy, const std::int32_t* inifmat_flg,
                        const double* ini_fmat, std::int32_t apply, double* f);

// Clears the inversion flags; then (unless element processing and the stress update both run
// on the GPU) the polar split and strain increment of every point, or on the GPU path the
// host accumulation of the delivered increments, and the volumetric correction. A zero or
// negative sum of point volumes (powder burn) leaves the trace as it is.
void hexl_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, const double* volume, const double* inivol,
                        std::int32_t* invflg, const std::int32_t* fail);

// Internal forces with the element's volume-weighted mean stress (unless the point volumes
// sum to zero or less), subtracted from the node forces once per node, element after element.
// With element_node_forces the elements run on the *SMP threads instead and each writes its
// own 24 values there (node, then x y z; zeros for a skipped element), which the gather of
// the force pass (elements/solid_force_gather.hpp) takes off the nodes.
void hexl_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail,
                 double* force, double* element_node_forces = nullptr);

// ShapeValueTable (64 values, point fastest) and ShapeDerivativeTable (192 values, direction
// fastest, then point, then node).
void hexl_shape_tables();
const double* hexl_shape_derivative_table();

// N_n = (1 + xi_n xi)(1 + eta_n eta)(1 + zeta_n zeta) / 8; not clamped.
void hexl_shape(double xi, double eta, double zeta, double* n);

// Internal nodal forces of one hexahedron with the sign of a reaction (node 1 x, y, z, ...),
// from the current coordinates; zeros for a failed element.
void hexl_section_values(std::int32_t e, double* forces);
void hexl_section_values_compute(std::int32_t e, const double* coord, double* forces);

// Re-bases element e on its current shape: current inverse Jacobians, volumes, initial
// volumes (scaled by the volume change), F0 := (J S)^-1 F so that F runs on unchanged, and the
// element size. ratio := new / old volume. A failed element is left alone.
void hexl_geometry_reset(const double* fmat, double* ini_fmat, double* dxi_dx,
                         const double* dxi_dy, double* volume, double* inivol, double* esize,
                         const std::int32_t* node, const std::int32_t* fail, const double* coord,
                         double& ratio, std::int32_t e);

} // namespace tervane
