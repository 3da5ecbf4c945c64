/*
 * Gives the unburnt grains of two powder materials, types 39 and 70, their elastic-plastic stress
 * with damage, and registers both types. Each group function hands its points to a point update,
 * and both updates share one strength routine that differs only in the history positions it is
 * given. The porous type also starts its burn state and energy in an init routine and counts a
 * point as failed once it has burnt out. The tables and descriptors at the end tie these routines
 * to the input slots, curve references and output channels.
 */
#include "materials/mat_powder_burn.hpp"

#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_properties.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"
#include "model/feature_counts.hpp"

#include <cmath>

namespace tervane {

namespace {

namespace s_ = powder_burn_slot;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// The grains' strength at one point, history positions of ep, D and D2 given; returns false
// for a material without solid strength (nothing touched).
bool grain_strength(const double* strain, const double* deps, double* stress, std::int32_t& failed,
                    double* h, const double* P, std::int32_t at_ep, std::int32_t at_damage,
                    std::int32_t at_damage2) {
    // Exact zero is the sign for no solid strength; stress, history and the failure count then
    // stay as they came in.
    if (slot(P, s_::kYoungsModulus) == 0.0) return false;
    const double G = slot(P, mat_slot::kShearModulus);
    const double K = slot(P, mat_slot::kBulkModulus);
    const double dv = deps[0] + deps[1] + deps[2];
    const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
    // Pressure is positive in compression and already includes this step: a mean stress of -10, K
    // = 100 and dv = -0.01 give p = 10 + 1 = 11.
    const double p = -mean_s - K * dv;
    double s[6];
    for (int i = 0; i < 3; ++i) {
        s[i] = stress[i] - mean_s + 2.0 * G * (deps[i] - dv / 3.0);
        // G rather than 2G, because the shear increments are engineering shear.
        s[i + 3] = stress[i + 3] + G * deps[i + 3];
    }
    const double A = slot(P, s_::kA), B = slot(P, s_::kB), n = slot(P, s_::kN);
    double ep = h[at_ep - 1];
    // Yield stress at the plastic strain stored before this step: A = 100, B = 400, n = 0.5 and ep
    // = 0.04 give 180.
    const double sigma_y = A + B * std::pow(ep, n);
    double q = 0.0, dep_trial = 0.0, dep = 0.0;
    std::int32_t yielded = 0;
    vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
    // The return also gets the yield stress after the trial plastic increment, to account for
    // hardening: with the numbers above and an increment of 0.05, ep + dep_trial is 0.09 and the
    // value is 220.
    if (yielded == 1)
        radial_return(sigma_y, A + B * std::pow(ep + dep_trial, n), q, s, dep_trial, ep, dep);

    double D = h[at_damage - 1], D2 = h[at_damage2 - 1];
    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    // With damage type 0, D and D2 go back to the history unchanged. Otherwise the damage update
    // runs after the plastic return, so it gets the returned deviator, and its rate, direction and
    // switch inputs are passed as zeros.
    if (damage_type != 0) {
        double rate = 0.0;
        const double zero = 0.0;
        const double direction[9] = {};
        const std::int32_t no_switch = 0;
        damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, D, D2, s, q, p, strain, ep, dep, rate, zero,
                      zero, direction, no_switch, zero);
    }
    // Only the deviator is cleared; the pressure is put back below, so a failed point still
    // carries -p on the diagonal. Failure type 1 also raises the count, and does so again in each
    // later update while D stays at 1.
    if (D >= 1.0 && failure_type < 2) {
        for (double& v : s)
            v = 0.0;
        if (failure_type == 1) ++failed;
    }
    for (int i = 0; i < 3; ++i)
        stress[i] = s[i] - p;
    for (int i = 3; i < 6; ++i)
        stress[i] = s[i];
    h[at_ep - 1] = ep;
    h[at_damage - 1] = D;
    h[at_damage2 - 1] = D2;
    return true;
}

} // namespace

// The return value is dropped because nothing follows the strength step for this type.
void mat_powder_burn_update(const double* strain, const double* deps, double* stress,
                            std::int32_t& failed, double* h, const double* P) {
    namespace h_ = powder_burn_history;
    grain_strength(strain, deps, stress, failed, h, P, h_::kPlasticStrain, h_::kDamage,
                   h_::kDamage2);
}

void mat_powder_burn_porous_update(const double* strain, const double* deps, double* stress,
                                   std::int32_t& failed, double* h, const double* P) {
    namespace h_ = powder_burn_porous_history;
    // Without solid strength the update ends here, so burning out is not counted for such a
    // material.
    if (!grain_strength(strain, deps, stress, failed, h, P, h_::kPlasticStrain, h_::kDamage,
                        h_::kDamage2))
        return;
    if (h[h_::kBurnState - 1] > kPowderBurntOut) ++failed;
}

// Overwrites both variables, so calling it again would reset the burn. The energy is the total for
// the volume V, not a density: an energy of 3 per unit mass, density 2 and V = 0.5 store 3.
void mat_powder_burn_porous_init(const double* P, double* h, double V) {
    namespace h_ = powder_burn_porous_history;
    h[h_::kBurnState - 1] = slot(P, s_::kEta);
    h[h_::kEnergy - 1] = slot(P, s_::kEnergy) * slot(P, mat_slot::kDensity) * V;
}

