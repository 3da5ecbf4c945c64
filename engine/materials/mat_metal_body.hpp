#pragma once
// The point update of the metal model (type 3), written once for the CPU loop and the device
// units (mat_metal.hpp gives the slots and the history). The damage step is the caller's
// (damage.hpp: DamageByType on the CPU, DamageOf<T> in a unit made for one damage type); dt
// is the time step. The yield curve may be a function: its context values go through the
// evaluator's run-wide context, so the points of a group run one after another.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/mat_metal.hpp"
#include "materials/plasticity.hpp"
#include "materials/run_curve.hpp"
#include "model/curves.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace tervane::metal_body {

namespace mh = metal_history;

// Below this the time step is taken as none: rates are not formed from it.
inline constexpr double kSmallStep = 1e-20;
inline constexpr double kUnset = 1.0e20;

// Parameter slots of type 3 (from 1).
enum MetalSlot : int {
    kDensity = 1,
    kCurve = 7,
    kXi = 8,
    kYield = 9,
    kRateExponent = 10,
    kRate0 = 11,
    kThermalExponent = 12,
    kT0 = 13,
    kTm = 14,
    kS0 = 15,
    kS1 = 16,
    kVoid = 17,
    kMu = 18,
    kThermalLimit = 21,
    kStrainLimit = 22,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kExpansionIntegral = 77,
    kShear = 197,
    kBulk = 198,
};

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Thermal volumetric strain at temperature T from the reference temperature.
template <class Curve = RunCurve>
TV_HD inline double thermal_strain(const double* P, double T, const Curve& curves = Curve{}) {
    const double Tref = slot(P, kTref);
    if (const std::int32_t n = nearest(slot(P, kExpansionIntegral)); n != 0)
        return 3.0 * (curves(n, T) - curves(n, Tref));
    return slot(P, kExpansion) * (T - Tref);
}

// Thermal softening factor; the homologous temperature is capped below 1 so that the factor
// stays defined above the melting point.
TV_HD inline double thermal_factor(const double* P, double T, double cap) {
    const double m = slot(P, kThermalExponent), T0 = slot(P, kT0);
    if (m == 0.0 || !(T > T0)) return 1.0;
    const double r = std::fmin((T - T0) / (slot(P, kTm) - T0), cap);
    return std::fmax(1.0 - std::pow(r, m), slot(P, kThermalLimit));
}

// The context values a yield function may read, without field values, for a damage already
// capped at 1 (std::fmin(damage, 1)).
inline void yield_context_capped(double pressure, double epsp, const double* h,
                                 double capped_damage) {
    eval_context[kContextPressure] = pressure;
    eval_context[kContextPlasticStrain] = epsp;
    eval_context[kContextYieldStress] = h[mh::kInitialYield - 1];
    eval_context[kContextTemperature] = h[mh::kTemperature - 1];
    eval_context[kContextStrainRate] = h[mh::kRate - 1];
    eval_context[kContextDamage] = capped_damage;
}

// The context values a yield function may read.
inline void yield_context(double pressure, double epsp, const double* h, double damage,
                          const double* fields) {
    yield_context_capped(pressure, epsp, h, std::fmin(damage, 1.0));
    if (fields != nullptr) {
        const std::int32_t n = std::clamp(field_total, 0, kEvalContextSize - kContextFieldBase - 1);
        std::copy(fields, fields + n, eval_context.begin() + kContextFieldBase + 1);
    }
}

// Hosford exponent of the yield switch: 1 is the exponent 16.
TV_HD inline std::int32_t hosford_exponent(const double* P) {
    const std::int32_t a = nearest(slot(P, kYield));
    return a == 1 ? 16 : a;
}

