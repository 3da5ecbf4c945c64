/*
 * Kinematics and nodal forces of a ten-node tetrahedron with four integration points, driven
 * through the kernel table at the end. The deformation-gradient pass turns node coordinates into
 * gradients, volumes and F; the strain pass splits F and forms the strain increments; the force
 * pass turns stresses, rotations and current gradients into node forces. Each pass reads arrays
 * that the one before it wrote, and the elements flagged as failed are left out of all three.
 * Point data sit four to an element, so element e from 1 starts at point 4 (e - 1).
 */
#include "elements/tetq.hpp"

#include "core/polar_split.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "elements/higher_bodies.hpp"
#include "elements/higher_force_bodies.hpp"
#include "elements/pass_codes.hpp"
#include "elements/point_strains.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_force_gather.hpp"
#include "elements/solid_support.hpp"
#include "model/element_types.hpp"
#include "model/shape_value_tables.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using tetq_detail::kEdge;
using tetq_detail::kPoint;
using tetq_detail::kWeight;

// dN_n/dL_k: coordinate fastest, then point, then node.
double shape_derivatives[4 * 4 * 10];

using tetq_detail::coordinate_tangents;
using tetq_detail::point_defgrad;

// Node numbers start at 1: component 1 of node 7 is coord[19]. The index is widened before the
// multiplication because three times a large node number can exceed 32 bits.
inline void gather_positions(const std::int32_t* nodes, const double* coord, double (*x)[3]) {
    for (int n = 0; n < 10; ++n)
        for (int i = 0; i < 3; ++i)
            x[n][i] = coord[3 * static_cast<std::int64_t>(nodes[n] - 1) + i];
}

} // namespace

void tetq_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, const double* reference_volume,
                  double* fmat, const std::int32_t* inifmat_flg, const double* ini_fmat,
                  const std::int32_t* fail) {
    const std::int64_t count = element_count(kTetQuadratic);
    if (count == 0) return;
    static PassCodes pass_codes;
    // The threads write only the codes of their own elements, and only on failure, so the buffer
    // kept between calls has to start clear.
    std::int32_t* codes = pass_codes.clear(count);
    const InterleavedView<12> cur{dxi_dx};
    const ConstInterleavedView<12> ref{dxi_dy};
    const InterleavedView<9> f{fmat};
    const ConstInterleavedView<9> f0{ini_fmat};
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t e = from + 1; e <= to; ++e) {
            if (fail[e - 1] == 1) continue;
            double x[10][3];
            gather_positions(node + 10 * (e - 1), coord, x);
            if (tetq_defgrad_element(x, 4 * (e - 1), inifmat_flg[e - 1] == 1, cur, ref, volume,
                                     reference_volume, f, f0))
                codes[e - 1] = kErodeNegativeVolume;
        }
    });
    // Erosion waits until the threaded loop has ended, so no element is taken out while others are
    // still being computed.
    pass_codes.erode(kTetQuadratic, count);
}

void tetq_defgrad_point(const double* coord, const double* dxi_dy, std::int32_t e, std::int32_t q,
                        double* f) {
    double x[10][3];
    gather_positions(ptr(ip_tetq_node) + 10 * static_cast<std::int64_t>(e - 1), coord, x);
    double g[4][3];
    coordinate_tangents(x, q - 1, g);
    // Both e and q count from 1: e = 2, q = 3 reads the 12 reference gradients from offset 12 * (4
    // + 2) = 72.
    point_defgrad(g, dxi_dy + 12 * (4 * static_cast<std::int64_t>(e - 1) + q - 1), f);
}

void tetq_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, const double* volume, const double* inivol,
                        std::int32_t* invflg, const std::int32_t* fail) {
    const std::int64_t count = element_count(kTetQuadratic);
    if (count < 1) return;
    // The flags are cleared ahead of the GPU return, so they are reset even when the rest of the
    // pass is skipped here.
    std::fill_n(invflg, count, 0);
    if (gpu_elements_switch() != 0) return;
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        // A run includes both its ends: elements 3 to 5 give first point 8 and 12 points.
        intact_runs(from, to, fail, [&](std::int64_t first, std::int64_t last) {
            point_strain_increments(fmat, rmat, umat, uinv, deps, 4 * (first - 1),
                                    4 * (last - first + 1));
            // The averaging needs the increments of all four points of an element, so it follows
            // the split of the whole run. The total strain is passed to this step alone.
            for (std::int64_t e = first; e <= last; ++e)
                tetq_average_volumetric_increments(4 * (e - 1), volume, inivol, deps, strain);
        });
    });
}

