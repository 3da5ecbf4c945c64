#pragma once
// The per-element bodies of the quadratic and cubic pentahedra (elements/prism_kernels.hpp),
// host and device callable: the family's tables (Family, PrismTensor) are arguments, the arrays
// are read through point views, so the CPU passes and the element module of a GPU device run
// the same arithmetic.

#include "core/device_callable.hpp"
#include "core/polar_split.hpp"
#include "core/vector_tensor.hpp"
#include "elements/point_strains.hpp"
#include "elements/point_views.hpp"

#include <cstdint>

namespace tervane::prism_kernels {

struct Family {
    std::int32_t code;
    const double* derivative; // [n][q][k]
    const double* weight;
};

// The shape functions of the quadratic and cubic pentahedra are products of a function of the
// area coordinates (T of them, one per node of the triangle) and a function of zeta (L, one per
// level), and their points are the products of TP triangle points and L abscissae. The
// tangents and nodal sums go through the two factors apart: (4 TP + 2 L) T L products per
// element and coordinate where the tables take 4 TP L T L.
template <int T, int TP, int L> struct PrismTensor {
    double tri[TP][T];       // [qt][m]: triangle factor of node column m at triangle point qt
    double dtri[TP][3][T];   // its derivatives by L1, L2, L3
    double level[L][L];      // [qz][l]: level factor of level l at abscissa qz
    double slope[L][L];      // its derivative by zeta
    std::int8_t node[L * T]; // element node of column m and level l at l T + m
    std::int8_t
        point[L * TP]; // integration point of triangle point qt and abscissa qz at qz TP + qt
};

// t[i][4 q + k] = sum_n x_n,i d(k, q, n) for every point q (the values of the tables' sums but
// for their order).
template <int T, int TP, int L>
TV_HD inline void tensor_tangents(const PrismTensor<T, TP, L>& f, const double (*x)[3],
                                  double (*t)[4 * TP * L]) {
    for (int i = 0; i < 3; ++i) {
        // Along the levels: u[qz][m] with the level factor, w[qz][m] with its slope.
        double u[L][T], w[L][T];
#pragma GCC unroll 10
        for (int m = 0; m < T; ++m) {
            double xl[L];
#pragma GCC unroll 4
            for (int l = 0; l < L; ++l)
                xl[l] = x[f.node[l * T + m]][i];
#pragma GCC unroll 4
            for (int qz = 0; qz < L; ++qz) {
                double a = 0.0, b = 0.0;
#pragma GCC unroll 4
                for (int l = 0; l < L; ++l) {
                    a += f.level[qz][l] * xl[l];
                    b += f.slope[qz][l] * xl[l];
                }
                u[qz][m] = a;
                w[qz][m] = b;
            }
        }
        // Over the triangle's nodes, to the points.
        for (int qz = 0; qz < L; ++qz)
#pragma GCC unroll 10
            for (int qt = 0; qt < TP; ++qt) {
                double g0 = 0.0, g1 = 0.0, g2 = 0.0, g3 = 0.0;
#pragma GCC unroll 10
                for (int m = 0; m < T; ++m) {
                    g0 += f.dtri[qt][0][m] * u[qz][m];
                    g1 += f.dtri[qt][1][m] * u[qz][m];
                    g2 += f.dtri[qt][2][m] * u[qz][m];
                    g3 += f.tri[qt][m] * w[qz][m];
                }
                double* out = t[i] + 4 * f.point[qz * TP + qt];
                out[0] = g0;
                out[1] = g1;
                out[2] = g2;
                out[3] = g3;
            }
    }
}

// y[i][n] = sum_q sum_k d(k, q, n) s[i][4 q + k]: the nodal sums of the points' s_k = V sigma
// grad k (the values of the tables' sums but for their order).
template <int T, int TP, int L>
TV_HD inline void tensor_node_sums(const PrismTensor<T, TP, L>& f, const double (*s)[4 * TP * L],
                                   double (*y)[T * L]) {
    for (int i = 0; i < 3; ++i) {
        // Over the triangle points: a[qz][m] for the level factor, b[qz][m] for its slope.
        double a[L][T], b[L][T];
        for (int qz = 0; qz < L; ++qz) {
#pragma GCC unroll 10
            for (int m = 0; m < T; ++m)
                a[qz][m] = b[qz][m] = 0.0;
#pragma GCC unroll 10
            for (int qt = 0; qt < TP; ++qt) {
                const double* p = s[i] + 4 * f.point[qz * TP + qt];
#pragma GCC unroll 10
                for (int m = 0; m < T; ++m) {
                    a[qz][m] +=
                        f.dtri[qt][0][m] * p[0] + f.dtri[qt][1][m] * p[1] + f.dtri[qt][2][m] * p[2];
                    b[qz][m] += f.tri[qt][m] * p[3];
                }
            }
        }
// Along the levels, to the nodes.
#pragma GCC unroll 10
        for (int m = 0; m < T; ++m)
#pragma GCC unroll 4
            for (int l = 0; l < L; ++l) {
                double sum = 0.0;
#pragma GCC unroll 4
                for (int qz = 0; qz < L; ++qz)
                    sum += f.level[qz][l] * a[qz][m] + f.slope[qz][l] * b[qz][m];
                y[i][f.node[l * T + m]] = sum;
            }
    }
}

// F(i, K) = sum_k g_k,i G(k, K) over the four coordinates, G the 12 reference gradients.
TV_HD inline void defgrad_from(const double (*g)[3], const double* gr, double* f) {
    for (int kk = 0; kk < 3; ++kk)
        for (int i = 0; i < 3; ++i)
            f[i + 3 * kk] = g[0][i] * gr[4 * kk] + g[1][i] * gr[4 * kk + 1] +
                            g[2][i] * gr[4 * kk + 2] + g[3][i] * gr[4 * kk + 3];
}

// J from the tangents, its inverse and determinant; the 12 gradients written to grad.
TV_HD inline double jacobian_gradients(const double (*g)[3], double* grad, double& det) {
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

// The points of one element (its first point p0, node positions x): per point the 12 current
// gradients, the volume -w det J and F (x F0); true when a point's volume is not a positive
// number (a determinant that is not a number included). The current gradients are written
// before the reference ones are read: the set-up call passes one array in both places.
template <int N, int P, class Tensor, class GradOut, class GradIn, class Out, class In>
TV_HD inline bool defgrad_element(const Family& fam, const Tensor& tensor, const double (*x)[3],
                                  std::int64_t p0, bool with_f0, GradOut dxi_dx, GradIn dxi_dy,
                                  double* volume, Out fmat, In ini_fmat) {
    // The tangents of every point: t[i][4 q + k] = sum_n x_n,i d(k, q, n).
    constexpr int R = 4 * P;
    double t[3][R];
    tensor_tangents(tensor, x, t);
    bool inverted = false;
    for (int q = 0; q < P; ++q) {
        const std::int64_t p = p0 + q;
        double g[4][3];
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i)
                g[k][i] = t[i][4 * q + k];
        double det = 0.0, grad[12];
        jacobian_gradients(g, grad, det);
        for (int k = 0; k < 12; ++k)
            dxi_dx(p, k) = grad[k];
        const double v = -fam.weight[q] * det;
        volume[p] = v;
        if (!(v > 0.0)) inverted = true;
        double gr[12], f[9];
        for (int k = 0; k < 12; ++k)
            gr[k] = dxi_dy(p, k);
        defgrad_from(g, gr, f);
        defgrad_store(f, with_f0, p, fmat, ini_fmat);
    }
    return inverted;
}

// The polar split, the increments and the strains of the P points of one element (F, R, U,
// U^-1, strain and increments from its first point).
// W = 1 splits the points one by one (a device thread's form).
template <int P, int W = 8>
TV_HD inline void strain_element(const double* fmat, double* rmat, double* umat, double* uinv,
                                 double* strain, double* deps) {
    point_strain_increments<W>(fmat, rmat, umat, uinv, deps, 0, P);
    for (int j = 0; j < 6 * P; ++j)
        strain[j] += deps[j];
}

// The nodal forces of the element whose points start at p0, with the sign of a reaction: per
// point s_m = V sigma grad m for the four coordinates, spread to the nodes by the derivative
// table. The 12 gradients of a point are read through a point view of either layout (the
// element module of a GPU device runs the same body).
template <int N, int P, class Tensor, class Inv>
TV_HD inline void element_forces(const Tensor& tensor, std::int64_t p0, const double* volume,
                                 const double* stress, const Inv& dxi_dx, const double* rmat,
                                 double* out) {
    constexpr int R = 4 * P;
    double s[3][R];
    for (int q = 0; q < P; ++q) {
        const std::int64_t p = p0 + q;
        const double v = volume[p];
        double xx, yy, zz, xy, yz, zx;
        sym3_rotate_split(stress + 6 * p, rmat + 9 * p, xx, yy, zz, xy, yz, zx, 0);
        for (int m = 0; m < 4; ++m) {
            const double gx = dxi_dx(p, m), gy = dxi_dx(p, 4 + m), gz = dxi_dx(p, 8 + m);
            s[0][4 * q + m] = v * (xx * gx + xy * gy + zx * gz);
            s[1][4 * q + m] = v * (xy * gx + yy * gy + yz * gz);
            s[2][4 * q + m] = v * (zx * gx + yz * gy + zz * gz);
        }
    }
    double f[3][N];
    tensor_node_sums(tensor, s, f);
    for (int n = 0; n < N; ++n)
        for (int i = 0; i < 3; ++i)
            out[3 * n + i] = f[i][n];
}

} // namespace tervane::prism_kernels
