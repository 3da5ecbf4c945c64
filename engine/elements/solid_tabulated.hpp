#pragma once
// Pieces the higher-order solid kernels share: the node gather of one element, the Jacobians of
// the points from a tabulated derivative table, the force contraction of one point, and the polar
// split of an element's points eight at a time. Inline, so that the element loops keep their
// small arrays on the stack.
//
// A point's derivative block holds dN_n / d xi_c with the node fastest: block[c * N + n].

#include "core/lanes.hpp"
#include "core/polar_split.hpp"
#include "core/vector_tensor.hpp"

#include <cstdint>

namespace tervane {

// Node coordinates of element e (from 1) of a family with N nodes per element.
template <int N>
inline void element_gather(const std::int32_t* node, const double* coord, std::int64_t e,
                           double (&x)[N][3]) {
    const std::int32_t* nodes = node + static_cast<std::int64_t>(N) * (e - 1);
    for (int n = 0; n < N; ++n) {
        const double* c = coord + 3 * static_cast<std::int64_t>(nodes[n] - 1);
        x[n][0] = c[0];
        x[n][1] = c[1];
        x[n][2] = c[2];
    }
}

// J(i, c) = sum_n x_n,i dN_n/dxi_c, column order, from a point's derivative block.
template <int N>
inline void tabulated_jacobian(const double (&x)[N][3], const double* block, double* j) {
    for (int c = 0; c < 3; ++c) {
        const double* d = block + c * N;
        double a = 0.0, b = 0.0, z = 0.0;
        for (int n = 0; n < N; ++n) {
            a += x[n][0] * d[n];
            b += x[n][1] * d[n];
            z += x[n][2] * d[n];
        }
        j[3 * c] = a;
        j[3 * c + 1] = b;
        j[3 * c + 2] = z;
    }
}

// The same sums for all P points of an element and C directions at once:
// out[q][i + 3 c] = sum_n x_n,i D(c, q, n), from a table laid out node, direction, point
// (point fastest). Two points side by side, the coordinates spread over both lanes once; every
// sum runs over the nodes in node order, so each point gets the numbers of tabulated_jacobian.
template <int N, int C, int P>
inline void tabulated_point_sums(const double (&x)[N][3], const double* table,
                                 double (&out)[P][3 * C]) {
    using Pair = Lanes<2>;
    Pair xs[N][3];
    for (int n = 0; n < N; ++n)
        for (int i = 0; i < 3; ++i)
            xs[n][i] = Pair{x[n][i], x[n][i]};
    int q = 0;
    for (; q + 2 <= P; q += 2) {
        Pair acc[3 * C] = {};
        for (int n = 0; n < N; ++n) {
            const double* d = table + (C * n) * P + q;
            for (int c = 0; c < C; ++c) {
                const Pair dc = load_lanes<2>(d + c * P);
                acc[3 * c] += xs[n][0] * dc;
                acc[3 * c + 1] += xs[n][1] * dc;
                acc[3 * c + 2] += xs[n][2] * dc;
            }
        }
        for (int k = 0; k < 3 * C; ++k) {
            out[q][k] = acc[k][0];
            out[q + 1][k] = acc[k][1];
        }
    }
    if (q < P) {
        double acc[3 * C] = {};
        for (int n = 0; n < N; ++n) {
            const double* d = table + (C * n) * P + q;
            for (int c = 0; c < C; ++c) {
                acc[3 * c] += x[n][0] * d[c * P];
                acc[3 * c + 1] += x[n][1] * d[c * P];
                acc[3 * c + 2] += x[n][2] * d[c * P];
            }
        }
        for (int k = 0; k < 3 * C; ++k)
            out[q][k] = acc[k];
    }
}

// g[i][n] += v sigma grad N_n at one point (component i of node n's sum), sigma the global
// stress (xx, yy, zz, xy, yz, zx), ji the point's inverse Jacobian (column order,
// ji(c, k) = d xi_c / d x_k). With B = v sigma J^-T, formed once per point,
// g_n,i = sum_c dN_n/dxi_c B_ic; the node loop runs over contiguous rows.
template <int N>
inline void tabulated_point_forces(const double* block, const double* ji, double v,
                                   const double* s, double (&g)[3][N]) {
    const double sig[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
    double b[3][3];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            b[i][c] = v * (sig[i][0] * ji[c] + sig[i][1] * ji[c + 3] + sig[i][2] * ji[c + 6]);
    const double* d0 = block;
    const double* d1 = block + N;
    const double* d2 = block + 2 * N;
    int n = 0;
    // Two nodes side by side, each lane rounded as the scalar form.
    for (; n + 2 <= N; n += 2) {
        const Lanes<2> a0 = load_lanes<2>(d0 + n), a1 = load_lanes<2>(d1 + n),
                       a2 = load_lanes<2>(d2 + n);
        for (int i = 0; i < 3; ++i) {
            const Lanes<2> t =
                load_lanes<2>(g[i] + n) + (a0 * b[i][0] + a1 * b[i][1] + a2 * b[i][2]);
            scatter_lanes<2>(g[i] + n, 1, 0, t);
        }
    }
    for (; n < N; ++n)
        for (int i = 0; i < 3; ++i)
            g[i][n] += d0[n] * b[i][0] + d1[n] * b[i][1] + d2[n] * b[i][2];
}

// Polar split and strain increment of the P points starting at record `first` (F, R, U, U^-1,
// strain and increment arrays of the family): eight points side by side while eight are left,
// then one by one; every point gets the numbers of the one-point split.
template <int P>
inline void points_strain_update(std::int64_t first, const double* fmat, double* rmat,
                                 double* umat, double* uinv, double* strain, double* deps) {
    double u_old[P][6], ui_old[P][6];
    for (int q = 0; q < P; ++q)
        for (int k = 0; k < 6; ++k) {
            u_old[q][k] = umat[6 * (first + q) + k];
            ui_old[q][k] = uinv[6 * (first + q) + k];
        }
    int q = 0;
    for (; q + 8 <= P; q += 8) {
        const std::int64_t p = first + q;
        defgrad_polar_decompose<8>(fmat + 9 * p, rmat + 9 * p, umat + 6 * p, uinv + 6 * p);
    }
    for (; q < P; ++q) {
        const std::int64_t p = first + q;
        defgrad_polar_decompose(fmat + 9 * p, rmat + 9 * p, umat + 6 * p, uinv + 6 * p);
    }
    for (int k = 0; k < P; ++k) {
        const std::int64_t p = first + k;
        double* de = deps + 6 * p;
        sym3_mid_product(umat + 6 * p, u_old[k], uinv + 6 * p, ui_old[k], de);
        double* eps = strain + 6 * p;
        for (int c = 0; c < 6; ++c)
            eps[c] += de[c];
    }
}

inline void identity9(double* f) {
    for (int k = 0; k < 9; ++k)
        f[k] = 0.0;
    f[0] = f[4] = f[8] = 1.0;
}

} // namespace tervane
