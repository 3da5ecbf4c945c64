#pragma once
// The point update of the legacy hot forming model (type 54), written once for the CPU loop
// and the device units (mat_hot_forming_legacy.hpp gives the slots and the history). The
// damage step is the caller's (damage.hpp: DamageByType on the CPU, DamageOf<T> in a unit made
// for one damage type); dt is the time step and half_step the interval between the midpoints
// of the last two steps, over which the averaged rate forgets.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_hot_forming_legacy.hpp"
#include "materials/plasticity.hpp"
#include "materials/run_curve.hpp"
#include "materials/table_exp.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::hot_forming_legacy_body {

namespace hl = hot_forming_legacy_history;

enum HotFormingLegacySlot : int {
    kDensity = 1,
    kYoungs = 2,
    kPoisson = 3,
    kC01 = 7,
    kC02 = 8,
    kCs1 = 9,
    kCs2 = 10,
    kCss1 = 11,
    kCss2 = 12,
    kCe1 = 13,
    kCe2 = 14,
    kAvramiA = 15,
    kAvramiB = 16,
    kHardening = 17,
    kQ = 18,
    kRateMin = 19,
    kAveragingTime = 20,
    kTaylor = 23,
    kCreepAlpha = 24,
    kU0 = 25,
    kV0 = 26,
    kFrequency = 27,
    kCr1 = 28,
    kCr2 = 29,
    kYoungsCurve = 31,
    kPoissonCurve = 32,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kExpansionCurve = 77,
    kHeatCapacityCurve = 78,
    kGasConstant = 103,
    kAbsoluteOffset = 104,
    kYoungs293 = 196,
    kShear = 197,
    kBulk = 198,
};

inline constexpr double kInitTemperature = 293.0;
inline constexpr double kRateFloor = 1e-9;
inline constexpr int kMaxBisection = 100;
inline constexpr double kTolerance = 1e-6;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// An index word of the block; most are 0, which needs no rounding.
TV_HD inline std::int32_t index_word(double x) {
    return x != 0.0 ? nearest(x) : 0;
}

// std::fmax(x, y) without the library call: y when x is NaN, x when y is.
TV_HD inline double larger_of(double x, double y) {
    return std::isnan(y) ? x : (x > y ? x : y);
}

template <class Curve>
TV_HD inline double value_at(const double* P, int k, int curve_slot, double T, const Curve& curve) {
    const std::int32_t n = index_word(slot(P, curve_slot));
    return n != 0 ? curve(n, T) : slot(P, k);
}

// Largest magnitude of an exponent whose exponential and its reciprocal are both normal.
inline constexpr double kExpRange = 700.0;

inline constexpr double kZeroDirection[9] = {};
inline constexpr double kZero = 0.0;

