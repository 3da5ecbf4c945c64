#pragma once
// The per-element kinematics of the linear tetrahedron, written once for the CPU pass
// (elements/tetl.cpp) and for the element module of a GPU device (gpu/element_kinematics.cpp).
// Arrays are read through point views (elements/hexl_bodies.hpp); a body never erodes, it
// writes the ErosionCode for the caller to apply.

#include "core/lanes.hpp"
#include "core/polar_split.hpp"
#include "core/vector_tensor.hpp"
#include "elements/hexl_bodies.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tervane {

// Four node coordinates of an element from its node list (node numbers from 1).
TV_HD inline void tetl_gather(const std::int32_t* nodes, const double* coord, double x[4][3]) {
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < 3; ++i)
            x[n][i] = coord[3 * static_cast<std::int64_t>(nodes[n] - 1) + i];
}

// Element p (its single point): volume det J / 6, the current gradients of L1..L4 (12, row
// n - 1 of J^-1 for L2..L4, L1 the rest) and F (x F0). A determinant that is not a positive
// finite number sets *code to 5 and leaves the element's arrays as they were. The current
// gradients are written before the reference ones are read: the set-up call passes one array
// in both places.
template <class GradOut, class GradIn, class Out, class In>
TV_HD inline void tetl_defgrad_element(const double x[4][3], std::int64_t p, bool with_f0,
                                       GradOut dxi_dx, GradIn dxi_dy, double* volume, Out fmat,
                                       In ini_fmat, std::int32_t* code) {
    double j[9];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            j[i + 3 * k] = x[k + 1][i] - x[0][i];
    double ji[9], det = 0.0;
    mat3_inverse(j, ji, det);
    if (!(det > 0.0 && std::isfinite(det))) {
        *code = 5; // negative volume
        return;
    }
    volume[p] = det / 6.0;
    for (int k = 0; k < 3; ++k) {
        double sum = 0.0;
        for (int n = 1; n < 4; ++n) {
            const double g = ji[(n - 1) + 3 * k];
            dxi_dx(p, 4 * k + n) = g;
            sum += g;
        }
        dxi_dx(p, 4 * k) = -sum;
    }
    double gr[12];
    for (int k = 0; k < 12; ++k)
        gr[k] = dxi_dy(p, k);
    double f[9];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            f[i + 3 * k] = x[0][i] * gr[4 * k] + x[1][i] * gr[4 * k + 1] + x[2][i] * gr[4 * k + 2] +
                           x[3][i] * gr[4 * k + 3];
    defgrad_store(f, with_f0, p, fmat, ini_fmat);
}

// Elements p0 .. p0 + N - 1 side by side (node lists from node, four per element), each
// getting the numbers of tetl_defgrad_element; all of them carry F0 or none does. False, with
// nothing written, when one of them has a det J that is not a positive finite number (the
// caller then takes them one by one).
template <int N, class GradOut, class GradIn, class Out, class In>
TV_HD inline bool tetl_defgrad_elements(const std::int32_t* node, const double* coord,
                                        std::int64_t p0, bool with_f0, GradOut dxi_dx,
                                        GradIn dxi_dy, double* volume, Out fmat, In ini_fmat) {
    using Real = Lanes<N>;
    const std::int32_t* nodes = node + 4 * p0;
    Real x[4][3];
#pragma GCC unroll 4
    for (int n = 0; n < 4; ++n)
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            x[n][i] = lanes_from<N>([&](int q) {
                return coord[3 * static_cast<std::int64_t>(nodes[4 * q + n] - 1) + i];
            });
    Real j[9];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            j[i + 3 * k] = x[k + 1][i] - x[0][i];
    Real ji[9], det;
    mat3_inverse<N>(j, ji, det);
    // A positive number is finite when it does not exceed the largest one.
    if (!detail::mask_all<N>((det > 0.0) & (det <= 1.7976931348623157e308))) return false;
    const Real v = det / 6.0;
    std::memcpy(volume + p0, &v, sizeof v);
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        Real sum = Real{};
#pragma GCC unroll 3
        for (int n = 1; n < 4; ++n) {
            const Real g = ji[(n - 1) + 3 * k];
            view_store<N>(dxi_dx, p0, 4 * k + n, g);
            sum += g;
        }
        view_store<N>(dxi_dx, p0, 4 * k, -sum);
    }
    Real gr[12];