void tetq_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces) {
    solid_forces_apply<10>(
        element_count(kTetQuadratic), node, force, element_node_forces,
        [&](std::int64_t e) { return fail[e - 1] == 1; },
        [&](std::int64_t e, double* out) {
            tetq_element_forces(4 * (e - 1), volume, stress, ConstInterleavedView<12>{dxi_dx}, rmat,
                                out);
        });
}

void tetq_shape_tables() {
    double* values = shape_value_table(kTetQuadratic);
    // A corner node depends on one coordinate and an edge node on two; the loops below set just
    // those entries, and the rest must be zero.
    std::fill_n(shape_derivatives, 160, 0.0);
    for (int q = 0; q < 4; ++q) {
        double n[10];
        tetq_shape(kPoint[q], n);
        for (int k = 0; k < 10; ++k)
            values[4 * k + q] = n[k];
        const double* l = kPoint[q];
        const auto entry = [q](int node, int coordinate) -> double& {
            return shape_derivatives[4 * (4 * node + q) + coordinate];
        };
        // Derivative of (2 L - 1) L with the four coordinates taken as independent; it is zero at
        // L = 0.25.
        for (int a = 0; a < 4; ++a)
            entry(a, a) = 4.0 * l[a] - 1.0;
        for (int k = 0; k < 6; ++k) {
            const int a = kEdge[k][0], b = kEdge[k][1];
            entry(4 + k, a) = 4.0 * l[b];
            entry(4 + k, b) = 4.0 * l[a];
        }
    }
}

// The table holds zeros until tetq_shape_tables has run.
const double* tetq_shape_derivative_table() {
    return shape_derivatives;
}

// The ten values add up to 1 when the four coordinates do. At the centroid each corner gives
// -0.125 and each edge node 0.25, so -0.5 + 1.5 = 1. The order of kEdge fixes which edge node gets
// which pair, here and in the derivative table.
void tetq_shape(const double* l, double* n) {
    for (int a = 0; a < 4; ++a)
        n[a] = (2.0 * l[a] - 1.0) * l[a];
    for (int k = 0; k < 6; ++k)
        n[4 + k] = 4.0 * l[kEdge[k][0]] * l[kEdge[k][1]];
}

namespace {

// With reference set, the gradients of coord are written into the reference array itself, which
// then serves as both output and input of the pass.
void defgrad_pass(const double* coord, bool reference) {
    tetq_defgrad(ptr(ip_tetq_node), coord, ptr(reference ? ip_tetq_dxi_dy : ip_tetq_dxi_dx),
                 ptr(ip_tetq_dxi_dy), ptr(ip_tetq_volume), ptr(ip_tetq_volume), ptr(ip_tetq_fmat),
                 ptr(ip_tetq_inifmat_flg), ptr(ip_tetq_ini_fmat), ptr(ip_tetq_fail));
}

void strain_pass() {
    tetq_strain_update(ptr(ip_tetq_fmat), ptr(ip_tetq_rmat), ptr(ip_tetq_umat), ptr(ip_tetq_uinv),
                       ptr(ip_tetq_strain), ptr(ip_tetq_deps), ptr(ip_tetq_volume),
                       ptr(ip_tetq_inivol), ptr(ip_tetq_invflg), ptr(ip_tetq_fail));
}

void force_pass() {
    tetq_forces(ptr(ip_tetq_node), ptr(ip_tetq_volume), ptr(ip_tetq_stress), ptr(ip_tetq_dxi_dx),
                ptr(ip_tetq_rmat), ptr(ip_tetq_fail), ptr(ip_node_force),
                solid_force_store(kTetQuadratic));
}

// Overloads the three-argument function of the same name used above; the last argument is ignored,
// and F comes from the current node coordinates.
void point_defgrad(std::int32_t e, std::int32_t q, double* f, std::int32_t) {
    tetq_defgrad_point(ptr(ip_node_coord), ptr(ip_tetq_dxi_dy), e, q, f);
}

} // namespace

constinit const SolidFamilyKernels tetq_kernels{
    .code = kTetQuadratic,
    .built = true,
    .shape_tables = tetq_shape_tables,
    .defgrad = defgrad_pass,
    .strain_update = strain_pass,
    .forces = force_pass,
    .defgrad_point = point_defgrad,
    .adds_gpu_increments = false,
    .forces_to_store = true,
    .shape = tetq_shape,
};

} // namespace tervane
