/*
 * Connects two Johnson-Cook variants to the engine: each descriptor at the end names an input
 * table, an after-echo hook, a point initialiser and a group update. The after-echo hooks adjust
 * the material's data, the initialisers turn parameters into point history, and the group updates
 * hand the points to the formulas in mat_jc_body.hpp. Initialisation has to precede the first
 * update, because the updates take temperature and yield constants from history rather than from
 * the parameter block. The time step comes from the global time_data, and the field initialiser
 * also writes the global eval_context.
 */
#include "materials/mat_jc.hpp"
#include "materials/mat_jc_body.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/lane_pow.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"
#include "model/user_exports.hpp"

#include "core/messages.hpp"

#include <cmath>
#include <utility>

namespace tervane {

// Lane vectors pass only between this file's inline functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using namespace jc_body;

} // namespace

// Updates one type-2 point in place. History must already hold the point's A and temperature from
// mat_jc_init: point() takes A from there, but B, n and the other law constants from params.
void mat_jc_update(const double* strain, const double* strain_increment, double* stress,
                   std::int32_t& failed_points, double* history, double* params) {
    // The damage type is stored as a real, so it is rounded to an integer before it selects the
    // damage step.
    point(strain, strain_increment, stress, failed_points, history, params, time_data[kTimeStep],
          DamageByType{nearest(params[kSlotDamageType - 1])});
}

// Prepares one type-2 point and fills in parameter defaults. Values already in history win over
// the parameter block, so a point can start with its own temperature or its own A. The defaults go
// into the caller's parameter block; repeating the call changes nothing there, since only zero
// slots are filled.
void mat_jc_init(double* params, double* stress, double* history) {
    double* P = params;
    const double T0 = slot(P, kT0);
    // Zero means "not given" here: the start temperature is the history value, else T0, else the
    // reference temperature. With history 0, T0 0 and reference 293 the point starts at 293.
    const double T0_used = T0 != 0.0 ? T0 : slot(P, kTref);
    const double temperature = history[jc_history::kTemperature - 1] != 0.0
                                   ? history[jc_history::kTemperature - 1]
                                   : T0_used;

    // This test has to run before A is stored in history below, since a non-zero A marks a point
    // that was already set up. Such a point, or one with any initial stress, keeps its stress.
    bool fresh = history[jc_history::kA - 1] == 0.0;
    for (int i = 0; i < 6; ++i)
        fresh = fresh && stress[i] == 0.0;
    if (fresh) {
        // Equals minus the pressure point() computes at zero strain and zero volume offset, so the
        // first update finds no jump. With expansion 3e-5, K 1e11, reference 293 and temperature
        // 393 it gives -3e8, a compression.
        const double thermal =
            slot(P, kExpansion) * slot(P, kBulk) * (slot(P, kTref) - temperature);
        stress[0] = stress[1] = stress[2] = thermal;
    }

    if (nearest(P[kSlotDamageType - 1]) == 1) {
        if (P[kDamageRate0 - 1] == 0.0)
            P[kDamageRate0 - 1] = slot(P, kRate0) != 0.0 ? slot(P, kRate0) : 1.0;
        // Takes the T0 slot itself, not the start temperature chosen above, just as the softening
        // law in point() does.
        if (P[kDamageT0 - 1] == 0.0) P[kDamageT0 - 1] = T0;
        if (P[kDamageTm - 1] == 0.0) P[kDamageTm - 1] = slot(P, kTm);
    }
    if (history[jc_history::kA - 1] == 0.0) history[jc_history::kA - 1] = slot(P, kA);
    // A zero in these slots counts as not given. With d = e = 1 softening is 1 - ((T - T0) / (Tm -
    // T0))^m: T0 300, Tm 1800, T 1050 and m 1 give 0.5.
    for (int k : {kSoftD, kSoftE, kTransition})
        if (P[k - 1] == 0.0) P[k - 1] = 1.0;
    history[jc_history::kTemperature - 1] = temperature;
}

// Updates one type-29 point. Only the erode flag is read from params; the law constants come from
// history, so mat_jc_field_init must have filled it.
void mat_jc_field_update(const double* strain, const double* strain_increment, double* stress,
                         std::int32_t& failed_points, double* history, double* params) {
    field_point(strain, strain_increment, stress, failed_points, history, params,
                time_data[kTimeStep]);
}

