#pragma once
// The four-coordinate kernels that the quadratic and cubic pentahedra share (elements/priq.cpp,
// elements/pric.cpp): natural coordinates (L1, L2, L3, zeta), J with the columns g2 - g1,
// g3 - g1 and g4 (g_k = dx/dL_k, with zeta as the fourth), point volume -w det J, and 12
// gradients per point (dL1, dL2, dL3, dzeta by x, then by y, then by z). No volumetric
// correction, no mean-stress averaging. An element whose point volume is not positive after
// the start time is eroded (code 5): run on, its forces would change sign and drive the
// inversion on.
//
// One instance per family, over its own tables, which the family fills at start-up: the
// module's derivative table (coordinate fastest, then point, then node: [n][q][k]) for single
// points, and its two factors (PrismTensor) for the passes. The per-element bodies
// (defgrad_element, strain_element) also serve the element module of a GPU device, through
// its component-major views (elements/point_views.hpp).

#include "core/lanes.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "elements/pass_codes.hpp"
#include "elements/point_strains.hpp"
#include "elements/point_views.hpp"
#include "elements/solid_force_gather.hpp"
#include "elements/solid_support.hpp"
#include "model/element_types.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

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
inline void tensor_tangents(const PrismTensor<T, TP, L>& f, const double (*x)[3],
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
inline void tensor_node_sums(const PrismTensor<T, TP, L>& f, const double (*s)[4 * TP * L],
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

// The tensor tables of a family from its nodes and points: node n's triangle column and level
// are given by tri_key(n) (equal keys, equal column) and level_of(n) (0..L-1); point q's
// triangle point by its first three coordinates and its abscissa by the fourth. factors(m_node,
// point, tri, dtri, level, slope) gives the two factors of node m_node at a point.
template <int T, int TP, int L, class TriKey, class LevelOf, class Factors>
void prism_tensor_fill(PrismTensor<T, TP, L>& f, int nodes, const double (*point)[4], int points,
                       TriKey tri_key, LevelOf level_of, Factors factors) {
    int column_node[T], columns = 0;
    for (int n = 0; n < nodes; ++n) {
        int m = 0;
        while (m < columns && tri_key(column_node[m]) != tri_key(n))
            ++m;
        if (m == columns) column_node[columns++] = n;
        f.node[level_of(n) * T + m] = static_cast<std::int8_t>(n);
    }
    int tri_point[TP], abscissa[L], tps = 0, zs = 0;
    for (int q = 0; q < points; ++q) {
        int qt = 0, qz = 0;
        while (qt < tps &&
               !(point[tri_point[qt]][0] == point[q][0] && point[tri_point[qt]][1] == point[q][1] &&
                 point[tri_point[qt]][2] == point[q][2]))
            ++qt;
        if (qt == tps) tri_point[tps++] = q;
        while (qz < zs && point[abscissa[qz]][3] != point[q][3])
            ++qz;
        if (qz == zs) abscissa[zs++] = q;
        f.point[qz * TP + qt] = static_cast<std::int8_t>(q);
    }
    assert(columns == T && tps == TP && zs == L);
    for (int m = 0; m < T; ++m) {
        const int n = column_node[m];
        for (int qt = 0; qt < TP; ++qt) {
            double tri, dtri[3], level, slope;
            factors(n, point[tri_point[qt]], tri, dtri, level, slope);
            f.tri[qt][m] = tri;
            for (int k = 0; k < 3; ++k)
                f.dtri[qt][k][m] = dtri[k];
        }
    }
    for (int l = 0; l < L; ++l) {
        const int n = f.node[l * T];
        for (int qz = 0; qz < L; ++qz) {
            double tri, dtri[3], level, slope;
            factors(n, point[abscissa[qz]], tri, dtri, level, slope);
            f.level[qz][l] = level;
            f.slope[qz][l] = slope;
        }
    }
}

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

// The points of one element (its first point p0, node positions x): per point the 12 current
// gradients, the volume -w det J and F (x F0); true when a point's volume is not a positive
// number (a determinant that is not a number included). The current gradients are written
// before the reference ones are read: the set-up call passes one array in both places.
template <int N, int P, class Tensor, class GradOut, class GradIn, class Out, class In>
inline bool defgrad_element(const Family& fam, const Tensor& tensor, const double (*x)[3],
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
template <int P>
inline void strain_element(const double* fmat, double* rmat, double* umat, double* uinv,
                           double* strain, double* deps) {
    point_strain_increments(fmat, rmat, umat, uinv, deps, 0, P);
    for (int j = 0; j < 6 * P; ++j)
        strain[j] += deps[j];
}

template <int N, int P, class Tensor>
void defgrad(const Family& fam, const Tensor& tensor, const std::int32_t* node, const double* coord,
             double* dxi_dx, const double* dxi_dy, double* volume, double* fmat,
             const std::int32_t* fail, const std::int32_t* inifmat_flg, const double* ini_fmat,
             bool reference) {
    const std::int64_t count = element_count(fam.code);
    if (count == 0) return;
    // At set-up and in the first cycle an inverted element is the mass check's to report.
    const bool erode = !reference && !at_start_time();
    static PassCodes pass_codes;
    std::int32_t* codes = pass_codes.clear(count);
    const InterleavedView<12> cur{dxi_dx};
    const ConstInterleavedView<12> ref{dxi_dy};
    const InterleavedView<9> f{fmat};
    const ConstInterleavedView<9> f0{ini_fmat};
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t e = from + 1; e <= to; ++e) {
            if (fail[e - 1] == 1) continue;
            double x[N][3];
            gather<N>(node + N * (e - 1), coord, x);
            if (defgrad_element<N, P>(fam, tensor, x, P * (e - 1), inifmat_flg[e - 1] == 1, cur,
                                      ref, volume, f, f0) &&
                erode)
                codes[e - 1] = kErodeNegativeVolume;
        }
    });
    pass_codes.erode(fam.code, count);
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

// The nodal forces of the element whose points start at p0, with the sign of a reaction: per
// point s_m = V sigma grad m for the four coordinates, spread to the nodes by the derivative
// table. The 12 gradients of a point are read through a point view of either layout (the
// element module of a GPU device runs the same body).
template <int N, int P, class Tensor, class Inv>
inline void element_forces(const Tensor& tensor, std::int64_t p0, const double* volume,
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

template <int N, int P, class Tensor>
void forces(const Family& fam, const Tensor& tensor, const std::int32_t* node, const double* volume,
            const double* stress, const double* dxi_dx, const double* rmat,
            const std::int32_t* fail, double* force, double* element_node_forces) {
    solid_forces_apply<N>(
        element_count(fam.code), node, force, element_node_forces,
        [&](std::int64_t e) { return fail[e - 1] == 1; },
        [&](std::int64_t e, double* out) {
            element_forces<N, P>(tensor, P * (e - 1), volume, stress,
                                 ConstInterleavedView<12>{dxi_dx}, rmat, out);
        });
}

} // namespace tervane::prism_kernels
