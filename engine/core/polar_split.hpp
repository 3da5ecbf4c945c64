#pragma once
// The polar split F = R U of the deformation gradient, written once over a lane count: one
// point at a time (N = 1) or N consecutive points side by side (N = 8 for the solid kernels),
// each point getting the very numbers of the single split.
//
// Layouts as in core/vector_tensor.hpp: F and R 3x3 in column order (9 each), U and U^-1
// symmetric (6 each); with N lanes, N consecutive records of each.

#include "core/lane_records.hpp"
#include "core/lanes.hpp"
#include "core/vector_tensor.hpp"

#include <cmath>
#include <utility>

namespace tervane {

// Lane vectors pass only between inline functions here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace detail {
// Whether a lane mask is set in some (every) lane, on the host and on a device.
template <int N, class Mask> [[gnu::always_inline]] TV_HD inline bool mask_any(const Mask& m) {
    if constexpr (N == 1)
        return m;
    else
        return [&]<std::size_t... Q>(std::index_sequence<Q...>) {
            return (m[Q] | ...) != 0;
        }(std::make_index_sequence<N>{});
}
template <int N, class Mask> [[gnu::always_inline]] TV_HD inline bool mask_all(const Mask& m) {
    if constexpr (N == 1)
        return m;
    else
        return [&]<std::size_t... Q>(std::index_sequence<Q...>) {
            return (m[Q] & ...) != 0;
        }(std::make_index_sequence<N>{});
}
template <int N, class Mask> TV_HD inline bool mask_on(const Mask& m, int q) {
    if constexpr (N == 1)
        return m;
    else
        return m[q] != 0;
}

// The polar split by the sums over the principal directions of E.
TV_HD inline void defgrad_polar_spectral(const double* f, const double* e, double* r, double* u,
                                         double* u_inv) {
    double lambda[3];
    sym3_principal_values(e, lambda);
    double frame[9];
    sym3_principal_directions(e, lambda, frame);

    double ru[9] = {}, uu[6] = {}, ui[6] = {};
    for (int i = 0; i < 3; ++i) {
        const double* n = frame + 3 * i;
        // The value along its direction (n.E n) rather than the closed form's: the same number
        // in exact arithmetic, but a repeated stretch leaves the closed form only half the
        // digits (acos near 1), while the quotient is accurate to the square of the direction.
        double en[3];
        en[0] = e[0] * n[0] + e[3] * n[1] + e[5] * n[2];
        en[1] = e[3] * n[0] + e[1] * n[1] + e[4] * n[2];
        en[2] = e[5] * n[0] + e[4] * n[1] + e[2] * n[2];
        const double l = vec_dot(n, en) + 1.0;
        double si = l > 0.0 ? std::sqrt(l) : 0.0;
        if (!(si >= 1e-20)) si = 1e-20;
        // One division per direction: this runs at every integration point of every cycle.
        const double inv = 1.0 / si;
        const double nn[6] = {n[0] * n[0], n[1] * n[1], n[2] * n[2],
                              n[0] * n[1], n[1] * n[2], n[2] * n[0]};
        for (int k = 0; k < 6; ++k) {
            uu[k] += si * nn[k];
            ui[k] += nn[k] * inv;
        }
        double fn[3];
        vec_transform(n, fn, f, 0);
        for (int row = 0; row < 3; ++row)
            fn[row] *= inv;
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row)
                ru[row + 3 * col] += fn[row] * n[col];
    }
    for (int k = 0; k < 9; ++k)
        r[k] = ru[k];
    for (int k = 0; k < 6; ++k) {
        u[k] = uu[k];
        u_inv[k] = ui[k];
    }
}
} // namespace detail

