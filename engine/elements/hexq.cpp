/*
 * Kinematics, strain update and nodal forces of a 27-node hexahedron with 27 integration points,
 * handed to the solver through the kernel table at the end. hexq_shape_tables has to run first:
 * the passes and the section values read the file-level tables it fills, which hold zeros until
 * then. The deformation gradient pass writes F, volumes and inverse Jacobians, the strain pass
 * splits F and updates strains, and the force pass turns stress, volume and inverse Jacobian into
 * nodal forces. Elements are numbered from 1, and the points of element e start at 27 (e - 1).
 */
#include "elements/hexq.hpp"

#include "core/smp.hpp"
#include "elements/erosion.hpp"
#include "elements/higher_bodies.hpp"
#include "elements/higher_force_bodies.hpp"
#include "elements/pass_codes.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_force_gather.hpp"
#include "elements/solid_support.hpp"
#include "elements/solid_tabulated.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/shape_value_tables.hpp"
#include "model/user_exports.hpp"

#include <algorithm>

namespace tervane {

#pragma GCC diagnostic ignored "-Wpsabi"

// Corners come first (0 to 7), then edge middles (8 to 19), face centres (20 to 25) and the body
// centre (26). Integration points use the same order, scaled by kHexqGauss, so reordering the rows
// renumbers the stored point data as well as the nodes.
constexpr std::int32_t hexq_node_position[27][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},  {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},
    {-1, 1, 1},   {0, -1, -1}, {1, 0, -1},  {0, 1, -1},  {-1, 0, -1}, {0, -1, 1}, {1, 0, 1},
    {0, 1, 1},    {-1, 0, 1},  {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},   {-1, 1, 0}, {-1, 0, 0},
    {1, 0, 0},    {0, -1, 0},  {0, 1, 0},   {0, 0, -1},  {0, 0, 1},   {0, 0, 0}};

namespace {

constexpr int kNodes = 27;
constexpr int kPoints = 27;

// Weight by the number of non-zero coordinates of the point: centre, face, edge, corner.
constexpr double kWeightByKind[4] = {0.7023, 0.439, 0.2743, 0.1715};

// Point 0 at (-1, -1, -1) has three non-zero coordinates and gets 0.1715; point 26 at the centre
// has none and gets 0.7023. Over the 27 points the weights add up to about 8, the volume of the
// reference cube.
constexpr double weight_of(int q) {
    int k = 0;
    for (int c = 0; c < 3; ++c)
        k += hexq_node_position[q][c] != 0 ? 1 : 0;
    return kWeightByKind[k];
}

// The one-dimensional functions of a node at s = -1, 0, +1 and their derivatives at t.
inline double l1(int s, double t) {
    // lm and lp are t (t - 1) / 2 and t (t + 1) / 2; the middle function is what they leave of 1,
    // so the three sum to one. At t = 0.5 they are -0.125, 0.375 and 0.75.
    const double lm = (t / 2.0 - 0.5) * t, lp = (t / 2.0 + 0.5) * t;
    return s < 0 ? lm : (s > 0 ? lp : 1.0 - lm - lp);
}
inline double dl1(int s, double t) {
    return s < 0 ? t - 0.5 : (s > 0 ? t + 0.5 : -2.0 * t);
}

// ShapeDerivativeTable as read by outside readers: direction fastest, then point, then node.
double shape_derivatives[3 * kPoints * kNodes];
// The same values point by point (block of point q at 3 kNodes q, node fastest within each
// direction) for the single-point Jacobians and the section values.
double point_blocks[kPoints * 3 * kNodes];

// The one-dimensional factors of the tables above, for the element passes.
TensorHex<3> tensor;

inline const double* block(int q) {
    return point_blocks + 3 * kNodes * q;
}

// q counts from 0 here, while the public point functions count from 1.
inline void jacobian_from(const double (&x)[kNodes][3], int q, double* j) {
    tabulated_jacobian<kNodes>(x, block(q), j);
}

} // namespace

const TensorHex<3>& hexq_tensor() {
    return tensor;
}

double hexq_weight(std::int32_t q) {
    return weight_of(q);
}

void hexq_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, const double* inivol, double* fmat,
                  const std::int32_t* fail, const std::int32_t* inifmat_flg,
                  const double* ini_fmat) {
    const std::int64_t count = element_count(kHexQuadratic);
    if (count == 0) return;
    const MaterialTypeLookup material_type(ip_hexq_pid);
    const bool first_cycle = at_start_time();
    // The static array outlives the call and is shared by its threads, so two calls must not
    // overlap. Within a call, an entry is written only by the thread that owns the element.
    static PassCodes pass_codes;
    std::int32_t* codes = pass_codes.clear(count);
    const InterleavedView<9> cur{dxi_dx}, f{fmat};
    const ConstInterleavedView<9> ref{dxi_dy}, f0{ini_fmat};
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t e = from + 1; e <= to; ++e) {
            // Rigid elements are computed in the first cycle only; afterwards their F, volume and
            // inverse keep the values they had.
            if (fail[e - 1] == 1 || (material_type(e) == kRigidMaterial && !first_cycle)) continue;
            double x[kNodes][3];
            element_gather<kNodes>(node, coord, e, x);
            if (hexq_defgrad_element(tensor, weight_of, x, kPoints * (e - 1),
                                     inifmat_flg[e - 1] == 1, cur, ref, volume, inivol, f, f0))
                codes[e - 1] = kErodeNegativeVolume;
        }
    });
    // Erosion waits until the parallel loop is over, so no element is eroded while threads are
    // still working.
    pass_codes.erode(kHexQuadratic, count);
}