// One point: deps may be changed (the void opening leaves the increment), the stress is
// updated in place and failed_points counts a point that fails with erosion; fields are the
// point's field values or nullptr. curves(n, x) and curves.inverse are the curve lookups: the
// run's evaluator on the CPU, the curve table on a device, where no curve is a function and
// the context goes unread.
template <class Damage, class Curve = RunCurve>
TV_HD inline void point(const double* strain, double* deps, double* stress,
                        std::int32_t& failed_points, double* h, const double* P,
                        const double& volume, const double* fields, double dt,
                        const Damage& damage_step, const Curve& curves = Curve{}) {
    const double G = slot(P, kShear), K = slot(P, kBulk);
    const double xi = slot(P, kXi);
    const std::int32_t curve = nearest(slot(P, kCurve));

    double ep = h[mh::kPlasticStrain - 1];
    double T = h[mh::kTemperature - 1];
    double damage = h[mh::kDamage - 1];
    double damage2 = h[mh::kDamage2 - 1];
    double R = h[mh::kRadius - 1];
    double rate = h[mh::kRate - 1];
    double back_measure = h[mh::kBackMeasure - 1];
    double curve_strain = h[mh::kCurveStrain - 1];
    double void_strain = h[mh::kVoidStrain - 1];
    double x = h[mh::kSoftening - 1];
    double alpha[6];
    for (int i = 0; i < 6; ++i)
        alpha[i] = h[mh::kBackStress - 1 + i];

    const double l = (strain[0] + strain[1] + strain[2]) - thermal_strain(P, T, curves);

    // Damage softening and void opening.
    const double s0 = slot(P, kS0);
    const bool softening = s0 < damage;
    if (softening) {
        const double x_new = std::fmin((damage - s0) / (1.0 - s0), 1.0);
        if (slot(P, kVoid) > 0.0) {
            double lambda[3];
            sym3_principal_values(stress, lambda);
            if (lambda[0] > 0.0) {
                double frame[9];
                sym3_principal_directions(stress, lambda, frame);
                const double* n = frame;
                const double A = (x_new - x) * slot(P, kVoid);
                // The volume opens along n: the deviatoric part of A n (x) n leaves the
                // increment; its shears are engineering, hence 2 A ni nj.
                for (int i = 0; i < 3; ++i)
                    deps[i] += A / 3.0 - A * n[i] * n[i];
                deps[3] -= 2.0 * A * n[0] * n[1];
                deps[4] -= 2.0 * A * n[1] * n[2];
                deps[5] -= 2.0 * A * n[2] * n[0];
                void_strain += A;
            }
        }
        x = x_new;
    }

    // Elastic predictor of the deviator.
    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double em = (deps[0] + deps[1] + deps[2]) / 3.0;
    double s[6];
    for (int i = 0; i < 3; ++i) {
        s[i] = stress[i] - mean + 2.0 * G * (deps[i] - em);
        s[i + 3] = stress[i + 3] + G * deps[i + 3];
    }

    const double g = thermal_factor(P, T, 0.9999);
    const double H = softening ? g * (1.0 + (slot(P, kS1) - 1.0) * x) : g;
    if (xi != 0.0)
        for (int i = 0; i < 6; ++i)
            s[i] -= H * alpha[i];

    double sigma_y = H * R;
    if (ep > slot(P, kStrainLimit)) {
        sigma_y = kUnset;
        damage = std::fmax(damage, 1.0);
    }
    const double pressure = K * (void_strain - h[mh::kVolumeOffset - 1] - l);

    double dep = 0.0, hardening = 0.0;
    const double C = slot(P, kRateExponent);
    const bool rate_free = C == 0.0 || dt <= kSmallStep;
    const std::int32_t a = hosford_exponent(P);
    double q = 0.0, dep_trial = 0.0, principal[3];
    std::int32_t yielded = 0;
    if (a == 0)
        vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
    else
        hosford_stress(a, G, sigma_y, q, s, principal, dep_trial, yielded);
    if (yielded == 1) {
        if constexpr (std::is_same_v<Curve, RunCurve>)
            yield_context(pressure, ep + dep_trial, h, damage, fields);
        double sigma_y_end = 0.0;
        if (xi != 0.0) {
            // The point on the unscaled yield surface, with the back stress added, gives the
            // plastic strain at which the curve reaches the current flow stress.
            double qp[6];
            for (int i = 0; i < 6; ++i)
                qp[i] = s[i] * (R / q) + alpha[i];
            const double measure = a == 0 ? sym3_von_mises(qp) : sym3_principal_span(qp);
            hardening = curves.inverse(curve, measure, a == 0 ? 0.001 : 0.01, kContextPlasticStrain,
                                       curve_strain);
            back_measure = a == 0 ? sym3_von_mises(alpha) : sym3_principal_span(alpha);
            sigma_y_end = hardening * H * dep_trial + sigma_y;
        } else {
            const double sigma_c = curves(curve, ep + dep_trial);
            hardening = (sigma_c - R) / dep_trial;
            sigma_y_end = sigma_c * H;
            back_measure = 0.0;
        }
        if (a == 0) {
            if (rate_free) {
                radial_return(sigma_y, sigma_y_end, q, s, dep_trial, ep, dep);
                rate = dt > 0.0 ? dep / dt : 0.0;
            } else {
                plastic_return_rate(G, sigma_y, sigma_y_end, q, s, ep, dep, C, slot(P, kRate0),
                                    slot(P, kMu), dt, rate);
            }
        } else {
            std::int32_t passes = 0;
            if (rate_free) {
                hosford_return_plain(a, G, sigma_y, hardening * H, q, s, principal, ep, dep,
                                     passes);
                rate = dt > 0.0 ? dep / dt : 0.0;
            } else {
                hosford_return(a, G, sigma_y, hardening * H, q, s, principal, dep_trial, ep, dep, C,
                               slot(P, kRate0), dt, rate, passes);
            }
        }
    }

    if (dep > 0.0) {
        R += dep * (1.0 - xi) * hardening;
        const double q_new = sym3_von_mises(s);
        // After full softening the relative stress vanishes and gives the back stress no
        // direction to move in.
        if (xi != 0.0 && q_new != 0.0) {
            const double f = xi * hardening * dep / q_new;
            for (int i = 0; i < 6; ++i)
                h[mh::kBackStress - 1 + i] = alpha[i] + f * s[i];
        }
        if (const double cp = slot(P, kHeatCapacity); cp != 0.0)
            T += q_new * slot(P, kWorkFraction) * dep / (cp * slot(P, kDensity));
    }
    if (xi != 0.0)
        for (int i = 0; i < 6; ++i)
            s[i] += H * alpha[i];

    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    if (damage_type != 0 && (damage < 1.0 || failure_type > 1)) {
        double sigma_eq = sym3_von_mises(s);
        const std::int32_t flag = failure_type < 2 ? nearest(h[mh::kDamageFlag - 1]) : 0;
        const double p_damage =
            h[mh::kDamagePressure - 1] != 0.0 ? h[mh::kDamagePressure - 1] : pressure;
        damage_step(failure_type, P + kSlotDamageReferences - 1, P + kSlotDamageParameters - 1,
                    damage, damage2, s, sigma_eq, p_damage, strain, ep, dep, rate, T, l,
                    h + mh::kDirection - 1, flag, volume);
    }
    if (damage >= 1.0 && (failure_type == 0 || failure_type == 1 || failure_type == 6)) {
        for (double& v : s)
            v = 0.0;
        if (failure_type == 1) ++failed_points;
    }
    for (int i = 0; i < 3; ++i)
        stress[i] = s[i] - pressure;
    for (int i = 3; i < 6; ++i)
        stress[i] = s[i];

    h[mh::kPlasticStrain - 1] = ep;
    h[mh::kTemperature - 1] = T;
    h[mh::kDamage - 1] = damage;
    h[mh::kDamage2 - 1] = damage2;
    h[mh::kRadius - 1] = R;
    h[mh::kRate - 1] = rate;
    h[mh::kFlowStress - 1] = H * R;
    h[mh::kBackMeasure - 1] = back_measure;
    h[mh::kCurveStrain - 1] = curve_strain;
    h[mh::kVoidStrain - 1] = void_strain;
    h[mh::kSoftening - 1] = x;
}

} // namespace tervane::metal_body
