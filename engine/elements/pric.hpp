#pragma once
// Cubic pentahedron (element type 9, family tag pric): 40 nodes (corners 1..6, two nodes per
// edge 7..24, four per quadrilateral face 25..36, the triangle centres 37, 38 and the interior
// nodes 39, 40); natural point (L1, L2, L3, zeta) as the quadratic pentahedron's. 28 points:
// the seven-point triangle rule on the levels -/+0.8611 and -/+0.34, coordinates truncated to
// the decimals of the rule (their area coordinates sum to 0.9999999), single-precision weights.
//
// Layouts (element e from 1): node 40; dxi_dx, dxi_dy 336 (12 per point); volume, inivol 28;
// fmat, ini_fmat, rmat 252; umat, uinv, strain, deps, stress 168. The kernels are the shared
// four-coordinate ones (elements/prism_kernels.hpp).

#include <cstdint>

namespace tervane {

namespace prism_kernels {
struct Family;
template <int T, int TP, int L> struct PrismTensor;
} // namespace prism_kernels

// The family's tables for the shared element bodies (filled by pric_shape_tables).
const prism_kernels::Family& pric_kernel_family();
const prism_kernels::PrismTensor<10, 7, 4>& pric_tensor();

void pric_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, double* fmat, const std::int32_t* fail,
                  const std::int32_t* inifmat_flg, const double* ini_fmat, bool reference);
void pric_defgrad_point(std::int32_t e, std::int32_t q, const double* coord, const double* dxi_dy,
                        const std::int32_t* inifmat_flg, const double* ini_fmat, std::int32_t apply,
                        double* f);
void pric_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, std::int32_t* invflg,
                        const std::int32_t* fail);
void pric_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces = nullptr);

void pric_shape_tables();
// dN_n/dL_k (k = L1, L2, L3, zeta): coordinate fastest, then point, then node.
const double* pric_shape_derivative_table();
const double* pric_point_weights();

// The 40 shape values at (L1, L2, L3, zeta), all four read as given.
void pric_shape(const double* p, double* n);

// Re-bases element e on its current shape: current gradients and volumes anew, F0 such that
// the next pass reproduces the stored F; ratio = sum of the new over the old point volumes (0
// when the old sum is 0, which callers take as a failed element). Initial volumes and
// reference gradients stay. Nothing, ratio untouched, for a failed element (flag 1).
void pric_geometry_reset(std::int32_t e, const double* fmat, double* ini_fmat, double* dxi_dx,
                         const double* dxi_dy, double* volume, const std::int32_t* fail,
                         const double* coord, double& ratio);

// Blending weight of node n (1..40) at (L1, L2, L3, zeta): non-negative inside, summing to 1
// there; 0 for n outside 1..40.
double pric_node_shape(double l1, double l2, double l3, double zeta, std::int32_t n);

} // namespace tervane