// F of one point on demand, with e and q counted from 1. J is built afresh from the coordinates
// given and multiplied by the stored reference inverse; no stored state is changed. The initial
// gradient F0 enters only if the element carries one and the caller passes apply = 1.
void hexq_defgrad_point(std::int32_t e, std::int32_t q, const double* coord, const double* dxi_dy,
                        const std::int32_t* inifmat_flg, const double* ini_fmat, std::int32_t apply,
                        double* f) {
    double x[kNodes][3];
    element_gather<kNodes>(ptr(ip_hexq_node), coord, e, x);
    double j[9];
    jacobian_from(x, q - 1, j);
    const std::int64_t p = kPoints * static_cast<std::int64_t>(e - 1) + (q - 1);
    double fc[9];
    mat3_product(j, dxi_dy + 9 * p, fc);
    if (inifmat_flg[e - 1] == 1 && apply == 1) {
        mat3_product(fc, ini_fmat + 9 * p, f);
    } else {
        for (int k = 0; k < 9; ++k)
            f[k] = fc[k];
    }
}

void hexq_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, std::int32_t* invflg,
                        const std::int32_t* fail) {
    const std::int64_t count = element_count(kHexQuadratic);
    if (count <= 0) return;
    const bool on_gpu = gpu_elements_switch() != 0;
    const MaterialTypeLookup material_type(ip_hexq_pid);
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        // The flags are cleared for skipped elements too, and also when the GPU does the update.
        // This loop counts from 0 and the next from 1 over the same elements: from = 0, to = 2
        // clears entries 0 and 1, then updates elements 1 and 2.
        for (std::int64_t e = from; e < to; ++e)
            invflg[e] = 0;
        // Leaves only this thread's chunk.
        if (on_gpu) return;
        for (std::int64_t e = from + 1; e <= to; ++e) {
            if (fail[e - 1] == 1 || material_type(e) == kRigidMaterial) continue;
            points_strain_update<kPoints>(kPoints * (e - 1), fmat, rmat, umat, uinv, strain, deps);
        }
    });
}

void hexq_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces) {
    const std::int64_t count = element_count(kHexQuadratic);
    if (count == 0) return;
    const MaterialTypeLookup material_type(ip_hexq_pid);
    // Unlike the deformation gradient pass, rigid elements are left out in the first cycle too.
    const auto skip = [&](std::int64_t e) {
        return fail[e - 1] == 1 || material_type(e) == kRigidMaterial;
    };
    solid_forces_apply<kNodes>(count, node, force, element_node_forces, skip,
                               [&](std::int64_t e, double* out) {
                                   hexm_element_forces(tensor, kPoints * (e - 1), volume, stress,
                                                       ConstInterleavedView<9>{dxi_dx}, rmat, out);
                               });
}

void hexq_shape_tables() {
    // Index a of position s = -1, 0, +1: a = s + 1.
    for (int q = 0; q < 3; ++q)
        for (int a = 0; a < 3; ++a) {
            tensor.value[q][a] = l1(a - 1, kHexqGauss * (q - 1));
            tensor.slope[q][a] = dl1(a - 1, kHexqGauss * (q - 1));
        }
    for (int n = 0; n < kNodes; ++n) {
        const std::int32_t* s = hexq_node_position[n];
        // Lexicographic index with the first direction fastest: node 1 at (1, -1, -1) goes to 2 +
        // 0 + 0 = 2, and the centre node 26 to 1 + 3 + 9 = 13.
        const int l = (s[0] + 1) + 3 * (s[1] + 1) + 9 * (s[2] + 1);
        tensor.node[l] = static_cast<std::int8_t>(n);
        tensor.point[l] = static_cast<std::int8_t>(n); // point q sits at node q's position
    }
    double* values = shape_value_table(kHexQuadratic);
    for (int q = 0; q < kPoints; ++q) {
        double t[3];
        for (int c = 0; c < 3; ++c)
            t[c] = kHexqGauss * hexq_node_position[q][c];
        for (int n = 0; n < kNodes; ++n) {
            const std::int32_t* s = hexq_node_position[n];
            double l[3], dl[3];
            for (int c = 0; c < 3; ++c) {
                l[c] = l1(s[c], t[c]);
                dl[c] = dl1(s[c], t[c]);
            }
            // Point fastest, then node, the opposite of point_blocks.
            values[kPoints * n + q] = l[0] * l[1] * l[2];
            const double d[3] = {dl[0] * l[1] * l[2], l[0] * dl[1] * l[2], l[0] * l[1] * dl[2]};
            for (int c = 0; c < 3; ++c) {
                // One derivative goes to two layouts. For point 1, node 2, direction 0 it lands at
                // 3 (1 + 27 x 2) = 165 here and at 81 + 2 = 83 in point_blocks.
                shape_derivatives[c + 3 * (q + kPoints * n)] = d[c];
                point_blocks[3 * kNodes * q + kNodes * c + n] = d[c];
            }
        }
    }
}

