#pragma once
// The four-coordinate kernels that the quadratic and cubic pentahedra share (elements/priq.cpp,
// elements/pric.cpp): natural coordinates (L1, L2, L3, zeta), J with the columns g2 - g1,
// g3 - g1 and g4 (g_k = dx/dL_k, with zeta as the fourth), point volume -w det J, and 12
// gradients per point (dL1, dL2, dL3, dzeta by x, then by y, then by z). No volumetric
// correction, no mean-stress averaging. An element whose point volume is not positive after
// the start time is eroded (code 5): run on, its forces would change sign and drive the
// inversion on.
//
// Internal to the element layer: one instance per family, over its own tables, which the
// family fills at start-up. The derivative table comes in two layouts: the family's module
// table (coordinate fastest, then point, then node: [n][q][k]) and the same with the node
// fastest ([q][k][n]); the passes sum over an element's nodes and points as vector
// operations along the fastest index, each lane in the order of the scalar sum.

#include "core/lanes.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "elements/solid_force_gather.hpp"
#include "elements/erosion.hpp"
#include "elements/point_strains.hpp"
#include "elements/solid_support.hpp"
#include "model/element_types.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tervane::prism_kernels {

struct Family {
    std::int32_t code;
    const double* derivative;   // [n][q][k]
    const double* node_fastest; // [q][k][n]
    const double* weight;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// y[i][c] = sum over j of a(j, i) b[j][c] for the three rows i and the C columns c, with
// a(j, i) = a[ja j + ia i] and b in rows of C; j ascending from 0, so each entry is the scalar
// sum. Two columns at a time, the three rows accumulated in registers.
template <int J, int C>
inline void three_row_product(const double* a, int ja, int ia, const double* b, double (*y)[C]) {
    static_assert(C % 2 == 0);
    for (int c = 0; c < C; c += 2) {
        Lanes<2> y0 = {0.0, 0.0}, y1 = y0, y2 = y0;
        for (int j = 0; j < J; ++j) {
            const Lanes<2> bv = load_lanes<2>(b + C * j + c);
            const double* aj = a + ja * j;
            y0 += Lanes<2>{aj[0], aj[0]} * bv;
            y1 += Lanes<2>{aj[ia], aj[ia]} * bv;
            y2 += Lanes<2>{aj[2 * ia], aj[2 * ia]} * bv;
        }
        std::memcpy(y[0] + c, &y0, sizeof y0);
        std::memcpy(y[1] + c, &y1, sizeof y1);
        std::memcpy(y[2] + c, &y2, sizeof y2);
    }
}
#pragma GCC diagnostic pop

template <int N>
inline void gather(const std::int32_t* nodes, const double* coord, double (*x)[3]) {
    for (int n = 0; n < N; ++n)
        for (int i = 0; i < 3; ++i)
            x[n][i] = coord[3 * static_cast<std::int64_t>(nodes[n] - 1) + i];
}

// g_k = sum_n x_n d(k, q, n), k = L1, L2, L3, zeta, at point q (from 0) of a family of P
// points.
template <int N, int P>
inline void tangents(const double (*x)[3], const double* derivative, int q, double (*g)[3]) {
    for (int k = 0; k < 4; ++k)
        g[k][0] = g[k][1] = g[k][2] = 0.0;
    for (int n = 0; n < N; ++n) {
        const double* dn = derivative + 4 * (P * n + q);
        for (int k = 0; k < 4; ++k) {
            g[k][0] += x[n][0] * dn[k];
            g[k][1] += x[n][1] * dn[k];
            g[k][2] += x[n][2] * dn[k];
        }
    }
}

// F(i, K) = sum_k g_k,i G(k, K) over the four coordinates, G the 12 reference gradients.
inline void defgrad_from(const double (*g)[3], const double* gr, double* f) {
    for (int kk = 0; kk < 3; ++kk)
        for (int i = 0; i < 3; ++i)
            f[i + 3 * kk] = g[0][i] * gr[4 * kk] + g[1][i] * gr[4 * kk + 1] +
                            g[2][i] * gr[4 * kk + 2] + g[3][i] * gr[4 * kk + 3];
}

// J from the tangents, its inverse and determinant; the 12 gradients written to grad.
inline double jacobian_gradients(const double (*g)[3], double* grad, double& det) {
    double jac[9];
    for (int i = 0; i < 3; ++i) {
        jac[i] = g[1][i] - g[0][i];
        jac[3 + i] = g[2][i] - g[0][i];
        jac[6 + i] = g[3][i];
    }
    double ji[9];
    mat3_inverse(jac, ji, det);
    for (int k = 0; k < 3; ++k) {
        grad[4 * k + 1] = ji[3 * k];
        grad[4 * k + 2] = ji[1 + 3 * k];
        grad[4 * k + 3] = ji[2 + 3 * k];
        grad[4 * k] = -(ji[3 * k] + ji[1 + 3 * k]);
    }
    return det;
}

template <int N, int P>
void defgrad(const Family& fam, const std::int32_t* node, const double* coord, double* dxi_dx,
             const double* dxi_dy, double* volume, double* fmat, const std::int32_t* fail,
             const std::int32_t* inifmat_flg, const double* ini_fmat, bool reference) {
    const std::int64_t count = element_count(fam.code);
    if (count == 0) return;
    // At set-up and in the first cycle an inverted element is the mass check's to report.
    const bool erode = !reference && !at_start_time();
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t e = from + 1; e <= to; ++e) {
            if (fail[e - 1] == 1) continue;
            double x[N][3];
            gather<N>(node + N * (e - 1), coord, x);
            // The tangents of every point: t[i][4 q + k] = sum_n x_n,i d(k, q, n).
            constexpr int R = 4 * P;
            double t[3][R];
            three_row_product<N, R>(&x[0][0], 3, 1, fam.derivative, t);
            bool inverted = false;
            for (int q = 0; q < P; ++q) {
                const std::int64_t p = P * (e - 1) + q;
                double g[4][3];
                for (int k = 0; k < 4; ++k)
                    for (int i = 0; i < 3; ++i)
                        g[k][i] = t[i][4 * q + k];
                double det = 0.0;
                jacobian_gradients(g, dxi_dx + 12 * p, det);
                const double v = -fam.weight[q] * det;
                volume[p] = v;
                if (!(v > 0.0)) inverted = true;
                // Reference gradients read after the write: the set-up call passes one array.
                double f[9];
                defgrad_from(g, dxi_dy + 12 * p, f);
                double* out = fmat + 9 * p;
                if (inifmat_flg[e - 1] == 1)
                    mat3_product(f, ini_fmat + 9 * p, out);
                else
                    std::copy_n(f, 9, out);
            }
            if (inverted && erode)
                solid_erode(static_cast<std::int32_t>(e), fam.code, kErodeNegativeVolume);
        }
    });
}

