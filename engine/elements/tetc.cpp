#include "elements/tetc.hpp"

#include "core/smp.hpp"
#include "elements/erosion.hpp"
#include "elements/higher_bodies.hpp"
#include "elements/higher_force_bodies.hpp"
#include "elements/pass_codes.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_force_gather.hpp"
#include "elements/solid_support.hpp"
#include "elements/solid_tabulated.hpp"
#include "model/element_types.hpp"
#include "model/shape_value_tables.hpp"

#include <algorithm>

namespace tervane {

#pragma GCC diagnostic ignored "-Wpsabi"

constexpr double tetc_point_coordinates[10][4] = {
    {0.579, 0.14033, 0.14033, 0.14033}, {0.14033, 0.579, 0.14033, 0.14033},
    {0.14033, 0.14033, 0.579, 0.14033}, {0.14033, 0.14033, 0.14033, 0.579},
    {0.043, 0.043, 0.457, 0.457},       {0.457, 0.043, 0.043, 0.457},
    {0.457, 0.457, 0.043, 0.043},       {0.043, 0.457, 0.043, 0.457},
    {0.457, 0.043, 0.457, 0.043},       {0.043, 0.457, 0.457, 0.043}};
constexpr double tetc_point_weights[10] = {0.032917,  0.032917,  0.032917,  0.032917,  0.0058333,
                                           0.0058333, 0.0058333, 0.0058333, 0.0058333, 0.0058333};

namespace {

constexpr int kNodes = 20;
constexpr int kPoints = 10;

// Edge nodes 5..16: the corner the node lies nearer to, then the other end (0-based).
constexpr int kEdgeEnds[12][2] = {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 0}, {0, 2},
                                  {1, 3}, {3, 1}, {2, 3}, {3, 2}, {0, 3}, {3, 0}};
// Face nodes 17..20 (0-based corners).
constexpr int kFaceCorners[4][3] = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {0, 2, 3}};

// ShapeDerivativeTable for outside readers ((m, k) fastest, then n), the same values point by
// point for the forces and the point routine (block of point k at 4 kNodes k, node fastest
// within each L_m) and node by node for the sums of all points at once (node, L_m, point).
double shape_derivatives[4 * kPoints * kNodes];
double point_blocks[kPoints * 4 * kNodes];
double node_table[kNodes * 4 * kPoints];

inline const double* block(int k) {
    return point_blocks + 4 * kNodes * k;
}

// a_m = sum_n dN_n/dL_m x_n at point k, and J with the columns a_2 - a_1, a_3 - a_1, a_4 - a_1.
inline void point_vectors(const double (&x)[kNodes][3], int k, double (&a)[4][3], double* j) {
    const double* d = block(k);
    for (int m = 0; m < 4; ++m) {
        const double* dm = d + kNodes * m;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0;
        for (int n = 0; n < kNodes; ++n) {
            s0 += dm[n] * x[n][0];
            s1 += dm[n] * x[n][1];
            s2 += dm[n] * x[n][2];
        }
        a[m][0] = s0;
        a[m][1] = s1;
        a[m][2] = s2;
    }
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
            j[i + 3 * c] = a[c + 1][i] - a[0][i];
}

// J from the four sums a_m (a[i + 3 m]), as point_vectors forms it.
inline void jacobian_of(const double* a, double* j) {
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
            j[i + 3 * c] = a[i + 3 * (c + 1)] - a[i];
}

// F(i, j) = sum_m a_m,i dL_m/dX_j with the point's reference gradients g (12 values).
inline void defgrad_from(const double (&a)[4][3], const double* g, double* f) {
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
            f[i + 3 * c] = a[0][i] * g[4 * c] + a[1][i] * g[4 * c + 1] + a[2][i] * g[4 * c + 2] +
                           a[3][i] * g[4 * c + 3];
}

} // namespace

const double* tetc_node_table() {
    return node_table;
}

