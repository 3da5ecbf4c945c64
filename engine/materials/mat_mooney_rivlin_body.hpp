#pragma once
// The point update of the Mooney-Rivlin model (type 28), written once for the CPU loop and the
// device units; dt is the time step, curve(n, x) the lookup of the thermal curves.
// mat_mooney_rivlin.hpp gives the slots and the history.

#include "core/device_callable.hpp"
#include "materials/mat_mooney_rivlin.hpp"
#include "materials/material_blocks.hpp"
#include "materials/rubber_common.hpp"
#include "materials/run_curve.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::mooney_rivlin_body {

using namespace mooney_rivlin_slot;
namespace h_ = mooney_rivlin_history;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

TV_HD inline double G_of(const double* P, std::int32_t i) {
    return slot(P, kFirstTerm + 2 * (i - 1));
}
TV_HD inline double beta_of(const double* P, std::int32_t i) {
    return slot(P, kFirstTerm + 2 * (i - 1) + 1);
}

// The decay factor of a viscous term with decay constant beta over dt (none without beta).
TV_HD inline double decay_of(double beta, double dt) {
    return beta != 0.0 ? std::exp(-dt / beta) : 0.0;
}

// Where the viscous terms take their decay factors from: worked out at the point, or from a
// table a[i - 1] worked out once with decay_of for a group whose points share dt and the
// parameters (the same values, without an exponential per term and point).
struct DecayAtPoint {
    double dt;
    TV_HD double operator()(std::int32_t, double beta) const { return decay_of(beta, dt); }
};
struct DecayTable {
    const double* a;
    TV_HD double operator()(std::int32_t i, double) const { return a[i - 1]; }
};

// The viscous terms on the deviatoric increment d (tensor shears) over dt, added to sigma;
// state holds the terms' filtered rates. Returns the dissipated energy density.
template <class Decay>
TV_HD inline double viscous_terms(const double* d, double dt, double* state, const double* P,
                                  double* sigma, double& relax, const Decay& decay) {
    double v[6] = {};
    for (std::int32_t i = 1; i <= kTerms; ++i) {
        const double G = G_of(P, i);
        if (G == 0.0) break;
        const double a = decay(i, beta_of(P, i));
        double* hi = state + 6 * (i - 1);
        for (int k = 0; k < 6; ++k) {
            hi[k] = a * hi[k] + (1.0 - a) * d[k] / dt;
            const double s = 2.0 * G * hi[k];
            sigma[k] += s;
            v[k] += s;
        }
        relax = std::min(relax, a);
    }
    return rubber::power(v, d);
}
TV_HD inline double viscous_terms(const double* d, double dt, double* state, const double* P,
                                  double* sigma, double& relax) {
    return viscous_terms(d, dt, state, P, sigma, relax, DecayAtPoint{dt});
}

// Mechanical volume strain of a strain with trace `trace` at temperature T.
template <class Curve = RunCurve>
TV_HD inline double volume_strain(const double* P, double trace, double T,
                                  const Curve& curve = Curve{}) {
    return trace - rubber::thermal_strain(P, T, curve);
}

TV_HD inline void stress_of(const double* b, double C1, double C2, double Kl, double det_floor,
                            double* sigma) {
    // Cofactors of b: adj(b) = det(b) b^-1.
    const double a0 = b[1] * b[2] - b[4] * b[4];
    const double a1 = b[0] * b[2] - b[5] * b[5];
    const double a2 = b[0] * b[1] - b[3] * b[3];
    const double a3 = b[4] * b[5] - b[3] * b[2];
    const double a4 = b[3] * b[5] - b[0] * b[4];
    const double a5 = b[3] * b[4] - b[1] * b[5];
    double det = b[0] * a0 + b[3] * a3 + b[5] * a5;
    if (det < det_floor) det = det_floor;
    if (!(det > 0.0)) {
        // An inverted point has no isochoric part: the mean stress alone.
        for (int k = 0; k < 3; ++k) {
            sigma[k] = Kl;
            sigma[k + 3] = 0.0;
        }
        return;
    }
    const double c = std::cbrt(det);
    const double f1 = 2.0 * C1 / c;       // 2 C1 bbar = f1 b
    const double f2 = 2.0 * C2 / (c * c); // 2 C2 bbar^-1 = f2 adj(b)
    const double adj[6] = {a0, a1, a2, a3, a4, a5};
    double tau[6];
    for (int k = 0; k < 6; ++k)
        tau[k] = f1 * b[k] - f2 * adj[k];
    const double mean = (tau[0] + tau[1] + tau[2]) / 3.0;
    for (int k = 0; k < 3; ++k) {
        sigma[k] = tau[k] - mean + Kl;
        sigma[k + 3] = tau[k + 3];
    }
}

template <class Curve = RunCurve, class Decay = DecayAtPoint>
TV_HD inline void point_with(const double* strain, const double* deps, double* stress,
                             const double* F, double* h, const double* P, double& relax, double dt,
                             const Decay& decay, const Curve& curve = Curve{}) {
    double T = h[h_::kTemperature - 1];
    const double l = volume_strain(P, strain[0] + strain[1] + strain[2], T, curve);
    const double b[6] = {
        F[0] * F[0] + F[1] * F[1] + F[2] * F[2], F[3] * F[3] + F[4] * F[4] + F[5] * F[5],
        F[6] * F[6] + F[7] * F[7] + F[8] * F[8], F[0] * F[3] + F[1] * F[4] + F[2] * F[5],
        F[3] * F[6] + F[4] * F[7] + F[5] * F[8], F[0] * F[6] + F[1] * F[7] + F[2] * F[8]};
    stress_of(b, slot(P, kC1), slot(P, kC2), slot(P, mat_slot::kBulkModulus) * l, 0.0, stress);
    if (dt > 1.0e-20 && G_of(P, 1) != 0.0) {
        double d[6];
        rubber::deviatoric_increment(deps, d);
        const double W = viscous_terms(d, dt, h + h_::kViscous - 1, P, stress, relax, decay);
        const double cp = rubber::heat_capacity(P, T, curve);
        if (cp != 0.0) T += W / (cp * slot(P, mat_slot::kDensity));
        h[h_::kDissipated - 1] += W * std::exp(l) * h[h_::kVolume - 1];
        h[h_::kTemperature - 1] = T;
    }
}

template <class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* deps, double* stress, const double* F,
                        double* h, const double* P, double& relax, double dt,
                        const Curve& curve = Curve{}) {
    point_with(strain, deps, stress, F, h, P, relax, dt, DecayAtPoint{dt}, curve);
}

} // namespace tervane::mooney_rivlin_body