#pragma GCC unroll 12
    for (int k = 0; k < 12; ++k)
        gr[k] = view_lanes<N>(dxi_dy, p0, k);
    Real f[9];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            f[i + 3 * k] = x[0][i] * gr[4 * k] + x[1][i] * gr[4 * k + 1] +
                           x[2][i] * gr[4 * k + 2] + x[3][i] * gr[4 * k + 3];
    if (with_f0) {
        Real f0[9], g[9];
#pragma GCC unroll 9
        for (int k = 0; k < 9; ++k)
            f0[k] = view_lanes<N>(ini_fmat, p0, k);
        mat3_product<N>(f, f0, g);
#pragma GCC unroll 9
        for (int k = 0; k < 9; ++k)
            view_store<N>(fmat, p0, k, g[k]);
    } else {
#pragma GCC unroll 9
        for (int k = 0; k < 9; ++k)
            view_store<N>(fmat, p0, k, f[k]);
    }
    return true;
}

// The forces of elements e .. e + N - 1 (from 0) on their four nodes, node n's at
// g[3 n..3 n + 2], with the sign of a reaction; inv gives the elements' 12 inverse-Jacobian
// components (either layout). The stress is rotated to the current axes as sym3_rotate does
// it (R S R^T, zz from the trace), written out here for N elements side by side.
template <int N = 1, class Inv>
TV_HD inline void tetl_element_forces(std::int64_t e, const double* volume, const double* stress,
                                      const Inv& inv, const double* rmat, Lanes<N>* g) {
    using Real = Lanes<N>;
    const double* s = stress + 6 * e;
    const double* m = rmat + 9 * e;
    const Real v = load_lanes<N>(volume + e);
    const Real a00 = gather_lanes<N>(s, 6, 0), a11 = gather_lanes<N>(s, 6, 1),
               a22 = gather_lanes<N>(s, 6, 2), a01 = gather_lanes<N>(s, 6, 3),
               a12 = gather_lanes<N>(s, 6, 4), a02 = gather_lanes<N>(s, 6, 5);
    const Real q00 = gather_lanes<N>(m, 9, 0), q11 = gather_lanes<N>(m, 9, 4),
               q22 = gather_lanes<N>(m, 9, 8), q01 = gather_lanes<N>(m, 9, 3),
               q10 = gather_lanes<N>(m, 9, 1), q02 = gather_lanes<N>(m, 9, 6),
               q20 = gather_lanes<N>(m, 9, 2), q12 = gather_lanes<N>(m, 9, 7),
               q21 = gather_lanes<N>(m, 9, 5);
    const Real trace = a00 + a11 + a22;
    const Real b00 = q00 * a00 + q01 * a01 + q02 * a02;
    const Real b01 = q00 * a01 + q01 * a11 + q02 * a12;
    const Real b02 = q00 * a02 + q01 * a12 + q02 * a22;
    const Real b10 = q10 * a00 + q11 * a01 + q12 * a02;
    const Real b11 = q10 * a01 + q11 * a11 + q12 * a12;
    const Real b12 = q10 * a02 + q11 * a12 + q12 * a22;
    const Real b20 = q20 * a00 + q21 * a01 + q22 * a02;
    const Real b21 = q20 * a01 + q21 * a11 + q22 * a12;
    const Real b22 = q20 * a02 + q21 * a12 + q22 * a22;
    const Real xx = b00 * q00 + b01 * q01 + b02 * q02;
    const Real yy = b10 * q10 + b11 * q11 + b12 * q12;
    const Real xy = b00 * q10 + b01 * q11 + b02 * q12;
    const Real yz = b10 * q20 + b11 * q21 + b12 * q22;
    const Real zx = b20 * q00 + b21 * q01 + b22 * q02;
    const Real zz = trace - xx - yy;
#pragma GCC unroll 4
    for (int n = 0; n < 4; ++n) {
        const Real gx = view_lanes<N>(inv, e, n), gy = view_lanes<N>(inv, e, 4 + n),
                   gz = view_lanes<N>(inv, e, 8 + n);
        g[3 * n] = v * (xx * gx + xy * gy + zx * gz);
        g[3 * n + 1] = v * (xy * gx + yy * gy + yz * gz);
        g[3 * n + 2] = v * (zx * gx + yz * gy + zz * gz);
    }
}

} // namespace tervane
