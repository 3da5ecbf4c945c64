#pragma once
// Quadratic tetrahedron (element type 3, family tag tetq): ten nodes (corners 1..4, then the
// mid-edge nodes of the edges 1-2, 2-3, 3-1, 2-4, 3-4, 1-4), four integration points at the
// four-digit volume coordinates 0.5854 / 0.1382, weight 1/24 each.
//
// Array layouts, element e from 1 (pointers address element 1 at index 0):
//   node         10 node indices per element
//   dxi_dx/dy    48 per element, 12 per point: dL1..4/dx, then dL1..4/dy, then dL1..4/dz
//   volume       4 per element (point volumes)
//   fmat, ini_fmat, rmat   36 per element (9 per point, column order)
//   umat, uinv, stress, strain, deps   24 per element (6 per point)
//
// A point whose volume falls to 0.1 % of its volume of the previous pass or below (or is not a
// number) erodes the element (code 5); its volume is clamped and the element's point volumes
// are rescaled to the raw element volume. The strain update blends every point's volumetric
// increment towards the element's volume-weighted mean. Main thread; the element loops run on
// the *SMP threads and allocate nothing.

#include <cstdint>

namespace tervane {

// Deformation-gradient pass. The set-up call passes the reference gradients as dxi_dx and the
// (cleared) volume array as both volume arguments: only a point with v <= 0 erodes there.
void tetq_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, const double* reference_volume,
                  double* fmat, const std::int32_t* inifmat_flg, const double* ini_fmat,
                  const std::int32_t* fail);

// F of point q (1..4) of element e from the given coordinates and reference gradients; no F0,
// nothing stored.
void tetq_defgrad_point(const double* coord, const double* dxi_dy, std::int32_t e, std::int32_t q,
                        double* f);

// Polar split, strain increments with the volumetric averaging, strains.
void tetq_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, const double* volume, const double* inivol,
                        std::int32_t* invflg, const std::int32_t* fail);

// Internal forces off ip_node_force; or, with element_node_forces, each element's 30 values
// there (zeros for a failed element) for the gathered force pass.
void tetq_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces = nullptr);

// ShapeValueTable and ShapeDerivativeTable (dN_n/dL_k with the four coordinates independent;
// coordinate fastest, then point, then node).
void tetq_shape_tables();
const double* tetq_shape_derivative_table();

// The ten shape values at the volume coordinates l[0..3], all four read as given.
void tetq_shape(const double* l, double* n);

} // namespace tervane
