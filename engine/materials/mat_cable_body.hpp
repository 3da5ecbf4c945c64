#pragma once
// The point update of the cable model (type 35) over lanes, written once for the CPU loop
// (one point, or a pair side by side) and the device units (one lane); mat_cable.hpp gives
// the slots and the history.

#include "core/device_callable.hpp"
#include "core/lanes.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_cable.hpp"
#include "materials/material_blocks.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::cable_body {

using namespace cable_slot;
namespace h_ = cable_history;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

TV_HD inline double fibre_stress(const double* P, double e) {
    const double et = slot(P, kTransitionStrain);
    if (e > et) return slot(P, kTransitionStress) + slot(P, kEt) * (e - et);
    return slot(P, kE0) * e + slot(P, kE2) * e * e;
}

// The stages below take N points, lane q of their lane vectors belonging to point c[q]: the
// single update runs them with one lane, the pair update with two, each lane doing the
// operations of the single update in its order.
// The matrix stress and the volume strain, which the fibres need; runs before the principal
// frame, on which it does not depend.
template <int N>
[[gnu::always_inline]] TV_HD inline void cable_matrix(const CableArgs* const* c, Lanes<N>& ev,
                                                      Lanes<N>* stress) {
    const auto P = [&](int q, std::int32_t k) { return slot(c[q]->P, k); };
    const Lanes<N> G = lanes_from<N>([&](int q) { return P(q, mat_slot::kShearModulus); });
    const Lanes<N> K = lanes_from<N>([&](int q) { return P(q, mat_slot::kBulkModulus); });
    Lanes<N> strain[6];
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i)
        strain[i] = lanes_from<N>([&](int q) { return c[q]->strain[i]; });
    const Lanes<N> thermal = lanes_from<N>([&](int q) {
        return (P(q, mat_slot::kReferenceTemperature) - c[q]->h[h_::kTemperature - 1]) *
               P(q, mat_slot::kExpansion);
    });
    ev = strain[0] + strain[1] + strain[2] + thermal;
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
        stress[i] = 2.0 * G * (strain[i] - ev / 3.0) + K * ev;
#pragma GCC unroll 3
    for (int i = 3; i < 6; ++i)
        stress[i] = G * strain[i];
}

// The stresses s of the fibres along the principal stretch directions of one point, their
// damage and failure, the history and the time-step moduli.
[[gnu::always_inline]] TV_HD inline void cable_fibres(const CableArgs& c, double ev,
                                                      const StretchFrame& f, double* s) {
    const double* P = c.P;
    double* h = c.h;
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    const double l1 = f.ln[0], l2 = f.ln[1], l3 = f.ln[2];
    // Logarithmic principal strains whose volumetric part is the matrix's; a fibre shorter
    // than that carries nothing.
    const double shift = (ev - (l1 + l2 + l3)) / 3.0;
    const double e[3] = {std::max(0.0, l1 + shift), std::max(0.0, l2 + shift),
                         std::max(0.0, l3 + shift)};
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
        s[i] = fibre_stress(P, e[i]);
    const double emax = std::max({e[0], e[1], e[2]});
    const double E0 = slot(P, kE0), E2 = slot(P, kE2), et = slot(P, kTransitionStrain);
    c.G_eff = std::max(c.G_eff, G + 0.5 * E0 + std::min(et, emax) * E2);
    c.K_eff = std::max(c.K_eff, K + E0 / 3.0 + std::min(et, emax) * E2);

    const double ef = slot(P, kFailureStrain), es = slot(P, kOnsetStrain);
    double D = h[h_::kDamage - 1];
    bool fails = emax > ef;
    if (!fails) {
        const double next = emax > es ? std::max(D, (emax - es) / (ef - es)) : D;
        if (next >= 1.0) {
            fails = true;
        } else {
            const double cap = slot(P, kMaxStress);
#pragma GCC unroll 3
            for (int i = 0; i < 3; ++i)
                s[i] = std::min(s[i], cap);
            D = next;
        }
    }
    if (fails) {
        ++c.failed;
        D = 1.0;
        s[0] = s[1] = s[2] = 0.0;
    }
    h[h_::kExcess - 1] = std::max(h[h_::kExcess - 1], emax - es);
    h[h_::kDamage - 1] = D;
}

// The fibre stresses s[q] turned out of the frames onto the matrix stress, written out.
template <int N>
[[gnu::always_inline]] TV_HD inline void cable_stress_out(const CableArgs* const* c,
                                                          const StretchFrame* const* f,
                                                          const double (*s)[3], Lanes<N>* stress) {
    Lanes<N> sk[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        sk[k] = lanes_from<N>([&](int q) { return s[q][k]; });
    stretch_frame_add<N>(f, sk, stress);
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i)
#pragma GCC unroll 2
        for (int q = 0; q < N; ++q)
            c[q]->stress[i] = lane<N>(stress[i], q);
}

// One point.
TV_HD inline void point(const double* strain, const double* U, double* stress, std::int32_t& failed,
                        double* h, const double* P, double& G_eff, double& K_eff) {
    const CableArgs c{strain, U, stress, failed, h, P, G_eff, K_eff};
    const CableArgs* const pts[1] = {&c};
    double ev, sigma[6], s[1][3];
    cable_matrix<1>(pts, ev, sigma);
    StretchFrame f;
    sym3_stretch_frame(U, f);
    cable_fibres(c, ev, f, s[0]);
    const StretchFrame* const frames[1] = {&f};
    cable_stress_out<1>(pts, frames, s, sigma);
}

} // namespace tervane::cable_body
