#pragma once
// Linear tetrahedron (element type 1, family tag tetl): four nodes, one integration point at
// the centroid. Kinematics are total in F (reference gradients fixed by the set-up call of
// the deformation-gradient pass on the initial coordinates) and corotational in stress.
//
// Array layouts, element e from 1 (pointers address element 1 at index 0):
//   node         4 node indices per element
//   dxi_dx/dy    12 per element: dN1..4/dx, then dN1..4/dy, then dN1..4/dz (current / reference)
//   volume       1 per element
//   fmat, ini_fmat, rmat   9 per element, column order
//   umat, uinv, stress     6 per element (xx, yy, zz, xy, yz, zx, tensor components)
//   strain, deps           6 per element, engineering shear
//   coord, force           3 per node
//
// The passes loop over the elements of the family count; none allocates. The family's entry
// tetl_kernels (elements/solid_families.hpp) calls them with the family's arrays.

#include <cstdint>

namespace tervane {

// Deformation-gradient pass. The set-up call passes the reference gradients as dxi_dx too:
// the current gradients are written before the reference ones are read, so F comes out as
// the identity (times F0 where set). An element with det J <= 0 is eroded (code 5) and keeps
// every array as it was.
void tetl_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, double* fmat,
                  const std::int32_t* inifmat_flg, const double* ini_fmat,
                  const std::int32_t* fail);

// F of element e from the given coordinates and reference gradients; no F0, nothing stored.
void tetl_defgrad_point(const double* coord, const double* dxi_dy, std::int32_t e, double* f);

// Polar split of F and the strain increment from the change of U; nothing while element
// processing runs on the GPU. Rigid elements (material type 4) are skipped.
void tetl_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps);

// Internal forces: -V sigma_global grad N off the four nodes' forces, element after element.
// With element_node_forces the elements run on the *SMP threads instead and each writes its
// own 12 values there (node, then x y z; zeros for a rigid element) for the gather of the
// force pass (elements/solid_force_gather.hpp).
void tetl_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, double* force,
                 double* element_node_forces = nullptr);

// ShapeValueTable (0.25 each) and ShapeDerivativeTable (the 4 x 4 identity: dN_n/dL_k).
void tetl_shape_tables();
const double* tetl_shape_derivative_table();

// N_n = L_n at the volume coordinates l[0..3].
void tetl_shape(const double* l, double* n);

} // namespace tervane
