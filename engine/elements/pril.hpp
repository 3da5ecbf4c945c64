#pragma once
// Linear pentahedron (element type 7, family tag pril): six nodes, the triangle 1, 2, 5 at
// zeta = -1 and 4, 3, 6 at zeta = +1; natural point (xi1, xi2, unused, zeta), xi1 belonging to
// nodes 5, 6, xi2 to nodes 2, 3 and the third triangle coordinate 1 - xi1 - xi2 to nodes 1, 4.
// Six points: (0.2, 0.2), (0.6, 0.2), (0.2, 0.6) on the levels zeta = -/+0.57735.
//
// The derivative table holds twice the shape derivatives, so the Jacobian J^ formed from it is
// twice the true one and the stored inverse Jacobians (dxi_dx, dxi_dy; 54 per element, 9 per
// point, column order) are half the true dxi/dx; the passes use them consistently. A point
// whose Jacobian is not positive is not eroded: it keeps 1e-12 of its initial volume, a zero
// inverse Jacobian and F = I (times F0). The strain update makes the volumetric strain of
// every point the element's ln(V / V0).
//
// Layouts as the linear hexahedron's (elements/hexl.hpp) with six points. Main thread; the
// element loops run on the *SMP threads and allocate nothing.

#include <cstdint>

namespace tervane {

// Deformation-gradient pass; the set-up call passes dxi_dy as dxi_dx and the volume array as
// both volume arguments. Elements with any non-zero fail flag are skipped.
// The derivative table of the element bodies (node, direction, point;
// elements/higher_bodies.hpp), filled by pril_shape_tables.
const double* pril_node_table();
// The same values point by point (point, direction, node) for the force body
// (elements/higher_force_bodies.hpp).
const double* pril_point_blocks();

void pril_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, const double* inivol, double* fmat,
                  const std::int32_t* fail, const std::int32_t* inifmat_flg,
                  const double* ini_fmat);

// F of point q (1..6) of element e; F0 applied when the element's flag and apply are both 1.
void pril_defgrad_point(std::int32_t e, std::int32_t q, const double* coord, const double* dxi_dy,
                        const std::int32_t* inifmat_flg, const double* ini_fmat, std::int32_t apply,
                        double* f);

// Polar split and strains; the element's volumetric strain ln(sum V / sum V0) replaces each
// point's trace, and the increment is the change of the corrected strain. Failed elements
// (flag 1) are skipped; an element whose volume sums are not positive keeps its points' own
// traces.
void pril_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, const double* volume, const double* inivol,
                        std::int32_t* invflg, const std::int32_t* fail);

// Internal forces (no mean-stress averaging); failed elements (flag 1) add nothing. With
// element_node_forces each element's 18 values go there for the gathered force pass.
void pril_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces = nullptr);

void pril_shape_tables();
// Twice dN_n/dxi_k: direction (xi1, xi2, zeta) fastest, then point, then node.
const double* pril_shape_derivative_table();

// Shape values at (xi1, xi2, -, zeta); p[2] is not read.
void pril_shape(const double* p, double* n);

// Re-bases element e on its current shape: new volumes and inverse Jacobians, F0 such that
// the next pass reproduces the stored F, initial volumes scaled by new / old point volume (an
// old volume of 0 leaves that initial volume as it is). Nothing for a failed element (flag 1).
void pril_geometry_reset(const double* fmat, double* ini_fmat, double* dxi_dx, const double* dxi_dy,
                         double* volume, double* inivol, const std::int32_t* node,
                         const std::int32_t* fail, const double* coord, std::int32_t e);

} // namespace tervane
