#include "materials/mat_concrete_legacy.hpp"
#include "materials/mat_concrete_legacy_body.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/concrete_common.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace concrete_legacy_slot;
using namespace concrete;
namespace h_ = concrete_legacy_history;

using concrete_legacy_body::slot;

} // namespace

void mat_concrete_legacy_update(const double* strain, const double* deps, double* stress, double* h,
                                const double* P, double& bulk, double& viscous) {
    concrete_legacy_body::point(strain, deps, stress, h, P, bulk, viscous, time_data[kTimeStep],
                                time_data[kCurrentTime] != time_start, HostCurve{});
}

double mat_concrete_legacy_init(const double* P, double* h, double V) {
    h[h_::kLength - 1] = std::cbrt(V);
    return slot(P, kViscosity) / std::sqrt(2.0 * slot(P, 2) * slot(P, mat_slot::kDensity));
}

namespace {

// The cap pressure is refused before the echo derives xi from it.
void concrete_legacy_failure(MaterialWork& m) {
    refuse_zero(m, kP0, m.slot(kP0));
    standin_steps::concrete_2017_failure(m);
}

// The other divisors of the update that the command leaves open, once the echo has shown
// them: G, the cap pressure at full compaction, the compaction strain, the failure strains
// (the tensile one is the whole divisor at a pressure of 0 or below) and the cap onset.
void concrete_legacy_after_echo(MaterialWork& m) {
    refuse_zero(m, 2, m.given[2]);
    refuse_zero(m, kPL, m.slot(kPL));
    refuse_zero(m, kEpsL, m.slot(kEpsL));
    refuse_zero(m, kEpsfT, m.slot(kEpsfT));
    refuse_zero(m, kEpsfC, m.slot(kEpsfC));
    refuse_zero(m, kXi, m.slot(kXi));
}

void concrete_legacy_init(InitPoint& c) {
    c.o[0] = mat_concrete_legacy_init(c.P, c.H, c.V);
}

constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordK | kWordD};

void concrete_legacy_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_concrete_legacy_update(a.strain, a.deps, a.stress, a.h, a.P, a.K, a.d);
    });
}

using namespace slot_lines;

constexpr SlotLine kLines[] = {
    R(34, 1, "Density"), Shear(34),           R(34, 7, "K_0"),    R(34, 8, "K_L"),
    R(34, 9, "p_0"),     R(34, 10, "p_L"),    R(34, 11, "eps_L"), Near(34, 12, "n"),
    R(34, 13, "f_t"),    R(34, 14, "f_c"),    R(34, 15, "r_s"),   R(34, 16, "r_p", D::one),
    R(34, 17, "epsf_t"), R(34, 18, "epsf_c"), R(34, 19, "c"),     R(34, 20, "G_I"),
    R(34, 21, "xi"),     R(34, 22, "bfac"),   R(34, 23, "K_c"),   R(34, 31, "p_s"),
    R(34, 32, "eta"),
};
constexpr HistoryChannel kChannels[] = {{34, 1, 10}, {34, 4, 8},  {34, 10, 19}, {34, 28, 3},
                                        {34, 30, 4}, {34, 31, 6}, {34, 32, 5},  {34, 38, 7}};

} // namespace

// The point update writes only its own point and reads no curve: groups may be split.
constinit const MaterialDescriptor mat_concrete_legacy_model{
    .facts = {34,
              "MAT_CONCRETE_2017",
              "CONCRETE_2017",
              "2:4 3:5 9-12:5 15-17:5 18:12 19:5 20:12 21:11 22:3 24:5",
              "7:12 11:5 12:2",
              {19, 8, 6, 3, 0, 0, 10, 0, 0, 7, 19, 0, 0}},
    .type_name = "concrete legacy",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::concrete_2017_elastic,
                   .failure = concrete_legacy_failure,
                   .before_echo = standin_steps::concrete_2017_before_echo,
                   .after_echo = concrete_legacy_after_echo},
    .init = {.routine = concrete_legacy_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kO1}},
    .dispatch = kDispatch,
    .update = concrete_legacy_group,
    .split_groups = true,
};

} // namespace tervane
