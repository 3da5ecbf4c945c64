/*
 * Computes the elastic stress of N points from their total strains, one point to a lane. The
 * deviatoric stress and the pressure are built apart, optional nonlinear and viscous terms join
 * the former, and the two meet when the stress is scattered back. The lanes share one parameter
 * block, so its switches are plain branches, while temperature and viscous rates come from each
 * point's own history.
 */
#pragma once
// The elastic point update of N points side by side (core/lanes.hpp): each lane does the
// single update's operations in its order (mat_elastic.hpp), the element's words raised point
// after point. Groups with a damage property go point by point.

#include "core/lanes.hpp"
#include "materials/mat_elastic.hpp"
#include "materials/material_blocks.hpp"
#include "materials/material_update_loop.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

// dt is the time step.
template <int N, class Where = AnyCode>
[[gnu::always_inline]] inline void mat_elastic_lanes(LaneArgs<N>& pa, double dt) {
    double* P = pa.P;
    using Real = Lanes<N>;
    const double G = P[mat_slot::kShearModulus - 1];
    const double K = P[mat_slot::kBulkModulus - 1];
    Real strain[6], stress[6];
    for (int c = 0; c < 6; ++c)
        strain[c] = gather_lanes<N>(pa.strain, 6, c);
    const Real em = (strain[0] + strain[1] + strain[2]) / 3.0;
    const Real e[6] = {strain[0] - em,  strain[1] - em,  strain[2] - em,
                       0.5 * strain[3], 0.5 * strain[4], 0.5 * strain[5]};
    for (int k = 0; k < 6; ++k)
        stress[k] = 2.0 * G * e[k];

    const Real temperature =
        lanes_from<N>([&](int q) { return pa.h[q][elastic_history::kTemperature - 1]; });
    const Real theta =
        (strain[0] + strain[1] + strain[2]) -
        P[mat_slot::kExpansion - 1] * (temperature - P[mat_slot::kReferenceTemperature - 1]);
    Real p = -K * theta;
    const double pc = P[elastic_slot::kPressureCutoff - 1];
    // Pressure is positive in compression, so this limits tension: with pc = -5 a lane at -8
    // becomes -5 and one at 3 stays. A zero pc means no limit.
    if (pc != 0.0) p = p < pc ? lanes_splat<N>(pc) : p;

    const double a = P[elastic_slot::kA - 1];
    const double b = P[elastic_slot::kB - 1];
    Real g = lanes_splat<N>(G);
    if (a != 0.0 || b != 0.0) {
        const Real eq =
            0.816497 * lanes_sqrt<N, Where>(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] +
                                            2.0 * (e[3] * e[3] + e[4] * e[4] + e[5] * e[5]));
        const Real f = 2.0 * G * eq * (a + b * eq);
        for (int k = 0; k < 6; ++k)
            stress[k] += f * e[k];
        // The tangent, not the secant: with a = 10, b = 0 and eq = 0.01 it is 1.2 G, while the
        // stress grows by 1.1.
        g = G * (1.0 + 2.0 * a * eq + 3.0 * b * eq * eq);
    }
    // Lanes may share an element word, so each raise is stored before the next lane reads it.
    for (int q = 0; q < N; ++q) {
        *pa.K[q] = std::max(*pa.K[q], K);
        *pa.G[q] = std::max(*pa.G[q], lane<N>(g, q));
    }

    const double c = P[elastic_slot::kViscosity - 1];
    if (c != 0.0 && dt > 1.0e-20) {
        const double tau = P[elastic_slot::kDecayTime - 1];
        // A zero decay time keeps nothing of the old rate; dt = tau keeps about 0.37 of it.
        const double x = tau != 0.0 ? std::exp(-dt / tau) : 0.0;
        for (int k = 0; k < 6; ++k) {
            const Real deps = gather_lanes<N>(pa.deps, 6, k);
            const Real rate = x * lanes_from<N>([&](int q) {
                                  return pa.h[q][elastic_history::kRelaxedRate - 1 + k];
                              }) +
                              (1.0 - x) * deps / dt;
            for (int q = 0; q < N; ++q)
                pa.h[q][elastic_history::kRelaxedRate - 1 + k] = lane<N>(rate, q);
            stress[k] += (k < 3 ? c : 0.5 * c) * rate;
        }
        for (int q = 0; q < N; ++q)
            *pa.d[q] = x;
    }

    // A failed point keeps the hydrostatic part.
    for (int k = 0; k < 6; ++k)
        scatter_lanes<N>(pa.stress, 6, k, k < 3 ? stress[k] - p : stress[k]);
}

} // namespace tervane