const double* tetc_point_blocks() {
    return point_blocks;
}

void tetc_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, double* fmat,
                  const std::int32_t* inifmat_flg, const double* ini_fmat, std::int32_t* fail) {
    const std::int64_t count = element_count(kTetCubic);
    if (count == 0) return;
    const bool first_cycle = at_start_time();
    static PassCodes pass_codes;
    std::int32_t* codes = pass_codes.clear(count);
    const InterleavedView<12> cur{dxi_dx};
    const ConstInterleavedView<12> ref{dxi_dy};
    const InterleavedView<9> f{fmat};
    const ConstInterleavedView<9> f0{ini_fmat};
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t e = from + 1; e <= to; ++e) {
            if (fail[e - 1] == 1) continue;
            double x[kNodes][3];
            element_gather<kNodes>(node, coord, e, x);
            if (!tetc_defgrad_element(node_table, tetc_point_weights, x, kPoints * (e - 1),
                                      inifmat_flg[e - 1] == 1, cur, ref, volume, f, f0))
                continue;
            // Out through the erosion entry, so that the element's mass and energy leave the
            // balances and its faces open; at the start time the mass set-up lists it by its
            // flag.
            if (first_cycle)
                fail[e - 1] = 1;
            else
                codes[e - 1] = kErodeNegativeVolume;
        }
    });
    pass_codes.erode(kTetCubic, count);
}

void tetc_defgrad_point(const double* coord, const double* dxi_dy, std::int32_t e, std::int32_t q,
                        double* f) {
    double x[kNodes][3];
    element_gather<kNodes>(ptr(ip_tetc_node), coord, e, x);
    double a[4][3], j[9];
    point_vectors(x, q - 1, a, j);
    const std::int64_t p = kPoints * static_cast<std::int64_t>(e - 1) + (q - 1);
    defgrad_from(a, dxi_dy + 12 * p, f);
}

void tetc_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, std::int32_t* invflg,
                        const std::int32_t* fail) {
    const std::int64_t count = element_count(kTetCubic);
    if (count <= 0) return;
    const bool on_gpu = gpu_elements_switch() != 0;
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t e = from; e < to; ++e)
            invflg[e] = 0;
        if (on_gpu) return;
        for (std::int64_t e = from + 1; e <= to; ++e) {
            if (fail[e - 1] == 1) continue;
            points_strain_update<kPoints>(kPoints * (e - 1), fmat, rmat, umat, uinv, strain, deps);
        }
    });
}

void tetc_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces) {
    const std::int64_t count = element_count(kTetCubic);
    if (count == 0) return;
    const auto skip = [&](std::int64_t e) { return fail[e - 1] == 1; };
    solid_forces_apply<kNodes>(
        count, node, force, element_node_forces, skip, [&](std::int64_t e, double* out) {
            tetc_element_forces(point_blocks, kPoints * (e - 1), volume, stress,
                                ConstInterleavedView<12>{dxi_dx}, rmat, out);
        });
}