// Evaluates the law constants at the point's position and freezes them in its history, so later
// steps need no function calls. Unlike mat_jc_init it overwrites the stored temperature and A.
void mat_jc_field_init(double* params, const std::int32_t* function_ids, double* history,
                       double* stiffness, std::int32_t element, std::int32_t point,
                       std::int32_t type) {
    double xyz[3] = {0.0, 0.0, 0.0};
    ip_coord_(element, type, point, xyz);
    // At set-up the point is where it started: functions of "x" and of "X" both see it.
    for (int c = 0; c < 3; ++c) {
        // The position has to be in the shared context before curve_value runs below, or functions
        // of position would see whatever point was set last.
        eval_context[kContextPoint + c] = xyz[c];
        eval_context[kContextPoint0 + c] = xyz[c];
    }

    double v[20];
    // v is indexed by slot number from 1, and a non-zero function id takes precedence over the
    // slot's value. Slot 1, the density, is not evaluated here, nor is its history word written.
    for (int k = 2; k <= 19; ++k)
        v[k] = function_ids[k - 1] != 0 ? curve_value(function_ids[k - 1], 0.0) : params[k - 1];

    double* h = history - 1;
    // Isotropic elasticity: E = 210e9 and a Poisson's ratio of 0.3 give G = 80.8e9 and K = 175e9.
    // The ratio must stay below 0.5, where the divisor of K reaches zero.
    const double G = v[2] / (2.0 + 2.0 * v[3]);
    const double K = v[2] / (3.0 - 6.0 * v[3]);
    h[hf::kShear] = G;
    h[hf::kBulk] = K;
    // Relies on history words 4 to 16 having the same order as slots 7 to 19: slot 7 goes to word
    // 4 (A), slot 12 to word 9 (T0), slot 19 to word 16 (c2). Reordering either side breaks the
    // copy.
    for (int k = 7; k <= 19; ++k)
        h[hf::kA + k - 7] = v[k];
    // The update divides the strain rate by this value inside a logarithm, so it must not remain
    // zero.
    if (h[hf::kRate0] == 0.0) h[hf::kRate0] = 1.0;
    // A zero work fraction cannot switch heating off, as it becomes 0.9; a zero heat capacity does
    // that.
    if (h[hf::kWorkFraction] == 0.0) h[hf::kWorkFraction] = 0.9;
    // Starting exactly at T0 means no softening until plastic work heats the point, since the
    // update tests for a temperature strictly above T0.
    h[hf::kTemperature] = v[12];
    h[hf::kStaticYield] = v[7];
    // Taking the maximum makes the result independent of the order in which points are
    // initialised.
    stiffness[0] = std::fmax(stiffness[0], G);
    stiffness[1] = std::fmax(stiffness[1], K);
}

namespace {

constexpr std::int32_t kTemperatureOrder = 80;
namespace hj = jc_history;

void jc_init(InitPoint& c) {
    mat_jc_init(c.P, c.S, c.H);
}

void jc_field_init(InitPoint& c) {
    mat_jc_field_init(c.P, c.C, c.H, c.R, c.e, c.p, c.t);
}

// Serves both as the template argument of update_group and as the descriptor's entry, so the two
// agree.
constexpr DispatchFlags kJcDispatch{.failure = Failure::Count, .eos = true};
constexpr DispatchFlags kJcFieldDispatch{.failure = Failure::Count};

inline void jc_single(PointArgs& a) {
    mat_jc_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P);
}

// Chooses the route once per group: with a damage property the points go one by one, because the
// lane kernel has no damage step; otherwise several points are updated side by side, with the
// single update also supplied.
void jc_group(const FamilyView& v, const GroupCall& g) {
    // Material numbers count from 1, and the 64-bit factor keeps the offset from overflowing 32
    // bits.
    const double* P = v.mat_parm + (g.m - 1) * std::int64_t{kMatParmWords};
    const auto single = [](PointArgs& a) { jc_single(a); };
    if (nearest(P[kSlotDamageType - 1]) != 0) {
        update_group<kJcDispatch>(v, g, single);
        return;
    }
    const auto lanes = [failure_type = nearest(P[kSlotFailureType - 1])]<int N>(LaneArgs<N>& a) {
        jc_body::lanes<N, InLanesRun>(a, failure_type, time_data[kTimeStep]);
    };
    // The lane update leaves the increments as they are.
    update_group<kJcDispatch>(v, g, single, NoPairUpdate{},
                              LaneUpdate<decltype(lanes), true>{LaneKernel::JcUpdate, lanes});
}

