/*
 * Connects the MM ceramic law to the engine: one path prepares a point's history, the other
 * advances it by a step. The init routine folds the initial damage into the working damage
 * variables and derives a viscous length from the parameters. The group update then passes stress,
 * history and the two output words to the shared point body, together with the current time state.
 */
#include "materials/mat_mm_ceramic.hpp"
#include "materials/mat_mm_ceramic_body.hpp"

#include "core/run_phase.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/mm_ceramic_common.hpp"

namespace tervane {

namespace {

namespace ms = mm_ceramic_slot;
namespace hm = mm_ceramic_history;

// Slots count from 1, so slot 21 is read at P[20].
inline double slot(const double* P, int k) {
    return P[k - 1];
}

} // namespace

void mat_mm_ceramic_update(const double* strain, const double* deps, double* stress,
                           double* history, const double* P, double& bulk, double& filter_factor) {
    // The last argument is an exact comparison, false as long as the current time still equals the
    // start time.
    mm_ceramic_body::point(strain, deps, stress, history, P, bulk, filter_factor,
                           time_data[kTimeStep], time_data[kCurrentTime] != time_start);
}

// The length is the viscosity over sqrt(2 E density): viscosity 2, E 50 and density 4 give 2 / 20
// = 0.1. E and density must both be positive for the quotient to be finite.
void mat_mm_ceramic_init(const double* P, double* history, double& viscous_length) {
    // Shifted by one so that the history constants, which count from 1, index directly; h[0] lies
    // before the array and must not be touched.
    double* h = history - 1;
    const double d0 = h[hm::kInitialDamage];
    h[hm::kCompressionDamage] += d0;
    h[hm::kTensionDamage] += d0;
    h[hm::kDamage] += d0;
    // Cleared after the three additions, so running the routine again adds nothing more. An
    // initial damage of 0.3 on zero history leaves 0.3 in each damage variable.
    h[hm::kInitialDamage] = 0.0;
    viscous_length = slot(P, ms::kViscosity) / std::sqrt(2.0 * slot(P, mat_slot::kYoungsModulus) *
                                                         slot(P, mat_slot::kDensity));
}

namespace {

void mm_ceramic_init(InitPoint& c) {
    mat_mm_ceramic_init(c.P, c.H, c.o[0]);
}

// Two words are declared because the update writes both a.K and a.d.
constexpr DispatchFlags kDispatch{.words = kWordK | kWordD};

void mm_ceramic_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_mm_ceramic_update(a.strain, a.deps, a.stress, a.h, a.P, a.K, a.d);
    });
}

using namespace slot_lines;

// clang-format off
constexpr SlotLine kLines[] = {
    R(53, 1, "Density"), Shear(53), R(53, 7, "sig_c"), R(53, 8, "sig_x"),
    R(53, 9, "pressure_x"), R(53, 10, "cap on yield strength", D::double_1e20),
    R(53, 11, "alpha"), R(53, 12, "epsp_f"), R(53, 13, "yield"), R(53, 15, "K"),
    R(53, 16, "beta"), R(53, 17, "epsv_max", D::double_1e20), R(53, 18, "c"), R(53, 19, "eps0"),
    R(53, 20, "psi"), R(53, 21, "d"), R(53, 22, "d_dec"), R(53, 23, "c1"), R(53, 24, "c2"),
    R(53, 25, "c3"), R(53, 26, "c4"),
};
constexpr HistoryChannel kChannels[] = {
    {53, 1, 1}, {53, 4, 6}, {53, 28, 5}, {53, 30, 4}, {53, 65, 2},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_mm_ceramic_model{
    .facts = {53,
              "MAT_MM_CERAMIC",
              "MMC MM_CERAMIC",
              "2:4 3:5 9-12:5 17:5 21:12 23:11 24:3",
              "",
              {13, 6, 3, 5, 0, 0, 1, 0, 0, 0, 0, 0, 13}},
    .type_name = "MM ceramic",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::k_slot15_elastic,
                   .failure = standin_steps::mm_ceramic_failure,
                   .after_defaults = standin_steps::mm_ceramic_after_defaults},
    .init = {.routine = mm_ceramic_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kO1}},
    .dispatch = kDispatch,
    .update = mm_ceramic_group,
    .split_groups = true,
};

} // namespace tervane
