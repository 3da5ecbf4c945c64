/*
 * Ties the ceramic's point update to the engine through the descriptor at the end, which names the
 * routines for input, start and cycle. The start routine replaces zero parameters that the update
 * cannot use well and sets the relative volume. In each cycle the group routine hands every
 * point's arrays to the update, which adds the current time step and turns a failed point into the
 * element's flag and a mesh mark.
 */
#include "materials/mat_jh_ceramic.hpp"
#include "materials/mat_jh_ceramic_body.hpp"

#include "core/messages.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace jh_ceramic_body;

constexpr std::int32_t kInvalidValue = 171;

} // namespace

void mat_jh_ceramic_update(const double* deps, double* stress, std::int32_t& flag, double* history,
                           const double* P, double V, double V0, double& bulk_max) {
    // Stress, history and bulk_max are written whatever the result. Damage that has reached 1
    // stays there, so a failed point returns true again on later calls; the flag is only set here,
    // never cleared.
    if (jh_ceramic_body::point(deps, stress, history, P, V, V0, bulk_max, time_data[kTimeStep])) {
        flag = 1;
        mesh_changed_mark();
    }
}

void mat_jh_ceramic_init(double* P, double* history) {
    double* h = history - 1;
    // With an exponent of 0, pow gives 1 and the intact strength no longer depends on pressure.
    // For A = 0.9 and P* + T* = 0.5 the exponent 1 gives 0.45, the exponent 0 gives 0.9.
    if (P[js::kN - 1] == 0.0) P[js::kN - 1] = 1.0;
    // The processing gives eps0 its default; a block that reaches here without one would
    // divide by zero in the rate term.
    if (P[js::kRate0 - 1] == 0.0) P[js::kRate0 - 1] = 1.0;
    // With D2 = 0 this floor is the whole fracture strain: a plastic increment of 1e-6 gives a
    // ratio of 10000, which the body caps at damage 1.
    if (P[js::kD1 - 1] == 0.0) P[js::kD1 - 1] = kFractureStrainFloor;
    if (h[hj::kRelativeVolume] == 0.0) h[hj::kRelativeVolume] = 1.0;
}

namespace {

void jh_ceramic_init(InitPoint& c) {
    mat_jh_ceramic_init(c.P, c.H);
}

// Only the two formulations exist: any other value would leave the points without pressure.
void jh_ceramic_after_echo(MaterialWork& m) {
    standin_steps::jh_ceramic_after_echo(m);
    // Compared unrounded, while the body rounds: 0.4 would run as formulation 0 there but is
    // reported here.
    const double v = m.slot(js::kFormulation);
    if (v != 0.0 && v != 1.0) msg_error(m.family(), -1, 4 + m.t, 5, kInvalidValue, 1);
}

constexpr DispatchFlags kDispatch{
    .failure = Failure::Flag, .words = kWordK, .flag_marks_mesh = true};

void jh_ceramic_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_jh_ceramic_update(a.deps, a.stress, a.flag, a.h, a.P, a.V, a.V0, a.K);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kLines[] = {
    R(20, 1, "Density"), Shear(20), R(20, 7, "A"), R(20, 8, "B"), R(20, 9, "C"),
    R(20, 10, "m"), R(20, 11, "n"), R(20, 12, "eps0", D::unit_rate), R(20, 13, "T"),
    R(20, 14, "sfmax"), R(20, 15, "hel"), R(20, 16, "phel"), R(20, 28, "shel"),
    R(20, 17, "beta"), R(20, 18, "D1"), R(20, 19, "D2"), R(20, 20, "K1"), R(20, 21, "K2"),
    R(20, 22, "K3"), Trunc(20, 23, "erode"), R(20, 24, "Smax_i", D::double_1e20),
    R(20, 25, "Smax_f", D::double_1e20),
};
// The last number is the history index and has to follow jh_ceramic_history: 1 plastic strain, 4
// damage, 2 bulking, 5 relative volume.
constexpr HistoryChannel kChannels[] = {
    {20, 1, 1}, {20, 4, 4}, {20, 5, 2}, {20, 32, 5},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_jh_ceramic_model{
    .facts = {20,
              "MAT_JH_CERAMIC",
              "JH_CERAMIC",
              "2:4 3:5 14:12 15:5 17:5 18:5 22-24:5",
              "2:5 3:5",
              {6, 4, 0, 4, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    .type_name = "Johnson-Holmquist ceramic",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::jh_ceramic_elastic,
                   .failure = standin_steps::jh_ceramic_failure,
                   .before_echo = standin_steps::jh_ceramic_before_echo,
                   .after_echo = jh_ceramic_after_echo,
                   .sanity = {.youngs_message = 235}},
    .init = {.routine = jh_ceramic_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kDispatch,
    .update = jh_ceramic_group,
    .split_groups = true,
};

} // namespace tervane