// F = R U: rotation R (9, column order), stretch U and its inverse (6 each). Works on
// E = F^T F - I, which keeps accuracy near the identity. The principal stretches are
// s_i = sqrt(1 + mu_i) over the principal values mu_i of E (at least 1e-20); U = sum s_i n_i n_i^T
// over the principal directions n_i, U^-1 likewise with 1 / s_i, and R = F U^-1.
//
// The sums over the directions are formed without the directions, from the stretch invariants
// (U = [-C^2 + (i1^2 - i2) C + i1 i3 I] / (i1 i2 - i3), U^-1 = [C - i1 U + i2 I] / i3), written
// in the small quantities d_i = s_i - 1 so that nothing cancels near the identity. Only the
// symmetric functions of the d_i enter, which a split of two close principal values leaves
// unchanged to second order, so a repeated stretch loses no digits either. This costs a third
// of the direction solve; it runs at every integration point of every cycle. Where a stretch
// falls below 0.1 the inverse would lose digits in the cancellation of the O(1) terms, and the
// sums are taken over the directions instead, point by point.
//
// The split of N points whose F components are the lanes of F[0..8]; record(q) gives point q's
// nine F values in a row, read only for a point that takes the sums over the directions. r,
// u and u_inv hold N consecutive records and must not overlap what record gives.
//
// With u_lanes and ui_lanes, U and U^-1 of the N points are also handed back component by
// component, as they were written. Where: as for lanes_sqrt.
template <int N, class Where = AnyCode, class Record>
TV_HD inline void defgrad_polar_decompose_lanes(const Lanes<N>* F, const Record& record, double* r,
                                                double* u, double* u_inv,
                                                Lanes<N>* u_lanes = nullptr,
                                                Lanes<N>* ui_lanes = nullptr) {
    using Real = Lanes<N>;
    // Columns of F: F[0..2], F[3..5], F[6..8]; (F^T F)_ij = col_i . col_j.
    const Real e[6] = {F[0] * F[0] + F[1] * F[1] + F[2] * F[2] - 1.0,
                       F[3] * F[3] + F[4] * F[4] + F[5] * F[5] - 1.0,
                       F[6] * F[6] + F[7] * F[7] + F[8] * F[8] - 1.0,
                       F[0] * F[3] + F[1] * F[4] + F[2] * F[5],
                       F[3] * F[6] + F[4] * F[7] + F[5] * F[8],
                       F[6] * F[0] + F[7] * F[1] + F[8] * F[2]};
    Real mu[3];
    sym3_principal_values_in_lanes<N, Where>(e, mu);
    // The stretches in registers, a lane that is not above 0 taking 0; closed is set in the
    // lanes whose three stretches are all at least 0.1 (false for NaN).
    Real d[3];
    auto closed = Real{} == Real{};
#pragma GCC unroll 9
    for (int i = 0; i < 3; ++i) {
        const Real l = 1.0 + mu[i];
        const Real si = lanes_sqrt<N, Where>(l > 0.0 ? l : Real{});
        if constexpr (N == 1)
            closed = closed && si >= 0.1;
        else
            closed &= si >= 0.1;
        d[i] = mu[i] / (si + 1.0);
    }
    const auto split_spectral = [&](int q) {
        double eq[6];
        for (int k = 0; k < 6; ++k)
            eq[k] = lane<N>(e[k], q);
        detail::defgrad_polar_spectral(record(q), eq, r + 9 * q, u + 6 * q, u_inv + 6 * q);
    };
    const auto read_back = [&] {
        if (u_lanes)
            for (int k = 0; k < 6; ++k) {
                u_lanes[k] = gather_lanes<N>(u, 6, k);
                ui_lanes[k] = gather_lanes<N>(u_inv, 6, k);
            }
    };
    if (!detail::mask_any<N>(closed)) {
        for (int q = 0; q < N; ++q)
            split_spectral(q);
        read_back();
        return;
    }
    const Real p1 = d[0] + d[1] + d[2];
    const Real p2 = d[0] * d[1] + d[1] * d[2] + d[2] * d[0];
    const Real p3 = d[0] * d[1] * d[2];
    const Real i3 = (1.0 + d[0]) * (1.0 + d[1]) * (1.0 + d[2]);
    const Real a0 = p3 * (4.0 + p1);
    const Real a1 = 4.0 + 4.0 * p1 + p1 * p1 - p2;
    const Real den = 8.0 + 8.0 * p1 + 2.0 * p1 * p1 + 2.0 * p2 + p1 * p2 - p3;
    // E^2 (symmetric).
    const Real e2[6] = {e[0] * e[0] + e[3] * e[3] + e[5] * e[5],
                        e[3] * e[3] + e[1] * e[1] + e[4] * e[4],
                        e[5] * e[5] + e[4] * e[4] + e[2] * e[2],
                        e[0] * e[3] + e[3] * e[1] + e[5] * e[4],
                        e[3] * e[5] + e[1] * e[4] + e[4] * e[2],
                        e[5] * e[0] + e[4] * e[3] + e[2] * e[5]};
    // W = U - I and V = U^-1 - I.
    const Real inv_den = 1.0 / den, inv_i3 = 1.0 / i3, b = 3.0 + p1;
    Real w[6], v[6];
#pragma GCC unroll 9
    for (int k = 0; k < 6; ++k) {
        const double diagonal = k < 3 ? 1.0 : 0.0;
        w[k] = (a0 * diagonal + a1 * e[k] - e2[k]) * inv_den;
        v[k] = (-p3 * diagonal + e[k] - b * w[k]) * inv_i3;
    }
    const Real ui[6] = {1.0 + v[0], 1.0 + v[1], 1.0 + v[2], v[3], v[4], v[5]};
    // R = F U^-1, column by column.
    const Real uf[3][3] = {{ui[0], ui[3], ui[5]}, {ui[3], ui[1], ui[4]}, {ui[5], ui[4], ui[2]}};
    Real rr[9];
#pragma GCC unroll 9
    for (int col = 0; col < 3; ++col)
#pragma GCC unroll 9
        for (int row = 0; row < 3; ++row)
            rr[row + 3 * col] =
                F[row] * uf[0][col] + F[row + 3] * uf[1][col] + F[row + 6] * uf[2][col];
    records_store<N, 9>(r, rr);
    Real uu[6];
#pragma GCC unroll 9
    for (int k = 0; k < 6; ++k) {
        uu[k] = (k < 3 ? 1.0 : 0.0) + w[k];
        if (u_lanes) {
            u_lanes[k] = uu[k];
            ui_lanes[k] = ui[k];
        }
    }
    records_store<N, 6>(u, uu);
    records_store<N, 6>(u_inv, ui);
    // The closed form's numbers of points with a small stretch are replaced.
    if (!detail::mask_all<N>(closed)) {
        for (int q = 0; q < N; ++q)
            if (!detail::mask_on<N>(closed, q)) split_spectral(q);
        read_back();
    }
}

// With N lanes, f, r, u and u_inv hold N consecutive records. The outputs must not overlap f.
// u_lanes and ui_lanes as in defgrad_polar_decompose_lanes.
template <int N = 1, class Where = AnyCode>
TV_HD inline void defgrad_polar_decompose(const double* f, double* r, double* u, double* u_inv,
                                          Lanes<N>* u_lanes = nullptr,
                                          Lanes<N>* ui_lanes = nullptr) {
    const auto record = [f](int q) { return f + 9 * q; };
    // One point reads F in place rather than keeping a copy across the principal values.
    if constexpr (N == 1) {
        defgrad_polar_decompose_lanes<1>(f, record, r, u, u_inv, u_lanes, ui_lanes);
    } else {
        Lanes<N> gathered[9];
        records_load<N, 9>(f, gathered);
        defgrad_polar_decompose_lanes<N, Where>(gathered, record, r, u, u_inv, u_lanes, ui_lanes);
    }
}
#pragma GCC diagnostic pop

} // namespace tervane
