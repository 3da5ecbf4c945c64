#pragma once
// The point update of the forming model with R-values (type 33), written once for the CPU
// loop and the device units (mat_forming_r.hpp gives the slots and the history). The damage
// step is the caller's (damage.hpp: DamageByType on the CPU, DamageOf<T> in a unit made for
// one damage type). Its curves may be functions of the plastic strain, handed over through
// the evaluator's run-wide context: the points of a group run one after another.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/mat_forming_r.hpp"
#include "materials/plasticity.hpp"
#include "materials/run_curve.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <type_traits>

namespace tervane::forming_r_body {

namespace hr = forming_r_history;

enum FormingRSlot : int {
    kCurve = 7,
    kXi = 8,
    kR00 = 9,
    kR45 = 10,
    kR90 = 11,
    kThreshold = 12,
    kResidual = 13,
    kModeWeight = 15,
    kAmplification = 16,
    kInitialBack = 17, // 17..19
    kXiCurve = 24,
    kR00Curve = 25,
    kR45Curve = 26,
    kR90Curve = 27,
    kShear = 197,
    kBulk = 198,
};

// Regularised Cockcroft-Latham: its size scaling uses damage parameters 4 to 6.
inline constexpr std::int32_t kRegularisedDamage = 17;
inline constexpr int kMaxPasses = 10;
inline constexpr double kTolerance = 1e-6;
inline constexpr double kCurveStep = 0.01;
inline constexpr double kSlopeStep = 0.001;
inline constexpr double kQuarterPi = 0.25 * std::numbers::pi;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Slot k, or its curve of the plastic strain.
template <class Curve = RunCurve>
TV_HD inline double value_at(const double* P, int k, int curve_slot, double ep,
                             const Curve& curves = Curve{}) {
    const std::int32_t n = nearest(slot(P, curve_slot));
    return n != 0 ? curves(n, ep) : slot(P, k);
}

// The context values a function in place of a curve may read.
inline void flow_context(double ep, double sigma_y) {
    eval_context[kContextPlasticStrain] = ep;
    eval_context[kContextYieldStress] = sigma_y;
}

inline constexpr std::int32_t kZeroSwitch = 0;
inline constexpr double kZero = 0.0;

// curves(n, x) and curves.inverse are the curve lookups: the run's evaluator on the CPU, the
// curve table on a device, where no curve is a function and the context goes unread.
template <class Damage, class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* strain_increment, double* stress,
                        std::int32_t& erosion_mark, double* history, const double* P,
                        const Damage& damage_step, const Curve& curves = Curve{}) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, kShear);
    const double K = slot(P, kBulk);
    const std::int32_t curve = nearest(slot(P, kCurve));

    double ep = h[hr::kPlasticStrain];
    double sigma_y = h[hr::kFlowStress];
    const double stored_flow = sigma_y;
    if constexpr (std::is_same_v<Curve, RunCurve>) flow_context(ep, sigma_y);
    const bool xi_curve = nearest(slot(P, kXiCurve)) != 0;
    double xi = std::clamp(value_at(P, kXi, kXiCurve, ep, curves), 0.0, 1.0);
    const double R00 = value_at(P, kR00, kR00Curve, ep, curves);
    const double R45 = value_at(P, kR45, kR45Curve, ep, curves);
    const double R90 = value_at(P, kR90, kR90Curve, ep, curves);

    const double volume_strain = strain[0] + strain[1] + strain[2];
    const double pressure = -K * volume_strain;

    double s[6], alpha[6], b[6];
    {
        const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double mean_e =
            (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
        for (int i = 0; i < 3; ++i) {
            s[i] = stress[i] - mean_s + 2.0 * G * (strain_increment[i] - mean_e);
            s[i + 3] = stress[i + 3] + G * strain_increment[i + 3];
        }
    }
    for (int i = 0; i < 6; ++i) {
        alpha[i] = h[hr::kBackStress + i];
        b[i] = s[i] - alpha[i];
    }
    double q = sym3_von_mises(b);

    double damage = h[hr::kDamage];
    double damage2 = h[hr::kDamage2];
    double flow_factor = 1.0;
    const double threshold = slot(P, kThreshold);
    const double residual = slot(P, kResidual);
    if (residual != 0.0 && damage >= threshold) {
        const double progress = std::fmin((damage - threshold) / (1.0 - threshold), 1.0);
        xi = progress;
        flow_factor = 1.0 + (residual - 1.0) * progress;
    }

    double sum = 0.0; // plastic strain increment of the return
    double g = 1.0;
    double sigma_new = sigma_y;
    const double* Q = h + hr::kDirections;
    if (q > sigma_y * flow_factor) {
        double H = 0.0;
        if (!xi_curve && xi == 0.0) {
            sigma_y = curves(curve, ep);
            H = (curves(curve, ep + kSlopeStep) - sigma_y) / kSlopeStep;
        } else {
            double m[6];
            for (int i = 0; i < 6; ++i)
                m[i] = alpha[i] + b[i] * sigma_y / q;
            // The march of a function-given curve starts from the point's plastic strain.
            double x = ep;
            H = curves.inverse(curve, sym3_von_mises(m), kCurveStep, kContextPlasticStrain, x);
        }

        double bp[6];
        sym3_rotate(b, Q, bp, 1);
        const double c = 1.0 / (2.0 * R45 + 1.0);
        double u = stored_flow;
        for (int pass = 0; pass < kMaxPasses; ++pass) {
            const double N = bp[0] * bp[0] + bp[1] * bp[1] + bp[2] * bp[2];
            double fa = 0.0, fb = 0.0;
            if (N != 0.0) {
                fa = (R00 - 1.0) * bp[0] * std::fmax(bp[0] * bp[0] / N - 1.0 / 6.0, 0.0) /
                     (R00 + 1.0);
                fb = (R90 - 1.0) * bp[1] * std::fmax(bp[1] * bp[1] / N - 1.0 / 6.0, 0.0) /
                     (R90 + 1.0);
            }
            const double n[6] = {3.0 * c * (bp[0] - fb),
                                 3.0 * c * (bp[1] - fa),
                                 3.0 * c * (bp[2] + fa + fb),
                                 bp[3],
                                 bp[4],
                                 bp[5]};
            if (pass == 0 && slot(P, kModeWeight) > 0.0) {
                const double S = n[0] != n[1] ? 0.5 * n[3] / (n[0] - n[1]) : kQuarterPi;
                const double U = n[0] > n[1] ? R00 : R90;
                const double r_theta = U + (R45 - U) * kQuarterPi * std::fabs(S);
                g = 1.0 +
                    slot(P, kModeWeight) *
                        std::fabs(n[2] / std::sqrt(n[0] * n[0] + n[1] * n[1] + 2.0 * n[3] * n[3]) +
                                  1.0 / (1.0 + r_theta));
            }
            const double F = g * flow_factor;
            const double qn = sym3_von_mises(n);
            if (pass == 0 && sigma_y * F > q) break;
            const double dl =
                (q - u * F) / (1.5 *
                                   (n[0] * bp[0] + n[1] * bp[1] + n[2] * bp[2] +
                                    2.0 * (n[3] * bp[3] + n[4] * bp[4] + n[5] * bp[5])) /
                                   q +
                               H * F * qn / (3.0 * G));
            sum += qn * dl / (3.0 * G);
            for (int i = 0; i < 6; ++i)
                bp[i] -= dl * n[i];
            q = sym3_von_mises(bp);
            u = sigma_y + H * sum;
            if (std::fabs(q / (F * u) - 1.0) <= kTolerance) break;
        }
        sigma_new = sigma_y + (1.0 - xi) * H * sum;
        if (sum != 0.0) sym3_rotate(bp, Q, b, 0);
        ep += sum;
    }

    // Kinematic part of the hardening: the back stress takes the share xi of the excess over
    // the flow stress before the return. The relative stress gives up the same amount, so the
    // stress stays where the return left it: s = b + alpha_new with b unshifted would put the
    // point outside its new yield surface by the kinematic share of the hardening.
    if (xi != 0.0) {
        const double qb = sym3_von_mises(b);
        if (qb > sigma_y) {
            const double shift = xi * (qb - sigma_y) / qb;
            for (int i = 0; i < 6; ++i) {
                alpha[i] += shift * b[i];
                b[i] -= shift * b[i];
            }
        }
    }
    for (int i = 0; i < 6; ++i)
        s[i] = b[i] + alpha[i];

    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    if (damage_type != 0 && (damage < 1.0 || failure_type >= 2)) {
        double qs = sym3_von_mises(s);
        double increment = sum;
        const double* D = P + kSlotDamageParameters - 1;
        if (damage_type == kRegularisedDamage && damage >= D[4] && h[hr::kThickness] != 0.0) {
            double lambda[3], frame[9];
            sym3_principal_values(s, lambda);
            sym3_principal_directions(s, lambda, frame);
            double L2 = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double d = vec_dot(frame, h + hr::kAxes + 3 * k);
                L2 += d * d;
            }
            increment *= std::pow(std::fmax(std::sqrt(L2) / D[3], 1.0), D[5]);
        }
        const double before = damage;
        double rate = 0.0, temperature = 0.0;
        // Local copies: a device unit cannot take the address of a host constant.
        const std::int32_t no_switch = kZeroSwitch;
        const double no_volume = kZero;
        damage_step(failure_type, P + kSlotDamageReferences - 1, D, damage, damage2, s, qs,
                    pressure, strain, ep, increment, rate, temperature, volume_strain, Q, no_switch,
                    no_volume);
        if (g > 1.0 && slot(P, kAmplification) > 0.0)
            damage = before + g * slot(P, kAmplification) * (damage - before);
    }

    failed_deviator_clear(s, damage, failure_type, erosion_mark);
    stress_from_deviator(s, pressure, stress);

    h[hr::kPlasticStrain] = ep;
    h[hr::kFlowStress] = sigma_new;
    h[hr::kDamage] = damage;
    h[hr::kDamage2] = damage2;
    for (int i = 0; i < 6; ++i)
        h[hr::kBackStress + i] = alpha[i];
    h[hr::kFlowStressCopy] = sigma_new;
}

} // namespace tervane::forming_r_body
