#pragma once
// The per-element internal forces of the quadratic and cubic tetrahedra and hexahedra and of
// the linear pentahedron, written once for the CPU force passes (elements/tetq.cpp, hexq.cpp,
// tetc.cpp, hexc.cpp, pril.cpp) and for the element module of a GPU device
// (gpu/element_forces.cpp): both get the same bits because they run the same arithmetic. Each
// body rotates the points' stresses to the current axes and writes the element's nodal forces
// with the sign of a reaction, node n's at out[3 n .. 3 n + 2]. The points' inverse Jacobians
// are read through a point view (elements/point_views.hpp) of either layout; the family's
// tables are arguments.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "elements/higher_bodies.hpp"
#include "elements/point_views.hpp"
#include "elements/solid_tabulated.hpp"

#include <algorithm>
#include <cstdint>

namespace tervane {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Quadratic tetrahedron: the four points from p0, 12 gradients each (dL_k by x, by y, by z);
// 30 values.
template <class Inv>
TV_HD inline void tetq_element_forces(std::int64_t p0, const double* volume, const double* stress,
                                      const Inv& dxi_dx, const double* rmat, double* out) {
    const auto& edge = tetq_detail::tables().edge;
    const auto& point = tetq_detail::tables().point;
    for (int k = 0; k < 30; ++k)
        out[k] = 0.0;
    for (int q = 0; q < 4; ++q) {
        const std::int64_t p = p0 + q;
        const double v = volume[p];
        double xx, yy, zz, xy, yz, zx;
        sym3_rotate_split(stress + 6 * p, rmat + 9 * p, xx, yy, zz, xy, yz, zx, 0);
        // s_k = V sigma grad L_k, then spread by the derivative factors of the point.
        double s[4][3];
        for (int k = 0; k < 4; ++k) {
            const double gx = dxi_dx(p, k), gy = dxi_dx(p, 4 + k), gz = dxi_dx(p, 8 + k);
            s[k][0] = v * (xx * gx + xy * gy + zx * gz);
            s[k][1] = v * (xy * gx + yy * gy + yz * gz);
            s[k][2] = v * (zx * gx + yz * gy + zz * gz);
        }
        const double* l = point[q];
        for (int a = 0; a < 4; ++a) {
            const double factor = 4.0 * l[a] - 1.0;
            for (int i = 0; i < 3; ++i)
                out[3 * a + i] += factor * s[a][i];
        }
        for (int k = 0; k < 6; ++k) {
            const int a = edge[k][0], b = edge[k][1];
            const double fa = 4.0 * l[b], fb = 4.0 * l[a];
            for (int i = 0; i < 3; ++i)
                out[3 * (4 + k) + i] += fa * s[a][i] + fb * s[b][i];
        }
    }
}

// Quadratic (M = 3) and cubic (M = 4) hexahedra: the M^3 points from p0, nine inverse
// components each, summed direction by direction through the family's one-dimensional factors;
// 3 M^3 values.
template <int M, class Inv>
TV_HD inline void hexm_element_forces(const TensorHex<M>& t, std::int64_t p0, const double* volume,
                                      const double* stress, const Inv& dxi_dx, const double* rmat,
                                      double* out) {
    constexpr int N = M * M * M;
    double b[N][9];
    for (int q = 0; q < N; ++q) {
        const std::int64_t p = p0 + q;
        double s[6], ji[9];
        sym3_rotate_split(stress + 6 * p, rmat + 9 * p, s[0], s[1], s[2], s[3], s[4], s[5], 0);
        for (int k = 0; k < 9; ++k)
            ji[k] = dxi_dx(p, k);
        point_stress_gradient(ji, volume[p], s, b[q]);
    }
    double g[3][N];
    tensor_forces(t, b, g);
    for (int n = 0; n < N; ++n)
        for (int i = 0; i < 3; ++i)
            out[3 * n + i] = g[i][n];
}

// Cubic tetrahedron: the ten points from p0, 12 gradients each, spread by the point blocks
// (block of point k at 80 k, node fastest within each L_m); 60 values. W is the width of the
// edge and face node sums (1 on a device).
template <int W = 2, class Inv>
TV_HD inline void tetc_element_forces(const double* point_blocks, std::int64_t p0,
                                      const double* volume, const double* stress, const Inv& dxi_dx,
                                      const double* rmat, double* out) {
    static_assert(W == 1 || W == 2);
    constexpr int kNodes = 20, kPoints = 10;
    double g[3][kNodes];
    for (auto& gi : g)
        for (int n = 0; n < kNodes; ++n)
            gi[n] = 0.0;
    for (int k = 0; k < kPoints; ++k) {
        const std::int64_t p = p0 + k;
        double s[6];
        sym3_rotate_split(stress + 6 * p, rmat + 9 * p, s[0], s[1], s[2], s[3], s[4], s[5], 0);
        const double v = volume[p];
        double t[4][3];
        for (int m = 0; m < 4; ++m) {
            const double gx = dxi_dx(p, m), gy = dxi_dx(p, 4 + m), gz = dxi_dx(p, 8 + m);
            t[m][0] = v * (s[0] * gx + s[3] * gy + s[5] * gz);
            t[m][1] = v * (s[3] * gx + s[1] * gy + s[4] * gz);
            t[m][2] = v * (s[5] * gx + s[4] * gy + s[2] * gz);
        }
        const double* b = point_blocks + 4 * kNodes * k;
        for (int i = 0; i < 3; ++i) {
            double* gi = g[i];
            // A corner's function holds its own coordinate only.
            for (int n = 0; n < 4; ++n)
                gi[n] += b[kNodes * n + n] * t[n][i];
            const double t0 = t[0][i], t1 = t[1][i], t2 = t[2][i], t3 = t[3][i];
            // Edge and face nodes two at a time, or one by one in the same order (lane vectors
            // exist on the host only; a device thread runs W = 1).
#if !defined(__CUDA_ARCH__)
            if constexpr (W == 2) {
                for (int n = 4; n < kNodes; n += 2) {
                    const Lanes<2> w =
                        load_lanes<2>(gi + n) +
                        (load_lanes<2>(b + n) * t0 + load_lanes<2>(b + kNodes + n) * t1 +
                         load_lanes<2>(b + 2 * kNodes + n) * t2 +
                         load_lanes<2>(b + 3 * kNodes + n) * t3);
                    scatter_lanes<2>(gi + n, 1, 0, w);
                }
            } else
#endif
            {
                for (int n = 4; n < kNodes; ++n)
                    gi[n] = gi[n] + (b[n] * t0 + b[kNodes + n] * t1 + b[2 * kNodes + n] * t2 +
                                     b[3 * kNodes + n] * t3);
            }
        }
    }
    for (int n = 0; n < kNodes; ++n)
        for (int i = 0; i < 3; ++i)
            out[3 * n + i] = g[i][n];
}

// Linear pentahedron: the six points from p0, nine inverse components each, spread by the
// point blocks (block of point q at 18 q); 18 values. W is the width of the node sums
// (tabulated_point_forces).
template <int W = 2, class Inv>
TV_HD inline void pril_element_forces(const double* point_blocks, std::int64_t p0,
                                      const double* volume, const double* stress, const Inv& dxi_dx,
                                      const double* rmat, double* out) {
    // Per point V sigma grad xi_m (row m of J^-1), spread by the derivative table.
    double g[3][6] = {};
    for (int q = 0; q < 6; ++q) {
        const std::int64_t p = p0 + q;
        double s[6], ji[9];
        sym3_rotate_split(stress + 6 * p, rmat + 9 * p, s[0], s[1], s[2], s[3], s[4], s[5], 0);
        for (int k = 0; k < 9; ++k)
            ji[k] = dxi_dx(p, k);
        tabulated_point_forces<6, W>(point_blocks + 18 * q, ji, volume[p], s, g);
    }
    for (int n = 0; n < 6; ++n)
        for (int i = 0; i < 3; ++i)
            out[3 * n + i] = g[i][n];
}

#pragma GCC diagnostic pop

} // namespace tervane
