#pragma once
// The polar split of core/polar_split.hpp for K sets of N points at once, every step taken for
// all sets before the next. One split is a single long chain of dependent operations (square
// roots, divisions, the angle's series), which leaves most of a core waiting: with K
// independent chains written side by side the instructions of one set fill the waits of the
// other. Every lane performs the operations of defgrad_polar_decompose_lanes in its order, so
// that a point gets its bits whatever K and N are.

#include "core/lane_records.hpp"
#include "core/lanes.hpp"
#include "core/polar_split.hpp"
#include "core/vector_tensor.hpp"

#include <cmath>

namespace tervane {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// sym3_principal_values_in_lanes of K sets: s[k] holds the six components of set k, lambda[k]
// receives its three values in the same order (largest, smallest, middle).
template <int N, int K, class Where = AnyCode>
[[gnu::always_inline]] TV_HD inline void sym3_principal_values_sets(const Lanes<N> (*s)[6],
                                                                    Lanes<N> (*lambda)[3]) {
    using Real = Lanes<N>;
    using Mask = decltype(Real{} < Real{});
    Real mean[K], ph[K], pdet[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        const Real* t = s[k];
        mean[k] = (t[0] + t[1] + t[2]) / 3.0;
        const Real dev[6] = {t[0] - mean[k], t[1] - mean[k], t[2] - mean[k], t[3], t[4], t[5]};
        ph[k] = -(dev[0] * dev[0] + dev[1] * dev[1] + dev[2] * dev[2] +
                  2.0 * (dev[3] * dev[3] + dev[4] * dev[4] + dev[5] * dev[5])) /
                6.0;
        pdet[k] = dev[0] * dev[1] * dev[2] + 2.0 * dev[3] * dev[4] * dev[5] -
                  dev[0] * dev[4] * dev[4] - dev[1] * dev[5] * dev[5] - dev[2] * dev[3] * dev[3];
    }
    Mask on[K];
    Real r[K], root[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        on[k] = ph[k] < -1e-50;
        // Lanes that are off take -1, whose roots are thrown away.
        const Real h = on[k] ? ph[k] : lane_constant<N>(-1.0);
        r[k] = (pdet[k] / 2.0) / lanes_sqrt<N, Where>(-h * h * h);
        r[k] = r[k] > 1.0 ? lane_constant<N>(1.0) : r[k];
        r[k] = r[k] < -1.0 ? lane_constant<N>(-1.0) : r[k];
        root[k] = lanes_sqrt<N, Where>(-h);
    }
    // The angle's cosine and sine as detail::principal_third_angle forms them.
    constexpr double kAsin[13] = {0.16666666666666669,  0.0749999999999834,   0.04464285714653523,
                                  0.03038194412500875,  0.022372173467043486, 0.017352380709839098,
                                  0.01397138708310213,  0.011477517005507167, 0.01033337215296726,
                                  0.005413184483715509, 0.01751883397953867,  -0.015032162599250314,
                                  0.028878362746452394};
    constexpr double kSin[9] = {
        -0.16666666666666666,   0.008333333333333333,   -0.0001984126984126984,
        2.7557319223985893e-06, -2.505210838544172e-08, 1.6059043836821613e-10,
        -7.647163731819816e-13, 2.8114572543455206e-15, -8.22063524662433e-18};
    constexpr double kCos[10] = {-0.5,
                                 0.041666666666666664,
                                 -0.001388888888888889,
                                 2.48015873015873e-05,
                                 -2.755731922398589e-07,
                                 2.08767569878681e-09,
                                 -1.1470745597729725e-11,
                                 4.779477332387385e-14,
                                 -1.5619206968586225e-16,
                                 4.110317623312165e-19};
    Mask high[K], low[K];
    Real z[K], y[K], pa[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        high[k] = r[k] > 0.5;
        low[k] = r[k] < -0.5;
        z[k] = high[k] ? 0.5 * (1.0 - r[k]) : (low[k] ? 0.5 * (1.0 + r[k]) : r[k] * r[k]);
        const Real rz = lanes_sqrt<N, Where>(z[k]);
        y[k] = (high[k] | low[k]) ? rz : r[k];
        pa[k] = lane_constant<N>(kAsin[12]);
    }
#pragma GCC unroll 12
    for (int j = 11; j >= 0; --j)
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k)
            pa[k] = pa[k] * z[k] + kAsin[j];
    Real theta[K], t[K], ps[K], pc[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        const Real third = (y[k] + y[k] * z[k] * pa[k]) / 3.0;
        theta[k] =
            high[k] ? third + third
                    : (low[k] ? 1.0471975511965979 - (third + third) : 0.52359877559829893 - third);
        t[k] = theta[k] * theta[k];
        ps[k] = lane_constant<N>(kSin[8]);
        pc[k] = lane_constant<N>(kCos[9]);
    }
#pragma GCC unroll 12
    for (int j = 8; j >= 0; --j)
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            if (j < 8) ps[k] = ps[k] * t[k] + kSin[j];
            pc[k] = pc[k] * t[k] + kCos[j];
        }
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        const Real sine = theta[k] + theta[k] * t[k] * ps[k];
        const Real cosine = 1.0 + t[k] * pc[k];
        const Real c = on[k] ? 2.0 * root[k] * cosine : Real{};
        const Real m = on[k] ? 1.7320508075688772 * root[k] * sine : Real{};
        lambda[k][0] = mean[k] + c;
        lambda[k][1] = mean[k] - c / 2.0 - m;
        lambda[k][2] = mean[k] - c / 2.0 + m;
    }
}

