/*
 * Connects the metal point update to the material loop through a descriptor that names the
 * initialisation, the group update and the parameter, curve and history tables. Initialisation
 * comes first, because the update starts from the yield radius, temperature and volume offset it
 * leaves in the history. Each group then goes either to the lane kernel or to a one-point routine.
 * Yield functions read their inputs from the run-wide eval_context, so it has to be filled before
 * a curve is evaluated.
 */
#include "materials/mat_metal.hpp"
#include "materials/mat_metal_body.hpp"
#include "materials/mat_metal_lanes.hpp"

#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "elements/element_axes.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

// Lane vectors pass only between this file's inline functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using namespace metal_body;

} // namespace

void mat_metal_update(const double* strain, double* deps, double* stress,
                      std::int32_t& failed_points, double* h, double* P, const double& volume,
                      const double* fields) {
    metal_body::point(strain, deps, stress, failed_points, h, P, volume, fields,
                      time_data[kTimeStep],
                      DamageByType{metal_body::nearest(P[kSlotDamageType - 1])});
}

void mat_metal_init(double* P, double* stress, double* h, const double* fields, std::int32_t type,
                    std::int32_t element) {
    // Running on would add the thermal offset a second time where Tref is 0 and overwrite the flow
    // stress the history carries.
    if (element_restart_flag(element, type) == 1) return;
    const double Tref = slot(P, kTref);
    // A stored temperature of exactly 0 counts as unset and becomes Tref.
    const double T = h[mh::kTemperature - 1] != 0.0 ? h[mh::kTemperature - 1] : Tref;
    const double e_th = slot(P, kExpansion) * (T - Tref);
    // With Tref = 0 the whole initial temperature would act as heating. Expansion 3e-5 at T = 300
    // gives e_th = 0.009; the same amount in a zero offset cancels it, here and in the update's
    // pressure.
    if (Tref == 0.0) h[mh::kVolumeOffset - 1] += e_th;
    double p0 = 0.0;
    // A purely hydrostatic stress also has zero von Mises stress, so it is replaced by the thermal
    // pressure. Pressure is positive in compression.
    if (sym3_von_mises(stress) == 0.0) {
        p0 = slot(P, kBulk) * (e_th - h[mh::kVolumeOffset - 1]);
        stress[0] = stress[1] = stress[2] = -p0;
    } else {
        p0 = -(stress[0] + stress[1] + stress[2]) / 3.0;
    }
    double* direction = h + mh::kDirection - 1;
    if (direction[0] == 0.0 && direction[4] == 0.0 && direction[8] == 0.0)
        direction[0] = direction[4] = direction[8] = 1.0;

    // A stored radius wins, then a stored initial yield; the curve is read only when both are 0.
    double R = h[mh::kRadius - 1];
    if (R == 0.0) R = h[mh::kInitialYield - 1];
    if (R == 0.0) {
        const std::int32_t curve = nearest(slot(P, kCurve));
        const double xi = slot(P, kXi);
        // Stored before yield_context, which takes the temperature from the history and not from
        // T.
        h[mh::kTemperature - 1] = T;
        yield_context(p0, 0.0, h, h[mh::kDamage - 1], fields);
        // Replaces the history's rate that yield_context has just copied, so a rate-dependent
        // function gives its static value.
        eval_context[kContextStrainRate] = 0.0;
        R = curve_value(curve, xi != 0.0 ? 0.0 : h[mh::kPlasticStrain - 1]);
        // A purely kinematic curve that starts at 0 would give no elastic range to start
        // from: take a small fraction of its value a little further on.
        if (xi >= 0.5 && R == 0.0) {
            // A function curve reads the strain from the context, so it is set along with the
            // argument. A value of 200 here gives R = 0.02.
            eval_context[kContextPlasticStrain] = 0.01;
            R = 1.0e-4 * curve_value(curve, 0.01);
        }
        h[mh::kInitialYield - 1] = R;
    }
    // With m = 1 and no lower limit, a point above melting starts at 1 - 0.99 = 0.01 of its
    // strength.
    const double g = thermal_factor(P, T, 0.99);
    if (const std::int32_t damage = nearest(P[kSlotDamageType - 1]);
        damage == 14 || damage == 16 || damage == 19)
        element_axes_per_thickness(element, type, h[mh::kThickness - 1], direction);
    h[mh::kTemperature - 1] = T;
    // The radius stays unscaled because the update multiplies it by the softening factor at each
    // step; storing g * R here would soften it twice.
    h[mh::kRadius - 1] = R;
    h[mh::kFlowStress - 1] = g * R;
    h[mh::kDamagePressure - 1] = 0.0;
}

