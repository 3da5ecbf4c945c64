/*
 * Connects the shared point update of type 56 to the run: set-up prepares the parameter block and
 * the starting history, and the group routine then passes each point to the body with the run's
 * time step and a damage evaluator. Set-up has to come first, since the grain-size law starts from
 * sizes it fills in. The descriptor at the end hands both routines and the tables to the rest of
 * the program.
 */
#include "materials/mat_hot_forming.hpp"
#include "materials/mat_hot_forming_body.hpp"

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

using namespace hot_forming_body;

} // namespace

void mat_hot_forming_update(const double* strain, const double* strain_increment, double* stress,
                            double* history, double* params, std::int32_t& failed_points) {
    // The block stores its type numbers as doubles, so the damage type is rounded here: 2.0
    // selects type 2. The body calls the evaluator only for a type other than 0.
    hot_forming_body::point(strain, strain_increment, stress, history, params, failed_points,
                            time_data[kTimeStep],
                            DamageByType{hot_forming_body::nearest(params[kSlotDamageType - 1])});
}

// Where curves are given, slots 2 and 3 are overwritten with the values at 293. The update then
// ignores those two slots and evaluates the curves at the point's own temperature.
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
    // E = 210000 and nu = 0.3 give G = 210000 / 2.6 = 80769 and K = 210000 / 1.2 = 175000. nu has
    // to stay below 0.5, where the divisor of K reaches 0.
    P[kShear - 1] = E / (2.0 * nu + 2.0);
    P[kBulk - 1] = E / (3.0 - 6.0 * nu);
    shear = slot(P, kShear);
    bulk = slot(P, kBulk);
    // Only a size of 0 is replaced, so sizes already in the history survive: with L_ini = 50,
    // stored sizes 0, 20, 0 become 50, 20, 50.
    for (int k : {hh::kGrainRecrystallised, hh::kGrainDeformed, hh::kGrainMean})
        if (h[k] == 0.0) h[k] = slot(P, kLini);
}

namespace {

// The creep and recrystallisation rates divide by the absolute temperature: a point that
// starts at or below absolute zero (a model in kelvin without an initial temperature) would
// never creep, without a word.
void hot_forming_init(InitPoint& c) {
    const double absolute = c.H[hh::kTemperature - 1] + slot(c.P, kAbsoluteOffset);
    // The negated test also refuses a NaN temperature, which a plain comparison with <= 0 would
    // let through.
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

// One constant feeds both the template argument of the group loop and the descriptor, so the two
// cannot disagree.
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

// Slots 101 and 102 are the ones set-up and update read as curve numbers for E and nu; a 0 there
// means the constant in slot 2 or 3 applies.
constexpr CurveReference kHotFormingReferences[] = {
    F(56, 2, 101, opt, 0, 0, L_ | G_), F(56, 3, 102, opt, 0, 0, L_ | G_),
};

constexpr HistoryChannel kHotFormingChannels[] = {
    {56, 1, 1}, {56, 3, 3}, {56, 10, 6}, {56, 38, 7}, {56, 59, 13}, {56, 60, 14}, {56, 61, 15},
    {56, 62, 12}, {56, 73, 2}, {56, 74, 8}, {56, 75, 11}, {56, 77, 10}, {56, 78, 16},
};
// clang-format on

} // namespace

// Constant initialisation makes the descriptor ready before any dynamic initialiser runs, so
// start-up code in other units can read it.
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
