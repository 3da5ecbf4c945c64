/*
 * Registers the type-62 point update with the program and computes the material's viscous length.
 * The descriptor at the end ties together the parameter labels, the output channels, the init
 * routine and the group update. The init routine reads the processed parameter block and leaves it
 * unchanged, giving one number back. The time step for a direct update comes from the run-wide
 * time_data.
 */
#include "materials/mat_yeoh.hpp"

#include "core/run_phase.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/mat_yeoh_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/rubber_common.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace yeoh_slot;
namespace h_ = yeoh_history;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// Terms count from 1 and are stored in pairs: term 3 has its alpha in slot 19 and its beta in slot
// 20.
double alpha_of(const double* P, std::int32_t k) {
    return slot(P, kFirstTerm + 2 * (k - 1));
}
double beta_of(const double* P, std::int32_t k) {
    return slot(P, kFirstTerm + 2 * (k - 1) + 1);
}

} // namespace

void mat_yeoh_update(const double* strain, const double* deps, double* stress, const double* F,
                     double* h, const double* P, double /*volume*/, double& g_run, double& relax,
                     std::int32_t& failed) {
    yeoh_body::point(strain, deps, stress, F, h, P, g_run, relax, failed, time_data[kTimeStep]);
}

// Weights each active alpha by the smallest decay time over its own, so the fastest terms count
// most. Alpha 2 with beta 0.1 and alpha 4 with beta 0.4 give tau 0.1 and a sum of 2 + 4 * 0.25 =
// 3.
void mat_yeoh_init(const double* P, double& viscous_length) {
    double tau = 1.0e20;
    bool any = false;
    // An alpha of 0 marks an absent term, whose beta must not lower tau. The point update uses the
    // same test.
    for (std::int32_t k = 1; k <= kTerms; ++k)
        if (alpha_of(P, k) != 0.0) {
            tau = std::min(tau, beta_of(P, k));
            any = true;
        }
    // Without this exit tau would still be its starting 1e20 and stand for no term.
    if (!any) {
        viscous_length = 0.0;
        return;
    }
    // The same floor applies to tau and to each beta below, so a term with beta 0 gets a ratio of
    // 1 and not 0 / 0.
    tau = std::max(tau, 1.0e-10);
    double sum = 0.0;
    for (std::int32_t k = 1; k <= kTerms; ++k)
        if (const double alpha = alpha_of(P, k); alpha != 0.0)
            sum += alpha * tau / std::max(beta_of(P, k), 1.0e-10);
    // The larger modulus gives the shorter length.
    const double modulus =
        std::max(slot(P, mat_slot::kYoungsModulus), slot(P, mat_slot::kBulkModulus));
    viscous_length = sum / std::sqrt(2.0 * modulus * slot(P, mat_slot::kDensity));
}

namespace {

// The routine fills a single output, which .after takes as its third entry, behind G and K.
void yeoh_init(InitPoint& c) {
    mat_yeoh_init(c.P, c.o[0]);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Count,
                                  .words = kWordG | kWordD,
                                  .q_from_word3 = true,
                                  .d_one = true,
                                  .eos = true};

void yeoh_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) { soft_body::yeoh62(a); });
}

using namespace slot_lines;

// The labels of slots 15 to 34 must keep the alternation that alpha_of and beta_of compute. Slot
// 12, shown as q, is read as kBeta, the factor on the largest energy in the softening.
constexpr SlotLine kLines[] = {
    R(62, 1, "Density"),   R(62, 2, "Bulk modulus"), R(62, 7, "C10"),    R(62, 8, "C20"),
    R(62, 9, "C30"),       R(62, 10, "r"),           R(62, 11, "m"),     R(62, 12, "q"),
    R(62, 13, "psi_fail"), R(62, 15, "alpha1"),      R(62, 16, "beta1"), R(62, 17, "alpha2"),
    R(62, 18, "beta2"),    R(62, 19, "alpha3"),      R(62, 20, "beta3"), R(62, 21, "alpha4"),
    R(62, 22, "beta4"),    R(62, 23, "alpha5"),      R(62, 24, "beta5"), R(62, 25, "alpha6"),
    R(62, 26, "beta6"),    R(62, 27, "alpha7"),      R(62, 28, "beta7"), R(62, 29, "alpha8"),
    R(62, 30, "beta8"),    R(62, 31, "alpha9"),      R(62, 32, "beta9"), R(62, 33, "alpha10"),
    R(62, 34, "beta10"),
};

// Positions come from yeoh_history, so a change of the history layout carries over to these
// channels.
constexpr HistoryChannel kChannels[] = {{62, 3, h_::kTemperature},
                                        {62, 4, h_::kDamage},
                                        {62, 40, h_::kSoftening},
                                        {62, 54, h_::kDissipated}};

} // namespace

// The 66 in the facts equals yeoh_history::kCount: six single values plus ten terms of six
// filtered rates. Raising kTerms needs six more places for each added term.
constinit const MaterialDescriptor mat_yeoh_model{
    .facts = {62,
              "MAT_YEOH",
              "YEOH",
              "2:4 3:5 9-11:5 13:5 15:5 17:11 18:3 19:11 20:3 21:11 22:3 23:11 24:3",
              "",
              {66, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0}},
    .type_name = "Yeoh",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.thermal_slot = true,
                   .eos_slot = 6,
                   .notes = false,
                   .moduli = standin_steps::bulk_from_slot2,
                   .after_echo = standin_steps::yeoh_after_echo},
    .init = {.routine = yeoh_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kO1}},
    .dispatch = kDispatch,
    .update = yeoh_group,
    // Not split: the thermal curves are looked up through the curve table, which keeps
    // the last segment in its records.
};

} // namespace tervane