template <int N, int P>
void defgrad_point(const Family& fam, const std::int32_t* node, std::int32_t e, std::int32_t q,
                   const double* coord, const double* dxi_dy, const std::int32_t* inifmat_flg,
                   const double* ini_fmat, std::int32_t apply, double* f) {
    double x[N][3];
    gather<N>(node + N * static_cast<std::int64_t>(e - 1), coord, x);
    double g[4][3];
    tangents<N, P>(x, fam.derivative, q - 1, g);
    const std::int64_t p = P * static_cast<std::int64_t>(e - 1) + q - 1;
    if (inifmat_flg[e - 1] == 1 && apply == 1) {
        double h[9];
        defgrad_from(g, dxi_dy + 12 * p, h);
        mat3_product(h, ini_fmat + 9 * p, f);
    } else {
        defgrad_from(g, dxi_dy + 12 * p, f);
    }
}

template <int P>
void strain_update(std::int32_t code, const double* fmat, double* rmat, double* umat, double* uinv,
                   double* strain, double* deps, std::int32_t* invflg, const std::int32_t* fail) {
    const std::int64_t count = element_count(code);
    if (count <= 0) return;
    std::fill_n(invflg, count, 0);
    if (gpu_elements_switch() > 0) return;
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        intact_runs(from, to, fail, [&](std::int64_t first, std::int64_t last) {
            const std::int64_t p0 = P * (first - 1), points = P * (last - first + 1);
            point_strain_increments(fmat, rmat, umat, uinv, deps, p0, points);
            for (std::int64_t j = 6 * p0; j < 6 * (p0 + points); ++j)
                strain[j] += deps[j];
        });
    });
}

// The nodal forces of element e with the sign of a reaction: per point s_m = V sigma grad m
// for the four coordinates, spread to the nodes by the derivative table.
template <int N, int P>
inline void element_forces(const Family& fam, std::int64_t e, const double* volume,
                           const double* stress, const double* dxi_dx, const double* rmat,
                           double* out) {
    constexpr int R = 4 * P;
    double s[3][R];
    for (int q = 0; q < P; ++q) {
        const std::int64_t p = P * (e - 1) + q;
        const double v = volume[p];
        const double* d = dxi_dx + 12 * p;
        double xx, yy, zz, xy, yz, zx;
        sym3_rotate_split(stress + 6 * p, rmat + 9 * p, xx, yy, zz, xy, yz, zx, 0);
        for (int m = 0; m < 4; ++m) {
            const double gx = d[m], gy = d[4 + m], gz = d[8 + m];
            s[0][4 * q + m] = v * (xx * gx + xy * gy + zx * gz);
            s[1][4 * q + m] = v * (xy * gx + yy * gy + yz * gz);
            s[2][4 * q + m] = v * (zx * gx + yz * gy + zz * gz);
        }
    }
    double f[3][N];
    three_row_product<R, N>(&s[0][0], 1, R, fam.node_fastest, f);
    for (int n = 0; n < N; ++n)
        for (int i = 0; i < 3; ++i)
            out[3 * n + i] = f[i][n];
}

template <int N, int P>
void forces(const Family& fam, const std::int32_t* node, const double* volume, const double* stress,
            const double* dxi_dx, const double* rmat, const std::int32_t* fail, double* force,
            double* element_node_forces) {
    solid_forces_apply<N>(
        element_count(fam.code), node, force, element_node_forces,
        [&](std::int64_t e) { return fail[e - 1] == 1; },
        [&](std::int64_t e, double* out) {
            element_forces<N, P>(fam, e, volume, stress, dxi_dx, rmat, out);
        });
}

} // namespace tervane::prism_kernels
