#include "elements/tetq.hpp"

#include "core/polar_split.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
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

// The four-digit point coordinates, not the closed-form ones.
constexpr double kMajor = 0.5854, kMinor = 0.1382;
constexpr double kPoint[4][4] = {{kMajor, kMinor, kMinor, kMinor},
                                 {kMinor, kMajor, kMinor, kMinor},
                                 {kMinor, kMinor, kMajor, kMinor},
                                 {kMinor, kMinor, kMinor, kMajor}};
constexpr double kWeight = 0.041666666666666664;
// Mid-edge nodes 5..10 (from 0: 4..9) and their corners.
constexpr int kEdge[6][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {2, 3}, {0, 3}};

// dN_n/dL_k: coordinate fastest, then point, then node.
double shape_derivatives[4 * 4 * 10];

// g_k = dx/dL_k at point q of the element's ten positions x.
inline void coordinate_tangents(const double (*x)[3], int q, double (*g)[3]) {
    const double* l = kPoint[q];
    const double a[4] = {4.0 * l[0], 4.0 * l[1], 4.0 * l[2], 4.0 * l[3]};
    for (int i = 0; i < 3; ++i) {
        g[0][i] = (a[0] - 1.0) * x[0][i] + a[1] * x[4][i] + a[2] * x[6][i] + a[3] * x[9][i];
        g[1][i] = (a[1] - 1.0) * x[1][i] + a[0] * x[4][i] + a[2] * x[5][i] + a[3] * x[7][i];
        g[2][i] = (a[2] - 1.0) * x[2][i] + a[0] * x[6][i] + a[1] * x[5][i] + a[3] * x[8][i];
        g[3][i] = (a[3] - 1.0) * x[3][i] + a[0] * x[9][i] + a[1] * x[7][i] + a[2] * x[8][i];
    }
}

// F(i, K) = sum_k g_k,i dL_k/dX_K with the point's 12 reference gradients.
inline void point_defgrad(const double (*g)[3], const double* gr, double* f) {
    for (int kk = 0; kk < 3; ++kk)
        for (int i = 0; i < 3; ++i)
            f[i + 3 * kk] = g[0][i] * gr[4 * kk] + g[1][i] * gr[4 * kk + 1] +
                            g[2][i] * gr[4 * kk + 2] + g[3][i] * gr[4 * kk + 3];
}

inline void gather_positions(const std::int32_t* nodes, const double* coord, double (*x)[3]) {
    for (int n = 0; n < 10; ++n)
        for (int i = 0; i < 3; ++i)
            x[n][i] = coord[3 * static_cast<std::int64_t>(nodes[n] - 1) + i];
}

// The volumetric parts of the point increments drawn towards the element's volume-weighted
// mean, then added to the strains; p0 is the element's first point.
inline void average_volumetric_increments(std::int64_t p0, const double* volume,
                                          const double* inivol, double* deps, double* strain) {
    double r = 1.0;
    for (int q = 0; q < 4; ++q)
        r = std::min(r, volume[p0 + q] / inivol[p0 + q]);
    // Full averaging while the element keeps most of its volume, fading out as points
    // collapse, so that a dying element does not spread its collapse over the others.
    const double c = r >= 0.8 ? 1.0 : std::pow(std::max(r + 0.2, 0.0), 0.01);
    double trace[4], weighted = 0.0, total = 0.0;
    for (int q = 0; q < 4; ++q) {
        const double* d = deps + 6 * (p0 + q);
        trace[q] = d[0] + d[1] + d[2];
        weighted += trace[q] * volume[p0 + q];
        total += volume[p0 + q];
    }
    const double mean = weighted / total;
    for (int q = 0; q < 4; ++q) {
        double* d = deps + 6 * (p0 + q);
        const double shift = (mean - trace[q]) * c / 3.0;
        d[0] += shift;
        d[1] += shift;
        d[2] += shift;
        for (int k = 0; k < 6; ++k)
            strain[6 * (p0 + q) + k] += d[k];
    }
}

} // namespace

void tetq_defgrad(const std::int32_t* node, const double* coord, double* dxi_dx,
                  const double* dxi_dy, double* volume, const double* reference_volume,
                  double* fmat, const std::int32_t* inifmat_flg, const double* ini_fmat,
                  const std::int32_t* fail) {
    const std::int64_t count = element_count(kTetQuadratic);
    if (count == 0) return;
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t e = from + 1; e <= to; ++e) {
            if (fail[e - 1] == 1) continue;
            double x[10][3];
            gather_positions(node + 10 * (e - 1), coord, x);
            double raw = 0.0, excess = 0.0;
            bool eroded = false;
            for (int q = 0; q < 4; ++q) {
                const std::int64_t p = 4 * (e - 1) + q;
                double g[4][3];
                coordinate_tangents(x, q, g);
                double jac[9];
                for (int k = 0; k < 3; ++k)
                    for (int i = 0; i < 3; ++i)
                        jac[i + 3 * k] = g[k + 1][i] - g[0][i];
                double ji[9], det = 0.0;
                mat3_inverse(jac, ji, det);
                const double v = det * kWeight;
                // Read before the write: at set-up both arguments are the one volume array.
                const double floor = 0.001 * reference_volume[p];
                double* grad = dxi_dx + 12 * p;
                if (v > floor) {
                    volume[p] = v;
                    for (int k = 0; k < 3; ++k) {
                        grad[4 * k + 1] = ji[3 * k];
                        grad[4 * k + 2] = ji[1 + 3 * k];
                        grad[4 * k + 3] = ji[2 + 3 * k];
                        grad[4 * k] = -(grad[4 * k + 1] + grad[4 * k + 2] + grad[4 * k + 3]);
                    }
                } else {
                    if (!eroded)
                        solid_erode(static_cast<std::int32_t>(e), kTetQuadratic,
                                    kErodeNegativeVolume);
                    eroded = true;
                    volume[p] = floor;
                    std::fill_n(grad, 12, 0.0);
                    excess += floor - v;
                }
                double f[9];
                point_defgrad(g, dxi_dy + 12 * p, f);
                double* out = fmat + 9 * p;
                if (inifmat_flg[e - 1] == 1)
                    mat3_product(f, ini_fmat + 9 * p, out);
                else
                    std::copy_n(f, 9, out);
                raw += v;
            }
            // The clamped volumes sum to the raw element volume again.
            if (excess != 0.0 && raw >= 0.0) {
                const double scale = raw / (raw + excess);
                for (int q = 0; q < 4; ++q)
                    volume[4 * (e - 1) + q] *= scale;
            }
        }
    });
}

