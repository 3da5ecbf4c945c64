#pragma once
// Cubic tetrahedron (element type 5, family tag tetc): 20 nodes, ten points. Natural
// coordinates are the volume coordinates L1..L4 (xi = L2, eta = L3, zeta = L4). The rule's
// coordinates and weights are used as written (weights include the 1/6 of the reference
// tetrahedron and add up to 0.1666678).
//
// Node order: corners 1-4; two nodes per edge, each nearer the first corner of its pair:
// 5 (1,2), 6 (2,1), 7 (2,3), 8 (3,2), 9 (3,1), 10 (1,3), 11 (2,4), 12 (4,2), 13 (3,4), 14 (4,3),
// 15 (1,4), 16 (4,1); face nodes 17 (1,2,3), 18 (1,2,4), 19 (2,3,4), 20 (1,3,4).
//
// Array layouts, element e from 1, (element, point, component): node 20; dxi_dx/dy 12 per
// point (dL1..4/dx, then /dy, then /dz); volume, inivol 1 per point; fmat, ini_fmat, rmat 9
// per point; umat, uinv, stress, strain, deps 6 per point.

#include <cstdint>

namespace tervane {

// Volume coordinates and weight of point q (0..9).
extern const double tetc_point_coordinates[10][4];
extern const double tetc_point_weights[10];

// Deformation-gradient pass; the set-up call passes the reference gradients in both places. An
// inverted point (det J <= 0 or NaN) takes the element out: through the erosion entry
// (code 5) after the start time, by its fail flag alone at the start time (the mass set-up
// lists it). The point's gradients become zero, its volume stays and F = I (x F0); the
// element's other points are still updated in the pass.
// The derivative table of the element bodies (node, L_m, point; elements/higher_bodies.hpp),
// filled by tetc_shape_tables.
const double* tetc_node_table();
// The same values point by point (point, L_m, node) for the force body
// (elements/higher_force_bodies.hpp).
const double* tetc_point_blocks();

void tetc_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, double* fmat,
                  const std::int32_t* inifmat_flg, const double* ini_fmat, std::int32_t* fail);

// F of point q (1..10) of element e from coord and the reference gradients; no F0.
void tetc_defgrad_point(const double* coord, const double* dxi_dy, std::int32_t e, std::int32_t q,
                        double* f);

// Clears the inversion flags; then (CPU path) the polar split and strain increment of every
// point of the active elements.
void tetc_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, std::int32_t* invflg,
                        const std::int32_t* fail);

// Internal forces of the active elements, each element's 20 sums taken off the nodes once;
// with element_node_forces into that block instead (60 values per element).
void tetc_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces = nullptr);

// ShapeValueTable (10 x 20, point fastest) and ShapeDerivativeTable (4 x 10 x 20: derivative
// of N_n with respect to L_m at point k, (m, k) fastest, then n; the four L taken as
// independent).
void tetc_shape_tables();
const double* tetc_shape_derivative_table();

// The 20 shape values at the volume coordinates l[0..3].
void tetc_shape(const double* l, double* n);

} // namespace tervane
