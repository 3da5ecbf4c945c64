/*
 * Sets the starting stress of elastic points and updates them each step, either one by one or
 * several at a time in lanes. The group routine picks the path from the material's damage type,
 * and both paths take the time step from time_data. The descriptor at the end hands the
 * initialiser, the group routine and the history layout to the rest of the program.
 */
#include "materials/mat_elastic.hpp"
#include "materials/mat_elastic_lanes.hpp"

#include "core/lanes.hpp"
#include "core/run_phase.hpp"
#include "elements/erosion.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace elastic_slot;
namespace h_ = elastic_history;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// History variable k (from 1) of a point.
double& var(double* h, std::int32_t k) {
    return h[k - 1];
}

} // namespace

void mat_elastic_update(const double* strain, const double* deps, double* stress,
                        std::int32_t& failed_points, double* h, double* P, double& g_max,
                        double& k_max, double& decay) {
    mat_elastic_point(strain, deps, stress, failed_points, h, P, g_max, k_max, decay,
                      time_data[kTimeStep]);
}

// Reads the bulk modulus from the parameter block, so that slot must be filled beforehand. The
// last two arguments are ignored.
void mat_elastic_init(double* P, double* stress, const double* strain, double* h,
                      double& viscous_ratio, std::int32_t, std::int32_t) {
    const double t_ref = slot(P, mat_slot::kReferenceTemperature);
    double& temperature = var(h, h_::kTemperature);
    // Zero counts as not set, so a point can't start at exactly zero unless the reference is zero
    // too.
    if (temperature == 0.0) temperature = t_ref;
    const double K = slot(P, mat_slot::kBulkModulus);
    const double theta =
        strain[0] + strain[1] + strain[2] + slot(P, mat_slot::kExpansion) * (t_ref - temperature);
    // Adding one shift to the three normal stresses changes the mean and leaves the deviator
    // alone. With stress (30, 0, 0) and K * theta = 40 the shift is 30, giving (60, 30, 30).
    const double shift = K * theta - (stress[0] + stress[1] + stress[2]) / 3.0;
    for (int k = 0; k < 3; ++k)
        stress[k] += shift;
    // Young's modulus and density must both be positive here, or the ratio is not finite.
    viscous_ratio = slot(P, kViscosity) / std::sqrt(2.0 * slot(P, mat_slot::kYoungsModulus) *
                                                    slot(P, mat_slot::kDensity));
}

namespace {

void elastic_init(InitPoint& c) {
    mat_elastic_init(c.P, c.S, c.E, c.H, c.o[0], c.e, c.t);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Count, .words = kWordG | kWordK | kWordD};

inline void elastic_single(PointArgs& a) {
    mat_elastic_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P, a.G, a.K, a.d);
}

// One group holds one material, so the choice of path is made once for all its points.
void elastic_group(const FamilyView& v, const GroupCall& g) {
    const auto single = [](PointArgs& a) { elastic_single(a); };
    // Material numbers start at 1: material 3 begins at 2 * kMatParmWords. The 64-bit factor keeps
    // the product from overflowing. With a damage type set, only the point-by-point update is
    // passed on, as it carries the damage step.
    if (slot(v.mat_parm + (g.m - 1) * std::int64_t{kMatParmWords}, kSlotDamageType) != 0.0) {
        update_group<kDispatch>(v, g, single);
        return;
    }
    // The single-point routine is still supplied next to the lane kernel, so both must give
    // consistent results for the same point.
    update_group<kDispatch>(v, g, single, NoPairUpdate{},
                            LaneUpdate{LaneKernel::ElasticUpdate, []<int N>(LaneArgs<N>& a) {
                                           const double dt = time_data[kTimeStep];
                                           mat_elastic_lanes<N, InLanesRun>(a, dt);
                                       }});
}

using namespace slot_lines;

constexpr SlotLine kLines[] = {
    R(1, 1, "Density"),
    R(1, 2, "Young's modulus"),
    R(1, 3, "Poisson's ratio"),
    R(1, kA, "a"),
    R(1, kB, "b"),
    R(1, kViscosity, "c"),
    R(1, kDecayTime, "cdec"),
    line(1, 11, "damp", SlotShown::real, D::none, SlotWhen::nonzero, 29),
    line(1, kPressureCutoff, "pc", SlotShown::real, D::none, SlotWhen::nonzero, 29),
};

// Temperature, damage and the second damage variable (tensile damage) go to the result files.
constexpr HistoryChannel kChannels[] = {
    {1, 3, h_::kTemperature},
    {1, 4, h_::kDamage},
    {1, 28, h_::kDamage2},
};

} // namespace

// Unlike the general damage entry, crack damage reads the second damage variable, so swapping the
// two history slots would change what each consumer sees.
constinit const MaterialDescriptor mat_elastic_model{
    .facts = {.type = 1,
              .command = "MAT_ELASTIC",
              .words = "ELASTIC",
              .field_unit_tags = "2:4 3:5 11:11 12:3",
              .history_unit_tags = "1-6:12 7:8",
              .history = {.count = h_::kCount,
                          .damage = h_::kDamage,
                          .damage_override = h_::kDamage,
                          .crack_damage = h_::kDamage2,
                          .increment_1 = h_::kDamage,
                          .increment_2 = h_::kDamage2,
                          .temperature = h_::kTemperature}},
    .type_name = "elastic",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.damage_slot = true, .thermal_slot = true, .eos_slot = 6},
    .init = {.routine = elastic_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kO1}},
    .dispatch = kDispatch,
    .update = elastic_group,
    .split_groups = true,
};

} // namespace tervane
