#pragma once
// The point update of the isotropic fabric model (type 67) over lanes, written once for the
// CPU loop (one point, or a pair side by side) and the device units (one lane); dt and t are
// the time step and the time. mat_fabric_isotropic.hpp gives the slots and the history.

#include "core/device_callable.hpp"
#include "core/lanes.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_fabric_isotropic.hpp"
#include "materials/material_blocks.hpp"
#include "materials/step_decay.hpp"

#include <cmath>

namespace tervane::fabric_isotropic_body {

using namespace fabric_isotropic_slot;
namespace h_ = fabric_isotropic_history;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

TV_HD inline double stress_of(const double* P, double e) {
    const double G2 = 2.0 * slot(P, mat_slot::kShearModulus);
    const double xi = slot(P, kXi);
    const double a = 0.5 * (1.0 - xi);
    const double lt = slot(P, kTensionLimit), lc = slot(P, kCompressionLimit);
    if (e <= lc) return G2 * (e - a * lc);
    if (e <= 0.0) return G2 * e * (xi + a * e / lc);
    if (e <= lt) return G2 * e * (xi + a * e / lt);
    return G2 * (e - a * lt);
}

// The stages below take N points, lane q of their lane vectors belonging to point p[q]: the
// single update runs them with one lane, the pair update with two, each lane doing the
// operations of the single update in its order.
// Whether the filtered viscous stress of a point runs, its decay factor f (written to decay)
// and the factor k of the increment.
struct ViscousStep {
    bool on;
    double f, k;
};

[[gnu::always_inline]] TV_HD inline ViscousStep
fabric_isotropic_viscous_step(const FabricIsotropicArgs& p, double dt, double t) {
    const double c = slot(p.P, kViscosity);
    if (!(t > 0.0 && c > 0.0 && dt > 0.0)) return {false, 0.0, 0.0};
    const double tau = slot(p.P, kDecay);
    const double f = tau > 0.0 ? step_decay(dt, tau) : 0.0;
    p.decay = f;
    return {true, f, (2.0 - 2.0 * f) * c / dt};
}

// The filtered viscous stress of points whose step runs, into now and their history, and the
// work of the step into w (from 0). It does not depend on the principal frame and runs before
// it.
template <int N>
[[gnu::always_inline]] TV_HD inline void
fabric_isotropic_viscous(const FabricIsotropicArgs* const* p, Lanes<N> f, Lanes<N> k, Lanes<N>* now,
                         Lanes<N>& w) {
    Lanes<N> d[6], old[6];
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        d[i] = lanes_from<N>([&](int q) { return p[q]->deps[i]; });
        old[i] = lanes_from<N>([&](int q) { return p[q]->h[h_::kViscous - 1 + i]; });
    }
    const Lanes<N> mean = (d[0] + d[1] + d[2]) / 3.0;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        now[i] = i < 3 ? k * (d[i] - mean) + f * old[i] : 0.5 * k * d[i] + f * old[i];
        w += 0.5 * (old[i] + now[i]) * d[i];
#pragma GCC unroll 2
        for (int q = 0; q < N; ++q)
            p[q]->h[h_::kViscous - 1 + i] = lane<N>(now[i], q);
    }
}

// The principal stresses along the frames, the viscous stress (when it runs) and the pressure.
template <int N>
[[gnu::always_inline]] TV_HD inline void
fabric_isotropic_stress_out(const FabricIsotropicArgs* const* p, const StretchFrame* const* f,
                            bool viscous, const Lanes<N>* now) {
    // ln J from the principal logarithms (J = lambda1 lambda2 lambda3)
    const Lanes<N> lnJ =
        lanes_from<N>([&](int q) { return f[q]->ln[0] + f[q]->ln[1] + f[q]->ln[2]; });
    Lanes<N> sigma[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        // ln of the isochoric stretch
        sigma[k] = lanes_from<N>(
            [&](int q) { return stress_of(p[q]->P, f[q]->ln[k] - lane<N>(lnJ, q) / 3.0); });
    }
    Lanes<N> S[6] = {};
    stretch_frame_add<N>(f, sigma, S);
    if (viscous)
#pragma GCC unroll 6
        for (int i = 0; i < 6; ++i)
            S[i] += now[i];
    const Lanes<N> K = lanes_from<N>([&](int q) { return slot(p[q]->P, mat_slot::kBulkModulus); });
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
        S[i] = S[i] + K * lnJ;
        // A collapsed point (a principal stretch not above 0, so J <= 0) has no logarithms: it
        // fails and carries no stress.
#pragma GCC unroll 2
    for (int q = 0; q < N; ++q) {
        const double* l = f[q]->lambda;
        const bool collapsed = !(l[0] > 0.0 && l[1] > 0.0 && l[2] > 0.0);
        if (collapsed) ++p[q]->failed;
#pragma GCC unroll 6
        for (int i = 0; i < 6; ++i)
            p[q]->stress[i] = collapsed ? 0.0 : lane<N>(S[i], q);
    }
}

// One point.
TV_HD inline void point(const double* deps, double* stress, double* h, const double* P,
                        const double* U, double V, double& decay, std::int32_t& failed, double dt,
                        double t) {
    const FabricIsotropicArgs p{deps, stress, h, P, U, V, decay, failed};
    const FabricIsotropicArgs* const pts[1] = {&p};
    const ViscousStep v = fabric_isotropic_viscous_step(p, dt, t);
    double now[6], w = 0.0;
    if (v.on) fabric_isotropic_viscous<1>(pts, v.f, v.k, now, w);
    // Added also without a viscous stress (0 V), so that a NaN volume shows in the energy.
    h[h_::kDissipated - 1] += w * V;
    StretchFrame f;
    sym3_stretch_frame(U, f);
    const StretchFrame* const frames[1] = {&f};
    fabric_isotropic_stress_out<1>(pts, frames, v.on, now);
}

} // namespace tervane::fabric_isotropic_body