// curve(n, x) is the curve lookup: the run's evaluator on the CPU, the curve table on a device.
template <class Damage, class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* strain_increment, double* stress,
                        double* history, const double* P, std::int32_t& failed_points, double dt,
                        double half_step, const Damage& damage_step, const Curve& curve = Curve{}) {
    double* h = history - 1; // h[k] is history variable k

    double T = h[hl::kTemperature];
    const double E = value_at(P, kYoungs, kYoungsCurve, T, curve);
    const double nu = value_at(P, kPoisson, kPoissonCurve, T, curve);
    const double cp = value_at(P, kHeatCapacity, kHeatCapacityCurve, T, curve);
    const double G = E / (2.0 * nu + 2.0);

    const std::int32_t expansion_curve = index_word(slot(P, kExpansionCurve));
    const double thermal =
        expansion_curve != 0
            ? 3.0 * (curve(expansion_curve, slot(P, kTref)) - curve(expansion_curve, T))
            : slot(P, kExpansion) * (slot(P, kTref) - T);
    const double ev = thermal + strain[0] + strain[1] + strain[2] + h[hl::kVolumeOffset];
    const double pressure = -E * ev / (3.0 - 6.0 * nu);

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

    const double t_avg = slot(P, kAveragingTime);
    const double memory = t_avg > 0.0 ? std::exp(-half_step / t_avg) : 0.0;
    const double rate_prev = larger_of(h[hl::kAveragedRate], kRateFloor);
    // The set-up keeps the absolute temperature positive.
    const double RT = slot(P, kGasConstant) * (T + slot(P, kAbsoluteOffset));
    const double arrhenius = std::exp(slot(P, kQ) / RT);
    const double rate_min = slot(P, kRateMin);

    const double ep0 = h[hl::kPlasticStrain];
    double dep = 0.0, rate = 0.0, X = h[hl::kRecrystallised];
    const double yield0 = slot(P, kC01) * std::log(rate_min * arrhenius) - slot(P, kC02);
    if (q > larger_of(yield0, 0.0) && dt > 0.0) {
        // The constants of the flow stress, read once for the bisection's passes.
        const double C01 = slot(P, kC01), C02 = slot(P, kC02), Cs1 = slot(P, kCs1),
                     Cs2 = slot(P, kCs2), Css1 = slot(P, kCss1), Css2 = slot(P, kCss2),
                     Ce1 = slot(P, kCe1), Ce2 = slot(P, kCe2), avrami_a = slot(P, kAvramiA),
                     avrami_b = slot(P, kAvramiB), hardening = slot(P, kHardening);
        const double three_G = 3.0 * G;
        // The averaged rate times the Arrhenius factor is affine in the relaxed fraction I:
        // Z(I) = rate_scale * I + rate_base, its three rates (current, minimum, previous)
        // gathered once rather than in every pass.
        const double rate_scale = q / (three_G * dt) * (1.0 - memory) * arrhenius;
        const double rate_base = (rate_min + rate_prev * memory) * arrhenius;
        // The hardening factor exp(-2B (ep0 + I q / 3G)) follows the bisection: each pass
        // moves I by half the previous move, so the factor of a move is the square root of
        // the previous one and the exponential is formed once. Used only while no product
        // on the way can leave the normal range; otherwise each pass forms it anew.
        const double decay0 = -2.0 * hardening * ep0;
        const double decay_I = -2.0 * hardening * (q / three_G);
        const bool follow = std::fabs(decay0) + std::fabs(decay_I) < kExpRange;
        double move_factor = follow ? table_exp(0.25 * decay_I) : 0.0;
        double hardening_factor = follow ? table_exp(decay0) * (move_factor * move_factor) : 0.0;
        // Without c_e1 the critical strain, and so the recrystallised fraction, is the same in
        // every pass.
        const auto recrystallised = [&](double lnZ) {
            const double critical = Ce1 * lnZ - Ce2;
            return critical > ep0 ? 0.0
                                  : 1.0 - std::exp(-avrami_a * std::pow(ep0 - critical, avrami_b));
        };
        const bool fixed_fraction = Ce1 == 0.0;
        if (fixed_fraction) X = recrystallised(0.0);
        double lo = 0.0, hi = 1.0, I = 0.5;
        for (int it = 0; it < kMaxBisection; ++it) {
            const double lnZ = std::log(rate_scale * I + rate_base);
            if (!fixed_fraction || !std::isfinite(lnZ)) X = recrystallised(lnZ);
            const double s0 = C01 * lnZ - C02;
            const double ss = Cs1 * lnZ - Cs2;
            const double sss = Css1 * lnZ - Css2;
            const double decay =
                follow ? hardening_factor : std::exp(-2.0 * hardening * (ep0 + I * q / three_G));
            const double wh = std::sqrt(ss * ss + (s0 * s0 - ss * ss) * decay);
            const double flow = wh + X * (sss - wh);
            const double returned = (1.0 - I) * q;
            // std::fmax(returned, flow), NaN of either taken as fmax takes it.
            const double larger = std::isnan(flow) ? returned : (returned > flow ? returned : flow);
            if (std::fabs(flow - returned) / larger <= kTolerance) break;
            if (returned > flow) {
                lo = I;
                hardening_factor *= move_factor;
            } else {
                hi = I;
                hardening_factor /= move_factor;
            }
            move_factor = std::sqrt(move_factor);
            I = 0.5 * (lo + hi);
        }
        // The stress and the increment belong to the same, last estimate.
        dep = I * q / (3.0 * G);
        rate = dep / dt;
        for (double& v : s)
            v *= 1.0 - I;
        q *= 1.0 - I;
    }

    // Without a frequency factor there is no creep law (and nothing to divide by).
    if (q > 0.0 && slot(P, kFrequency) != 0.0) {
        const double J = q - larger_of(slot(P, kCr1) * slot(P, kQ) / RT - slot(P, kCr2), 0.0);
        if (J > 0.0) {
            const double M = slot(P, kTaylor);
            const double aE = slot(P, kCreepAlpha) * E;
            double creep = 64.0 * slot(P, kFrequency) * J * J * std::exp(-slot(P, kU0) / RT) *
                           std::sinh(slot(P, kV0) * J / RT) * dt / (9.0 * M * M * M * aE * aE);
            // A creep step larger than the deviator can give would turn the stress over: it
            // ends at zero stress.
            double c = 1.0 - 3.0 * G * creep / q;
            if (c < 0.0) {
                c = 0.0;
                creep = q / (3.0 * G);
            }
            dep += creep;
            for (double& v : s)
                v *= c;
            q *= c;
        }
    }

    const double ep = ep0 + dep;
    if (cp > 0.0) T += slot(P, kWorkFraction) * dep * q / (slot(P, kDensity) * cp);

    double damage = h[hl::kDamage];
    double damage2 = h[hl::kDamage2];
    const std::int32_t damage_type = index_word(P[kSlotDamageType - 1]);
    const std::int32_t failure_type = index_word(P[kSlotFailureType - 1]);
    if (damage_type != 0 && (damage < 1.0 || failure_type >= 2)) {
        double qs = sym3_von_mises(s);
        double damage_rate = dt > 0.0 ? dep / dt : 0.0;
        const std::int32_t flag = nearest(h[hl::kDamageFlag]);
        // Local copies: a device unit cannot take the address of a host constant.
        const double no_direction[9] = {};
        const double no_volume = kZero;
        damage_step(failure_type, P + kSlotDamageReferences - 1, P + kSlotDamageParameters - 1,
                    damage, damage2, s, qs, pressure, strain, ep, dep, damage_rate, T, ev,
                    no_direction, flag, no_volume);
    }
    failed_deviator_clear(s, damage, failure_type, failed_points);
    stress_from_deviator(s, pressure, stress);

    h[hl::kPlasticStrain] = ep;
    h[hl::kTemperature] = T;
    h[hl::kDamage] = damage;
    h[hl::kDamage2] = damage2;
    h[hl::kAveragedRate] = rate + (rate_prev - rate) * memory;
    h[hl::kRate] = rate;
    h[hl::kRecrystallised] = X;
}

} // namespace tervane::hot_forming_legacy_body