const double* hexq_shape_derivative_table() {
    return shape_derivatives;
}

void hexq_shape(double xi, double eta, double zeta, double* n) {
    for (int k = 0; k < kNodes; ++k) {
        const std::int32_t* s = hexq_node_position[k];
        n[k] = l1(s[0], xi) * l1(s[1], eta) * l1(s[2], zeta);
    }
}

void hexq_section_values(std::int32_t e, double* forces) {
    hexq_section_values_compute(e, forces, ptr(ip_node_coord));
}

// Nodal forces of a single element recomputed from its global stresses, three values per node. The
// output is zeroed first, so a failed element reports zeros.
void hexq_section_values_compute(std::int32_t e, double* forces, const double* coord) {
    std::fill_n(forces, 3 * kNodes, 0.0);
    if (element_fail(e, kHexQuadratic) == 1) return;
    std::int32_t nodes[kNodes];
    element_nodes_(e, kHexQuadratic, nodes);
    double x[kNodes][3];
    // nodes holds the list of this element alone, hence element number 1 whatever e is.
    element_gather<kNodes>(nodes, coord, 1, x);
    double g[3][kNodes] = {};
    for (int q = 0; q < kPoints; ++q) {
        double j[9], ji[9], det = 0.0;
        jacobian_from(x, q, j);
        mat3_inverse(j, ji, det);
        double s[6];
        ip_stress_global(e, kHexQuadratic, q + 1, s);
        // det J times the weight is the volume the point stands for.
        tabulated_point_forces<kNodes>(block(q), ji, det * weight_of(q), s, g);
    }
    for (int n = 0; n < kNodes; ++n)
        for (int i = 0; i < 3; ++i)
            forces[3 * n + i] = g[i][n];
}

namespace {

// In the reference pass one array serves as current and reference inverse, and one as volume and
// initial volume. The element body must therefore write the inverse before reading the reference
// one; F is then J times its own inverse, the identity up to rounding, before any F0.
void defgrad_pass(const double* coord, bool reference) {
    hexq_defgrad(ptr(ip_hexq_node), coord, ptr(reference ? ip_hexq_dxi_dy : ip_hexq_dxi_dx),
                 ptr(ip_hexq_dxi_dy), ptr(ip_hexq_volume),
                 ptr(reference ? ip_hexq_volume : ip_hexq_inivol), ptr(ip_hexq_fmat),
                 ptr(ip_hexq_fail), ptr(ip_hexq_inifmat_flg), ptr(ip_hexq_ini_fmat));
}

void strain_pass() {
    hexq_strain_update(ptr(ip_hexq_fmat), ptr(ip_hexq_rmat), ptr(ip_hexq_umat), ptr(ip_hexq_uinv),
                       ptr(ip_hexq_strain), ptr(ip_hexq_deps), ptr(ip_hexq_invflg),
                       ptr(ip_hexq_fail));
}

void force_pass() {
    hexq_forces(ptr(ip_hexq_node), ptr(ip_hexq_volume), ptr(ip_hexq_stress), ptr(ip_hexq_dxi_dx),
                ptr(ip_hexq_rmat), ptr(ip_hexq_fail), ptr(ip_node_force),
                solid_force_store(kHexQuadratic));
}

void point_defgrad(std::int32_t e, std::int32_t q, double* f, std::int32_t apply) {
    hexq_defgrad_point(e, q, ptr(ip_node_coord), ptr(ip_hexq_dxi_dy), ptr(ip_hexq_inifmat_flg),
                       ptr(ip_hexq_ini_fmat), apply, f);
}

} // namespace

// constinit has the table built at compile time, so it can be read during static initialisation of
// other units.
constinit const SolidFamilyKernels hexq_kernels{
    .code = kHexQuadratic,
    .built = true,
    .shape_tables = hexq_shape_tables,
    .defgrad = defgrad_pass,
    .strain_update = strain_pass,
    .forces = force_pass,
    .defgrad_point = point_defgrad,
    .adds_gpu_increments = false,
    .forces_to_store = true,
    .shape = [](const double* p, double* n) { hexq_shape(p[0], p[1], p[2], n); },
};

} // namespace tervane
