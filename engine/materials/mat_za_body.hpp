#pragma once
// The point update of the Zerilli-Armstrong model (type 41), written once for the CPU loop and
// the device units (mat_za.hpp gives the slots and the history). The damage step is the
// caller's (damage.hpp: DamageByType on the CPU, DamageOf<T> in a unit made for one damage
// type); dt is the time step.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_za.hpp"
#include "materials/plasticity.hpp"
#include "materials/run_curve.hpp"
#include "model/curves.hpp"

#include <cmath>
#include <cstdint>

namespace tervane::za_body {

namespace hz = za_history;

enum ZaSlot : int {
    kDensity = 1,
    kE = 2,
    kNu = 3,
    kSigG = 7,
    kKh = 8,
    kGrain = 9,
    kK = 10,
    kN = 11,
    kB = 12,
    kB0 = 13,
    kAlpha0 = 15,
    kAlpha1 = 16,
    kBeta0 = 17,
    kBeta1 = 18,
    kRate0 = 19,
    kAthermal = 30,
    kCurveE = 31,
    kCurveNu = 32,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kE0 = 196,
    kG0 = 197,
    kK0 = 198,
};

// The elastic constants of the set-up are those of the curves at this temperature.
inline constexpr double kRoomTemperature = 293.0;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

template <class Curve>
TV_HD inline double value_at(const double* P, int value_slot, int curve_slot, double x,
                             const Curve& curve) {
    const std::int32_t c = nearest(slot(P, curve_slot));
    return c != 0 ? curve(c, x) : slot(P, value_slot);
}

inline constexpr double kNoDirection[9] = {};
inline constexpr std::int32_t kNoSwitch = 0;
inline constexpr double kNoVolume = 0.0;

// One point: the stress is updated in place and failed_points counts a point that fails with
// erosion.
// curve(n, x) is the curve lookup: the run's evaluator on the CPU, the curve table on a device.
template <class Damage, class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* strain_increment, double* stress,
                        double* history, const double* P, std::int32_t& failed_points, double dt,
                        const Damage& damage_step, const Curve& curve = Curve{}) {
    double* h = history - 1; // h[k] is history variable k
    double T = h[hz::kTemperature];
    const double E = value_at(P, kE, kCurveE, T, curve);
    const double nu = value_at(P, kNu, kCurveNu, T, curve);
    const double G = E / (2.0 + 2.0 * nu);
    const double ev = strain[0] + strain[1] + strain[2];
    const double p = E * (slot(P, kExpansion) * (slot(P, kTref) - T) + ev) / (6.0 * nu - 3.0);

    const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double mean_e = (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
    double s[6];
    for (int i = 0; i < 3; ++i) {
        s[i] = stress[i] - mean_s + 2.0 * G * (strain_increment[i] - mean_e);
        s[i + 3] = stress[i + 3] + G * strain_increment[i + 3];
    }

    double ep = h[hz::kPlasticStrain];
    double sigma_y = h[hz::kFlowStress];
    double q = 0.0, dep_trial = 0.0, dep = 0.0;
    std::int32_t yielded = 0;
    vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
    if (yielded == 1) {
        const double ep_old = ep, trial = dep_trial, T_old = T;
        const double sigma_a = slot(P, kAthermal), B = slot(P, kB), B0 = slot(P, kB0);
        const double K = slot(P, kK), n = slot(P, kN);
        plastic_rate_solve(G, s, q, sigma_a, B, B0, K, n, slot(P, kAlpha0), slot(P, kAlpha1),
                           slot(P, kBeta0), slot(P, kBeta1), slot(P, kRate0), T, ep, dep_trial, dep,
                           dt);
        const double cp = slot(P, kHeatCapacity);
        if (cp != 0.0)
            T += slot(P, kWorkFraction) * sym3_von_mises(s) * dep / (slot(P, kDensity) * cp);
        // The stored flow stress moves towards the static law at the trial strain, with the
        // athermal and power-law parts following the current shear modulus.
        const double at = ep_old + trial;
        sigma_y += (B * std::exp(-slot(P, kBeta0) * T_old) +
                    (K * std::pow(at, n) + sigma_a) * G / slot(P, kG0) +
                    B0 * std::exp(-slot(P, kAlpha0) * T_old) * std::sqrt(at) - sigma_y) *
                   dep / trial;
    }

    double damage = h[hz::kDamage];
    double damage2 = h[hz::kDamage2];
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    if (damage_type != 0 && (damage < 1.0 || failure_type > 1)) {
        double rate = dt > 0.0 ? dep / dt : 0.0;
        double qd = sym3_von_mises(s);
        // Local copies: a device unit cannot take the address of a host constant.
        const double no_direction[9] = {};
        const std::int32_t no_switch = kNoSwitch;
        const double no_volume = kNoVolume;
        damage_step(failure_type, P + kSlotDamageReferences - 1, P + kSlotDamageParameters - 1,
                    damage, damage2, s, qd, p, strain, ep, dep, rate, T, ev, no_direction,
                    no_switch, no_volume);
    }
    failed_deviator_clear(s, damage, failure_type, failed_points);
    stress_from_deviator(s, p, stress);
    h[hz::kPlasticStrain] = ep;
    h[hz::kFlowStress] = sigma_y;
    h[hz::kTemperature] = T;
    h[hz::kDamage] = damage;
    h[hz::kDamage2] = damage2;
}

} // namespace tervane::za_body