// defgrad_polar_decompose_lanes of K sets: F[k] the nine F components of set k, whose point q
// reads its F record at record(k, q); set k writes its N records at r + 9 N k, u + 6 N k and
// u_inv + 6 N k, and hands U and U^-1 back in u_lanes[k] and ui_lanes[k].
template <int N, int K, class Where = AnyCode, class Record>
TV_HD inline void defgrad_polar_decompose_sets(const Lanes<N> (*F)[9], const Record& record,
                                               double* r, double* u, double* u_inv,
                                               Lanes<N> (*u_lanes)[6], Lanes<N> (*ui_lanes)[6]) {
    using Real = Lanes<N>;
    using Mask = decltype(Real{} < Real{});
    Real e[K][6];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        const Real* f = F[k];
        e[k][0] = f[0] * f[0] + f[1] * f[1] + f[2] * f[2] - 1.0;
        e[k][1] = f[3] * f[3] + f[4] * f[4] + f[5] * f[5] - 1.0;
        e[k][2] = f[6] * f[6] + f[7] * f[7] + f[8] * f[8] - 1.0;
        e[k][3] = f[0] * f[3] + f[1] * f[4] + f[2] * f[5];
        e[k][4] = f[3] * f[6] + f[4] * f[7] + f[5] * f[8];
        e[k][5] = f[6] * f[0] + f[7] * f[1] + f[8] * f[2];
    }
    Real mu[K][3];
    sym3_principal_values_sets<N, K, Where>(e, mu);
    // The stretches, a lane that is not above 0 taking 0; closed is set in the lanes whose
    // three stretches are all at least 0.1 (false for NaN).
    Real d[K][3];
    Mask closed[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        closed[k] = Real{} == Real{};
#pragma GCC unroll 9
        for (int i = 0; i < 3; ++i) {
            const Real l = 1.0 + mu[k][i];
            const Real si = lanes_sqrt<N, Where>(l > 0.0 ? l : Real{});
            if constexpr (N == 1)
                closed[k] = closed[k] && si >= 0.1;
            else
                closed[k] &= si >= 0.1;
            d[k][i] = mu[k][i] / (si + 1.0);
        }
    }
    // The closed form in every set (a set without a closed lane has its numbers replaced below).
    Real a0[K], a1[K], den[K], p3[K], b[K], i3[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        const Real* dk = d[k];
        const Real p1 = dk[0] + dk[1] + dk[2];
        const Real p2 = dk[0] * dk[1] + dk[1] * dk[2] + dk[2] * dk[0];
        p3[k] = dk[0] * dk[1] * dk[2];
        i3[k] = (1.0 + dk[0]) * (1.0 + dk[1]) * (1.0 + dk[2]);
        a0[k] = p3[k] * (4.0 + p1);
        a1[k] = 4.0 + 4.0 * p1 + p1 * p1 - p2;
        den[k] = 8.0 + 8.0 * p1 + 2.0 * p1 * p1 + 2.0 * p2 + p1 * p2 - p3[k];
        b[k] = 3.0 + p1;
    }
    Real inv_den[K], inv_i3[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        inv_den[k] = 1.0 / den[k];
        inv_i3[k] = 1.0 / i3[k];
    }
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        const Real* ek = e[k];
        // E^2 (symmetric).
        const Real e2[6] = {ek[0] * ek[0] + ek[3] * ek[3] + ek[5] * ek[5],
                            ek[3] * ek[3] + ek[1] * ek[1] + ek[4] * ek[4],
                            ek[5] * ek[5] + ek[4] * ek[4] + ek[2] * ek[2],
                            ek[0] * ek[3] + ek[3] * ek[1] + ek[5] * ek[4],
                            ek[3] * ek[5] + ek[1] * ek[4] + ek[4] * ek[2],
                            ek[5] * ek[0] + ek[4] * ek[3] + ek[2] * ek[5]};
        // W = U - I and V = U^-1 - I.
        Real w[6], v[6];
