#pragma once
// Eight integration points (or eight one-point elements) side by side for the solid kernels:
// a vector of eight doubles with element-by-element arithmetic, and the polar split of eight
// deformation gradients at once.

#include "core/vector_tensor.hpp"

#include <cmath>
#include <cstring>

namespace tervane {

// The vectors are passed only between inline functions of the solid kernels, never across a
// library boundary, so the calling-convention note about wide vectors does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Eight doubles, one per integration point. The arithmetic is element by element, each
// lane rounded as the scalar form rounds it; the compiler maps it onto vector registers.
typedef double Points __attribute__((vector_size(64)));

inline Points load_points(const double* a) {
    Points v;
    std::memcpy(&v, a, sizeof v);
    return v;
}

// Component c of the eight consecutive records of `stride` values from base.
inline Points gather_points(const double* base, int stride, int c) {
    Points v;
    for (int q = 0; q < 8; ++q)
        v[q] = base[stride * q + c];
    return v;
}

// The polar split F = R U of eight consecutive records (f, r: 9 each; u, u_inv: 6 each):
// defgrad_polar_decompose lane by lane, with its operations in its order, so that each point
// gets the very numbers the scalar routine gives. A point whose smallest stretch
// falls below 0.1 is handed to the scalar routine, which sums over the directions there.
inline void polar_points(const double* f, double* r, double* u, double* u_inv) {
    Points F[9];
    for (int k = 0; k < 9; ++k)
        F[k] = gather_points(f, 9, k);
    const auto dot = [](const Points* a, const Points* b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const Points e[6] = {dot(F, F) - 1.0,     dot(F + 3, F + 3) - 1.0, dot(F + 6, F + 6) - 1.0,
                         dot(F, F + 3),       dot(F + 3, F + 6),       dot(F + 6, F)};
    // Principal values of E (sym3_principal_values): largest, smallest, middle.
    const Points mean = (e[0] + e[1] + e[2]) / 3.0;
    const Points dev[6] = {e[0] - mean, e[1] - mean, e[2] - mean, e[3], e[4], e[5]};
    const Points h = -(dev[0] * dev[0] + dev[1] * dev[1] + dev[2] * dev[2] +
                       2.0 * (dev[3] * dev[3] + dev[4] * dev[4] + dev[5] * dev[5])) /
                     6.0;
    const Points det = dev[0] * dev[1] * dev[2] + 2.0 * dev[3] * dev[4] * dev[5] -
                       dev[0] * dev[4] * dev[4] - dev[1] * dev[5] * dev[5] -
                       dev[2] * dev[3] * dev[3];
    Points c = {}, m = {};
    for (int q = 0; q < 8; ++q) {
        const double hq = h[q];
        if (!(hq < -1e-50)) continue;
        double ratio = (det[q] / 2.0) / std::sqrt(-hq * hq * hq);
        if (ratio > 1.0) ratio = 1.0;
        if (ratio < -1.0) ratio = -1.0;
        const double theta = std::acos(ratio) / 3.0;
        const double root = std::sqrt(-hq);
        c[q] = 2.0 * root * std::cos(theta);
        m[q] = 1.7320508075688772 * root * std::sin(theta);
    }
    const Points mu[3] = {mean + c, mean - c / 2.0 - m, mean - c / 2.0 + m};
    bool spectral[8] = {};
    Points d[3];
    for (int i = 0; i < 3; ++i) {
        const Points l = 1.0 + mu[i];
        Points si;
        for (int q = 0; q < 8; ++q) {
            si[q] = l[q] > 0.0 ? std::sqrt(l[q]) : 0.0;
            if (!(si[q] >= 0.1)) spectral[q] = true;
        }
        d[i] = mu[i] / (si + 1.0);
    }
    const Points p1 = d[0] + d[1] + d[2];
    const Points p2 = d[0] * d[1] + d[1] * d[2] + d[2] * d[0];
    const Points p3 = d[0] * d[1] * d[2];
    const Points i3 = (1.0 + d[0]) * (1.0 + d[1]) * (1.0 + d[2]);
    const Points a0 = p3 * (4.0 + p1);
    const Points a1 = 4.0 + 4.0 * p1 + p1 * p1 - p2;
    const Points den = 8.0 + 8.0 * p1 + 2.0 * p1 * p1 + 2.0 * p2 + p1 * p2 - p3;
    const Points e2[6] = {e[0] * e[0] + e[3] * e[3] + e[5] * e[5],
                          e[3] * e[3] + e[1] * e[1] + e[4] * e[4],
                          e[5] * e[5] + e[4] * e[4] + e[2] * e[2],
                          e[0] * e[3] + e[3] * e[1] + e[5] * e[4],
                          e[3] * e[5] + e[1] * e[4] + e[4] * e[2],
                          e[5] * e[0] + e[4] * e[3] + e[2] * e[5]};
    const Points inv_den = 1.0 / den, inv_i3 = 1.0 / i3, b = 3.0 + p1;
    Points w[6], v[6];
    for (int k = 0; k < 6; ++k) {
        const double diagonal = k < 3 ? 1.0 : 0.0;
        w[k] = (a0 * diagonal + a1 * e[k] - e2[k]) * inv_den;
        v[k] = (-p3 * diagonal + e[k] - b * w[k]) * inv_i3;
    }
    const Points ui[6] = {1.0 + v[0], 1.0 + v[1], 1.0 + v[2], v[3], v[4], v[5]};
    const Points uf[3][3] = {{ui[0], ui[3], ui[5]}, {ui[3], ui[1], ui[4]}, {ui[5], ui[4], ui[2]}};
    Points rr[9];
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            rr[row + 3 * col] =
                F[row] * uf[0][col] + F[row + 3] * uf[1][col] + F[row + 6] * uf[2][col];
    Points uu[6];
    for (int k = 0; k < 6; ++k)
        uu[k] = (k < 3 ? 1.0 : 0.0) + w[k];
    for (int q = 0; q < 8; ++q) {
        if (spectral[q]) {
            defgrad_polar_decompose(f + 9 * q, r + 9 * q, u + 6 * q, u_inv + 6 * q);
            continue;
        }
        for (int k = 0; k < 9; ++k)
            r[9 * q + k] = rr[k][q];
        for (int k = 0; k < 6; ++k) {
            u[6 * q + k] = uu[k][q];
            u_inv[6 * q + k] = ui[k][q];
        }
    }
}

#pragma GCC diagnostic pop

} // namespace tervane