namespace {

void metal_init(InitPoint& c) {
    mat_metal_init(c.P, c.S, c.H, c.F, c.t, c.e);
}

constexpr DispatchFlags kMetalDispatch{.failure = Failure::Count, .eos = true};

void metal_group(const FamilyView& v, const GroupCall& g) {
    const auto single = [](PointArgs& a) {
        mat_metal_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P, a.V, a.fv);
    };
    // Material numbers count from 1; the 64-bit factor keeps the offset from overflowing 32 bits.
    const double* P = v.mat_parm + (g.m - 1) * std::int64_t{kMatParmWords};
    // Decided once per group, since its points share one parameter block.
    if (!metal_lanes_cover(P, v.field != nullptr && field_total > 0)) {
        update_group<kMetalDispatch>(v, g, single);
        return;
    }
    // The switches are captured by value, so the slots are rounded and the curve looked up once,
    // not at each kernel call.
    const auto lanes = [sw = metal_body::metal_switches(P)]<int N, class Share>(
                           LaneArgs<N>& a, const Share& share) {
        const double dt = time_data[kTimeStep];
        metal_body::lanes<N, InLanesRun>(a, dt, sw, share);
    };
    update_group<kMetalDispatch>(
        v, g, single, NoPairUpdate{},
        LaneUpdate<decltype(lanes), false, true>{LaneKernel::MetalUpdate, lanes});
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kMetalLines[] = {
    R(3, 1, "Density"), R(3, 2, "Young's modulus"), R(3, 3, "Poisson's ratio"),
    Curve(3, 7, "lcid"), R(3, 8, "xi"), Near(3, 9, "yield"), R(3, 10, "C"),
    R(3, 11, "eps0", D::one), R(3, 12, "m"), R(3, 13, "T0"), R(3, 14, "Tm", D::float_1e20),
    R(3, 15, "s0", D::float_1e20), R(3, 16, "s1"), R(3, 17, "evoid"), R(3, 18, "mu"),
    R(3, 21, "Thermal softening limit"), R(3, 22, "Plastic strain limit", D::float_1e20),
    R(3, 23, "Residual strength (SPH)"),
};
constexpr CurveReference kMetalReferences[] = {S(3, 7, 7, req, 2, 1, T_ | X_)};
// Channels: 1 effective plastic strain, 3 temperature, 4 damage, 8 back-stress measure,
// 10 flow stress, 28 the damage model's variable, 63 thickness, 66 void strain, 68 damage,
// 76 damage flag, 89 damage pressure.
constexpr HistoryChannel kMetalChannels[] = {
    {3, 1, mh::kPlasticStrain}, {3, 3, mh::kTemperature}, {3, 4, mh::kDamage},
    {3, 8, mh::kBackMeasure},   {3, 10, mh::kFlowStress}, {3, 28, mh::kDamage2},
    {3, 63, mh::kThickness},    {3, 66, mh::kVoidStrain}, {3, 68, mh::kDamage},
    {3, 76, mh::kDamageFlag},   {3, 89, mh::kDamagePressure},
};
// clang-format on

} // namespace

// Initialisation turns thermal strain into pressure with the bulk modulus, so that slot must be
// filled beforehand. The history positions come from the constants the update indexes with; the
// lane kernel also asserts the order of several of them.
constinit const MaterialDescriptor mat_metal_model{
    .facts = {3,
              "MAT_METAL",
              "METAL",
              "2:4 3:5 13:12 15:8 16:8 20:5",
              "2:8 5-12:5 14:5 15:5 17:12",
              {mh::kCount, mh::kDamage, 0, mh::kDamage, mh::kDamage, mh::kDamage2,
               mh::kPlasticStrain, mh::kTemperature, mh::kDirection, mh::kRate, mh::kFlowStress,
               mh::kInitialYield, 0}},
    .type_name = "metal",
    .block = kMetalLines,
    .references = kMetalReferences,
    .channels = kMetalChannels,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .eos_slot = 6,
                   .curve_ids_truncated = true,
                   .after_echo = standin_steps::metal_after_echo,
                   .sanity = {.yield_notes = true}},
    .init = {.routine = metal_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kMetalDispatch,
    .update = metal_group,
};

} // namespace tervane
