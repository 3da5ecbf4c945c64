#pragma once
// Pieces the higher-order solid kernels share: the node gather of one element, the Jacobians of
// the points from a tabulated derivative table, the force contraction of one point, and the polar
// split of an element's points eight at a time. Inline, so that the element loops keep their
// small arrays on the stack.
//
// A point's derivative block holds dN_n / d xi_c with the node fastest: block[c * N + n].

#include "core/device_callable.hpp"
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
// (point fastest). Two points side by side (W = 2), the coordinates spread over both lanes
// once, or one by one (W = 1, a device thread's form); every sum runs over the nodes in node
// order, so each point gets the numbers of tabulated_jacobian at either width.
template <int N, int C, int P, int W = 2>
TV_HD inline void tabulated_point_sums(const double (&x)[N][3], const double* table,
                                       double (&out)[P][3 * C]) {
    static_assert(W == 1 || W == 2);
    int q = 0;
    // Lane vectors exist on the host only; a device thread runs W = 1.
#if !defined(__CUDA_ARCH__)
    if constexpr (W == 2) {
        using Pair = Lanes<2>;
        Pair xs[N][3];
        for (int n = 0; n < N; ++n)
            for (int i = 0; i < 3; ++i)
                xs[n][i] = Pair{x[n][i], x[n][i]};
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
    }
#endif
    for (; q < P; ++q) {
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
// g_n,i = sum_c dN_n/dxi_c B_ic; the node loop runs over contiguous rows, two nodes side by
// side (W = 2) or one by one (W = 1), with the same bits.
template <int N, int W = 2>
TV_HD inline void tabulated_point_forces(const double* block, const double* ji, double v,
                                         const double* s, double (&g)[3][N]) {
    static_assert(W == 1 || W == 2);
    const double sig[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
    double b[3][3];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            b[i][c] = v * (sig[i][0] * ji[c] + sig[i][1] * ji[c + 3] + sig[i][2] * ji[c + 6]);
    const double* d0 = block;
    const double* d1 = block + N;
    const double* d2 = block + 2 * N;
    int n = 0;
    // Two nodes side by side, each lane rounded as the scalar form (host only).
#if !defined(__CUDA_ARCH__)
    if constexpr (W == 2)
        for (; n + 2 <= N; n += 2) {
            const Lanes<2> a0 = load_lanes<2>(d0 + n), a1 = load_lanes<2>(d1 + n),
                           a2 = load_lanes<2>(d2 + n);
            for (int i = 0; i < 3; ++i) {
                const Lanes<2> t =
                    load_lanes<2>(g[i] + n) + (a0 * b[i][0] + a1 * b[i][1] + a2 * b[i][2]);
                scatter_lanes<2>(g[i] + n, 1, 0, t);
            }
        }
#endif
    for (; n < N; ++n)
        for (int i = 0; i < 3; ++i)
            g[i][n] += d0[n] * b[i][0] + d1[n] * b[i][1] + d2[n] * b[i][2];
}

// A hexahedron whose shape functions are products of M one-dimensional functions, one per
// direction, and whose M^3 points are the products of M abscissae (the quadratic and cubic
// hexahedra). Its Jacobians and nodal sums go direction by direction through the
// one-dimensional factors: 24 M^4 products per element where the full table takes 9 M^6.
// Lexicographic position of a node or point: a + M b + M^2 c for the indices a, b, c (0..M-1)
// in the three directions.
template <int M> struct TensorHex {
    static constexpr int N = M * M * M;
    double value[M][M];   // [q][a]: l_a(t_q)
    double slope[M][M];   // [q][a]: l_a'(t_q)
    std::int8_t node[N];  // element node at each lexicographic position
    std::int8_t point[N]; // integration point at each lexicographic position
};

// out[q][i + 3 k] = J(i, k) = sum_n x_n,i dN_n/dxi_k at every point q, column order: the values
// of tabulated_point_sums but for the order of the sums.
template <int M>
TV_HD inline void tensor_jacobians(const TensorHex<M>& t, const double (&x)[M * M * M][3],
                                   double (&out)[M * M * M][9]) {
    constexpr int N = M * M * M, MM = M * M;
    for (int i = 0; i < 3; ++i) {
        double xt[N];
        for (int l = 0; l < N; ++l)
            xt[l] = x[t.node[l]][i];
        // Along a: u[(c M + b) M + qa], with the value (v) and the slope (s) of l_a.
        double uv[N], us[N];
        for (int cb = 0; cb < MM; ++cb) {
            const double* xr = xt + M * cb;
#pragma GCC unroll 4
            for (int qa = 0; qa < M; ++qa) {
                double sv = 0.0, ss = 0.0;
#pragma GCC unroll 4
                for (int a = 0; a < M; ++a) {
                    sv += t.value[qa][a] * xr[a];
                    ss += t.slope[qa][a] * xr[a];
                }
                uv[M * cb + qa] = sv;
                us[M * cb + qa] = ss;
            }
        }
        // Along b: w[(c M + qb) M + qa]; vv plain, vs sloped in b, sv sloped in a.
        double vv[N], vs[N], sv[N];
#pragma GCC unroll 4
        for (int c = 0; c < M; ++c)
#pragma GCC unroll 4
            for (int qb = 0; qb < M; ++qb)
#pragma GCC unroll 4
                for (int qa = 0; qa < M; ++qa) {
                    double a0 = 0.0, a1 = 0.0, a2 = 0.0;
#pragma GCC unroll 4
                    for (int b = 0; b < M; ++b) {
                        const int k = MM * c + M * b + qa;
                        a0 += t.value[qb][b] * uv[k];
                        a1 += t.slope[qb][b] * uv[k];
                        a2 += t.value[qb][b] * us[k];
                    }
                    const int k = MM * c + M * qb + qa;
                    vv[k] = a0;
                    vs[k] = a1;
                    sv[k] = a2;
                }
// Along c, to the points.
#pragma GCC unroll 4
        for (int qc = 0; qc < M; ++qc)
            for (int qbqa = 0; qbqa < MM; ++qbqa) {
                double j0 = 0.0, j1 = 0.0, j2 = 0.0;
#pragma GCC unroll 4
                for (int c = 0; c < M; ++c) {
                    const int k = MM * c + qbqa;
                    j0 += t.value[qc][c] * sv[k];
                    j1 += t.value[qc][c] * vs[k];
                    j2 += t.slope[qc][c] * vv[k];
                }
                double* j = out[t.point[MM * qc + qbqa]];
                j[i] = j0;
                j[i + 3] = j1;
                j[i + 6] = j2;
            }
    }
}

// g[i][n] = sum_q sum_k dN_n/dxi_k(q) b[q][3 i + k]: the nodal sums of tabulated_point_forces
// over all points at once (b[q] = v sigma J^-T of point q, row i, column k), but for the order
// of the sums.
template <int M>
TV_HD inline void tensor_forces(const TensorHex<M>& t, const double (&b)[M * M * M][9],
                                double (&g)[3][M * M * M]) {
    constexpr int N = M * M * M, MM = M * M;
    for (int i = 0; i < 3; ++i) {
        // The three columns in lexicographic point order: p[k][(qc M + qb) M + qa].
        double p0[N], p1[N], p2[N];
        for (int l = 0; l < N; ++l) {
            const double* r = b[t.point[l]] + 3 * i;
            p0[l] = r[0];
            p1[l] = r[1];
            p2[l] = r[2];
        }
        // Along c: w[(c M + qb) M + qa].
        double w0[N], w1[N], w2[N];
#pragma GCC unroll 4
        for (int c = 0; c < M; ++c)
            for (int qbqa = 0; qbqa < MM; ++qbqa) {
                double a0 = 0.0, a1 = 0.0, a2 = 0.0;
#pragma GCC unroll 4
                for (int qc = 0; qc < M; ++qc) {
                    const int k = MM * qc + qbqa;
                    a0 += t.value[qc][c] * p0[k];
                    a1 += t.value[qc][c] * p1[k];
                    a2 += t.slope[qc][c] * p2[k];
                }
                w0[MM * c + qbqa] = a0;
                w1[MM * c + qbqa] = a1;
                w2[MM * c + qbqa] = a2;
            }
        // Along b: s[(c M + b) M + qa]; s0 still to be sloped in a, s1 plain in a.
        double s0[N], s1[N];
#pragma GCC unroll 4
        for (int c = 0; c < M; ++c)
#pragma GCC unroll 4
            for (int bb = 0; bb < M; ++bb)
#pragma GCC unroll 4
                for (int qa = 0; qa < M; ++qa) {
                    double a0 = 0.0, a1 = 0.0;
#pragma GCC unroll 4
                    for (int qb = 0; qb < M; ++qb) {
                        const int k = MM * c + M * qb + qa;
                        a0 += t.value[qb][bb] * w0[k];
                        a1 += t.slope[qb][bb] * w1[k] + t.value[qb][bb] * w2[k];
                    }
                    s0[MM * c + M * bb + qa] = a0;
                    s1[MM * c + M * bb + qa] = a1;
                }
        // Along a, to the nodes.
        for (int cb = 0; cb < MM; ++cb)
#pragma GCC unroll 4
            for (int a = 0; a < M; ++a) {
                double sum = 0.0;
#pragma GCC unroll 4
                for (int qa = 0; qa < M; ++qa)
                    sum += t.slope[qa][a] * s0[M * cb + qa] + t.value[qa][a] * s1[M * cb + qa];
                g[i][t.node[M * cb + a]] = sum;
            }
    }
}

// b[3 i + k] = v sum_m sigma_im ji(k, m) of one point: v sigma J^-T, sigma the global stress
// (xx, yy, zz, xy, yz, zx), ji column order.
TV_HD inline void point_stress_gradient(const double* ji, double v, const double* s, double* b) {
    const double sig[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            b[3 * i + c] = v * (sig[i][0] * ji[c] + sig[i][1] * ji[c + 3] + sig[i][2] * ji[c + 6]);
}

// Polar split and strain increment of the P points starting at record `first` (F, R, U, U^-1,
// strain and increment arrays of the family): eight points side by side while eight are left,
// then one by one (all of them with W = 1, a device thread's form); every point gets the
// numbers of the one-point split.
template <int P, int W = 8>
TV_HD inline void points_strain_update(std::int64_t first, const double* fmat, double* rmat,
                                       double* umat, double* uinv, double* strain, double* deps) {
    double u_old[P][6], ui_old[P][6];
    for (int q = 0; q < P; ++q)
        for (int k = 0; k < 6; ++k) {
            u_old[q][k] = umat[6 * (first + q) + k];
            ui_old[q][k] = uinv[6 * (first + q) + k];
        }
    static_assert(W == 1 || W == 8);
    int q = 0;
    if constexpr (W == 8) {
        for (; q + 8 <= P; q += 8) {
            const std::int64_t p = first + q;
            defgrad_polar_decompose<8>(fmat + 9 * p, rmat + 9 * p, umat + 6 * p, uinv + 6 * p);
        }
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

TV_HD inline void identity9(double* f) {
    for (int k = 0; k < 9; ++k)
        f[k] = 0.0;
    f[0] = f[4] = f[8] = 1.0;
}

} // namespace tervane
