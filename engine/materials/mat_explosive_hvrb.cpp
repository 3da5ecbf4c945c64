/*
 * Ties the type 72 burn update to the material framework through one descriptor, which carries the
 * input check, the point initialisation, the group update and the output tables. A group's points
 * go through the single update or the lane version, and both raise the element's bulk stiffness
 * word. Initialisation must come before the first update, which reads the stored length and
 * volume.
 */
#include "materials/mat_explosive_hvrb.hpp"

#include "core/lane_width.hpp"
#include "core/run_phase.hpp"
#include "materials/mat_explosive_hvrb_body.hpp"
#include "materials/mat_explosive_hvrb_lanes.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"

#include "core/messages.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

// The stiffness is returned, not stored; the caller takes the maximum over the points.
double mat_explosive_hvrb_update(const double* strain, const double* deps, double* stress,
                                 double* h, const double* P, double dt, double t) {
    return hvrb_body::point(strain, deps, stress, h, P, dt, t);
}

namespace {

// The update inlined into the width entry of the points' lane run.
struct PointsInLanes {
    double dt, t;
    template <int M> [[gnu::always_inline]] void operator()(LaneArgs<M>& a) const {
        hvrb_body::lanes<M, InLanesRun>(a, dt, t);
    }
};

} // namespace

// Wraps dt and t in a functor because the lane run picks the width M itself and passes only the
// lane arguments.
void mat_explosive_hvrb_update_points(const double* strain, const double* deps, double* stress,
                                      double* const* h, double* P, double dt, double t,
                                      double* const* K, std::int32_t count) {
    lane_points_update(hvrb_body::kLaneKind, strain, deps, stress, h, P, K, count,
                       PointsInLanes{dt, t});
}

// The length scales the artificial viscosity, and the volume turns energies per unit volume into
// point totals. With V = 8 the length is 2 and the energy 8 e0, the same value the update writes
// while the burn fraction is 0.
void mat_explosive_hvrb_init(const double* P, double* h, double V) {
    h[hvrb_history::kLength - 1] = std::cbrt(V);
    h[hvrb_history::kEnergy - 1] = P[kHvrbEnergySlot - 1] * V;
    h[hvrb_history::kInitialVolume - 1] = V;
}

namespace {

// Used for both the group update and the descriptor, so the two agree. K is the one stiffness word
// named, as the update yields no shear or decay value.
constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordK};

void hvrb_init(InitPoint& c) {
    mat_explosive_hvrb_init(c.P, c.H, c.V);
}

void hvrb_group(const FamilyView& v, const GroupCall& g) {
    // Read once, so the whole group sees the same step. A current time of exactly 0 switches the
    // artificial viscosity off in the point update.
    const double dt = time_data[kTimeStep], t = time_data[kCurrentTime];
    const auto single = [dt, t](PointArgs& a) {
        const double k = mat_explosive_hvrb_update(a.strain, a.deps, a.stress, a.h, a.P, dt, t);
        a.K = std::max(a.K, k);
    };
    // Points side by side (burnt ones, or unburnt and mixing ones): each one's library calls
    // stay its own, the arithmetic between is shared out over the lanes.
    const auto side_by_side = [dt, t]<int N>(LaneArgs<N>& a) {
        hvrb_body::lanes<N, InLanesRun>(a, dt, t);
    };
    update_group<kDispatch>(
        v, g, single, NoPairUpdate{},
        LaneUpdate<decltype(side_by_side), true>{hvrb_body::kLaneKind, side_by_side});
}

constexpr std::int32_t kInconsistentElastic = 220;

// G as given, K from the density and the sound speed c0 of the Gruneisen constants.
void hvrb_elastic(MaterialWork& m) {
    // K = density * c0^2 is the slope of the first shock segment's pressure at zero compression,
    // so the elastic stiffness matches the start of that curve.
    const double c0 = m.slot(10);
    standin_steps::from_g_k(m, m.slot(2), m.slot(1) * c0 * c0);
    // Poisson's ratio turns negative when 3K < 2G. Density 2 and c0 = 1 give K = 2; with G = 4
    // that is (6 - 8) / (2 (6 + 4)) = -0.1, which is reported as an error.
    if (m.nu < 0.0) msg_error(m.family(), -1, 1 + m.t, 5, kInconsistentElastic, 1);
}

using namespace slot_lines;
// clang-format off
constexpr SlotLine kLines[] = {
    R(72, 1, "Density"), Shear(72, "Shear modulus"), line(72, 0, "Bulk modulus", SlotShown::bulk),
    R(72, 7, "sigy0"), R(72, 8, "Q"), R(72, 9, "C"), R(72, 10, "c0 (Gruneisen EOS)"),
    R(72, 11, "s0 (Gruneisen EOS)"), R(72, 12, "c1 (Gruneisen EOS)"),
    R(72, 13, "s1 (Gruneisen EOS)"), R(72, 14, "Gamma (Gruneisen EOS)"), R(72, 15, "A"),
    R(72, 16, "B"), R(72, 17, "R1"), R(72, 18, "R2"), R(72, 19, "ohm"), R(72, 20, "e0"),
    R(72, 23, "pI", D::double_1e20), R(72, 24, "pR"), R(72, 25, "Z"), R(72, 26, "M", D::one),
    R(72, 27, "X", D::microsecond), R(72, 28, "tauR"),
};
// clang-format on

// Channel 1 effective plastic strain, 46 burn fraction.
constexpr HistoryChannel kChannels[] = {
    {72, 1, hvrb_history::kPlasticStrain},
    {72, 46, hvrb_history::kBurnFraction},
};

} // namespace

// Both damage entries name the burn fraction, so here a damage of 1 means fully burnt, not failed;
// the dispatch flags accordingly declare no failure.
constinit const MaterialDescriptor mat_explosive_hvrb_model{
    .facts = {.type = 72,
              .command = "MAT_EXPLOSIVE_HVRB",
              .words = "EXPLOSIVE_HVRB",
              .history = {.count = hvrb_history::kCount,
                          .damage = hvrb_history::kDamage,
                          .crack_damage = hvrb_history::kDamage}},
    .type_name = "explosive HVRB",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.elastic_input = hvrb_elastic,
                   .before_echo = standin_steps::gpu_host_before_echo},
    .init = {.routine = hvrb_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kZero}},
    .dispatch = kDispatch,
    .update = hvrb_group,
    .split_groups = true,
};

} // namespace tervane
