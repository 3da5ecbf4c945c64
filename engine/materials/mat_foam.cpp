/*
 * Connects the foam point law to the solver. A single point goes through mat_foam_update, which
 * hands the global time step and a damage functor to the shared point template, while foam_group
 * runs the update over a group with the size of each point's element. The descriptor at the end
 * gathers the initialisation, the group update and the block, curve and channel tables under type
 * 22.
 */
#include "materials/mat_foam.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_foam_body.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/material_descriptor.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace h_ = foam_history;

// The damage step of the block's damage type, the type rounded only where a step is taken.
struct FoamDamage {
    // Borrowed, not owned: the block must outlive the functor, which mat_foam_update builds for
    // one call.
    const double* P;
    void operator()(std::int32_t failure_type, const double* references, const double* params,
                    double& damage, double& damage2, const double* s, double& sigma_eq,
                    const double& pressure, const double* strain, const double& ep,
                    const double& dep, double& rate, const double& temperature,
                    const double& volumetric_strain, const double* direction,
                    const std::int32_t& size_cap, const double& volume) const {
        // Rounding to nearest keeps a stored 2.9999 as type 3, where a plain cast would cut it to
        // 2. The point template calls this only when the rounded type is not 0.
        damage_update(foam_body::nearest(P[kSlotDamageType - 1]), failure_type, references,
                      params, damage, damage2, s, sigma_eq, pressure, strain, ep, dep, rate,
                      temperature, volumetric_strain, direction, size_cap, volume);
    }
};

} // namespace

void mat_foam_update(const double* strain, const double* deps, double* stress, double size,
                     double* h, const double* P, std::int32_t& failed) {
    foam_body::point(strain, deps, stress, size, h, P, failed, time_data[kTimeStep],
                     FoamDamage{P});
}

void mat_foam_init(double* h) {
    // A point that starts with damage 0.3 gets 0.3 in both variables, so the damage must be in
    // place before this runs.
    h[h_::kDamage2 - 1] = h[h_::kDamage - 1];
}

namespace {

void foam_init(InitPoint& c) {
    mat_foam_init(c.H);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Count};

void foam_group(const FamilyView& v, const GroupCall& g) {
    // The lambda captures this pointer by value. Element numbers count from 1, so element 1 reads
    // size[0].
    const double* size = v.esize;
    update_group<kDispatch>(v, g, [size](PointArgs& a) { soft_body::foam22(a, size[a.e - 1]); });
}

using namespace slot_lines;
using namespace curve_refs;

constexpr SlotLine kLines[] = {
    R(22, 1, "Density"),  R(22, 2, "Young's modulus"),       R(22, 3, "Poisson's ratio"),
    Curve(22, 7, "lcid"), R(22, 8, "Tensile stress cutoff"), R(22, 9, "Damping coefficient"),
};
constexpr CurveReference kReferences[] = {S(22, 7, 7, req, 2, 1, T_ | X_)};
// Channels 4 and 68 both read the damage, while 28 reads the second damage variable.
constexpr HistoryChannel kChannels[] = {
    {22, 1, h_::kCrushStrain}, {22, 4, h_::kDamage}, {22, 28, h_::kDamage2}, {22, 68, h_::kDamage}};

} // namespace

// Not split: the crush curve is looked up through the curve table, which keeps the last
// segment in its records.
constinit const MaterialDescriptor mat_foam_model{
    .facts =
        {22, "MAT_FOAM", "FOAM", "2:4 3:5 10:5", "1-6:5", {10, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    .type_name = "foam",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .parameters = {.damage_slot = true,
                   .curve_ids_truncated = true,
                   .sanity = {.density_note = false}},
    .init = {.routine = foam_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kDispatch,
    .update = foam_group,
};

} // namespace tervane
