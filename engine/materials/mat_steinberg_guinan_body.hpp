#pragma once
// The point update of the Steinberg-Guinan model (type 57), written once for the CPU loop and
// the device units (mat_steinberg_guinan.hpp gives the slots and the history). The damage step
// is the caller's (damage.hpp: DamageByType on the CPU, DamageOf<T> in a unit made for one
// damage type); dt is the time step.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_steinberg_guinan.hpp"
#include "materials/plasticity.hpp"
#include "materials/run_curve.hpp"
#include "model/curves.hpp"

#include <cmath>
#include <cstdint>

namespace tervane::sg_body {

namespace hs = sg_history;

enum SgSlot : int {
    kDensity = 1,
    kThermalId = 5,
    kEosId = 6,
    kY0 = 7,
    kYmax = 8,
    kBeta = 9,
    kN = 10,
    kEpsI = 11,
    kDgDp = 12,
    kDgDt = 13,
    kDyDp = 14,
    kT0 = 15,
    kTm0 = 16,
    kA = 17,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kExpansionCurve = 77,
    kHeatCapacityCurve = 78,
    kThermalKind = 120,
    kG0 = 197,
    kK0 = 198,
    kGamma0 = 200,
};

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// The first failing test of the state at plastic strain ep, 0 for a valid state.
TV_HD inline std::int32_t state_code(double V, double V0, double T, double ep, const double* P) {
    const double Y0 = slot(P, kY0), beta = slot(P, kBeta), eps_i = slot(P, kEpsI);
    if (slot(P, kDensity) <= 0.0) return 1;
    if (V <= 0.0 || V0 <= 0.0) return 2;
    if (slot(P, kG0) <= 0.0 || slot(P, kK0) <= 0.0 || slot(P, kGamma0) <= 0.0) return 3;
    if (T < 0.0 || slot(P, kT0) <= 0.0 || slot(P, kT0) >= slot(P, kTm0)) return 4;
    if (Y0 <= 0.0 || Y0 > slot(P, kYmax) || beta < 0.0 || slot(P, kN) < 0.0 || eps_i < 0.0 ||
        ep < 0.0 || slot(P, kA) < 0.0 || 1.0 + beta * (ep + eps_i) <= 0.0)
        return 5;
    return 0;
}

// What depends on the compression eta = V0/V alone: c = eta^(-1/3) and the melting
// temperature, formed once per update.
struct Compression {
    double c, Tm;
};

TV_HD inline Compression compression(double V, double V0, const double* P) {
    const double eta = V0 / V, a = slot(P, kA);
    return {std::cbrt(V / V0), slot(P, kTm0) * std::exp(2.0 * a * (1.0 - 1.0 / eta)) *
                                   std::pow(eta, 2.0 * (slot(P, kGamma0) - a) - 2.0 / 3.0)};
}

// G and Y of a valid state.
TV_HD inline void strength(const Compression& k, double p, double T, double ep, const double* P,
                           double& G, double& Y) {
    const double G0 = slot(P, kG0), Y0 = slot(P, kY0);
    const double dT = T - slot(P, kT0);
    G = std::fmax(G0 + slot(P, kDgDp) * p * k.c + slot(P, kDgDt) * dT, 0.0);
    const double hardened = std::fmin(
        Y0 * std::pow(1.0 + slot(P, kBeta) * (ep + slot(P, kEpsI)), slot(P, kN)), slot(P, kYmax));
    Y = std::fmax(hardened * (1.0 + slot(P, kDyDp) * p * k.c / Y0 + slot(P, kDgDt) * dT / G0), 0.0);
}

TV_HD inline void state_at(double V, double V0, double p, double T, double ep, const double* P,
                           double& G, double& Y, double& Tm, std::int32_t& code) {
    code = state_code(V, V0, T, ep, P);
    if (code != 0) return;
    const Compression k = compression(V, V0, P);
    strength(k, p, T, ep, P, G, Y);
    Tm = k.Tm;
}

TV_HD inline void fail_point(double* stress, double* history, std::int32_t& failed_points) {
    for (int i = 0; i < 6; ++i)
        stress[i] = 0.0;
    history[hs::kYield - 1] = 0.0;
    ++failed_points;
}

inline constexpr double kZeroDirection[9] = {};
inline constexpr std::int32_t kZeroSwitch = 0;
inline constexpr double kZero = 0.0;

// One point at current and initial volumes V and V0: the stress is updated in place,
// max_shear is raised to the point's shear modulus and failed_points counts a failed point.
// curve(n, x) is the curve lookup: the run's evaluator on the CPU, the curve table on a device.
template <class Damage, class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* strain_increment, double* stress,
                        double* history, const double* P, double V, double V0, double& max_shear,
                        std::int32_t& failed_points, double dt, const Damage& damage_step,
                        const Curve& curve = Curve{}) {
    double* h = history - 1; // h[k] is history variable k

    // The previous cycle's pressure; the equation of state gives the new one afterwards.
    const double p = -(stress[0] + stress[1] + stress[2]) / 3.0;
    double s[6] = {stress[0] + p, stress[1] + p, stress[2] + p, stress[3], stress[4], stress[5]};

    double T = h[hs::kTemperature];
    double ep = h[hs::kPlasticStrain];
    double G = 0.0, Y = 0.0;
    if (state_code(V, V0, T, ep, P) != 0) return fail_point(stress, history, failed_points);
    const Compression k = compression(V, V0, P);
    const double Tm = k.Tm;
    strength(k, p, T, ep, P, G, Y);

    const double mean_e = (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
    const double de[6] = {strain_increment[0] - mean_e, strain_increment[1] - mean_e,
                          strain_increment[2] - mean_e, 0.5 * strain_increment[3],
                          0.5 * strain_increment[4],    0.5 * strain_increment[5]};
    double rate = h[hs::kRate];
    if (dt > 0.0) rate = 0.1 * sym3_equiv_strain(de) / dt + 0.9 * rate;

    double theta = strain[0] + strain[1] + strain[2];
    if (const std::int32_t c = nearest(slot(P, kExpansionCurve)); c != 0)
        theta += 3.0 * (curve(c, slot(P, kTref)) - curve(c, T));
    else
        theta += slot(P, kExpansion) * (slot(P, kTref) - T);
    theta += h[hs::kVolumeOffset];

    double q = 0.0, dep = 0.0, yield_stored = 0.0;
    if (T >= Tm || G <= 0.0) {
        for (double& v : s)
            v = 0.0;
    } else {
        max_shear = std::fmax(max_shear, G);
        for (int i = 0; i < 6; ++i)
            s[i] += 2.0 * G * de[i];
        double dep_trial = 0.0;
        std::int32_t yielded = 0;
        vm_yield_check(G, Y, q, s, dep_trial, yielded);
        yield_stored = Y;
        if (yielded == 1) {
            double G_star = 0.0, Y_star = 0.0;
            if (state_code(V, V0, T, ep + dep_trial, P) != 0)
                return fail_point(stress, history, failed_points);
            strength(k, p, T, ep + dep_trial, P, G_star, Y_star);
            radial_return(Y, Y_star, q, s, dep_trial, ep, dep);
            const std::int32_t cc = nearest(slot(P, kHeatCapacityCurve));
            const double cp = cc != 0 ? curve(cc, T) : slot(P, kHeatCapacity);
            if (cp <= 0.0) return fail_point(stress, history, failed_points);
            // Heating per unit current volume: the density is rho0 V0 / V.
            T += slot(P, kWorkFraction) * V * q * dep / (cp * slot(P, kDensity) * V0);
            if (state_code(V, V0, T, ep, P) != 0) return fail_point(stress, history, failed_points);
            strength(k, p, T, ep, P, G, yield_stored);
            if (T >= Tm || G <= 0.0) {
                T = std::fmin(T, Tm);
                for (double& v : s)
                    v = 0.0;
                yield_stored = 0.0;
            }
        }
    }

    double damage = h[hs::kDamage];
    double damage2 = h[hs::kDamage2];
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    if (damage_type != 0) {
        // Local copies: a device unit cannot take the address of a host constant.
        const double no_direction[9] = {};
        const std::int32_t no_switch = kZeroSwitch;
        const double no_volume = kZero;
        damage_step(failure_type, P + kSlotDamageReferences - 1, P + kSlotDamageParameters - 1,
                    damage, damage2, s, q, p, strain, ep, dep, rate, T, theta, no_direction,
                    no_switch, no_volume);
    }
    failed_deviator_clear(s, damage, failure_type, failed_points);
    stress_from_deviator(s, p, stress);

    h[hs::kPlasticStrain] = ep;
    h[hs::kRate] = rate;
    h[hs::kTemperature] = T;
    h[hs::kDamage] = damage;
    h[hs::kDamage2] = damage2;
    h[hs::kYield] = yield_stored;
}

} // namespace tervane::sg_body
