#pragma once
// The point update of the visco-plastic model (type 32), written once for the CPU loop and
// the device units (mat_visco_plastic.hpp gives the slots and the history). The damage step
// is the caller's (damage.hpp: DamageByType on the CPU, DamageOf<T> in a unit made for one
// damage type); dt is the time step. The viscous curve may be a function of the point's
// state, handed over through the evaluator's run-wide context: the points of a group run one
// after another.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/mat_visco_plastic.hpp"
#include "materials/plasticity.hpp"
#include "materials/run_curve.hpp"
#include "model/curves.hpp"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace tervane::visco_plastic_body {

namespace hv = vp_history;

enum VpSlot : int {
    kDensity = 1,
    kE = 2,
    kSigy = 7,
    kQ1 = 8,
    kC1 = 9,
    kQ2 = 10,
    kC2 = 11,
    kViscousCurve = 12,
    kDecayTime = 13,
    kAlpha = 14,
    kBeta = 15,
    kM = 16,
    kT0 = 17,
    kTm = 18,
    kStiffeningExponent = 19,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kShear = 197,
    kBulk = 198,
};

// The total equivalent deviatoric strain, for a function in place of the viscous curve.
inline constexpr int kContextDeviatoricStrain = 172;
// Below this the time step is taken as none: no rate is formed from it.
inline constexpr double kSmallStep = 1e-20;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

inline constexpr std::int32_t kNoSwitch = 0;
inline constexpr double kNoVolume = 0.0;

// The context values a function in place of the viscous curve may read.
inline void viscous_context(double p, double ep, double sigma0, double T, double rate_v, double D,
                            double ebar) {
    eval_context[kContextPressure] = p;
    eval_context[kContextPlasticStrain] = ep;
    eval_context[kContextYieldStress] = sigma0;
    eval_context[kContextTemperature] = T;
    eval_context[kContextStrainRate] = rate_v;
    eval_context[kContextDamage] = std::fmin(D, 1.0);
    eval_context[kContextDeviatoricStrain] = ebar;
}