void tetc_shape_tables() {
    double* values = shape_value_table(kTetCubic);
    std::fill_n(shape_derivatives, 4 * kPoints * kNodes, 0.0);
    std::fill_n(point_blocks, kPoints * 4 * kNodes, 0.0);
    for (int k = 0; k < kPoints; ++k) {
        // The rule's first four points have coordinates that add up to 0.99999; taken as they
        // stand, the derivatives would not reproduce a straight element (0.9999 of its volume,
        // gradients off by 5e-5). The independent coordinates are L2, L3, L4 as written and
        // L1 is what they leave, as for every other point.
        const double* c = tetc_point_coordinates[k];
        const double l[4] = {1.0 - c[1] - c[2] - c[3], c[1], c[2], c[3]};
        double n[kNodes];
        tetc_shape(l, n);
        // d[node][m]
        double d[kNodes][4] = {};
        for (int i = 0; i < 4; ++i)
            d[i][i] = 13.5 * l[i] * l[i] - 9.0 * l[i] + 1.0;
        for (int r = 0; r < 12; ++r) {
            const int i = kEdgeEnds[r][0], j = kEdgeEnds[r][1];
            d[4 + r][i] = (27.0 * l[i] - 4.5) * l[j];
            d[4 + r][j] = 13.5 * l[i] * l[i] - 4.5 * l[i];
        }
        for (int r = 0; r < 4; ++r) {
            const int i = kFaceCorners[r][0], j = kFaceCorners[r][1], c = kFaceCorners[r][2];
            d[16 + r][i] = 27.0 * l[j] * l[c];
            d[16 + r][j] = 27.0 * l[i] * l[c];
            d[16 + r][c] = 27.0 * l[i] * l[j];
        }
        for (int a = 0; a < kNodes; ++a) {
            values[kPoints * a + k] = n[a];
            for (int m = 0; m < 4; ++m) {
                shape_derivatives[m + 4 * (k + kPoints * a)] = d[a][m];
                point_blocks[4 * kNodes * k + kNodes * m + a] = d[a][m];
                node_table[4 * kPoints * a + kPoints * m + k] = d[a][m];
            }
        }
    }
}

const double* tetc_shape_derivative_table() {
    return shape_derivatives;
}

void tetc_shape(const double* l, double* n) {
    for (int i = 0; i < 4; ++i)
        n[i] = 4.5 * l[i] * l[i] * l[i] - 4.5 * l[i] * l[i] + l[i];
    for (int r = 0; r < 12; ++r) {
        const int i = kEdgeEnds[r][0], j = kEdgeEnds[r][1];
        n[4 + r] = 4.5 * l[i] * (3.0 * l[i] - 1.0) * l[j];
    }
    for (int r = 0; r < 4; ++r)
        n[16 + r] = 27.0 * l[kFaceCorners[r][0]] * l[kFaceCorners[r][1]] * l[kFaceCorners[r][2]];
}

namespace {

void defgrad_pass(const double* coord, bool reference) {
    tetc_defgrad(ptr(ip_tetc_node), coord, ptr(reference ? ip_tetc_dxi_dy : ip_tetc_dxi_dx),
                 ptr(ip_tetc_dxi_dy), ptr(ip_tetc_volume), ptr(ip_tetc_fmat),
                 ptr(ip_tetc_inifmat_flg), ptr(ip_tetc_ini_fmat), ptr(ip_tetc_fail));
}

void strain_pass() {
    tetc_strain_update(ptr(ip_tetc_fmat), ptr(ip_tetc_rmat), ptr(ip_tetc_umat), ptr(ip_tetc_uinv),
                       ptr(ip_tetc_strain), ptr(ip_tetc_deps), ptr(ip_tetc_invflg),
                       ptr(ip_tetc_fail));
}

void force_pass() {
    tetc_forces(ptr(ip_tetc_node), ptr(ip_tetc_volume), ptr(ip_tetc_stress), ptr(ip_tetc_dxi_dx),
                ptr(ip_tetc_rmat), ptr(ip_tetc_fail), ptr(ip_node_force),
                solid_force_store(kTetCubic));
}

void point_defgrad(std::int32_t e, std::int32_t q, double* f, std::int32_t) {
    tetc_defgrad_point(ptr(ip_node_coord), ptr(ip_tetc_dxi_dy), e, q, f);
}

} // namespace

constinit const SolidFamilyKernels tetc_kernels{
    .code = kTetCubic,
    .built = true,
    .shape_tables = tetc_shape_tables,
    .defgrad = defgrad_pass,
    .strain_update = strain_pass,
    .forces = force_pass,
    .defgrad_point = point_defgrad,
    .adds_gpu_increments = false,
    .forces_to_store = true,
    .shape = tetc_shape,
};

} // namespace tervane
