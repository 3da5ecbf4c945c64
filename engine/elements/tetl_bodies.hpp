#pragma once
// The per-element kinematics of the linear tetrahedron, written once for the CPU pass
// (elements/tetl.cpp) and for the element module of a GPU device (gpu/element_kinematics.cpp).
// Arrays are read through point views (elements/hexl_bodies.hpp); a body never erodes, it
// writes the ErosionCode for the caller to apply.

#include "core/vector_tensor.hpp"
#include "elements/hexl_bodies.hpp"

#include <cmath>
#include <cstdint>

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

// The forces of element e (from 0) on its four nodes, node n's at g[3 n..3 n + 2], with the
// sign of a reaction; inv gives the element's 12 inverse-Jacobian components (either layout).
template <class Inv>
TV_HD inline void tetl_element_forces(std::int64_t e, const double* volume, const double* stress,
                                      const Inv& inv, const double* rmat, double* g) {
    const double v = volume[e];
    double xx, yy, zz, xy, yz, zx;
    sym3_rotate_split(stress + 6 * e, rmat + 9 * e, xx, yy, zz, xy, yz, zx, 0);
    for (int n = 0; n < 4; ++n) {
        const double gx = inv(e, n), gy = inv(e, 4 + n), gz = inv(e, 8 + n);
        g[3 * n] = v * (xx * gx + xy * gy + zx * gz);
        g[3 * n + 1] = v * (xy * gx + yy * gy + yz * gz);
        g[3 * n + 2] = v * (zx * gx + yz * gy + zz * gz);
    }
}

} // namespace tervane
