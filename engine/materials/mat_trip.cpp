/*
 * Sets up and registers the type-48 material and hands its point update to the group loop. At
 * set-up trip_init stops the run on a non-positive temperature, then mat_trip_init turns the
 * starting temperature and stress into the history that trip_body::point reads on its first step.
 * Temperature and stress must therefore be in place before it runs. During the run trip_group
 * calls mat_trip_update for the points of a group, and the descriptor at the end ties these
 * routines to the input tables.
 */
#include "materials/mat_trip.hpp"
#include "materials/mat_trip_body.hpp"

#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"
#include "materials/slot_integer.hpp"
#include "model/curves.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tervane {

namespace {

using namespace trip_body;

} // namespace

// Leaves the curve argument at its default, RunCurve, so curves are looked up with the run's own
// evaluator.
void mat_trip_update(const double* strain, const double* strain_increment, double* stress,
                     double* history, const double* P, double& G_max, double& K_max) {
    trip_body::point(strain, strain_increment, stress, history, P, G_max, K_max);
}

void mat_trip_init(const double* P, const double* stress, double* history, double& G_max,
                   double& K_max) {
    double* h = history - 1;
    double xa = h[ht::kFraction1], xm = h[ht::kFraction2];
    // Fractions that are both zero count as not given: x_0 is then the share of phase 2 and the
    // rest is phase 1.
    if (xa + xm == 0.0) {
        xa = 1.0 - slot(P, kInitialFraction);
        xm = slot(P, kInitialFraction);
    }
    const double T = h[ht::kTemperature];
    const double E = value_at(P, kE, kCurveE, T);
    const double nu = value_at(P, kNu, kCurveNu, T);
    const double G = 0.5 * E / (1.0 + nu);
    // Needs nu below 0.5, where the divisor reaches zero. E = 210000 and nu = 0.3 give K = 70000 /
    // 0.4 = 175000.
    const double K = (E / 3.0) / (1.0 - 2.0 * nu);
    G_max = std::max(G_max, G);
    K_max = std::max(K_max, K);

    // A zero reference temperature means none was given, and the starting temperature takes its
    // place.
    const double T_ref1 = slot(P, kThermal1 + 4) != 0.0 ? slot(P, kThermal1 + 4) : T;
    const double T_ref2 = slot(P, kThermal2 + 4) != 0.0 ? slot(P, kThermal2 + 4) : T;
    const double Ms = slot(P, kMs);
    const double th1 = thermal_strain(P, kCurves1, slot(P, kThermal1), Ms, T_ref1);
    const double th2 = thermal_strain(P, kCurves2, slot(P, kThermal2), Ms, T_ref2);
    // Both strains run from the reference temperature to M_s. With 0.018 for phase 1, 0.012 for
    // phase 2 and cmpdff = 0.01 this stores 0.018 + 0.03 - 0.012 = 0.036. The update scales it by
    // the phase 2 fraction less x_0, so a point still at x_0 gets none.
    h[ht::kTransformationVolume] = th1 + 3.0 * slot(P, kCmpdff) - th2;

    // The update rebuilds stress from strain, so the starting stress is stored as the elastic
    // strain that returns it: 2 G e gives the deviator back. Shears are tensor components, hence
    // the same divisor.
    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    for (int i = 0; i < 3; ++i) {
        h[ht::kElasticStrain + i] = (stress[i] - mean) / (2.0 * G);
        h[ht::kElasticStrain + 3 + i] = stress[i + 3] / (2.0 * G);
    }
    // The update subtracts this offset in its pressure sum. With no strain, thermal strain or
    // transformation, p = -mean, which restores the starting mean stress.
    h[ht::kVolumeOffset] = mean / K;

    // The update divides by the phase 2 fraction and takes its logarithm, so it may not start at
    // zero. x_0 = 0 becomes 0.9999 and 0.0001, which still sum to 1.
    xa = std::min(xa, kFractionMax);
    xm = std::max(xm, kFractionMin);
    h[ht::kFraction1] = xa;
    h[ht::kFraction2] = xm;
    const Phases& both = phases_at(P, T);
    // Copied because phases_at returns a reference into the thread's memo, which a later call may
    // overwrite.
    const Phase ph1 = both.first, ph2 = both.second;
    h[ht::kFlowStress] = xm * ph2.flow(h[ht::kStrain2]) + xa * ph1.flow(h[ht::kStrain1]);
    h[ht::kTemperature] = T;
    h[ht::kLastTemperature] = T;
    // Transformation needs a temperature below this minimum, so cooling counts from the starting
    // temperature.
    h[ht::kLowestTemperature] = T;
    h[ht::kReference1] = T_ref1;
    h[ht::kReference2] = T_ref2;
}

