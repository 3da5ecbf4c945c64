/*
 * Connects the 2018 concrete model, type 51, to the run. Once the block has been echoed, zero
 * divisors are refused; initialisation then completes the block, stores the point length and
 * returns a viscous term for the time step. The update forwards a point to the shared point
 * routine with the global time step and takes the block as read-only, so a default has to be in
 * place before the first update.
 */
#include "materials/mat_concrete_2018.hpp"
#include "materials/mat_concrete_2018_body.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/concrete_common.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace concrete_2018_slot;
using namespace concrete;
namespace h_ = concrete_2018_history;

using concrete_2018_body::slot;

} // namespace

void mat_concrete_2018_update(const double* strain, const double* deps, double* stress, double* h,
                              const double* P, double& bulk, double& filter) {
    // The time comparison is false as long as the current time equals the start time, which sets
    // the first cycle apart.
    concrete_2018_body::point(strain, deps, stress, h, P, bulk, filter, time_data[kTimeStep],
                              time_data[kCurrentTime] != time_start, HostCurve{});
}

double mat_concrete_2018_init(double* P, double* h, double V) {
    double* S = P - 1; // S[k] is slot k
    // This writes to the parameter block itself, not to the point. Repeating it does no harm:
    // later calls with the same block find 1 and leave it, and a value given by the user is kept.
    if (S[kEdot0] == 0.0) S[kEdot0] = 1.0;
    h[h_::kLength - 1] = std::cbrt(V);
    // With E = 3e10 in slot 2 and a density of 2400, the root is 1.2e7, so a viscosity of 1.2e4
    // returns 1e-3. A viscosity of 0 returns 0. Unlike type 60, the term is not divided by edot_0.
    return S[kViscosity] / std::sqrt(2.0 * S[2] * S[mat_slot::kDensity]);
}

namespace {

// The divisors of the update that the command leaves open are refused once the echo has
// shown them.
void concrete_2018_after_echo(MaterialWork& m) {
    // The checks run in slot order. Slot 2 is also a divisor in mat_concrete_2018_init. A zero
    // edot_0 is not refused here, since initialisation replaces it by 1.
    refuse_zero(m, 2, m.slot(2));
    refuse_zero(m, kK0, m.slot(kK0));
    refuse_zero(m, kKL, m.slot(kKL));
    refuse_zero(m, kP0, m.slot(kP0));
    refuse_zero(m, kEpsL, m.slot(kEpsL));
}

void concrete_2018_init(InitPoint& c) {
    // The length comes from c.V as it stands; no point count is passed, unlike in type 60.
    c.o[0] = mat_concrete_2018_init(c.P, c.H, c.V);
}

// Both words are needed because the update receives a.K and a.d as references.
constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordK | kWordD};

void concrete_2018_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_concrete_2018_update(a.strain, a.deps, a.stress, a.h, a.P, a.K, a.d);
    });
}

using namespace slot_lines;

constexpr SlotLine kLines[] = {
    R(51, 1, "Density"),
    Shear(51),
    R(51, 7, "K_0"),
    R(51, 8, "K_L"),
    R(51, 9, "p_0"),
    R(51, 10, "p_L"),
    R(51, 11, "eps_L"),
    Near(51, 12, "n"),
    R(51, 13, "f_t"),
    R(51, 14, "f_c"),
    R(51, 15, "r"),
    R(51, 16, "k"),
    R(51, 17, "epsf_t"),
    R(51, 18, "epsf_c"),
    R(51, 19, "c"),
    R(51, 20, "G_I"),
    R(51, 21, "xi"),
    R(51, 22, "bfac"),
    R(51, 23, "K_c"),
    R(51, 24, "edot_0", D::one),
    R(51, 25, "Associated flow"),
    R(51, 26, "gamma"),
    R(51, 31, "p_s"),
    R(51, 32, "eta"),
};
// The number pairs are the same as for type 60, so a change to the history order of one model has
// to be checked against its own table.
constexpr HistoryChannel kChannels[] = {{51, 1, 10}, {51, 4, 8},  {51, 10, 19}, {51, 28, 3},
                                        {51, 30, 4}, {51, 31, 6}, {51, 32, 5},  {51, 38, 7}};

} // namespace

// The point update writes only its own point and reads no curve: groups may be split.
constinit const MaterialDescriptor mat_concrete_2018_model{
    .facts = {51,
              "MAT_CONCRETE_2018",
              "CONCRETE_2018",
              "2:4 3:5 9-12:5 15-17:5 21:11 22:3 25:14 26:12",
              "",
              {19, 8, 6, 3, 0, 0, 10, 0, 0, 7, 19, 0, 0}},
    .type_name = "concrete 2018",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::k_slot7_elastic,
                   .failure = standin_steps::concrete_2018_failure,
                   .before_echo = standin_steps::concrete_2018_before_echo,
                   .after_echo = concrete_2018_after_echo},
    .init = {.routine = concrete_2018_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kO1}},
    .dispatch = kDispatch,
    .update = concrete_2018_group,
    .split_groups = true,
};

} // namespace tervane