void jc_field_group(const FamilyView& v, const GroupCall& g) {
    update_group<kJcFieldDispatch>(v, g, [](PointArgs& a) {
        mat_jc_field_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P);
    });
}

// The melting temperature must lie above the room temperature; the notes judge A as the yield
// stress, and B as softening when negative.
void jc_after_echo(MaterialWork& m) {
    if (m.slot(kT0) > m.slot(kTm)) msg_error(m.family(), -1, 2, 6, kTemperatureOrder, 1);
    m.yield = m.slot(kA);
    // B = 0 counts as hardening and stores A; only a negative B stores 0.
    m.softening = m.slot(kB) >= 0.0 ? m.slot(kA) : 0.0;
}

// Slots 1 to 19 given as functions are evaluated per point at initialisation from their
// curve-table entries.
void jc_field_after_echo(MaterialWork& m) {
    m.slot(kSlotFailureType) = m.slot(kErodeFlag);
    // Swaps each function id for its curve-table position, which mat_jc_field_init passes to
    // curve_value. An id of 0 stays 0 and keeps meaning "use the slot's value"; an id whose lookup
    // returns 0 is left as entered.
    for (std::int32_t k = 1; k <= 19; ++k)
        if (m.fcn(k) != 0)
            if (const std::int32_t n = curve_index(m.fcn(k), 0); n != 0) m.fcn(k) = n;
    material_node_split_set(true, true, true);
}

using namespace slot_lines;

// clang-format off
constexpr SlotLine kJcLines[] = {
    R(2, kDensity, "Density"), R(2, 2, "Young's modulus"), R(2, 3, "Poisson's ratio"),
    R(2, kA, "A"), R(2, kB, "B"), R(2, kN, "n"), R(2, kC, "C"), R(2, kM, "m"), R(2, kT0, "T0"),
    R(2, kTm, "Tm", D::float_1e20), R(2, kRate0, "eps0", D::unit_rate), R(2, kSoftD, "d", D::one),
    R(2, kSoftE, "e", D::one), R(2, kTransition, "Transition strain (WeldSim)"),
    R(2, kThetaMin, "Thermal softening limit"), R(2, 21, "Thermal node split limit"),
};

// Each property has two lines on the same slot number, one for a function id and one for a plain
// value; for slots 2 to 19 the function wins at initialisation when both are given.
constexpr SlotLine kJcFieldLines[] = {
    FcnId(29, 1, "Density (function)"), Value(29, 1, "Density"),
    FcnId(29, 2, "Young's modulus (function)"), Value(29, 2, "Young's modulus"),
    FcnId(29, 3, "Poisson's ratio (function)"), Value(29, 3, "Poisson's ratio"),
    FcnId(29, 7, "A (function)"), Value(29, 7, "A"),
    FcnId(29, 8, "B (function)"), Value(29, 8, "B"),
    FcnId(29, 9, "n (function)"), Value(29, 9, "n"),
    FcnId(29, 10, "C (function)"), Value(29, 10, "C"),
    FcnId(29, 11, "m (function)"), Value(29, 11, "m"),
    FcnId(29, 12, "T0 (function)"), Value(29, 12, "T0"),
    FcnId(29, 13, "Tm (function)"), Value(29, 13, "Tm"),
    FcnId(29, 14, "eps0 (function)"), Value(29, 14, "eps0", D::unit_rate),
    FcnId(29, 15, "Cp (function)"), Value(29, 15, "Cp"),
    FcnId(29, 16, "k (function)"), Value(29, 16, "k"),
    FcnId(29, 17, "Wc0 (function)"), Value(29, 17, "Wc0"),
    FcnId(29, 18, "c1 (function)"), Value(29, 18, "c1"),
    FcnId(29, 19, "c2 (function)"), Value(29, 19, "c2"),
    Near(29, kErodeFlag, "erode"),
};
// clang-format on