void tetq_defgrad_point(const double* coord, const double* dxi_dy, std::int32_t e, std::int32_t q,
                        double* f) {
    double x[10][3];
    gather_positions(ptr(ip_tetq_node) + 10 * static_cast<std::int64_t>(e - 1), coord, x);
    double g[4][3];
    coordinate_tangents(x, q - 1, g);
    point_defgrad(g, dxi_dy + 12 * (4 * static_cast<std::int64_t>(e - 1) + q - 1), f);
}

void tetq_strain_update(const double* fmat, double* rmat, double* umat, double* uinv,
                        double* strain, double* deps, const double* volume, const double* inivol,
                        std::int32_t* invflg, const std::int32_t* fail) {
    const std::int64_t count = element_count(kTetQuadratic);
    if (count < 1) return;
    std::fill_n(invflg, count, 0);
    if (gpu_elements_switch() != 0) return;
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        intact_runs(from, to, fail, [&](std::int64_t first, std::int64_t last) {
            point_strain_increments(fmat, rmat, umat, uinv, deps, 4 * (first - 1),
                                    4 * (last - first + 1));
            for (std::int64_t e = first; e <= last; ++e)
                average_volumetric_increments(4 * (e - 1), volume, inivol, deps, strain);
        });
    });
}

namespace {

// The forces of element e on its ten nodes, with the sign of a reaction.
inline void element_forces(std::int64_t e, const double* volume, const double* stress,
                           const double* dxi_dx, const double* rmat, double* out) {
    std::fill_n(out, 30, 0.0);
    for (int q = 0; q < 4; ++q) {
        const std::int64_t p = 4 * (e - 1) + q;
        const double v = volume[p];
        const double* d = dxi_dx + 12 * p;
        double xx, yy, zz, xy, yz, zx;
        sym3_rotate_split(stress + 6 * p, rmat + 9 * p, xx, yy, zz, xy, yz, zx, 0);
        // s_k = V sigma grad L_k, then spread by the derivative factors of the point.
        double s[4][3];
        for (int k = 0; k < 4; ++k) {
            const double gx = d[k], gy = d[4 + k], gz = d[8 + k];
            s[k][0] = v * (xx * gx + xy * gy + zx * gz);
            s[k][1] = v * (xy * gx + yy * gy + yz * gz);
            s[k][2] = v * (zx * gx + yz * gy + zz * gz);
        }
        const double* l = kPoint[q];
        for (int a = 0; a < 4; ++a) {
            const double factor = 4.0 * l[a] - 1.0;
            for (int i = 0; i < 3; ++i)
                out[3 * a + i] += factor * s[a][i];
        }
        for (int k = 0; k < 6; ++k) {
            const int a = kEdge[k][0], b = kEdge[k][1];
            const double fa = 4.0 * l[b], fb = 4.0 * l[a];
            for (int i = 0; i < 3; ++i)
                out[3 * (4 + k) + i] += fa * s[a][i] + fb * s[b][i];
        }
    }
}

} // namespace

void tetq_forces(const std::int32_t* node, const double* volume, const double* stress,
                 const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
                 double* element_node_forces) {
    solid_forces_apply<10>(
        element_count(kTetQuadratic), node, force, element_node_forces,
        [&](std::int64_t e) { return fail[e - 1] == 1; },
        [&](std::int64_t e, double* out) { element_forces(e, volume, stress, dxi_dx, rmat, out); });
}

void tetq_shape_tables() {
    double* values = shape_value_table(kTetQuadratic);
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
        for (int a = 0; a < 4; ++a)
            entry(a, a) = 4.0 * l[a] - 1.0;
        for (int k = 0; k < 6; ++k) {
            const int a = kEdge[k][0], b = kEdge[k][1];
            entry(4 + k, a) = 4.0 * l[b];
            entry(4 + k, b) = 4.0 * l[a];
        }
    }
}

const double* tetq_shape_derivative_table() {
    return shape_derivatives;
}

void tetq_shape(const double* l, double* n) {
    for (int a = 0; a < 4; ++a)
        n[a] = (2.0 * l[a] - 1.0) * l[a];
    for (int k = 0; k < 6; ++k)
        n[4 + k] = 4.0 * l[kEdge[k][0]] * l[kEdge[k][1]];
}

namespace {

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
