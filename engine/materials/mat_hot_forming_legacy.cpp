/*
 * Connects the shared point update of type 54 to the run: set-up first checks the temperature and
 * the creep constants, then derives the moduli at 293, and the group routine later passes each
 * point to the body. The body relies on those checks, because it divides by the absolute
 * temperature and by the creep constants without testing them again. The history is only read
 * during set-up.
 */
#include "materials/mat_hot_forming_legacy.hpp"
#include "materials/mat_hot_forming_legacy_body.hpp"

#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"
#include "materials/table_exp.hpp"
#include "model/curves.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervane {

namespace {

using namespace hot_forming_legacy_body;

} // namespace

void mat_hot_forming_legacy_update(const double* strain, const double* strain_increment,
                                   double* stress, double* history, double* params,
                                   std::int32_t& failed_points) {
    // The half step goes along with the time step because the averaged strain rate decays by
    // exp(-half_step / t_avg) between updates. For the damage type, index_word returns 0 at once
    // and rounds any other value.
    hot_forming_legacy_body::point(
        strain, strain_increment, stress, history, params, failed_points, time_data[kTimeStep],
        time_data[kHalfStep],
        DamageByType{hot_forming_legacy_body::index_word(params[kSlotDamageType - 1])});
}

// Changes the block alone. Slots 2 and 3 take the curve values at 293 where a curve number is set,
// and the moduli below are formed from the result, so the curves have to be evaluated first.
void mat_hot_forming_legacy_init(double* params, double& shear, double& bulk) {
    double* P = params;
    if (nearest(slot(P, kYoungsCurve)) != 0)
        P[kYoungs - 1] = curve_value(nearest(slot(P, kYoungsCurve)), kInitTemperature);
    if (nearest(slot(P, kPoissonCurve)) != 0)
        P[kPoisson - 1] = curve_value(nearest(slot(P, kPoissonCurve)), kInitTemperature);
    const double E = slot(P, kYoungs);
    const double nu = slot(P, kPoisson);
    P[kYoungs293 - 1] = E;
    // E = 70000 and nu = 0.25 give G = 70000 / 2.5 = 28000 and K = 70000 / 1.5 = 46667. As nu
    // nears 0.5 the divisor of K goes to 0.
    P[kShear - 1] = E / (2.0 * nu + 2.0);
    P[kBulk - 1] = E / (3.0 - 6.0 * nu);
    shear = slot(P, kShear);
    bulk = slot(P, kBulk);
}

namespace {

// The Arrhenius terms divide by the absolute temperature: a point at or below absolute zero
// (a model in kelvin without an initial temperature) has no rates to speak of.
void hot_forming_legacy_init(InitPoint& c) {
    const double absolute = c.H[hl::kTemperature - 1] + slot(c.P, kAbsoluteOffset);
    // Written as a negation so that NaN stops the run as well. At exactly 0 the body's exp(Q / RT)
    // would divide by zero.
    if (!(absolute > 0.0)) {
        std::printf(" Error: hot forming material, legacy form (type 54) at element %d, point "
                    "%d: the absolute temperature %g is not positive; the thermally activated "
                    "flow needs a temperature above absolute zero\n",
                    element_i2u_(c.e, c.t), c.p, absolute);
        std::fflush(stdout);
        program_exit_(1);
    }
    // The creep strain is divided by M cubed and by the square of alpha times E, so neither may be
    // 0 while the law is on. With v_D = 0 the body skips creep altogether, and M = 0 or alpha = 0
    // is then accepted.
    if (slot(c.P, kFrequency) != 0.0 &&
        (slot(c.P, kTaylor) == 0.0 || slot(c.P, kCreepAlpha) == 0.0)) {
        std::printf(" Error: hot forming material, legacy form (type 54): the creep law has a "
                    "frequency factor v_D but its Taylor factor M or its constant alpha is 0\n");
        std::fflush(stdout);
        program_exit_(1);
    }
    mat_hot_forming_legacy_init(c.P, c.o[0], c.o[1]);
}

// The eos flag goes with the eos_slot entry of the descriptor below; type 56 sets neither.
constexpr DispatchFlags kHotFormingLegacyDispatch{.failure = Failure::Count, .eos = true};

void hot_forming_legacy_group(const FamilyView& v, const GroupCall& g) {
    update_group<kHotFormingLegacyDispatch>(v, g, [](PointArgs& a) {
        mat_hot_forming_legacy_update(a.strain, a.deps, a.stress, a.h, a.P, a.failed);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kHotFormingLegacyLines[] = {
    R(54, 1, "Density"),
    FcnId(54, 2, "Young's modulus (curve ID)"), Value(54, 2, "Young's modulus"),
    FcnId(54, 3, "Poisson's ratio (curve ID)"), Value(54, 3, "Poisson's ratio"),
    R(54, 7, "c_01"), R(54, 8, "c_02"), R(54, 9, "c_s1", D::one), R(54, 10, "c_s2"),
    R(54, 11, "c_ss1"), R(54, 12, "c_ss2"), R(54, 13, "c_e1"), R(54, 14, "c_e2"),
    R(54, 15, "a"), R(54, 16, "b"), R(54, 17, "B"), R(54, 18, "Q"),
    R(54, 19, "edot_min", D::unit_rate), R(54, 20, "t_avg"), R(54, 23, "M"),
    R(54, 24, "alpha"), R(54, 25, "U_0"), R(54, 26, "V_0"), R(54, 27, "v_D"),
    R(54, 28, "c_r1"), R(54, 29, "c_r2"),
};

// The curve numbers of E and nu sit in slots 31 and 32 here, not in 101 and 102 as for type 56, so
// the two tables cannot be exchanged.
constexpr CurveReference kHotFormingLegacyReferences[] = {
    F(54, 2, 31, opt, 0, 0, L_ | G_), F(54, 3, 32, opt, 0, 0, L_ | G_),
};

// History variable 7 holds the rate of the yielding part only: the body stores it without the
// creep increment, although variable 1 accumulates both. In a step with creep but no yielding,
// variable 1 grows while variable 7 is 0.
constexpr HistoryChannel kHotFormingLegacyChannels[] = {
    {54, 1, 1}, {54, 3, 3}, {54, 38, 7}, {54, 71, 8},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_hot_forming_legacy_model{
    .facts = {.type = 54,
              .command = "MAT_HOT_FORMING",
              .words = "HOT_FORMING_LEGACY",
              .field_unit_tags = "2:4 3:5 9:5 10:14 11:2 12:5 14:5 15:5 21:12",
              .history = {.count = hl::kCount,
                          .damage = hl::kDamage,
                          .crack_damage = 6,
                          .increment_1 = hl::kDamage,
                          .increment_2 = hl::kDamage2,
                          .plastic_strain = hl::kPlasticStrain,
                          .temperature = hl::kTemperature}},
    .type_name = "hot forming (legacy)",
    .block = kHotFormingLegacyLines,
    .references = kHotFormingLegacyReferences,
    .channels = kHotFormingLegacyChannels,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .eos_slot = 6,
                   .elastic_from_functions = ElasticFromFunctions::yes,
                   .after_echo = standin_steps::hot_forming_after_echo},
    .init = {.routine = hot_forming_legacy_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .zeroed = 2},
    .dispatch = kHotFormingLegacyDispatch,
    .update = hot_forming_legacy_group,
};

} // namespace tervane
