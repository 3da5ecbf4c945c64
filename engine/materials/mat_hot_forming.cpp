#include "materials/mat_hot_forming.hpp"

#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervane {

namespace {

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

constexpr double kInitTemperature = 293.0;
constexpr double kSmallMeasure = 0.001;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

double value_at(const double* P, int k, int curve_slot, double T) {
    const std::int32_t n = nearest(slot(P, curve_slot));
    return n != 0 ? curve_value(n, T) : slot(P, k);
}

const double kZeroDirection[9] = {};
const std::int32_t kZeroSwitch = 0;
const double kZero = 0.0;

} // namespace

void mat_hot_forming_update(const double* strain, const double* strain_increment, double* stress,
                            double* history, double* params, std::int32_t& failed_points) {
    const double* P = params;
    double* h = history - 1; // h[k] is history variable k
    const double dt = time_data[kTimeStep];

    double T = h[hh::kTemperature];
    const double E = value_at(P, kYoungs, kYoungsCurve, T);
    const double nu = value_at(P, kPoisson, kPoissonCurve, T);
    const double cp = value_at(P, kHeatCapacity, kHeatCapacityCurve, T);
    const double G = E / (2.0 * nu + 2.0);

    double theta = strain[0] + strain[1] + strain[2];
    const std::int32_t expansion_curve = nearest(slot(P, kExpansionCurve));
    if (expansion_curve != 0)
        theta +=
            3.0 * (curve_value(expansion_curve, slot(P, kTref)) - curve_value(expansion_curve, T));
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
        damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, damage, damage2, s, qs, pressure, strain, ep,
                      dep, rate, T, theta, kZeroDirection, kZeroSwitch, kZero);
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

void mat_hot_forming_init(double* params, double* history, double& shear, double& bulk) {
    double* P = params;
    double* h = history - 1;
    if (nearest(slot(P, kYoungsCurve)) != 0)
        P[kYoungs - 1] = curve_value(nearest(slot(P, kYoungsCurve)), kInitTemperature);
    if (nearest(slot(P, kPoissonCurve)) != 0)
        P[kPoisson - 1] = curve_value(nearest(slot(P, kPoissonCurve)), kInitTemperature);
    if (P[kNp - 1] == 0.0) P[kNp - 1] = 0.5;
    const double E = slot(P, kYoungs);
    const double nu = slot(P, kPoisson);
    P[kYoungs293 - 1] = E;
    P[kShear - 1] = E / (2.0 * nu + 2.0);
    P[kBulk - 1] = E / (3.0 - 6.0 * nu);
    shear = slot(P, kShear);
    bulk = slot(P, kBulk);
    for (int k : {hh::kGrainRecrystallised, hh::kGrainDeformed, hh::kGrainMean})
        if (h[k] == 0.0) h[k] = slot(P, kLini);
}

namespace {

// The creep and recrystallisation rates divide by the absolute temperature: a point that
// starts at or below absolute zero (a model in kelvin without an initial temperature) would
// never creep, without a word.
void hot_forming_init(InitPoint& c) {
    const double absolute = c.H[hh::kTemperature - 1] + slot(c.P, kAbsoluteOffset);
    if (!(absolute > 0.0)) {
        std::printf(" Error: hot forming material (type 56) at element %d, point %d: the "
                    "absolute temperature %g is not positive; the thermally activated creep "
                    "needs a temperature above absolute zero\n",
                    element_i2u_(c.e, c.t), c.p, absolute);
        std::fflush(stdout);
        program_exit_(1);
    }
    mat_hot_forming_init(c.P, c.H, c.o[0], c.o[1]);
}

constexpr DispatchFlags kHotFormingDispatch{.failure = Failure::Count};

void hot_forming_group(const FamilyView& v, const GroupCall& g) {
    update_group<kHotFormingDispatch>(v, g, [](PointArgs& a) {
        mat_hot_forming_update(a.strain, a.deps, a.stress, a.h, a.P, a.failed);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kHotFormingLines[] = {
    R(56, 1, "Density"),
    FcnId(56, 2, "Young's modulus (curve ID)"), Value(56, 2, "Young's modulus"),
    FcnId(56, 3, "Poisson's ratio (curve ID)"), Value(56, 3, "Poisson's ratio"),
    R(56, 7, "c_01"), R(56, 8, "c_02"), R(56, 9, "c_s1"), R(56, 10, "c_s2"), R(56, 11, "B"),
    R(56, 12, "Q"), R(56, 13, "edot_off", D::tenth_rate), R(56, 14, "d_1"), R(56, 15, "d_2"),
    R(56, 16, "d_3"), R(56, 17, "d_4"), R(56, 18, "d_5"), R(56, 19, "Q_rex"), R(56, 20, "M"),
    R(56, 21, "alpha"), R(56, 22, "U_0"), R(56, 23, "V_0"), R(56, 24, "v_D"), R(56, 25, "e_1"),
    R(56, 26, "e_2"), R(56, 27, "L_ref"), R(56, 28, "L_0"), R(56, 29, "L_cap"),
    R(56, 30, "L_ini"), R(56, 31, "k_L"), R(56, 32, "Q_L"), R(56, 33, "n_L"),
    R(56, 34, "alpha_p"), R(56, 35, "beta_p"), R(56, 36, "gamma_p"), R(56, 37, "fmax_p"),
    R(56, 38, "f0_p"), R(56, 39, "Q_p"), R(56, 40, "n_p"),
};

constexpr CurveReference kHotFormingReferences[] = {
    F(56, 2, 101, opt, 0, 0, L_ | G_), F(56, 3, 102, opt, 0, 0, L_ | G_),
};

constexpr HistoryChannel kHotFormingChannels[] = {
    {56, 1, 1}, {56, 3, 3}, {56, 10, 6}, {56, 38, 7}, {56, 59, 13}, {56, 60, 14}, {56, 61, 15},
    {56, 62, 12}, {56, 73, 2}, {56, 74, 8}, {56, 75, 11}, {56, 77, 10}, {56, 78, 16},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_hot_forming_model{
    .facts = {.type = 56,
              .command = "",
              .words = "HOT_FORMING",
              .history = {.count = hh::kCount,
                          .damage = hh::kDamage,
                          .crack_damage = hh::kDamage,
                          .increment_1 = hh::kDamage,
                          .increment_2 = hh::kDamage2,
                          .plastic_strain = hh::kPlasticStrain,
                          .temperature = hh::kTemperature,
                          .flow_stress = hh::kFlowStress}},
    .type_name = "hot forming",
    .block = kHotFormingLines,
    .references = kHotFormingReferences,
    .channels = kHotFormingChannels,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .elastic_from_functions = ElasticFromFunctions::yes,
                   .before_echo = standin_steps::gpu_host_before_echo,
                   .after_echo = standin_steps::hot_forming_after_echo},
    .init = {.routine = hot_forming_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .zeroed = 2},
    .dispatch = kHotFormingDispatch,
    .update = hot_forming_group,
};

} // namespace tervane
