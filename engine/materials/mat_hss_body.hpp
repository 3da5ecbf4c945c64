#pragma once
// The point update of the HSS model (type 50), written once for the CPU loop and the device
// units (mat_hss.hpp gives the slots and the history). The damage step is the caller's
// (damage.hpp: DamageByType on the CPU, DamageOf<T> in a unit made for one damage type); dt
// is the time step.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_hss.hpp"
#include "materials/plasticity.hpp"
#include "materials/run_curve.hpp"
#include "model/curves.hpp"

#include <cmath>
#include <cstdint>

namespace tervane::hss_body {

namespace hh = hss_history;

enum HssSlot : int {
    kDensity = 1,
    kE = 2,
    kNu = 3,
    kA = 7,
    kB = 8,
    kN = 9,
    kViscosity = 10,
    kDecay = 11,
    kTriax = 12,
    kHosford = 13,
    kQuadratic = 14,
    kSoftRate = 15,
    kSoftStrain0 = 16,
    kSoftC = 17,
    kSoftEta = 18,
    kSoftTmax = 19,
    kSoftLref = 20,
    kRateExponent = 23,
    kRate0 = 24,
    kNoTension = 27,
    kCurveE = 31,
    kCurveNu = 32,
    kCurveA = 33,
    kCurveB = 34,
    kCurveN = 35,
    kCurveViscous = 36,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kExpansionCurve = 77,
    kHeatCapacityCurve = 78,
};

// Below this the time step is taken as none: the rate returns are not used.
inline constexpr double kSmallStep = 1e-20;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// The slot's value, or its curve's at x when the curve slot names one.
template <class Curve = RunCurve>
TV_HD inline double value_at(const double* P, int value_slot, int curve_slot, double x,
                             const Curve& curve = Curve{}) {
    if (slot(P, curve_slot) == 0.0) return slot(P, value_slot);
    return curve(nearest(slot(P, curve_slot)), x);
}

// The nearest even integer: the Hosford return needs an even exponent.
TV_HD inline std::int32_t hosford_exponent(double x) {
    return 2 * static_cast<std::int32_t>(std::lround(0.5 * x));
}

// Yield stress of the hardening law at plastic strain ep with its pressure terms. The linear
// pressure term carries the softening factor wherever it is used, so that the yield test, the
// return and the stored flow stress follow one law.
struct YieldLaw {
    double As, A, B, n, triax, kc, p;
    TV_HD double operator()(double ep) const {
        const double s0 = As * (A + B * std::pow(ep, n));
        const double over = std::fmax(3.0 * p - s0, 0.0);
        return s0 + triax * std::fmax(s0 + 3.0 * As * p, 0.0) + kc * over * over;
    }
};

// One point: the stress is overwritten; viscous_decay receives the decay factor of the
// relaxed rate, max_viscous_ratio is raised to the point's viscous stiffness ratio and
// failed_points counts a point that fails with erosion. curve(n, x) is the curve lookup: the
// run's evaluator on the CPU, the curve table on a device.
template <class Damage, class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* strain_increment, double* stress,
                        double* history, const double* P, double volume, double& viscous_decay,
                        double& max_viscous_ratio, std::int32_t& failed_points, double dt,
                        const Damage& damage_step, const Curve& curve = Curve{}) {
    double* h = history - 1; // h[k] is history variable k

    // Softening factor from the softening strain.
    const double es0 = slot(P, kSoftStrain0);
    double es = h[hh::kSofteningStrain];
    const double As =
        es < es0 ? 1.0
                 : 1.0 + slot(P, kSoftEta) *
                             (std::exp(slot(P, kSoftC) * h[hh::kSizeFactor] * (es0 - es)) - 1.0);

    double T = h[hh::kTemperature];
    const double E = value_at(P, kE, kCurveE, T, curve);
    const double nu = value_at(P, kNu, kCurveNu, T, curve);
    const double cp = value_at(P, kHeatCapacity, kHeatCapacityCurve, T, curve);
    const double A = std::fmax(value_at(P, kA, kCurveA, T, curve), 1e-20) * h[hh::kYieldScale];
    const double B = std::fmax(value_at(P, kB, kCurveB, T, curve), 0.0);
    const double n = value_at(P, kN, kCurveN, T, curve);
    const double G = E / (2.0 * nu + 2.0);
    const double K = E / (3.0 - 6.0 * nu);

    double theta = strain[0] + strain[1] + strain[2];
    if (const std::int32_t c = nearest(slot(P, kExpansionCurve)); c != 0)
        theta += 3.0 * (curve(c, slot(P, kTref)) - curve(c, T));
    else
        theta += slot(P, kExpansion) * (slot(P, kTref) - T);
    const double p = -K * theta;

    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    double s[6] = {};
    double D = h[hh::kDamage];
    if (!(D >= 1.0 && failure_type <= 1)) {
        // Trial deviator in total form.
        const double mean_e =
            (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
        const double de[6] = {strain_increment[0] - mean_e, strain_increment[1] - mean_e,
                              strain_increment[2] - mean_e, 0.5 * strain_increment[3],
                              0.5 * strain_increment[4],    0.5 * strain_increment[5]};
        double* e_el = h + hh::kElasticStrain;
        for (int i = 0; i < 6; ++i)
            s[i] = 2.0 * G * (e_el[i] + de[i]);

        // Relaxed rate and viscous stress.
        const double x = slot(P, kDecay) > 0.0 ? std::exp(-dt / slot(P, kDecay)) : 0.0;
        viscous_decay = x;
        double* r = h + hh::kRelaxedRate;
        // A step of no time gives no rate: the relaxed rate keeps its value.
        if (dt > 0.0)
            for (int i = 0; i < 6; ++i)
                r[i] = x * r[i] + (1.0 - x) * de[i] / dt;
        const double rate_r = sym3_equiv_strain(r);
        double sigma_v = slot(P, kViscosity) * rate_r, c_eff = slot(P, kViscosity);
        if (const std::int32_t c = nearest(slot(P, kCurveViscous)); c != 0 && rate_r != 0.0) {
            sigma_v = curve(c, rate_r);
            c_eff = (curve(c, 1.01 * rate_r) - sigma_v) / (0.01 * rate_r);
        }
        if (c_eff != 0.0)
            max_viscous_ratio =
                std::fmax(max_viscous_ratio, c_eff / std::sqrt(2.0 * E * slot(P, kDensity)));

        const YieldLaw law{As, A, B, n, slot(P, kTriax), slot(P, kQuadratic), p};
        double ep = h[hh::kPlasticStrain];
        const double sigma_y = law(ep);
        const std::int32_t a = hosford_exponent(slot(P, kHosford));
        double q = 0.0, dep_trial = 0.0, dep = 0.0, principal[3] = {};
        std::int32_t yielded = 0;
        if (a != 0)
            hosford_stress(a, G, sigma_y, q, s, principal, dep_trial, yielded);
        else
            vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
        // The rate handed to damage: the plastic rate of a rate return, else the relaxed rate.
        double rate = rate_r;
        double flow = sigma_y;
        if (yielded == 1) {
            const double sigma_y_star = law(ep + dep_trial);
            const double H = (sigma_y_star - sigma_y) / dep_trial;
            const double Pr = slot(P, kRateExponent), C = slot(P, kRate0);
            const bool rate_return = Pr != 0.0 && dt > kSmallStep;
            std::int32_t passes = 0;
            if (a != 0 && rate_return) {
                rate = dep_trial / dt;
                hosford_return(a, G, sigma_y, H, q, s, principal, dep_trial, ep, dep, Pr, C, dt,
                               rate, passes);
            } else if (a != 0) {
                hosford_return_plain(a, G, sigma_y, H, q, s, principal, ep, dep, passes);
            } else if (rate_return) {
                plastic_return_rate(G, sigma_y, sigma_y_star, q, s, ep, dep, Pr, C, 0.0, dt, rate);
            } else {
                radial_return(sigma_y, sigma_y_star, q, s, dep_trial, ep, dep);
            }
            flow = law(ep);
            if (cp != 0.0) T += slot(P, kWorkFraction) * q * dep / (cp * slot(P, kDensity));
        }
        for (int i = 0; i < 6; ++i)
            e_el[i] = s[i] / (2.0 * G);

        // The softening strain follows the plastic rate with the lag es0/edot_soft and never
        // falls.
        if (es0 != 0.0 && T < slot(P, kSoftTmax) && slot(P, kSoftRate) > 0.0 && dt > 0.0) {
            const double tau = es0 / slot(P, kSoftRate);
            const double y = std::exp(-dt / tau);
            es = std::fmax(es, y * es + (1.0 - y) * tau * dep / dt);
        }
        // The viscous stress along the relaxed rate (its direction from before any return).
        if (rate_r > 0.0)
            for (int i = 0; i < 6; ++i)
                s[i] += sigma_v * r[i] / rate_r;

        const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
        if (damage_type != 0) {
            double qd = sym3_von_mises(s);
            const std::int32_t size_cap = nearest(h[hh::kSizeCap]);
            damage_step(failure_type, P + kSlotDamageReferences - 1, P + kSlotDamageParameters - 1,
                        h[hh::kDamage1], h[hh::kDamage2], s, qd, p, strain, ep, dep, rate, T, theta,
                        h + 16, size_cap, volume);
            D = std::fmax(h[hh::kDamage1], h[hh::kDamage2]);
        }
        h[hh::kPlasticStrain] = ep;
        h[hh::kTemperature] = T;
        h[hh::kDamage] = D;
        h[hh::kFlowStress] = flow;
        h[hh::kSofteningStrain] = es;
        h[hh::kSoftening] = 1.0 - As;
    }
    double pressure = p;
    if (D >= 1.0 && failure_type < 2) {
        for (double& v : s)
            v = 0.0;
        if (failure_type == 1) ++failed_points;
        if (nearest(slot(P, kNoTension)) == 1) pressure = std::fmax(p, 0.0);
    }
    for (int i = 0; i < 3; ++i) {
        stress[i] = s[i] - pressure;
        stress[i + 3] = s[i + 3];
    }
}

} // namespace tervane::hss_body