namespace {

// The flow and hardening laws divide by the absolute temperature: a point must start above 0.
void trip_init(InitPoint& c) {
    const double T = c.H[ht::kTemperature - 1];
    // Written as a negated test so that a NaN temperature stops the run too.
    if (!(T > 0.0)) {
        std::printf(" Error: *MAT_TRIP (material %d): element %d, point %d starts at temperature "
                    "%g; the TRIP model needs a positive absolute temperature\n",
                    mat_i2u(c.m), c.e, c.p, T);
        std::fflush(stdout);
        program_exit_(1);
    }
    mat_trip_init(c.P, c.S, c.H, c.o[0], c.o[1]);
}

// Used both by the group loop and by the descriptor, so the two agree on the stiffness words G and
// K that the update raises.
constexpr DispatchFlags kTripDispatch{.words = kWordG | kWordK};

void trip_group(const FamilyView& v, const GroupCall& g) {
    update_group<kTripDispatch>(v, g, [](PointArgs& a) {
        mat_trip_update(a.strain, a.deps, a.stress, a.h, a.P, a.G, a.K);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kTripLines[] = {
    R(48, 1, "Density"),
    FcnId(48, 2, "Young's modulus (curve ID)"), Value(48, 2, "Young's modulus"),
    FcnId(48, 3, "Poisson's ratio (curve ID)"), Value(48, 3, "Poisson's ratio"),
    R(48, 7, "a1_0"), R(48, 8, "b1_0"), R(48, 9, "alpha1_0"), R(48, 10, "a1_s"),
    R(48, 11, "b1_s"), R(48, 12, "alpha1_s"), R(48, 13, "k1_0"), R(48, 14, "k1_1"),
    R(48, 15, "a2_0"), R(48, 16, "b2_0"), R(48, 17, "alpha2_0"), R(48, 18, "a2_s"),
    R(48, 19, "b2_s"), R(48, 20, "alpha2_s"), R(48, 21, "k2_0"), R(48, 22, "k2_1"),
    R(48, 23, "M_s"), R(48, 24, "cmpdff"), R(48, 25, "a_g"), R(48, 26, "b_g"),
    Curve(48, 27, "idlc"), R(48, 28, "L_pt"), R(48, 31, "x_0"), R(48, 32, "trip_sf"),
};
// value_at looks for the curves of E and nu in slots 33 and 34, and a nonzero number there
// overrides the constants in slots 2 and 3. The equilibrium fraction has no constant to fall back
// on: without a curve in slot 27 the point does not transform.
constexpr CurveReference kTripReferences[] = {
    F(48, 2, 33, opt, 1, 3, T_ | G_), F(48, 3, 34, opt, 1, 4, T_ | G_),
    S(48, 27, 27, opt, 4, 4, T_ | G_),
};
constexpr HistoryChannel kTripChannels[] = {
    {48, 1, 21}, {48, 3, 5}, {48, 10, 20}, {48, 50, 8}, {48, 67, 24}, {48, 69, 28},
};
// clang-format on

} // namespace

// The history positions count from 1, as in trip_history. The kO1 and kO2 sources correspond to
// the G and K that trip_init leaves in o[0] and o[1].
constinit const MaterialDescriptor mat_trip_model{
    .facts = {.type = 48,
              .command = "MAT_TRIP",
              .words = "TRIP",
              .history = {.count = ht::kCount,
                          .plastic_strain = ht::kPlasticStrain,
                          .temperature = ht::kTemperature,
                          .flow_stress = ht::kFlowStress}},
    .type_name = "TRIP",
    .block = kTripLines,
    .references = kTripReferences,
    .channels = kTripChannels,
    .parameters = {.thermal_pair = true,
                   .notes = false,
                   .after_references = standin_steps::trip_references,
                   .after_echo = standin_steps::trip_after_echo},
    .init = {.routine = trip_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .zeroed = 2},
    .dispatch = kTripDispatch,
    .update = trip_group,
};

} // namespace tervane
