#pragma once
// The point update of the ceramic model (type 31), written once for the CPU loop and the
// device units (mat_ceramic.hpp gives the slots and the history). The damage step is the
// caller's (damage.hpp: DamageByType on the CPU, DamageOf<T> in a unit made for one damage
// type); dt is the time step.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_ceramic.hpp"
#include "materials/material_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::ceramic_body {

namespace cs = ceramic_slot;
namespace hc = ceramic_history;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

inline constexpr std::int32_t kNoSwitch = 0;
inline constexpr double kNoVolume = 0.0;
inline constexpr double kNoTemperature = 0.0;

// One point. Every point writes the spall strength its damage leaves into the parameter
// block, where the damage step reads it: the callers keep a group on one thread. A device
// unit's block is read-only: there the point hands the damage step a copy of the parameters
// with that value in place.
template <class Damage>
TV_HD inline void point(const double* strain, const double* deps, double* stress, double* history,
                        double* P, double& bulk_max, double dt, const Damage& damage_step) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, mat_slot::kShearModulus);
    const double K1 = slot(P, cs::kK1), K2 = slot(P, cs::kK2), K3 = slot(P, cs::kK3);
    const double A0 = slot(P, cs::kA0), B0 = slot(P, cs::kB0);
    const double Af = slot(P, cs::kAf), Bf = slot(P, cs::kBf);
    const double eps_fail = slot(P, cs::kEpsFail);
    const double intact_max = slot(P, cs::kIntactMax), failed_max = slot(P, cs::kFailedMax);

    const double ev = strain[0] + strain[1] + strain[2];
    const double mu = std::exp(-ev) - 1.0;
    double pe = K1 * mu;
    double stiffness = K1;
    if (mu > 0.0) {
        pe = mu * (K1 + mu * (K2 + mu * K3));
        stiffness = std::exp(mu) * (K1 + 2.0 * K2 * mu + 3.0 * K3 * mu * mu);
    }
    bulk_max = std::max(bulk_max, stiffness);

    const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double mean_e = (deps[0] + deps[1] + deps[2]) / 3.0;
    double s[6];
    for (int i = 0; i < 3; ++i) {
        s[i] = stress[i] - mean_s + 2.0 * G * (deps[i] - mean_e);
        s[i + 3] = stress[i + 3] + G * deps[i + 3];
    }

    double ep = h[hc::kPlasticStrain];
    double eb = h[hc::kBulkingStrain];
    double D = h[hc::kDamage];
    double p = pe + K1 * eb;
    if (D >= 1.0 && p < 0.0) p = 0.0;

    const double k = p < 0.0 ? 0.0 : D * Bf + (1.0 - D) * B0;
    const double sy =
        std::min(D * Af + (1.0 - D) * A0 + k * p, D * failed_max + (1.0 - D) * intact_max);
    const double f = sym3_von_mises(s);
    double dep = 0.0;
    if (f > sy) {
        const double beta = slot(P, cs::kBeta);
        double bf = k * p > 0.0 ? std::min(beta, K1 * f / (3.0 * k * p * G)) : std::min(beta, 1.0);
        if (eb >= slot(P, cs::kBulkingLimit)) bf = 0.0;
        double U = 1.0 + k * k * bf;
        double dsig = 0.0;
        if (p > 0.0 && D < 1.0) {
            U += k * bf * ((Bf - B0) * p + (Af - A0)) / (K1 * eps_fail);
            dsig = std::min((f - sy) / std::max(U, 1.0e-20), f - std::min(p * Bf + Af, failed_max));
        } else {
            dsig = (f - sy) / U;
        }
        // A failed surface above the trial stress must not push the deviator outwards.
        dsig = std::max(dsig, 0.0);
        dep = dsig / (3.0 * G);
        ep += dep;
        const double scale = 1.0 - dsig / f;
        for (double& v : s)
            v *= scale;
        const double deb = k * bf * dsig / K1;
        eb += deb;
        p += K1 * deb;
        // Never below the damage the point came with (an initial damage, or a state that
        // reached 1): the material does not heal.
        D = std::max(D, std::min(ep / eps_fail, 1.0));
    }

    double Ds = h[hc::kSpallDamage];
    if (D != 1.0) {
        // The spall strength is what the strength damage leaves of sig_spall; the damage
        // evaluator reads it as its first parameter.
#if !defined(__CUDA_ARCH__)
        P[kSlotDamageParameters - 1] = (1.0 - D) * slot(P, cs::kSpall);
        const double* damage_params = P + kSlotDamageParameters - 1;
#else
        // A device's block is read-only: the point's own copy of the damage parameters.
        double damage_params[kDamageParameters];
        for (int k = 0; k < kDamageParameters; ++k)
            damage_params[k] = P[kSlotDamageParameters - 1 + k];
        damage_params[0] = (1.0 - D) * slot(P, cs::kSpall);
#endif
        const auto damage_type = static_cast<std::int32_t>(std::lround(slot(P, kSlotDamageType)));
        const auto failure_type = static_cast<std::int32_t>(std::lround(slot(P, kSlotFailureType)));
        if (damage_type != 0) {
            // The first damage variable is scratch: the strength loss is in the parameter.
            double scratch = 0.0;
            double q = sym3_von_mises(s);
            double rate = dt > 1.0e-20 ? dep / dt : 0.0;
            // Local copies: a device unit cannot take the address of a host constant.
            const double no_direction[9] = {};
            const double no_temperature = kNoTemperature;
            const std::int32_t no_switch = kNoSwitch;
            const double no_volume = kNoVolume;
            damage_step(failure_type, P + kSlotDamageReferences - 1, damage_params, scratch, Ds,
                        s, q, p, strain, ep, dep, rate, no_temperature, ev,
                        no_direction, no_switch, no_volume);
            Ds = std::min(Ds, 1.0);
        }
    }

    for (int i = 0; i < 3; ++i) {
        stress[i] = s[i] - p;
        stress[i + 3] = s[i + 3];
    }
    h[hc::kPlasticStrain] = ep;
    h[hc::kBulkingStrain] = eb;
    h[hc::kDamage] = D;
    h[hc::kSpallDamage] = Ds;
    h[hc::kTotalDamage] = std::max(D, Ds);
}

} // namespace tervane::ceramic_body
