#pragma once
// The point update of the hot forming model (type 56), written once for the CPU loop and the
// device units (mat_hot_forming.hpp gives the slots and the history): creep relaxation, then
// recrystallisation and grain growth, in double precision. The damage step is the caller's
// (damage.hpp: DamageByType on the CPU, DamageOf<T> in a unit made for one damage type); dt
// is the time step.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_hot_forming.hpp"
#include "materials/plasticity.hpp"
#include "materials/run_curve.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::hot_forming_body {

namespace hh = hot_forming_history;

enum HotFormingSlot : int {
    kDensity = 1,
    kYoungs = 2,
    kPoisson = 3,
    kD2 = 15,
    kD3 = 16,
    kD4 = 17,
    kD5 = 18,
    kQrex = 19,
    kOrientation = 20,
    kAlpha = 21,
    kU0 = 22,
    kV0 = 23,
    kFrequency = 24,
    kE1 = 25,
    kE2 = 26,
    kLref = 27,
    kL0 = 28,
    kLcap = 29,
    kLini = 30,
    kNp = 40,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kExpansionCurve = 77,
    kHeatCapacityCurve = 78,
    kYoungsCurve = 101,
    kPoissonCurve = 102,
    kGasConstant = 103,
    kAbsoluteOffset = 104,
    kYoungs293 = 196,
    kShear = 197,
    kBulk = 198,
};

inline constexpr double kInitTemperature = 293.0;
inline constexpr double kSmallMeasure = 0.001;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

template <class Curve>
TV_HD inline double value_at(const double* P, int k, int curve_slot, double T, const Curve& curve) {
    const std::int32_t n = nearest(slot(P, curve_slot));
    return n != 0 ? curve(n, T) : slot(P, k);
}

inline constexpr double kZeroDirection[9] = {};
inline constexpr std::int32_t kZeroSwitch = 0;
inline constexpr double kZero = 0.0;

