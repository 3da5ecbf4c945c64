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
#include "elements/prism_bodies.hpp"
#include "elements/solid_force_gather.hpp"
#include "elements/solid_support.hpp"
#include "model/element_types.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace tervane::prism_kernels {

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
