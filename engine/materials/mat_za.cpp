/*
 * Ties the type-41 point routine of za_body to the CPU run and describes the model to the solver
 * through its descriptor. Set-up has to come first, because it writes the athermal stress, the
 * reference shear modulus and the starting flow stress that the update reads back from the block
 * and the history. The update then works on one point at a time, taking the time step from the
 * run's global time data and the damage step from the damage type in the block.
 */
#include "materials/mat_za.hpp"
#include "materials/mat_za_body.hpp"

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

using namespace za_body;

} // namespace

void mat_za_update(const double* strain, const double* strain_increment, double* stress,
                   double* history, const double* P, std::int32_t& failed_points) {
    za_body::point(strain, strain_increment, stress, history, P, failed_points,
                   time_data[kTimeStep], DamageByType{za_body::nearest(P[kSlotDamageType - 1])});
}

void mat_za_init(double* P, double* history, double& G, double& K) {
    double* h = history - 1;
    // Zero counts as not set, so a point that already has a temperature keeps it. This precedes
    // the flow stress below, which depends on it.
    if (h[hz::kTemperature] == 0.0) h[hz::kTemperature] = slot(P, kTref);
    // Both curves must be given for the slots to be overwritten; otherwise E and nu stay as
    // entered.
    if (nearest(slot(P, kCurveE)) != 0 && nearest(slot(P, kCurveNu)) != 0) {
        P[kE - 1] = curve_value(nearest(slot(P, kCurveE)), kRoomTemperature);
        P[kNu - 1] = curve_value(nearest(slot(P, kCurveNu)), kRoomTemperature);
    }
    if (nearest(P[kSlotDamageType - 1]) == 15 && h[hz::kDamage2] == 0.0)
        h[hz::kDamage2] = h[hz::kDamage];
    // A grain size of zero or less drops the k_h term instead of dividing by zero. With sig_g =
    // 100, k_h = 20 and l = 4 the athermal stress is 100 + 20 / 2 = 110.
    const double l = slot(P, kGrain);
    P[kAthermal - 1] = l > 0.0 ? slot(P, kSigG) + slot(P, kKh) / std::sqrt(l) : slot(P, kSigG);
    // The static law at zero plastic strain, where the K and B0 terms vanish for positive n. It
    // needs the athermal slot filled just above.
    h[hz::kFlowStress] =
        slot(P, kB) * std::exp(-slot(P, kBeta0) * h[hz::kTemperature]) + slot(P, kAthermal);
    // E = 210 and nu = 0.3 give G = 210 / 2.6 = 80.8 and K = 210 / 1.2 = 175; nu must stay below
    // 0.5, where K's divisor reaches zero.
    const double E = slot(P, kE), nu = slot(P, kNu);
    G = E / (2.0 + 2.0 * nu);
    K = E / (3.0 - 6.0 * nu);
    P[kE0 - 1] = E;
    // The update divides the current G by this value to scale the athermal and power-law stresses,
    // so it must not be zero.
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
