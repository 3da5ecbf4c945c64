/*
 * Updates one battery point per cycle as an elastic-plastic solid that can go into thermal
 * runaway, and registers that model with the material framework. The deviatoric stress is advanced
 * incrementally and returned to the flow curve, while the mean stress is recomputed from total
 * strain and temperature. Plastic work and the energy release raise the temperature held in the
 * history, which feeds the next cycle's thermal strain and the trigger test. The initialisation
 * must run before the first update, since it sets the trigger time and starting temperature.
 */
#include "materials/mat_battery.hpp"

#include "core/messages.hpp"
#include "core/run_phase.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace s_ = battery_slot;
namespace h_ = battery_history;

// Slots count from 1, the array from 0.
double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// Curve numbers are stored as reals; rounding keeps 6.9999 at curve 7, where a plain cast would
// give 6.
std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

} // namespace

void mat_battery_update(const double* strain, const double* deps, double* stress, double* h,
                        const double* P, double V) {
    const double t = time_data[kCurrentTime];
    const double dt = time_data[kTimeStep];
    const double G = slot(P, mat_slot::kShearModulus);
    const double K = slot(P, mat_slot::kBulkModulus);
    const double rho = slot(P, mat_slot::kDensity);
    const double cp = slot(P, mat_slot::kHeatCapacity);
    const double Tref = slot(P, mat_slot::kReferenceTemperature);
    // T and ep are working copies, written back only at the end, so the thermal strain below uses
    // the temperature from before this cycle's heating.
    double T = h[h_::kTemperature - 1];
    double ep = h[h_::kPlasticStrain - 1];

    // Curve number 0 means no expansion curve, and the constant coefficient is used instead. With
    // positive expansion a point hotter than Tref gets a negative term, so heating under fixed
    // strain gives compression.
    const std::int32_t expansion = nearest(slot(P, s_::kExpansionCurve));
    const double thermal = expansion != 0
                               ? 3.0 * (curve_value(expansion, Tref) - curve_value(expansion, T))
                               : (Tref - T) * slot(P, mat_slot::kExpansion);
    const double ev = strain[0] + strain[1] + strain[2] + thermal;

    // Splits off the volumetric part: for deps = (0.003, 0, 0), dv / 3 is 0.001 and the normal
    // increments are 2G times 0.002, -0.001 and -0.001, which sum to zero. The shear terms take G
    // rather than 2G because those strain components are engineering shears.
    const double dv = deps[0] + deps[1] + deps[2];
    const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
    double s[6];
    for (int i = 0; i < 3; ++i) {
        s[i] = stress[i] - mean_s + 2.0 * G * (deps[i] - dv / 3.0);
        s[i + 3] = stress[i + 3] + G * deps[i + 3];
    }
    const std::int32_t flow = nearest(slot(P, s_::kFlowCurve));
    const double sigma_y = curve_value(flow, ep);
    double f = 0.0, dep_trial = 0.0, dep = 0.0;
    std::int32_t yielded = 0;
    vm_yield_check(G, sigma_y, f, s, dep_trial, yielded);
    if (yielded == 1) {
        // The flow curve is read again at the trial plastic strain, so the return sees the
        // hardening across the step and not just the old yield stress.
        radial_return(sigma_y, curve_value(flow, ep + dep_trial), f, s, dep_trial, ep, dep);
        // Converts a fraction of the plastic work per volume into a temperature rise: f = 200,
        // fraction 0.9, dep = 0.01 and rho cp = 3.6 give 0.5. With zero heat capacity the division
        // is skipped and the temperature stays put.
        if (cp != 0.0) T += f * slot(P, mat_slot::kWorkFraction) * dep / (rho * cp);
    }

    // The trigger sees this cycle's plastic strain; the release starts in the next cycle and
    // is spread evenly over t_release (all at once when t_release is 0), its total exact.
    double& trigger = h[h_::kTriggerTime - 1];
    double& released = h[h_::kReleased - 1];
    // A trigger time still ahead of t means not yet released. Once it is set to t this test fails
    // in later cycles, so the criteria are not evaluated again and the point cannot recover by
    // cooling.
    if (trigger > t) {
        if (T > slot(P, s_::kTriggerTemperature) || ep > slot(P, s_::kTriggerStrain)) trigger = t;
    } else if (released < 1.0) {
        const double t_release = slot(P, s_::kReleaseTime);
        // Capping the share at what is left makes the sum end at 1: with t_release = 1 and dt =
        // 0.3 the shares are 0.3, 0.3, 0.3 and 0.1.
        const double share =
            t_release > 0.0 ? std::min(dt / t_release, 1.0 - released) : 1.0 - released;
        released += share;
        if (cp != 0.0) T += slot(P, s_::kThermalEnergy) * share / (rho * cp);
        // Gas energy and mass are multiplied by V and so accumulate as amounts for the whole
        // point, whereas the heat above is per unit volume and needs no V.
        h[h_::kGasEnergy - 1] += slot(P, s_::kGasEnergy) * V * share;
        h[h_::kGasMass - 1] += slot(P, s_::kGasMass) * V * share;
    }

    // K times the total volumetric strain replaces the old mean stress, so pressure carries no
    // accumulated increments.
    for (int i = 0; i < 3; ++i)
        stress[i] = s[i] + K * ev;
    for (int i = 3; i < 6; ++i)
        stress[i] = s[i];
    h[h_::kTemperature - 1] = T;
    h[h_::kPlasticStrain - 1] = ep;
}