// curve(n, x) is the curve lookup: the run's evaluator on the CPU, the curve table on a device.
template <class Damage, class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* strain_increment, double* stress,
                        double* history, const double* P, std::int32_t& failed_points, double dt,
                        const Damage& damage_step, const Curve& curve = Curve{}) {
    double* h = history - 1; // h[k] is history variable k

    double T = h[hh::kTemperature];
    const double E = value_at(P, kYoungs, kYoungsCurve, T, curve);
    const double nu = value_at(P, kPoisson, kPoissonCurve, T, curve);
    const double cp = value_at(P, kHeatCapacity, kHeatCapacityCurve, T, curve);
    const double G = E / (2.0 * nu + 2.0);

    double theta = strain[0] + strain[1] + strain[2];
    const std::int32_t expansion_curve = nearest(slot(P, kExpansionCurve));
    if (expansion_curve != 0)
        theta += 3.0 * (curve(expansion_curve, slot(P, kTref)) - curve(expansion_curve, T));
    else
        theta += slot(P, kExpansion) * (slot(P, kTref) - T);
    theta += h[hh::kVolumeOffset];
    const double pressure = -E * theta / (3.0 - 6.0 * nu);

    double s[6];
    {
        const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double mean_e =
            (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
        for (int i = 0; i < 3; ++i) {
            s[i] = stress[i] - mean_s + 2.0 * G * (strain_increment[i] - mean_e);
            s[i + 3] = stress[i + 3] + G * strain_increment[i + 3];
        }
    }
    double q = sym3_von_mises(s);

    // Thermally activated rates need the absolute temperature; at or below absolute zero
    // nothing is activated.
    const double kT = slot(P, kGasConstant) * (T + slot(P, kAbsoluteOffset));
    const bool active = kT > 0.0;

    double dep = 0.0;
    if (q > 0.0 && active) {
        const double M = slot(P, kOrientation);
        const double alpha = slot(P, kAlpha);
        dep = 64.0 * slot(P, kFrequency) * q * q * dt * std::exp(-slot(P, kU0) / kT) *
              std::sinh(slot(P, kV0) * q / kT) / (27.0 * M * M * M * alpha * alpha * G * E);
        // One large step could relax more than the whole deviator, which would turn the
        // stress over: the relaxation stops at zero, and so does the creep strain it gives.
        double c = 1.0 - 3.0 * G * dep / q;
        if (c < 0.0) {
            c = 0.0;
            dep = q / (3.0 * G);
        }
        for (double& v : s)
            v *= c;
        q *= c;
    }

    const double ep = h[hh::kPlasticStrain] + dep;
    double a = h[hh::kDeformation] + dep;
    double x = h[hh::kSecondMeasure];
    const double X = h[hh::kRecrystallised];
    double f = slot(P, kD5) * X * dep + (1.0 - X);

    double R = 0.0;
    const double Qrex = slot(P, kQrex);
    if (Qrex > 0.0 && active) {
        R = std::pow(a + x, slot(P, kD4)) * f * (slot(P, kD3) * dep + slot(P, kD2) * dt) *
            std::exp(-Qrex / kT);
        a -= (a + x) * R;
        x += (a - x) * R;
        a = std::fmax(a, 0.0);
        f = std::fmax(f - R, 0.0);
    }

    const double Lr = h[hh::kGrainRecrystallised];
    const double Lf = h[hh::kGrainDeformed];
    double Lr_new = Lr, Lf_new = Lf;
    const double Lref = slot(P, kLref);
    if (Lref > 0.0) {
        if (f > 0.0) {
            const double L =
                std::fmin(slot(P, kL0) * std::pow(std::fmax(x + a, kSmallMeasure), slot(P, kE1)) *
                              std::pow(Lr / Lref, slot(P, kE2)),
                          slot(P, kLcap));
            Lf_new = (L * R + (f - R) * Lf) / f;
        } else {
            Lf_new = Lr;
        }
        if (f < 1.0)
            Lr_new = ((1.0 - X - f + R) * Lf_new + (X - R) * Lr) / (1.0 - f);
        else
            Lr_new = Lf_new;
    }

    // A heat capacity of 0 (or below, from a curve) takes no heat.
    if (cp > 0.0) T += slot(P, kWorkFraction) * dep * q / (slot(P, kDensity) * cp);

    double damage = h[hh::kDamage];
    double damage2 = h[hh::kDamage2];
    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    if (damage_type != 0 && (damage < 1.0 || failure_type >= 2)) {
        double qs = sym3_von_mises(s);
        double rate = dt > 0.0 ? dep / dt : 0.0;
        // Local copies: a device unit cannot take the address of a host constant.
        const double no_direction[9] = {};
        const std::int32_t no_switch = kZeroSwitch;
        const double no_volume = kZero;
        damage_step(failure_type, P + kSlotDamageReferences - 1, P + kSlotDamageParameters - 1,
                    damage, damage2, s, qs, pressure, strain, ep, dep, rate, T, theta, no_direction,
                    no_switch, no_volume);
    }
    failed_deviator_clear(s, damage, failure_type, failed_points);
    stress_from_deviator(s, pressure, stress);

    h[hh::kPlasticStrain] = ep;
    h[hh::kDeformation] = a;
    h[hh::kTemperature] = T;
    h[hh::kDamage] = damage;
    h[hh::kDamage2] = damage2;
    h[hh::kCleared] = 0.0;
    h[hh::kSecondMeasure] = x;
    h[hh::kRecrystallisationRate] = dt > 0.0 ? R / dt : 0.0;
    h[hh::kRecrystallised] = 1.0 - f;
    h[hh::kGrainRecrystallised] = Lr_new;
    h[hh::kGrainDeformed] = Lf_new;
    h[hh::kGrainMean] = (1.0 - f) * Lr_new + f * Lf_new;
}

} // namespace tervane::hot_forming_body
