#include "materials/mat_visco_plastic.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"

#include <cmath>

namespace tervane {

namespace {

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
constexpr int kContextDeviatoricStrain = 172;
// Below this the time step is taken as none: no rate is formed from it.
constexpr double kSmallStep = 1e-20;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

const double kNoDirection[9] = {};
const std::int32_t kNoSwitch = 0;
const double kNoVolume = 0.0;

} // namespace

void mat_visco_plastic_update(const double* strain, const double* strain_increment, double* stress,
                              std::int32_t& failed_points, double* history, const double* P,
                              double& decay, double& max_shear, double& viscous_ratio) {
    double* h = history - 1; // h[k] is history variable k
    const double dt = time_data[kTimeStep];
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
        damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, D, damage2, s, q, p, strain, ep, dep, rate, T,
                      theta, kNoDirection, kNoSwitch, kNoVolume);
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

    const std::int32_t curve = nearest(slot(P, kViscousCurve));
    if (dt > kSmallStep && curve != 0) {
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
            eval_context[kContextPressure] = p;
            eval_context[kContextPlasticStrain] = ep;
            eval_context[kContextYieldStress] = sigma0;
            eval_context[kContextTemperature] = T;
            eval_context[kContextStrainRate] = rate_v;
            eval_context[kContextDamage] = std::fmin(D, 1.0);
            eval_context[kContextDeviatoricStrain] = ebar;
            const double sigma_v = curve_value(curve, rate_v);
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
            mesh_changed_mark();
        }
    }

    h[hv::kPlasticStrain] = ep;
    h[hv::kDamage] = D;
    h[hv::kTemperature] = T;
    h[hv::kEnergy] = 0.5 * (p * p / K + q * q / (3.0 * G)) + F;
}

void mat_visco_plastic_init(double* P, double* stress, double* history, double& zeroed) {
    double* h = history - 1;
    const double T = h[hv::kTemperature] != 0.0 ? h[hv::kTemperature] : slot(P, kTref);
    const double thermal = slot(P, kExpansion) * slot(P, kBulk) * (slot(P, kTref) - T);
    stress[0] = stress[1] = stress[2] = thermal;
    zeroed = 0.0;
    h[hv::kInitialDamage] = h[hv::kDamage];
    h[hv::kTemperature] = T;
    if (P[kStiffeningExponent - 1] == 0.0) P[kStiffeningExponent - 1] = 2.0;
}

namespace {

void vp_init(InitPoint& c) {
    double zeroed = 0.0;
    mat_visco_plastic_init(c.P, c.S, c.H, zeroed);
}

constexpr DispatchFlags kVpDispatch{.failure = Failure::Count, .words = kWordG | kWordQ | kWordD};

void vp_group(const FamilyView& v, const GroupCall& g) {
    update_group<kVpDispatch>(v, g, [](PointArgs& a) {
        mat_visco_plastic_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P, a.d, a.G, a.q);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kVpLines[] = {
    R(32, 1, "Density"), R(32, 2, "Young's modulus"), R(32, 3, "Poisson's ratio"),
    R(32, 7, "sigy"), R(32, 8, "Q1"), R(32, 9, "C1"), R(32, 10, "Q2"), R(32, 11, "C2"),
    Curve(32, 12, "lcv"), R(32, 13, "cdec"), R(32, 14, "alpha"), R(32, 15, "beta"),
    R(32, 16, "m"), R(32, 17, "T0"), R(32, 18, "Tm"),
};
constexpr CurveReference kVpReferences[] = {
    S(32, 12, 12, opt, 2, 6, N_),
};
constexpr HistoryChannel kVpChannels[] = {
    {32, 1, 1}, {32, 3, 4}, {32, 4, 2}, {32, 28, 3}, {32, 68, 2},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_visco_plastic_model{
    .facts = {.type = 32,
              .command = "MAT_VISCO_PLASTIC",
              .words = "VISCO_PLASTIC",
              .field_unit_tags = "2:4 3:5 9:5 10:5 12:5 15:12 19:8 20:8",
              .history = {.count = hv::kCount,
                          .damage = hv::kDamage,
                          .crack_damage = hv::kDamage,
                          .plastic_strain = hv::kPlasticStrain,
                          .temperature = hv::kTemperature,
                          .initial_damage = 7}},
    .type_name = "visco-plastic",
    .block = kVpLines,
    .references = kVpReferences,
    .channels = kVpChannels,
    .parameters = {.damage_slot = true, .thermal_slot = true},
    .init = {.routine = vp_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kVpDispatch,
    .update = vp_group,
};

} // namespace tervane