// Zero in the history counts as unset. A nonzero trigger time is kept, and release then begins
// once the run reaches it, even if neither criterion is met.
void mat_battery_init(const double* P, double* h) {
    if (h[h_::kTriggerTime - 1] == 0.0) h[h_::kTriggerTime - 1] = kBatteryNotTriggered;
    // A point without an initial temperature starts at the reference temperature, free of
    // thermal strain.
    if (h[h_::kTemperature - 1] == 0.0)
        h[h_::kTemperature - 1] = slot(P, mat_slot::kReferenceTemperature);
}

namespace {

constexpr std::int32_t kThermalMissing = 203;

// The release heats the point through the heat capacity of its thermal property: a material
// that releases heat cannot run without one.
void battery_after_echo(MaterialWork& m) {
    if (m.slot(s_::kThermalEnergy) > 0.0 && m.slot(mat_slot::kHeatCapacity) == 0.0)
        msg_error(m.family(), -1, 1 + m.t, 6, kThermalMissing, 1);
}

void battery_init(InitPoint& c) {
    mat_battery_init(c.P, c.H);
}

// Serves both the group loop and the descriptor, so the two always agree.
constexpr DispatchFlags kDispatch{.failure = Failure::Count};

void battery_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(
        v, g, [](PointArgs& a) { mat_battery_update(a.strain, a.deps, a.stress, a.h, a.P, a.V); });
}

using namespace slot_lines;
using namespace curve_refs;
// clang-format off
constexpr SlotLine kLines[] = {
    R(66, 1, "Density"), R(66, 2, "Young's modulus"), R(66, 3, "Poisson's ratio"),
    Curve(66, 7, "lcid"), R(66, 8, "T_trig"), R(66, 9, "epsp_trig"), R(66, 10, "enrg_thermal"),
    R(66, 11, "enrg_gas"), R(66, 12, "mass_gas"), R(66, 13, "t_release"),
};
// clang-format on
constexpr CurveReference kReferences[] = {S(66, 7, 7, match, 0, 0, L_)};
// Channels: 1 effective plastic strain, 3 temperature.
constexpr HistoryChannel kChannels[] = {{66, 1, h_::kPlasticStrain}, {66, 3, h_::kTemperature}};

} // namespace

// Not split: the flow and expansion curves are looked up through the curve table, which keeps
// the last segment in its records.
constinit const MaterialDescriptor mat_battery_model{
    .facts = {.type = 66,
              .command = "MAT_BATTERY",
              .words = "BATTERY",
              .history = {.count = h_::kCount,
                          .plastic_strain = h_::kPlasticStrain,
                          .temperature = h_::kTemperature}},
    .type_name = "battery",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .parameters = {.thermal_slot = true, .after_echo = battery_after_echo},
    .init = {.routine = battery_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kZero}},
    .dispatch = kDispatch,
    .update = battery_group,
};

} // namespace tervane