// Channels: 1 effective plastic strain, 3 temperature, 4 damage, 10 flow stress, 28 tensile
// damage, 68 ductile damage.
constexpr HistoryChannel kJcChannels[] = {
    {2, 1, hj::kPlasticStrain}, {2, 3, hj::kTemperature}, {2, 4, hj::kDamage},
    {2, 10, hj::kStaticYield},  {2, 28, hj::kDamage2},    {2, 68, hj::kDamage},
};

// Besides the common channels, 11 to 26 show the point's law constants and 27 the critical
// work of the last step.
constexpr HistoryChannel kJcFieldChannels[] = {
    {29, 1, hf::kPlasticStrain},
    {29, 3, hf::kTemperature},
    {29, 4, hf::kDamage},
    {29, 10, hf::kStaticYield},
    {29, 11, hf::kDensity},
    {29, 12, hf::kShear},
    {29, 13, hf::kBulk},
    {29, 14, hf::kA},
    {29, 15, hf::kB},
    {29, 16, hf::kN},
    {29, 17, hf::kC},
    {29, 18, hf::kM},
    {29, 19, hf::kT0},
    {29, 20, hf::kTm},
    {29, 21, hf::kRate0},
    {29, 22, hf::kCp},
    {29, 23, hf::kWorkFraction},
    {29, 24, hf::kWc0},
    {29, 25, hf::kC1},
    {29, 26, hf::kC2},
    {29, 27, hf::kWork},
};

} // namespace

// Being constinit, the descriptor is ready before any dynamic initialiser runs, so start-up code
// elsewhere can read it. Its history positions count from 1, like the jc_history constants.
constinit const MaterialDescriptor mat_jc_model{
    .facts = {.type = 2,
              .command = "MAT_JC",
              .words = "JC",
              .field_unit_tags = "2:4 3:5 9:5 10:5 14:8 15:8 16:12 17:18",
              .history_unit_tags = "2:12 3:8 6:5 7:5",
              .history = {.count = hj::kCount,
                          .damage = hj::kDamage,
                          .crack_damage = hj::kDamage,
                          .increment_1 = hj::kDamage,
                          .increment_2 = hj::kDamage2,
                          .plastic_strain = hj::kPlasticStrain,
                          .temperature = hj::kTemperature,
                          .plastic_strain_rate = hj::kRate,
                          .flow_stress = hj::kStaticYield,
                          .initial_damage = hj::kA}},
    .type_name = "Johnson-Cook",
    .block = kJcLines,
    .channels = kJcChannels,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .eos_slot = 6,
                   .after_echo = jc_after_echo,
                   .sanity = {.yield_notes = true}},
    .init = {.routine = jc_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kJcDispatch,
    .update = jc_group,
    .split_groups = true,
};

// The table gives the field variant's plastic strain rate and initial damage at positions 2
// and 4 (the shear modulus and A), not at its filtered rate; kept as the type table has it.
constinit const MaterialDescriptor mat_jc_field_model{
    .facts = {.type = 29,
              .command = "MAT_JC_FIELD",
              .words = "JC_FIELD",
              .field_unit_tags = "2:4 3:5 9:5 10:5 14:8 15:8 16:12 17:18 19:5",
              .history = {.count = hf::kCount,
                          .damage = hf::kDamage,
                          .crack_damage = hf::kDamage,
                          .plastic_strain = hf::kPlasticStrain,
                          .temperature = hf::kTemperature,
                          .plastic_strain_rate = hf::kShear,
                          .flow_stress = hf::kStaticYield,
                          .initial_damage = hf::kA}},
    .type_name = "Johnson-Cook (field version)",
    .block = kJcFieldLines,
    .channels = kJcFieldChannels,
    .parameters = {.notes = false,
                   .after_echo = jc_field_after_echo,
                   .sanity = {.poisson_and_notes = false}},
    .init = {.routine = jc_field_init,
             .required = true,
             .before = {StiffnessSource::kZero, StiffnessSource::kZero}},
    .dispatch = kJcFieldDispatch,
    .update = jc_field_group,
    .split_groups = true,
};

} // namespace tervane
