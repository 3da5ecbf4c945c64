#pragma once
// The point update of the TRIP model (type 48), written once for the CPU loop and the device
// units (mat_trip.hpp gives the slots and the history). It reads no time step: the phase
// change follows the temperature alone.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_trip.hpp"
#include "materials/plasticity.hpp"
#include "materials/run_curve.hpp"
#include "materials/slot_integer.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tervane::trip_body {

namespace ht = trip_history;

enum TripSlot : int {
    kDensity = 1,
    kE = 2,
    kNu = 3,
    kPhase1 = 7,
    kPhase2 = 15,
    kMs = 23,
    kCmpdff = 24,
    kAg = 25,
    kBg = 26,
    kFractionCurve = 27,
    kLatentHeat = 28,
    kInitialFraction = 31,
    kCurveE = 33,
    kCurveNu = 34,
    kThermal1 = 50, // 3 alpha, c, conductivity, work fraction, reference temperature
    kThermal2 = 55,
    kCurves1 = 60, // thermal strain, c, conductivity, 3 alpha
    kCurves2 = 64,
};

// The fraction bounds keep both phases present, so that 1 - f and ln f stay defined.
inline constexpr double kFractionMax = 0.9999, kFractionMin = 1.0e-4;
// Below this share of either phase there is no transformation plasticity.
inline constexpr double kPhaseShareMin = 0.001;
inline constexpr std::int32_t kBisectionTrials = 100;
inline constexpr double kBisectionTolerance = 1e-8;
// The first trial scale is the 4-byte 0.99.
inline constexpr double kFirstScale = static_cast<double>(0.99f);
inline constexpr double kSqrt2over3 = 0.816496580927726, kSqrt6 = 2.449489742783178;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return slot_integer(x);
}

template <class Curve = RunCurve>
TV_HD inline double value_at(const double* P, int value_slot, int curve_slot, double T,
                             const Curve& curve = Curve{}) {
    const std::int32_t c = nearest(slot(P, curve_slot));
    return c != 0 ? curve(c, T) : slot(P, value_slot);
}

// Initial and saturation flow stress and hardening rate of one phase at temperature T.
struct Phase {
    double sa, ss, k;
    TV_HD double flow(double ep) const {
        // A point that never flowed needs no exponential: exp(-k 0) is 1 exactly.
        const double decay = ep == 0.0 && std::isfinite(k) ? 1.0 : std::exp(-k * ep);
        return std::sqrt(ss * ss - (ss * ss - sa * sa) * decay);
    }
};

TV_HD inline Phase phase_at(const double* P, int first, double T) {
    const auto law = [&](int s) {
        return std::asinh(std::exp(slot(P, s) / T + slot(P, s + 1))) / slot(P, s + 2);
    };
    return {law(first), law(first + 3), slot(P, first + 7) / T + slot(P, first + 6)};
}

// Both phases at T. They depend on T and the phase constants (slots 7 to 22) alone, and the
// points of a part mostly share their temperature, so each thread keeps its last result.
struct Phases {
    Phase first, second;
};
struct PhaseMemo {
    double T = 0.0;
    double constants[16] = {};
    Phases phases{};
    bool known = false;
};
inline thread_local PhaseMemo phase_memo;

inline const Phases& phases_at(const double* P, double T) {
    PhaseMemo& m = phase_memo;
    const double* constants = P + kPhase1 - 1;
    static_assert(kPhase2 + 8 - kPhase1 == 16);
    if (!m.known || !(m.T == T) || std::memcmp(m.constants, constants, sizeof m.constants) != 0) {
        m.phases = {phase_at(P, kPhase1, T), phase_at(P, kPhase2, T)};
        m.T = T;
        std::memcpy(m.constants, constants, sizeof m.constants);
        m.known = true;
    }
    return m.phases;
}

// Both phases at T: the thread's memo on the CPU, formed anew on a device (no per-thread
// memory there). The memo only keeps what phase_at gives, so both are the same numbers.
TV_HD inline Phases phases_for(const double* P, double T) {
#if defined(__CUDA_ARCH__)
    return {phase_at(P, kPhase1, T), phase_at(P, kPhase2, T)};
#else
    return phases_at(P, T);
#endif
}

