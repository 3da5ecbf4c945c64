/*
 * Connects the ceramic point update in ceramic_body to the material dispatch and fills in defaults
 * for its parameter block. mat_ceramic_init replaces zero entries before the updates use them;
 * during a step ceramic_group passes each point to mat_ceramic_update, which adds the current time
 * step and the damage type to the point's own data. The block stays writable throughout, because
 * the update stores into it.
 */
#include "materials/mat_ceramic.hpp"
#include "materials/mat_ceramic_body.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace ceramic_body;

} // namespace

void mat_ceramic_update(const double* strain, const double* deps, double* stress, double* history,
                        double* P, double& bulk_max) {
    // The time step comes from the global time_data at each call, so it must be current before the
    // points are updated. The damage type is kept as a double in P and is rounded to the nearest
    // integer, so that a value just under a whole number is not cut down to the one below.
    ceramic_body::point(
        strain, deps, stress, history, P, bulk_max, time_data[kTimeStep],
        DamageByType{static_cast<std::int32_t>(std::lround(P[kSlotDamageType - 1]))});
}

// Only entries that are exactly zero are replaced, so given values stay and a second call changes
// nothing.
void mat_ceramic_init(double* P) {
    if (P[cs::kBeta - 1] == 0.0) P[cs::kBeta - 1] = 1.0;
    // The default is the failure strain, but at least 0.1: a failure strain of 0.02 gives 0.1, and
    // 0.3 gives 0.3.
    if (P[cs::kBulkingLimit - 1] == 0.0)
        P[cs::kBulkingLimit - 1] = std::max(P[cs::kEpsFail - 1], 0.1);
}

namespace {

void ceramic_init(InitPoint& c) {
    mat_ceramic_init(c.P);
}

constexpr DispatchFlags kDispatch{.words = kWordK, .nonzero = kWordK};

// Only a one-point routine is supplied, so there is no paired form to keep in step with it, and
// a.K receives the bulk modulus.
void ceramic_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(
        v, g, [](PointArgs& a) { mat_ceramic_update(a.strain, a.deps, a.stress, a.h, a.P, a.K); });
}

using namespace slot_lines;

// clang-format off
constexpr SlotLine kLines[] = {
    R(31, 1, "Density"), Shear(31), R(31, 7, "A0"), R(31, 8, "B0"), R(31, 9, "Af"),
    R(31, 10, "Bf"), R(31, 11, "eps_fail"), R(31, 12, "sig_spall"), R(31, 13, "t_spall"),
    R(31, 14, "alpha_spall"), R(31, 15, "K1"), R(31, 16, "K2"), R(31, 17, "K3"),
    R(31, 18, "beta"), R(31, 19, "Kc"), R(31, 20, "sig0_max", D::double_1e20),
    R(31, 21, "sigf_max", D::double_1e20),
};
constexpr HistoryChannel kChannels[] = {
    {31, 1, 1}, {31, 4, 6}, {31, 28, 5}, {31, 30, 4}, {31, 31, 3},
};
// clang-format on

} // namespace

// Not split: every point writes the spall strength into the material's parameter block.
constinit const MaterialDescriptor mat_ceramic_model{
    .facts = {31,
              "MAT_CERAMIC",
              "CERAMIC",
              "2:4 3:5 9:5 11:5 14:14 15:3 17-19:5",
              "",
              {6, 6, 3, 5, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    .type_name = "ceramic",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::ceramic_elastic,
                   .failure = standin_steps::ceramic_failure,
                   .before_echo = standin_steps::ceramic_before_echo},
    .init = {.routine = ceramic_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kDispatch,
    .update = ceramic_group,
};

} // namespace tervane
