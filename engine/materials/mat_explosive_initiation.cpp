/*
 * Prepares points of an explosive for the first cycle and passes their stress updates, singly or
 * side by side in lanes, to explosive_init_body, which holds the arithmetic of a step. Setup comes
 * first: it writes lengths, volumes and starting fractions into the history and the default
 * pressure floor into the parameter block. The group routine then reads the step and time once and
 * hands single and lane forms of the update to the dispatcher. The descriptor at the end ties
 * setup, update and input table to the material type.
 */
#include "materials/mat_explosive_initiation.hpp"

#include "core/lane_width.hpp"
#include "core/run_phase.hpp"
#include "materials/mat_explosive_initiation_body.hpp"
#include "materials/mat_explosive_initiation_lanes.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace s_ = explosive_init_slot;
namespace h_ = explosive_init_history;

// Takes slot numbers from 1, as the header lists them, so slot 1 is P[0]; k = 0 would read before
// the block.
double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// The element length's share of the time-step viscosity term (0.03 sqrt(2)).
constexpr double kLengthFactor = 0.04242640687119285;

} // namespace

double mat_explosive_init_update(const double* strain, const double* deps, double* stress,
                                 double* h, const double* P, double dt, double t) {
    return explosive_init_body::point(strain, deps, stress, h, P, dt, t);
}

namespace {

// The update inlined into the width entry of the points' lane run.
struct PointsInLanes {
    // Carried as members because the lane run passes the call operator nothing but the lane
    // arguments.
    double dt, t;
    template <int M> [[gnu::always_inline]] void operator()(LaneArgs<M>& a) const {
        explosive_init_body::lanes<M, InLanesRun>(a, dt, t);
    }
};

} // namespace

void mat_explosive_init_update_points(const double* strain, const double* deps, double* stress,
                                      double* const* h, double* P, double dt, double t,
                                      double* const* K, std::int32_t count) {
    lane_points_update(LaneKernel::ExplosiveInitUpdate, strain, deps, stress, h, P, K, count,
                       PointsInLanes{dt, t});
}

// Besides the point's history this may write to P, so the block must be writable here, while the
// single update takes it as const.
void mat_explosive_init_init(double* P, double* h, double* stress, double V, double element_volume,
                             std::int32_t family, double& viscous) {
    static constexpr double kFamilyFactor[9] = {1.0, 1.25, 1.0, 1.0, 1.5, 1.5, 1.0, 1.0, 1.5};
    const double l = std::cbrt(element_volume);
    // A floor left at zero becomes one so low that it hardly ever acts. A repeated call finds the
    // nonzero value and leaves it alone.
    if (P[s_::kCutoff - 1] == 0.0) P[s_::kCutoff - 1] = -1.0e20;
    const double e_b = slot(P, s_::kEnergy);
    // Rounding before the comparison lets a start value stored as 0.9999 still count as 1.
    const bool developed = std::lround(slot(P, s_::kStart)) == 1;
    // The reacted fractions start at 0 (or 1 fully reacted) whatever the element size, which
    // has variables of its own.
    h[h_::kLength - 1] = l;
    // The clamp keeps the table index within 0..8: family 0 is treated as 1, family 12 as 9. With
    // an element volume of 8 and family 2, l is 2 and the stored size 2 / 1.25 = 1.6.
    h[h_::kSize - 1] = l / kFamilyFactor[std::clamp(family, 1, 9) - 1];
    h[h_::kEnergy - 1] = e_b * V;
    h[h_::kVolume - 1] = V;
    // The reference length acts as a lower bound, so elements smaller than it share one viscosity
    // term.
    viscous = std::max(l, slot(P, s_::kReferenceLength)) * kLengthFactor;
    const double c = slot(P, s_::kViscosity);
    // Without a positive coefficient the square root and division are skipped, and the bulk
    // modulus and density are not read.
    if (c > 0.0)
        viscous +=
            c / std::sqrt(2.0 * slot(P, mat_slot::kBulkModulus) * slot(P, mat_slot::kDensity));
    for (const std::int32_t k : h_::kDeveloped)
        h[k - 1] = developed ? 1.0 : 0.0;
    // A fully reacted point starts with its whole energy and the matching pressure, negative in
    // the normal stresses: a coefficient of 0.3 and an energy of 10 give -3 in each. The shear
    // stresses stay as they came.
    if (developed) {
        h[h_::kEnergyDensity - 1] = e_b;
        stress[0] = stress[1] = stress[2] = -slot(P, s_::kGamma) * e_b;
    }
}