namespace {

// Shared by the group templates and both descriptors, so the two cannot disagree. The point
// updates report failure by incrementing a counter, which is the mode named here.
constexpr DispatchFlags kDispatch{.failure = Failure::Count};

void powder_burn_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_powder_burn_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P);
    });
}

void porous_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_powder_burn_porous_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P);
    });
}

void porous_init(InitPoint& c) {
    mat_powder_burn_porous_init(c.P, c.H, c.V);
}

// The porous bed burns through the powder-burn coupling as the grains of type 39 do.
void porous_after_echo(MaterialWork&) {
    // These are program-wide switches, not part of the material's own block; the work argument is
    // not needed.
    explosive_present = 1;
    powder_burn_flag = 1;
    powder_burn_material_present[1] = 1;
}

using namespace slot_lines;
using namespace curve_refs;
// clang-format off
constexpr SlotLine kLines39[] = {
    R(39, 1, "Density"), R(39, 2, "Young's modulus"), R(39, 3, "Poisson's ratio"),
    R(39, 7, "cv"), R(39, 8, "gamma"), FcnId(39, 9, "Internal energy function"),
    Value(39, 9, "e0"), R(39, 10, "b"), Curve(39, 11, "lcid"), R(39, 12, "Ti"),
    R(39, 13, "pi"), FcnId(39, 14, "Grain heating function"), Value(39, 14, "ti"),
    R(39, 15, "Local burn"), R(39, 16, "A"), R(39, 17, "B"), R(39, 18, "n"), R(39, 19, "T0"),
    R(39, 23, "eta"), R(39, 24, "ad"), R(39, 25, "md"), R(39, 26, "nd"), R(39, 27, "pd"),
};
// The strength routine reads both types through the same slot constants, so A, B and n must keep
// the same slots, 16 to 18, in both tables.
constexpr SlotLine kLines70[] = {
    R(70, 1, "Density"), R(70, 2, "Young's modulus"), R(70, 3, "Poisson's ratio"),
    R(70, 7, "cv"), R(70, 8, "gamma"), R(70, 9, "e0"), R(70, 10, "b"), Curve(70, 11, "fid_burn"),
    R(70, 12, "Ti"), R(70, 13, "pi"), FcnId(70, 14, "Powder heating function"),
    Value(70, 14, "ti"), R(70, 15, "eta"), R(70, 16, "A"), R(70, 17, "B"), R(70, 18, "n"),
    R(70, 19, "T0"),
};
constexpr CurveReference kReferences39[] = {
    F(39, 9, 20, opt, 2, 3, N_), S(39, 11, 11, opt, 2, 5, X_), F(39, 14, 21, opt, 2, 8, N_),
};
// Slot 9 has no entry here, unlike type 39, because e0 is a plain number for this type and not
// possibly a function.
constexpr CurveReference kReferences70[] = {
    S(70, 11, 11, opt, 2, 5, X_), F(70, 14, 21, opt, 2, 8, N_),
};
// clang-format on

// Channels as the type table gives them, the coupling's variables among them.
constexpr HistoryChannel kChannels39[] = {
    {39, 1, 5},  {39, 3, 1},  {39, 4, 6},  {39, 28, 7},
    {39, 47, 3}, {39, 68, 6}, {39, 70, 2}, {39, 72, 4},
};
constexpr HistoryChannel kChannels70[] = {
    {70, 1, 3}, {70, 3, 1}, {70, 4, 4}, {70, 28, 5}, {70, 68, 4}, {70, 91, 2},
};

} // namespace

// Constant initialisation means the descriptor is ready before any dynamic initialiser runs,
// whatever the order of translation units. No init routine is named for this type.
constinit const MaterialDescriptor mat_powder_burn_model{
    .facts = {.type = 39,
              .command = "MAT_POWDER_BURN",
              .words = "POWDER_BURN",
              .history = {.count = powder_burn_history::kCount,
                          .damage = powder_burn_history::kDamage,
                          .crack_damage = powder_burn_history::kDamage,
                          .increment_1 = powder_burn_history::kDamage,
                          .increment_2 = powder_burn_history::kDamage2,
                          .temperature = 1}},
    .type_name = "powder burn",
    .block = kLines39,
    .references = kReferences39,
    .channels = kChannels39,
    .parameters = {.damage_slot = true,
                   .notes = false,
                   .curve_ids_truncated = true,
                   .after_echo = standin_steps::powder_burn_after_echo},
    .dispatch = kDispatch,
    .update = powder_burn_group,
    .split_groups = true,
};

// The init routine is marked required because the update compares the burn state with its limit,
// and that state gets its starting value there.
constinit const MaterialDescriptor mat_powder_burn_porous_model{
    .facts = {.type = 70,
              .command = "MAT_POWDER_BURN_POROUS",
              .words = "POWDER_BURN_POROUS",
              .history = {.count = powder_burn_porous_history::kCount, .temperature = 1}},
    .type_name = "powder burn porous",
    .block = kLines70,
    .references = kReferences70,
    .channels = kChannels70,
    .parameters = {.curve_ids_truncated = true, .after_echo = porous_after_echo},
    .init = {.routine = porous_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kZero}},
    .dispatch = kDispatch,
    .update = porous_group,
    .split_groups = true,
};

} // namespace tervane