// curve(n, x) is the curve lookup: the run's evaluator on the CPU, the curve table on a device,
// where no curve is a function and the context goes unread.
template <class Damage, class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* strain_increment, double* stress,
                        std::int32_t& failed_points, double* history, const double* P,
                        double& decay, double& max_shear, double& viscous_ratio, double dt,
                        const Damage& damage_step, const Curve& curve = Curve{}) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, kShear), K = slot(P, kBulk);
    double ep = h[hv::kPlasticStrain];
    double D = h[hv::kDamage];
    double T = h[hv::kTemperature];

    double* e_el = h + hv::kElasticStrain;
    const double mean_d = (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
    const double mean_e = (strain[0] + strain[1] + strain[2]) / 3.0;
    double s[6], e_t[6];
    for (int i = 0; i < 3; ++i) {
        e_el[i] += strain_increment[i] - mean_d;
        e_el[i + 3] += 0.5 * strain_increment[i + 3];
        e_t[i] = strain[i] - mean_e;
        e_t[i + 3] = 0.5 * strain[i + 3];
    }
    for (int i = 0; i < 6; ++i)
        s[i] = 2.0 * G * e_el[i];
    const double theta =
        strain[0] + strain[1] + strain[2] + slot(P, kExpansion) * (slot(P, kTref) - T);
    const double p = -K * theta;

    const double m = slot(P, kM), T0 = slot(P, kT0), Tm = slot(P, kTm);
    double v = 1.0;
    // Below T0 the base of the power is negative: no softening there.
    if (m != 0.0 && Tm > T0 && T > T0) v = T >= Tm ? 0.0 : 1.0 - std::pow((T - T0) / (Tm - T0), m);
    const double sigma0 = slot(P, kSigy);
    const double w = slot(P, kBeta) == 0.0
                         ? 1.0
                         : std::fmin(std::fmax(1.0 + slot(P, kBeta) * p / sigma0, 0.5), 1.5);
    const auto flow = [&](double e) {
        return w * v *
               (sigma0 + slot(P, kQ1) * (1.0 - std::exp(-slot(P, kC1) * e)) +
                slot(P, kQ2) * (1.0 - std::exp(-slot(P, kC2) * e)));
    };
    const double sigma_y = flow(ep);
    double q = 0.0, dep_trial = 0.0, dep = 0.0;
    std::int32_t yielded = 0;
    vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
    if (yielded == 1) {
        const double q_trial = q;
        radial_return(sigma_y, flow(ep + dep_trial), q, s, dep_trial, ep, dep);
        for (int i = 0; i < 6; ++i)
            e_el[i] *= q / q_trial;
        const double cp = slot(P, kHeatCapacity);
        if (cp != 0.0) T += slot(P, kWorkFraction) * dep * q / (cp * slot(P, kDensity));
    }

    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    if (damage_type != 0) {
        // The model forms its rate only after this; the rate-dependent damage types derive
        // their own from 0.
        double rate = 0.0;
        double damage2 = h[hv::kInitialDamage];
        // Local copies: a device unit cannot take the address of a host constant.
        const double no_direction[9] = {};
        const std::int32_t no_switch = kNoSwitch;
        const double no_volume = kNoVolume;
        damage_step(failure_type, P + kSlotDamageReferences - 1, P + kSlotDamageParameters - 1, D,
                    damage2, s, q, p, strain, ep, dep, rate, T, theta, no_direction, no_switch,
                    no_volume);
    }
    for (int i = 0; i < 3; ++i) {
        stress[i] = s[i] - p;
        stress[i + 3] = s[i + 3];
    }

    const double ebar = sym3_equiv_strain(e_t);
    const double a = slot(P, kAlpha), na = slot(P, kStiffeningExponent);
    double F = 0.0;
    // With an exponent below 1 the term has no finite value at zero strain: none there.
    if (a != 0.0 && (ebar > 0.0 || na >= 1.0)) {
        const double f = std::pow(ebar, na - 1.0);
        for (int i = 0; i < 6; ++i)
            stress[i] += 2.0 * a * G * f * e_t[i];
        max_shear = std::fmax(max_shear, G * (1.0 + na * a * f));
        F = 3.0 * a * G * std::pow(ebar, na + 1.0) / (na + 1.0);
    } else {
        max_shear = std::fmax(max_shear, G);
    }

    const std::int32_t viscous = nearest(slot(P, kViscousCurve));
    if (dt > kSmallStep && viscous != 0) {
        const double tau = slot(P, kDecayTime);
        const double I = tau != 0.0 ? std::exp(-dt / tau) : 0.0;
        decay = I;
        double* r = h + hv::kRate;
        for (int i = 0; i < 3; ++i) {
            r[i] = I * r[i] + (1.0 - I) * strain_increment[i] / dt;
            r[i + 3] = I * r[i + 3] + (1.0 - I) * 0.5 * strain_increment[i + 3] / dt;
        }
        const double rate_v = sym3_equiv_strain(r);
        if (rate_v > 0.0) {
            if constexpr (std::is_same_v<Curve, RunCurve>)
                viscous_context(p, ep, sigma0, T, rate_v, D, ebar);
            const double sigma_v = curve(viscous, rate_v);
            viscous_ratio =
                std::fmax(viscous_ratio,
                          sigma_v / (rate_v * std::sqrt(2.0 * slot(P, kDensity) * slot(P, kE))));
            for (int i = 0; i < 6; ++i)
                stress[i] += sigma_v * r[i] / rate_v;
        }
    }

    if (damage_type != 0 && D >= 1.0 && failure_type < 2) {
        stress[0] = stress[1] = stress[2] = -p;
        stress[3] = stress[4] = stress[5] = 0.0;
        q = 0.0;
        if (failure_type == 1) {
            ++failed_points;
#if !defined(__CUDA_ARCH__)
            // A device cannot mark the mesh: the failed point's element is eroded from its
            // status after the update.
            mesh_changed_mark();
#endif
        }
    }

    h[hv::kPlasticStrain] = ep;
    h[hv::kDamage] = D;
    h[hv::kTemperature] = T;
    h[hv::kEnergy] = 0.5 * (p * p / K + q * q / (3.0 * G)) + F;
}

} // namespace tervane::visco_plastic_body