namespace {

void initiation_init(InitPoint& c) {
    mat_explosive_init_init(c.P, c.H, c.S, c.V, c.Vm * c.n, c.t, c.o[0]);
}

// Used both as the template argument of update_group and in the descriptor, so the two can't
// disagree.
constexpr DispatchFlags kDispatch{.failure = Failure::Count, .words = kWordK, .eos = true};

void initiation_group(const FamilyView& v, const GroupCall& g) {
    const double dt = time_data[kTimeStep], t = time_data[kCurrentTime];
    const auto single = [dt, t](PointArgs& a) {
        const double k = mat_explosive_init_update(a.strain, a.deps, a.stress, a.h, a.P, dt, t);
        // Keeps the larger stiffness, so the accumulator must hold a valid value before the first
        // point.
        a.K = std::max(a.K, k);
    };
    // The points side by side: each one's library calls stay its own, the rest of the long
    // chain of the update is shared out over the lanes.
    const auto side_by_side = [dt, t]<int N>(LaneArgs<N>& a) {
        explosive_init_body::lanes<N, InLanesRun>(a, dt, t);
    };
    // The kernel kind is the one mat_explosive_init_update_points passes, so both routes follow
    // the same width rule.
    update_group<kDispatch>(
        v, g, single, NoPairUpdate{},
        LaneUpdate<decltype(side_by_side), true>{LaneKernel::ExplosiveInitUpdate, side_by_side});
}

using namespace slot_lines;
// clang-format off
constexpr SlotLine kLines[] = {
    R(68, 1, "Density"), Shear(68, "Shear modulus"), R(68, 7, "Bulk modulus"),
    R(68, 8, "gamma"), R(68, 9, "A"), R(68, 10, "B"), R(68, 11, "n"), R(68, 12, "ohm"),
    R(68, 13, "e_b"), R(68, 14, "eps"), R(68, 15, "xi_1"), R(68, 16, "pb_1"), R(68, 17, "tb_1"),
    R(68, 18, "alpha_1"), R(68, 19, "xi_2"), R(68, 20, "pb_2"), R(68, 21, "tb_2"),
    R(68, 22, "alpha_2"), R(68, 23, "c"), R(68, 24, "beta"), R(68, 25, "delta"),
    R(68, 26, "b"), Near(68, 27, "init0"), R(68, 28, "p_c"), R(68, 29, "l_ref"),
};
// clang-format on

// Channels as the type table gives them: 1 effective plastic strain, 46 burn fraction, 89
// and 90 the device model's variables.
constexpr HistoryChannel kChannels[] = {{68, 1, 1}, {68, 46, 10}, {68, 89, 3}, {68, 90, 7}};

} // namespace

constinit const MaterialDescriptor mat_explosive_initiation_model{
    .facts = {.type = 68,
              .command = "MAT_EXPLOSIVE_INITIATION",
              .words = "EXPLOSIVE_INITIATION",
              .field_unit_tags = "2:4 3:5 9:5 11:5 12:5 15:5 18:5 19:3 22:5 23:3 25:2",
              .history = {.count = h_::kCount,
                          .damage = h_::kReacted,
                          .crack_damage = h_::kReacted,
                          .plastic_strain = h_::kPlasticStrain}},
    .type_name = "explosive initiation",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.eos_slot = 6,
                   .elastic_input = standin_steps::k_slot7_elastic,
                   .before_echo = standin_steps::gpu_host_before_echo,
                   .after_echo = standin_steps::explosive_initiation_after_echo},
    .init = {.routine = initiation_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK},
             .after = {StiffnessSource::kKeep, StiffnessSource::kKeep, StiffnessSource::kO1},
             .zeroed = 1},
    .dispatch = kDispatch,
    .update = initiation_group,
    .split_groups = true,
};

} // namespace tervane
