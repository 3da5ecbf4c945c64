#pragma once
// The point update of the creep model (type 24), written once for the CPU loop and the device
// units (mat_creep.hpp gives the slots and the history). The damage step is the caller's
// (damage.hpp: DamageByType on the CPU, DamageOf<T> in a unit made for one damage type); dt
// is the time step. Its curves may be functions of the temperature, whose value goes through
// the evaluator's run-wide context: the points of a group run one after another.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/mat_creep.hpp"
#include "materials/run_curve.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace tervane::creep_body {

namespace hc = creep_history;

enum CreepSlot : int {
    kDensity = 1,
    kYoungs = 2,
    kPoisson = 3,
    kA = 7,
    kB = 8,
    kN = 9,
    kC0 = 10,
    kC1 = 11,
    kC2 = 12,
    kC3 = 13,
    kDragExponent = 14,
    kCurveOffset = 20, // the curve index of slot k sits in slot k + 20
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kExpansionCurve = 77,
    kHeatCapacityCurve = 78,
};

inline constexpr double kNoDrag = 1e20;
inline constexpr double kMaxCreepFraction = 0.99;
inline constexpr int kCreepTrials = 100;
inline constexpr double kCreepTolerance = 1e-4;
// 0.99 / 2^k, k = 0..100: the fractions the bisection visits while it only halves.
inline constexpr auto kHalvings = [] {
    std::array<double, kCreepTrials + 1> x{};
    x[0] = kMaxCreepFraction;
    for (std::size_t k = 1; k < x.size(); ++k)
        x[k] = 0.5 * x[k - 1];
    return x;
}();
// Halving k of the bisection's start: the table on the CPU, formed on a device (no host
// constant there); halving a normal number is exact, so both are the same number.
TV_HD inline double halving(int k) {
#if defined(__CUDA_ARCH__)
    return std::ldexp(kMaxCreepFraction, -k);
#else
    return kHalvings[static_cast<std::size_t>(k)];
#endif
}
inline constexpr double kSmallRate = 1e-9;
// The Newton iteration of the plastic factor has no natural end when it oscillates.
inline constexpr int kPlasticIterations = 50;
inline constexpr double kPlasticTolerance = 0.001;
inline constexpr double kSmallFactor = 1e-4;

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

// Slot k, or its curve of temperature at T when one is given.
template <class Curve = RunCurve>
TV_HD inline double value_at(const double* P, int k, double T, const Curve& curve = Curve{}) {
    const std::int32_t n = index_word(slot(P, k + kCurveOffset));
    return n != 0 ? curve(n, T) : slot(P, k);
}

// Thermal volumetric strain from the reference temperature Tref to T.
template <class Curve = RunCurve>
TV_HD inline double thermal_strain(const double* P, double Tref, double T,
                                   const Curve& curve = Curve{}) {
    const std::int32_t n = index_word(slot(P, kExpansionCurve));
    if (n != 0) return 3.0 * (curve(n, Tref) - curve(n, T));
    return slot(P, kExpansion) * (Tref - T);
}

inline constexpr std::int32_t kZeroSwitch = 0;
inline constexpr double kZero = 0.0;

// The temperature a function curve reads from the run-wide context.
inline void context_temperature(double T) {
    eval_context[kContextTemperature] = T;
}

