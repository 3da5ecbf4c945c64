#include "materials/mat_za.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"

#include <cmath>

namespace tervane {

namespace {

namespace hz = za_history;

enum ZaSlot : int {
    kDensity = 1,
    kE = 2,
    kNu = 3,
    kSigG = 7,
    kKh = 8,
    kGrain = 9,
    kK = 10,
    kN = 11,
    kB = 12,
    kB0 = 13,
    kAlpha0 = 15,
    kAlpha1 = 16,
    kBeta0 = 17,
    kBeta1 = 18,
    kRate0 = 19,
    kAthermal = 30,
    kCurveE = 31,
    kCurveNu = 32,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kE0 = 196,
    kG0 = 197,
    kK0 = 198,
};

// The elastic constants of the set-up are those of the curves at this temperature.
constexpr double kRoomTemperature = 293.0;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

double value_at(const double* P, int value_slot, int curve_slot, double x) {
    const std::int32_t c = nearest(slot(P, curve_slot));
    return c != 0 ? curve_value(c, x) : slot(P, value_slot);
}

const double kNoDirection[9] = {};
const std::int32_t kNoSwitch = 0;
const double kNoVolume = 0.0;

} // namespace

void mat_za_update(const double* strain, const double* strain_increment, double* stress,
                   double* history, const double* P, std::int32_t& failed_points) {
    double* h = history - 1; // h[k] is history variable k
    const double dt = time_data[kTimeStep];
    double T = h[hz::kTemperature];
    const double E = value_at(P, kE, kCurveE, T);
    const double nu = value_at(P, kNu, kCurveNu, T);
    const double G = E / (2.0 + 2.0 * nu);
    const double ev = strain[0] + strain[1] + strain[2];
    const double p = E * (slot(P, kExpansion) * (slot(P, kTref) - T) + ev) / (6.0 * nu - 3.0);

    const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double mean_e = (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
    double s[6];
    for (int i = 0; i < 3; ++i) {
        s[i] = stress[i] - mean_s + 2.0 * G * (strain_increment[i] - mean_e);
        s[i + 3] = stress[i + 3] + G * strain_increment[i + 3];
    }

    double ep = h[hz::kPlasticStrain];
    double sigma_y = h[hz::kFlowStress];
    double q = 0.0, dep_trial = 0.0, dep = 0.0;
    std::int32_t yielded = 0;
    vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
    if (yielded == 1) {
        const double ep_old = ep, trial = dep_trial, T_old = T;
        const double sigma_a = slot(P, kAthermal), B = slot(P, kB), B0 = slot(P, kB0);
        const double K = slot(P, kK), n = slot(P, kN);
        plastic_rate_solve(G, s, q, sigma_a, B, B0, K, n, slot(P, kAlpha0), slot(P, kAlpha1),
                           slot(P, kBeta0), slot(P, kBeta1), slot(P, kRate0), T, ep, dep_trial, dep,
                           dt);
        const double cp = slot(P, kHeatCapacity);
        if (cp != 0.0)
            T += slot(P, kWorkFraction) * sym3_von_mises(s) * dep / (slot(P, kDensity) * cp);
        // The stored flow stress moves towards the static law at the trial strain, with the
        // athermal and power-law parts following the current shear modulus.
        const double at = ep_old + trial;
        sigma_y += (B * std::exp(-slot(P, kBeta0) * T_old) +
                    (K * std::pow(at, n) + sigma_a) * G / slot(P, kG0) +
                    B0 * std::exp(-slot(P, kAlpha0) * T_old) * std::sqrt(at) - sigma_y) *
                   dep / trial;
    }

    double damage = h[hz::kDamage];
    double damage2 = h[hz::kDamage2];
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    if (damage_type != 0 && (damage < 1.0 || failure_type > 1)) {
        double rate = dt > 0.0 ? dep / dt : 0.0;
        double qd = sym3_von_mises(s);
        damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, damage, damage2, s, qd, p, strain, ep, dep,
                      rate, T, ev, kNoDirection, kNoSwitch, kNoVolume);
    }
    failed_deviator_clear(s, damage, failure_type, failed_points);
    stress_from_deviator(s, p, stress);
    h[hz::kPlasticStrain] = ep;
    h[hz::kFlowStress] = sigma_y;
    h[hz::kTemperature] = T;
    h[hz::kDamage] = damage;
    h[hz::kDamage2] = damage2;
}

void mat_za_init(double* P, double* history, double& G, double& K) {
    double* h = history - 1;
    if (h[hz::kTemperature] == 0.0) h[hz::kTemperature] = slot(P, kTref);
    if (nearest(slot(P, kCurveE)) != 0 && nearest(slot(P, kCurveNu)) != 0) {
        P[kE - 1] = curve_value(nearest(slot(P, kCurveE)), kRoomTemperature);
        P[kNu - 1] = curve_value(nearest(slot(P, kCurveNu)), kRoomTemperature);
    }
    if (nearest(P[kSlotDamageType - 1]) == 15 && h[hz::kDamage2] == 0.0)
        h[hz::kDamage2] = h[hz::kDamage];
    const double l = slot(P, kGrain);
    P[kAthermal - 1] = l > 0.0 ? slot(P, kSigG) + slot(P, kKh) / std::sqrt(l) : slot(P, kSigG);
    h[hz::kFlowStress] =
        slot(P, kB) * std::exp(-slot(P, kBeta0) * h[hz::kTemperature]) + slot(P, kAthermal);
    const double E = slot(P, kE), nu = slot(P, kNu);
    G = E / (2.0 + 2.0 * nu);
    K = E / (3.0 - 6.0 * nu);
    P[kE0 - 1] = E;
    P[kG0 - 1] = G;
    P[kK0 - 1] = K;
}

namespace {

void za_init(InitPoint& c) {
    mat_za_init(c.P, c.H, c.o[0], c.o[1]);
}

constexpr DispatchFlags kZaDispatch{.failure = Failure::Count, .eos = true};

void za_group(const FamilyView& v, const GroupCall& g) {
    update_group<kZaDispatch>(
        v, g, [](PointArgs& a) { mat_za_update(a.strain, a.deps, a.stress, a.h, a.P, a.failed); });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kZaLines[] = {
    R(41, 1, "Density"),
    FcnId(41, 2, "Young's modulus (curve ID)"), Value(41, 2, "Young's modulus"),
    FcnId(41, 3, "Poisson's ratio (curve ID)"), Value(41, 3, "Poisson's ratio"),
    R(41, 7, "sig_g"), R(41, 8, "k_h"), R(41, 9, "l", D::one), R(41, 10, "K"), R(41, 11, "n"),
    R(41, 12, "B"), R(41, 13, "B0"), R(41, 15, "alpha_0"), R(41, 16, "alpha_1"),
    R(41, 17, "beta_0"), R(41, 18, "beta_1"), R(41, 19, "e0", D::unit_rate),
};
constexpr CurveReference kZaReferences[] = {
    F(41, 2, 31, opt, 0, 0, L_ | G_), F(41, 3, 32, opt, 0, 0, L_ | G_),
};
constexpr HistoryChannel kZaChannels[] = {
    {41, 1, 1}, {41, 3, 3}, {41, 4, 4}, {41, 10, 2}, {41, 28, 5}, {41, 68, 4},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_za_model{
    .facts = {.type = 41,
              .command = "MAT_ZA",
              .words = "ZA",
              .field_unit_tags = "2:4 3:5 9:5 10:14 11:2 12:5 14:5 15:5 21:12",
              .history = {.count = hz::kCount,
                          .damage = hz::kDamage,
                          .crack_damage = 6,
                          .increment_1 = hz::kDamage,
                          .increment_2 = hz::kDamage2,
                          .plastic_strain = hz::kPlasticStrain,
                          .temperature = hz::kTemperature,
                          .flow_stress = hz::kFlowStress}},
    .type_name = "Zerilli-Armstrong",
    .block = kZaLines,
    .references = kZaReferences,
    .channels = kZaChannels,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .eos_slot = 6,
                   .elastic_from_functions = ElasticFromFunctions::yes,
                   .after_echo = standin_steps::za_after_echo},
    .init = {.routine = za_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .zeroed = 2},
    .dispatch = kZaDispatch,
    .update = za_group,
};

} // namespace tervane