// Thermal strain of a phase from T0 to T: its thermal-strain curve when given, else 3 alpha.
template <class Curve = RunCurve>
TV_HD inline double thermal_strain(const double* P, int curve_slot, double three_alpha, double T,
                                   double T0, const Curve& curve = Curve{}) {
    const std::int32_t c = nearest(slot(P, curve_slot));
    return c != 0 ? 3.0 * (curve(c, T) - curve(c, T0)) : three_alpha * (T - T0);
}

// curve(n, x) is the curve lookup: the run's evaluator on the CPU, the curve table on a device.
template <class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* strain_increment, double* stress,
                        double* history, const double* P, double& G_max, double& K_max,
                        const Curve& curve = Curve{}) {
    double* h = history - 1; // h[k] is history variable k
    double T = h[ht::kTemperature];
    const double x1_old = h[ht::kFraction1], f_old = h[ht::kFraction2];
    const double rho = slot(P, kDensity);

    const double alpha1 = value_at(P, kThermal1, kCurves1 + 3, T, curve);
    const double alpha2 = value_at(P, kThermal2, kCurves2 + 3, T, curve);
    const double c1 = value_at(P, kThermal1 + 1, kCurves1 + 1, T, curve);
    const double c2 = value_at(P, kThermal2 + 1, kCurves2 + 1, T, curve);
    const double lambda1 = value_at(P, kThermal1 + 2, kCurves1 + 2, T, curve);
    const double lambda2 = value_at(P, kThermal2 + 2, kCurves2 + 2, T, curve);
    const double E = value_at(P, kE, kCurveE, T, curve);
    const double nu = value_at(P, kNu, kCurveNu, T, curve);
    const double G = 0.5 * E / (nu + 1.0);
    const double K = (E / 3.0) / (1.0 - 2.0 * nu);
    const double c = c1 * x1_old + c2 * f_old;

    const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double s_old[6] = {stress[0] - mean_s, stress[1] - mean_s, stress[2] - mean_s,
                             stress[3],          stress[4],          stress[5]};
    const double q_old = sym3_von_mises(s_old);

    double e[6];
    const double mean_e = (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
    for (int i = 0; i < 3; ++i) {
        e[i] = h[ht::kElasticStrain + i] + strain_increment[i] - mean_e;
        e[i + 3] = h[ht::kElasticStrain + 3 + i] + 0.5 * strain_increment[i + 3];
    }

    const double T0 = h[ht::kReference1];
    const double th1 = thermal_strain(P, kCurves1, alpha1, T, T0, curve);
    const double th2 = thermal_strain(P, kCurves2, alpha2, T, T0, curve);
    const double p = K * (x1_old * th1 + f_old * th2 +
                          h[ht::kTransformationVolume] * (f_old - slot(P, kInitialFraction)) -
                          h[ht::kVolumeOffset] - (strain[0] + strain[1] + strain[2]));

    double s[6];
    for (int i = 0; i < 6; ++i)
        s[i] = 2.0 * G * e[i];

    // Transformation while cooling below M_s past the coldest temperature so far.
    double x1 = x1_old, f = f_old;
    const double T_low = h[ht::kLowestTemperature];
    const double L_pt = slot(P, kLatentHeat);
    const std::int32_t fraction_curve = nearest(slot(P, kFractionCurve));
    // Without its curve there is no equilibrium fraction to transform towards.
    if (T <= slot(P, kMs) && T < T_low && fraction_curve != 0) {
        const double y = curve(fraction_curve, T);
        const double f_eq = 1.0 / (1.0 + slot(P, kAg) * std::pow(y, -slot(P, kBg)));
        // At the equilibrium fraction there is nothing to transform (and no rate S).
        if (f_old != f_eq) {
            const double S = (T_low - T) / (f_old - f_eq);
            const double f_new = (f_eq * rho * c * S - f_old * L_pt) / (rho * c * S - L_pt);
            if (std::isfinite(f_new)) {
                f = std::max(std::min(f_new, double{kFractionMax}), double{kFractionMin});
                x1 = 1.0 - f;
                T += L_pt * (f - f_old) / (rho * c);
            }
        }
    }
    const double T_after = T;

    const double share = f / f_old;
    const double L = share == 1.0 ? 0.0 : std::log(share); // log(1) is 0 exactly
    double ep1 = h[ht::kStrain1], ep2 = h[ht::kStrain2];
    const double A = (h[ht::kInherited] - ep2) * L / (1.0 + L);

    const Phases both = phases_for(P, T);
    const Phase ph1 = both.first, ph2 = both.second;
    const double sy1 = ph1.flow(ep1), sy2 = ph2.flow(ep2);
    const double sigma_y = x1 * sy1 + f * sy2;

    double q = 0.0, dep_trial = 0.0, scale = 1.0, dep1 = 0.0;
    std::int32_t yielded = 0;
    vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
    if (yielded == 1) {
        const double H1 = (ph1.flow(ep1 + dep_trial) - sy1) / dep_trial;
        const double H2 = (ph2.flow(ep2 + dep_trial) - sy2) / dep_trial;
        const double dep = kSqrt2over3 * (q - sigma_y - f * H2 * A) /
                           (kSqrt6 * G + kSqrt2over3 * (x1 * H1 + f * H2 / (1.0 + L)));
        // The radial return onto the hardened surface, q - 3 G dep: the factor measured against
        // the trial stress, 1 / (1 + 3 G dep / q), would leave the point above its surface by the
        // square of the step's overshoot.
        scale = 1.0 - 3.0 * G * dep / q;
        ep1 += dep;
        dep1 = dep;
        ep2 = std::max(ep2 + A + dep / (1.0 + L), 0.0);
        T += q * dep * scale / (rho * c);
    } else {
        if (q_old > 0.0 && q > 0.0 && std::min(x1, f) > kPhaseShareMin) {
            const double dT = T - h[ht::kLastTemperature];
            const double D1 = ph1.k * (ph1.ss * ph1.ss - ph1.sa * ph1.sa) * std::exp(-ph1.k * ep1);
            const double W_theta = std::abs(2.0 * f * std::log(f) * dT * (alpha1 - alpha2));
            const double W_c = 2.0 * slot(P, kCmpdff) *
                               (f * (1.0 - std::log(f)) - f_old * (1.0 - std::log(f_old)));
            double lo = 0.0, hi = 1.0, Y = sy1, lambda = 0.0;
            scale = kFirstScale;
            for (std::int32_t trial = 0; trial < kBisectionTrials; ++trial) {
                const double q_c = scale * q;
                const double r = q_c / sigma_y;
                const double g = r <= 0.5 ? 1.0 : 3.5 * r - 0.75;
                const double W = std::max((q_c - q_old) * (1.0 - f) / E, 0.0) + W_theta;
                lambda = q_c * (g * W_c + W) / Y;
                const double F = ((1.0 - scale) * q - 3.0 * G * lambda) / q;
                if (std::abs(F) < kBisectionTolerance) break;
                Y = sy1 + lambda * D1 / (2.0 * sy1) / (1.0 - f);
                if (F < 0.0)
                    hi = scale;
                else
                    lo = scale;
                scale = 0.5 * (lo + hi);
            }
            dep1 = lambda / (1.0 - f);
            ep1 += dep1;
        }
        ep2 = std::max(ep2 + A, 0.0);
    }

    // One pass from s to the stress: scaling s in place first made the compiler reload it in
    // pairs straight after the single stores, which stalls the store forwarding.
    for (int i = 0; i < 3; ++i) {
        stress[i] = s[i] * scale - p;
        stress[i + 3] = s[i + 3] * scale;
    }
    G_max = std::max(G_max, G);
    K_max = std::max(K_max, K);

    h[ht::kStrain1] = ep1;
    h[ht::kStrain2] = ep2;
    h[ht::kIncrement1] = dep1;
    h[ht::kInherited] = A;
    h[ht::kTemperature] = T;
    h[ht::kLastTemperature] = T;
    h[ht::kFraction1] = x1;
    h[ht::kFraction2] = f;
    h[ht::kHeatCapacity] = c;
    h[ht::kExpansion] = alpha1 * x1_old + alpha2 * f_old;
    h[ht::kConductivity] = lambda1 * x1_old + lambda2 * f_old;
    h[ht::kWorkFraction] = slot(P, kThermal1 + 3) * x1_old + slot(P, kThermal2 + 3) * f_old;
    h[ht::kReferenceMix] = (x1_old + f_old) * T0;
    for (int i = 0; i < 6; ++i)
        h[ht::kElasticStrain + i] = scale * e[i];
    h[ht::kFlowStress] = sigma_y;
    h[ht::kPlasticStrain] = x1 * ep1 + f * ep2;
    h[ht::kLowestTemperature] = std::min(T_after, T_low);
}

} // namespace tervane::trip_body