// curve(n, x) is the curve lookup: the run's evaluator on the CPU, whose functions read the
// temperature from the run-wide context, and the curve table on a device, where no curve is a
// function.
template <class Damage, class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* strain_increment, double* stress,
                        double* history, const double* P, double& max_shear, double& max_bulk,
                        double dt, const Damage& damage_step, const Curve& curve = Curve{}) {
    double* h = history - 1; // h[k] is history variable k

    double T = h[hc::kTemperature];
    if constexpr (std::is_same_v<Curve, RunCurve>) context_temperature(T);
    const double E = value_at(P, kYoungs, T, curve);
    const double nu = value_at(P, kPoisson, T, curve);
    const double A = value_at(P, kA, T, curve);
    const double B = value_at(P, kB, T, curve);
    const double n = value_at(P, kN, T, curve);
    const double c0 = value_at(P, kC0, T, curve);
    const double c1 = value_at(P, kC1, T, curve);
    const double c2 = value_at(P, kC2, T, curve);
    const double c3 = value_at(P, kC3, T, curve);
    const double G = E / (2.0 + 2.0 * nu);
    const double K = E / (3.0 - 6.0 * nu);
    max_shear = std::fmax(max_shear, G);
    max_bulk = std::fmax(max_bulk, K);

    const double ev = strain[0] + strain[1] + strain[2] +
                      thermal_strain(P, h[hc::kReferenceTemperature], T, curve) +
                      h[hc::kInitialVolume];

    // Trial elastic deviatoric strain and deviator.
    double e[6], s[6];
    const double mean = (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
    for (int i = 0; i < 3; ++i) {
        e[i] = h[hc::kElasticStrain + i] + strain_increment[i] - mean;
        e[i + 3] = h[hc::kElasticStrain + i + 3] + 0.5 * strain_increment[i + 3];
    }
    for (int i = 0; i < 6; ++i)
        s[i] = 2.0 * G * e[i];
    double f = sym3_von_mises(s);
    if (f == 0.0) f = 1e-20;
    const double C = f / (3.0 * G);

    // Creep: bisection on the fraction x of the trial deviator that creeps away this step.
    const double ec = h[hc::kCreepStrain];
    // Without power hardening of the drag (c3 = 0) its term is exactly 0 wherever the power is
    // finite, which a positive exponent of a creep strain in [0, 1] guarantees.
    const double m = slot(P, kDragExponent);
    const bool no_power = c3 == 0.0 && m > 0.0 && ec >= 0.0 && ec <= 1.0;
    const double drag = std::fmax(0.5 * c1, c1 + c2 * ec + (no_power ? 0.0 : c3 * std::pow(ec, m)));
    // A zero step has no rate to balance: nothing creeps.
    double lo = 0.0, hi = kMaxCreepFraction, x = dt > 0.0 ? kMaxCreepFraction : 0.0;
    const bool linear = c0 == 1.0;
    auto residual_at = [&](double y) {
        const double dc = y * C;
        const double rate = dc / dt;
        const double stress_rate = (f - 3.0 * G * dc) / drag;
        // rate > kSmallRate ? rate : kSmallRate is fmax here, a NaN rate included.
        return (rate - (linear ? stress_rate : std::pow(stress_rate, c0))) /
               (rate > kSmallRate ? rate : kSmallRate);
    };
    int trial = 0;
    // The residual at the halving where the search below stops, which the loop's first trial
    // would otherwise form again.
    int known_trial = -1;
    double known_residual = 0.0;
    if (linear && dt > 0.0 && drag > 0.0 && G > 0.0) {
        // The bisection first halves x from 0.99 for as long as the residual stays above the
        // tolerance. For the linear law that residual falls monotonically along the halvings
        // (x = 0.99 / 2^k scales dc and the rate exactly, so each comparison sees the same
        // rounded values as the loop), so the halving where it stops is searched for directly,
        // starting where the rate meets the creep rate of the full stress, f / drag (or the
        // tolerance on the floor of the rate); the loop below then takes over with the very
        // state it would have reached.
        const auto above = [&](int k) {
            const double r = residual_at(halving(k));
            if (r > kCreepTolerance) return true;
            known_trial = k;
            known_residual = r;
            return false;
        };
        const double undrained = f / drag;
        const double ratio =
            kMaxCreepFraction * C / dt /
            (undrained > kSmallRate ? undrained : undrained + kCreepTolerance * kSmallRate);
        int k =
            ratio > 1.0 ? std::min(int{kCreepTrials}, std::ilogb(std::fmin(ratio, 1e300)) + 1) : 0;
        if (k < kCreepTrials && above(k)) {
            do
                ++k;
            while (k < kCreepTrials && above(k));
        } else {
            while (k > 0 && !above(k - 1))
                --k;
        }
        trial = k;
        x = halving(k);
        if (k > 0) hi = halving(k - 1);
    }
    for (; trial < kCreepTrials && dt > 0.0; ++trial) {
        const double residual = trial == known_trial ? known_residual : residual_at(x);
        if (std::fabs(residual) <= kCreepTolerance) break;
        if (residual > 0.0)
            hi = x;
        else
            lo = x;
        x = 0.5 * (lo + hi);
    }
    const double dc = x * C;
    double scale = 1.0 - x;
    f *= 1.0 - x;

    // Plasticity: Newton on the factor l of the return towards the hardened yield stress.
    double ep = h[hc::kPlasticStrain];
    const double sy = A + B * std::pow(ep, n);
    double dp = 0.0;
    if (f > sy) {
        const double d0 = (f - sy) / (3.0 * G);
        double l = 1.0;
        for (int it = 0; it < kPlasticIterations; ++it) {
            const double g = A + B * std::pow(ep + l * d0, n) - (f - l * (f - sy));
            if (std::fabs(g) <= kPlasticTolerance * sy) break;
            double next = l - g / (n * B * d0 * std::pow(ep + l * d0, n - 1.0) + (f - sy));
            if (next < 0.0) next = kSmallFactor;
            if (next == l) break;
            l = next;
        }
        dp = l * d0;
        const double f_new = f - l * (f - sy);
        scale *= f_new / f;
        f = f_new;
        ep += dp;
    }
    for (int i = 0; i < 6; ++i) {
        e[i] *= scale;
        s[i] = 2.0 * G * e[i];
    }

    const std::int32_t damage_type = index_word(P[kSlotDamageType - 1]);
    if (damage_type != 0) {
        double rate = 0.0;
        const double pressure = -K * ev;
        // Local copies: a device unit cannot take the address of a host constant.
        const double no_direction[9] = {};
        const std::int32_t no_switch = kZeroSwitch;
        const double no_volume = kZero;
        damage_step(nearest(P[kSlotFailureType - 1]), P + kSlotDamageReferences - 1,
                    P + kSlotDamageParameters - 1, h[hc::kDamage], h[hc::kDamage2], s, f, pressure,
                    strain, ep, dp, rate, T, ev, no_direction, no_switch, no_volume);
    }

    for (int i = 0; i < 3; ++i)
        stress[i] = s[i] + K * ev;
    for (int i = 3; i < 6; ++i)
        stress[i] = s[i];

    const std::int32_t cp_curve = index_word(slot(P, kHeatCapacityCurve));
    const double cp = cp_curve != 0 ? curve(cp_curve, T) : slot(P, kHeatCapacity);
    if (cp != 0.0) T += slot(P, kWorkFraction) * f * (dp + dc) / (cp * slot(P, kDensity));

    h[hc::kPlasticStrain] = ep;
    h[hc::kCreepStrain] = ec + dc;
    h[hc::kVonMises] = f;
    h[hc::kTemperature] = T;
    for (int i = 0; i < 6; ++i)
        h[hc::kElasticStrain + i] = e[i];
    h[hc::kYield] = sy;
    h[hc::kInelasticRate] = dt > 0.0 ? (dp + dc) / dt : 0.0;
}

} // namespace tervane::creep_body
