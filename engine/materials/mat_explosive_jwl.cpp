/*
 * Prepares points of the type-71 explosive for the first cycle and passes each step to the point
 * update shared with the device units. The descriptor at the end ties both in: its init routine
 * unpacks an InitPoint, its update routine walks a group of points. They meet in the history:
 * initialisation writes the burnt flag, lighting time, length and initial volume that the update
 * reads, so it has to run first.
 */
#include "materials/mat_explosive_jwl.hpp"

#include "core/run_phase.hpp"
#include "materials/mat_explosive_jwl_body.hpp"
#include "materials/mat_lee_tarver.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace s_ = explosive_jwl_slot;
namespace h_ = explosive_jwl_history;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

using explosive_jwl_body::jwl_pressure_of;

} // namespace

void mat_explosive_jwl_update(const double* strain, const double* deps, double* stress, double* h,
                              const double* P, double& K, double dt, double t) {
    explosive_jwl_body::point(strain, deps, stress, h, P, K, dt, t);
}

// Reads step and time from time_data on every call; a loop over points can read them once and use
// the other overload, as jwl_group does.
void mat_explosive_jwl_update(const double* strain, const double* deps, double* stress, double* h,
                              const double* P, double& K) {
    mat_explosive_jwl_update(strain, deps, stress, h, P, K, time_data[kTimeStep],
                             time_data[kCurrentTime]);
}

// The lighting time already in the history picks the starting phase: negative gives gas, zero
// becomes kJwlUnlit, and a positive time leaves a solid to be lit later. Stress is written only
// for gas.
void mat_explosive_jwl_init(const double* P, double* stress, double* h, double V0) {
    const double e0 = slot(P, s_::kEnergy);
    if (h[h_::kLightingTime - 1] == 0.0) h[h_::kLightingTime - 1] = kJwlUnlit;
    if (h[h_::kLightingTime - 1] < 0.0) {
        // Detonated at the start: gas at its detonation energy from the first cycle.
        h[h_::kEnergy - 1] = e0;
        h[h_::kInternalEnergy - 1] = V0 * e0;
        // Keeps the update from adding e0 again when it takes this point through its gas branch.
        h[h_::kBurnt - 1] = 1.0;
        const double p = jwl_pressure_of(P, 1.0, e0);
        stress[0] = stress[1] = stress[2] = -p;
    } else {
        h[h_::kBurnt - 1] = 0.0;
    }
    // Edge of a cube of the point's volume: V0 = 8 gives L = 2, and with D = 4 a burn time of 0.5
    // plus the offset. The update's viscosity scales with L.
    const double L = std::cbrt(V0);
    const double D = slot(P, s_::kVelocity);
    h[h_::kLength - 1] = L;
    // Needs the burnt flag set above: with V0 = 2 and e0 = 5 a solid point holds 10, a detonated
    // one 0.
    h[h_::kChemicalEnergy - 1] = V0 * e0 * (1.0 - h[h_::kBurnt - 1]);
    h[h_::kInitialVolume - 1] = V0;
    // Without a detonation velocity the run time of the front across the point is unknown.
    h[h_::kBurnTime - 1] = (D > 0.0 ? L / D : 0.0) + slot(P, s_::kBurnTimeOffset);
    if (h[h_::kDensityFactor - 1] == 0.0) h[h_::kDensityFactor - 1] = 1.0;
}

namespace {

void jwl_init(InitPoint& c) {
    mat_explosive_jwl_init(c.P, c.S, c.H, c.V);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Count, .words = kWordK};

void jwl_group(const FamilyView& v, const GroupCall& g) {
    // Read once and captured by value, so the whole group advances with the same step and time.
    const double dt = time_data[kTimeStep], t = time_data[kCurrentTime];
    update_group<kDispatch>(v, g, [dt, t](PointArgs& a) {
        mat_explosive_jwl_update(a.strain, a.deps, a.stress, a.h, a.P, a.K, dt, t);
    });
}

using namespace slot_lines;
// clang-format off
constexpr SlotLine kLines[] = {
    R(71, 1, "Density"), R(71, 2, "Young's modulus"), R(71, 3, "Poisson's ratio"),
    R(71, 7, "s0"), R(71, 8, "Q"), R(71, 9, "C"), R(71, 10, "s (Gruneisen EOS)"),
    R(71, 11, "Gamma (Gruneisen EOS)"), R(71, 15, "A"), R(71, 16, "B"), R(71, 17, "R1"),
    R(71, 18, "R2"), R(71, 19, "ohm"), R(71, 20, "e0"), R(71, 21, "D"), R(71, 23, "eab"),
    R(71, 24, "a"), R(71, 25, "m"), R(71, 26, "n"), R(71, 27, "p0"), R(71, 28, "kappa"),
};
// clang-format on

// Channels: 0 density, 1 effective plastic strain, 3 temperature, 46 burn fraction (the burnt
// flag), 92 lighting time.
constexpr HistoryChannel kChannels[] = {
    {71, 0, h_::kDensity}, {71, 1, h_::kPlasticStrain}, {71, 3, h_::kTemperature},
    {71, 46, h_::kBurnt},  {71, 92, h_::kLightingTime},
};

} // namespace

// Plastic strain serves as both the damage and the crack damage entry.
constinit const MaterialDescriptor mat_explosive_jwl_model{
    .facts = {.type = 71,
              .command = "MAT_EXPLOSIVE_JWL",
              .words = "EXPLOSIVE_JWL",
              .field_unit_tags = "2:4 3:5 9:5 10:5 17:5 18:5 22:5 23:7 24:3",
              .history = {.count = h_::kCount,
                          .damage = h_::kPlasticStrain,
                          .crack_damage = h_::kPlasticStrain,
                          .temperature = h_::kTemperature}},
    .type_name = "explosive JWL",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.thermal_slot = true, .before_echo = standin_steps::gpu_host_before_echo},
    .init = {.routine = jwl_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kZero}},
    .dispatch = kDispatch,
    .update = jwl_group,
    .split_groups = true,
};

} // namespace tervane