#pragma GCC unroll 9
        for (int c = 0; c < 6; ++c) {
            const double diagonal = c < 3 ? 1.0 : 0.0;
            w[c] = (a0[k] * diagonal + a1[k] * ek[c] - e2[c]) * inv_den[k];
            v[c] = (-p3[k] * diagonal + ek[c] - b[k] * w[c]) * inv_i3[k];
        }
        const Real ui[6] = {1.0 + v[0], 1.0 + v[1], 1.0 + v[2], v[3], v[4], v[5]};
        // R = F U^-1, column by column.
        const Real* f = F[k];
        const Real uf[3][3] = {{ui[0], ui[3], ui[5]}, {ui[3], ui[1], ui[4]}, {ui[5], ui[4], ui[2]}};
        Real rr[9];
#pragma GCC unroll 9
        for (int col = 0; col < 3; ++col)
#pragma GCC unroll 9
            for (int row = 0; row < 3; ++row)
                rr[row + 3 * col] =
                    f[row] * uf[0][col] + f[row + 3] * uf[1][col] + f[row + 6] * uf[2][col];
        records_store<N, 9>(r + 9 * N * k, rr);
#pragma GCC unroll 9
        for (int c = 0; c < 6; ++c) {
            u_lanes[k][c] = (c < 3 ? 1.0 : 0.0) + w[c];
            ui_lanes[k][c] = ui[c];
        }
        records_store<N, 6>(u + 6 * N * k, u_lanes[k]);
        records_store<N, 6>(u_inv + 6 * N * k, ui_lanes[k]);
    }
    // The closed form's numbers of points with a small stretch are replaced.
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        if (detail::mask_all<N>(closed[k])) continue;
        double* rk = r + 9 * N * k;
        double* uk = u + 6 * N * k;
        double* uik = u_inv + 6 * N * k;
        for (int q = 0; q < N; ++q) {
            if (detail::mask_on<N>(closed[k], q)) continue;
            double eq[6];
            for (int c = 0; c < 6; ++c)
                eq[c] = lane<N>(e[k][c], q);
            detail::defgrad_polar_spectral(record(k, q), eq, rk + 9 * q, uk + 6 * q, uik + 6 * q);
        }
        for (int c = 0; c < 6; ++c) {
            u_lanes[k][c] = gather_lanes<N>(uk, 6, c);
            ui_lanes[k][c] = gather_lanes<N>(uik, 6, c);
        }
    }
}

#pragma GCC diagnostic pop

} // namespace tervane
