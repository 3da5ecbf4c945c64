#pragma once
// Quadratic pentahedron (element type 8, family tag priq): 18 nodes (corners 1..6 with the
// triangle 1, 2, 5 at zeta = -1 and 4, 3, 6 at zeta = +1, then mid-edge nodes 7..15 and the
// centres 16..18 of the three quadrilateral faces); natural point (L1, L2, L3, zeta), L1
// belonging to nodes 1, 4, L2 to nodes 2, 3, L3 to nodes 5, 6. Nine points on the levels
// zeta = -/+0.7746 and 0 with the single-precision weights 0.091784 and 0.149764.
//
// Layouts (element e from 1): node 18; dxi_dx, dxi_dy 108 (12 per point: dL1, dL2, dL3,
// dzeta by x, then by y, then by z); volume, inivol 9; fmat, ini_fmat, rmat 81; umat, uinv,
// strain, deps, stress 54. The kernels are the shared four-coordinate ones
// (elements/prism_kernels.hpp).

#include <cstdint>

namespace tervane {

namespace prism_kernels {
struct Family;
template <int T, int TP, int L> struct PrismTensor;
} // namespace prism_kernels

// The family's tables for the shared element bodies (filled by priq_shape_tables).
const prism_kernels::Family& priq_kernel_family();
const prism_kernels::PrismTensor<6, 3, 3>& priq_tensor();

void priq_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, double* fmat, const std::int32_t* fail,
                  const std::int32_t* inifmat_flg, const double* ini_fmat, bool reference);
void priq_defgrad_point(std::int32_t e, std::int32_t q, const double* coord, const double* dxi_dy,
                        const std::int32_t* inifmat_flg, const double* ini_fmat, std::int32_t apply,
                        double* f);
void priq_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, std::int32_t* invflg,
                        const std::int32_t* fail);
void priq_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces = nullptr);

void priq_shape_tables();
// dN_n/dL_k (k = L1, L2, L3, zeta; the area coordinates independent): coordinate fastest,
// then point, then node.
const double* priq_shape_derivative_table();
// The nine point weights.
const double* priq_point_weights();

// The 18 shape values at (L1, L2, L3, zeta), all four read as given.
void priq_shape(const double* p, double* n);

} // namespace tervane
