/*
 * Prepares the creep points before the first cycle, runs their update each step and registers both
 * in the material's descriptor. The initialiser fills defaulted parameters and writes the history
 * that the point update in creep_body reads: reference temperature, elastic strain and initial
 * volume strain. It must therefore run first. Both share the run-wide evaluation context, through
 * which temperature reaches the curves.
 */
#include "materials/mat_creep.hpp"
#include "materials/mat_creep_body.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "model/curves.hpp"
#include "model/feature_counts.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tervane {

namespace {

using namespace creep_body;

} // namespace

void mat_creep_update(const double* strain, const double* strain_increment, double* stress,
                      double* history, double* params, double& max_shear, double& max_bulk) {
    // The damage type is read from the block on every call, so one routine serves all damage
    // types; zero skips the damage step.
    creep_body::point(strain, strain_increment, stress, history, params, max_shear, max_bulk,
                      time_data[kTimeStep],
                      DamageByType{creep_body::index_word(params[kSlotDamageType - 1])});
}

void mat_creep_init(double* params, double* stress, double* history) {
    double* P = params;
    double* h = history - 1;
    const double T = h[hc::kTemperature];
    // Must precede the value_at calls below: a curve that is a function takes its temperature from
    // this context, not from an argument.
    eval_context[kContextTemperature] = T;
    // A zero reference slot means the point's own starting temperature, which gives no thermal
    // strain at the start.
    const double Tref = slot(P, kTref) != 0.0 ? slot(P, kTref) : T;

    // The defaults go into the parameter block itself, and only where neither a value nor a curve
    // index is given. An exponent of 1 also selects the linear creep law.
    if (P[kC0 - 1] == 0.0 && nearest(slot(P, kC0 + kCurveOffset)) == 0) P[kC0 - 1] = 1.0;
    // The update divides by the drag stress, which would be zero at zero creep strain if c1 and
    // its curve were both absent. 1e20 makes creep negligible instead.
    if (P[kC1 - 1] == 0.0 && nearest(slot(P, kC1 + kCurveOffset)) == 0) P[kC1 - 1] = kNoDrag;
    if (P[kDragExponent - 1] == 0.0) P[kDragExponent - 1] = 2.0;

    const double E = value_at(P, kYoungs, T);
    const double nu = value_at(P, kPoisson, T);
    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double dev[6] = {stress[0] - mean, stress[1] - mean, stress[2] - mean,
                           stress[3],        stress[4],        stress[5]};
    // A given stress with a deviatoric part is kept and turned into elastic strain by the inverse
    // of Hooke's law.
    if (sym3_von_mises(dev) != 0.0) {
        double el[6];
        el[0] = (stress[0] - nu * (stress[1] + stress[2])) / E;
        el[1] = (stress[1] - nu * (stress[2] + stress[0])) / E;
        el[2] = (stress[2] - nu * (stress[0] + stress[1])) / E;
        // Tensor shear, as the update expects: (1 + nu) / E is 1 / (2G).
        for (int i = 3; i < 6; ++i)
            el[i] = stress[i] * (1.0 + nu) / E;
        const double trace = el[0] + el[1] + el[2];
        for (int i = 0; i < 3; ++i)
            h[hc::kElasticStrain + i] = el[i] - trace / 3.0;
        for (int i = 3; i < 6; ++i)
            h[hc::kElasticStrain + i] = el[i];
        // The update adds this to its volume strain, so K times it restores the given mean stress.
        // With stress (300, 0, 0), E = 200000 and nu = 0.3 the trace is 0.0006, K is 166667 and
        // the product is 100.
        h[hc::kInitialVolume] = trace;
    } else {
        // Equals K times expansion times (Tref - T), so heating gives compression. A purely
        // hydrostatic given stress is overwritten.
        const double normal = E * slot(P, kExpansion) * (T - Tref) / (6.0 * nu - 3.0);
        stress[0] = stress[1] = stress[2] = normal;
        for (int i = 0; i < 6; ++i)
            h[hc::kElasticStrain + i] = 0.0;
    }
    h[hc::kYield] = value_at(P, kA, T) +
                    value_at(P, kB, T) * std::pow(h[hc::kPlasticStrain], value_at(P, kN, T));
    // The update takes the reference from history, not from the block, since it can differ from
    // point to point when the slot is zero.
    h[hc::kReferenceTemperature] = Tref;
}

namespace {

void creep_init(InitPoint& c) {
    mat_creep_init(c.P, c.S, c.H);
}

constexpr DispatchFlags kCreepDispatch{.words = kWordG | kWordK};

void creep_group(const FamilyView& v, const GroupCall& g) {
    update_group<kCreepDispatch>(v, g, [](PointArgs& a) {
        mat_creep_update(a.strain, a.deps, a.stress, a.h, a.P, a.G, a.K);
    });
}

// The result files show the creep strain column once a creep material is present.
void creep_after_echo(MaterialWork&) {
    creep_material_flag = 1;
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kCreepLines[] = {
    R(24, 1, "Density"),
    FcnId(24, 2, "Young's modulus (curve ID)"), Value(24, 2, "Young's modulus"),
    FcnId(24, 3, "Poisson's ratio (curve ID)"), Value(24, 3, "Poisson's ratio"),
    FcnId(24, 7, "A (curve ID)"), Value(24, 7, "A"),
    FcnId(24, 8, "B (curve ID)"), Value(24, 8, "B"),
    FcnId(24, 9, "n (curve ID)"), Value(24, 9, "n"),
    FcnId(24, 10, "c0 (curve ID)"), Value(24, 10, "c0"),
    FcnId(24, 11, "c1 (curve ID)"), Value(24, 11, "c1"),
    FcnId(24, 12, "c2 (curve ID)"), Value(24, 12, "c2"),
    FcnId(24, 13, "c3 (curve ID)"), Value(24, 13, "c3"),
};

// Each pair names a value slot and its curve index slot, 20 higher; this must agree with
// kCurveOffset, which value_at uses.
constexpr CurveReference kCreepReferences[] = {
    F(24, 2, 22, opt, 1, 3, G_), F(24, 3, 23, opt, 1, 4, G_),
    F(24, 7, 27, opt, 2, 1, G_), F(24, 8, 28, opt, 2, 2, G_), F(24, 9, 29, opt, 2, 3, G_),
    F(24, 10, 30, opt, 2, 4, G_), F(24, 11, 31, opt, 2, 5, G_), F(24, 12, 32, opt, 2, 6, G_),
    F(24, 13, 33, opt, 2, 7, G_),
};
// clang-format on

// Channels: 1 effective plastic strain, 3 temperature, 4 damage, 6 creep strain, 10 flow
// stress, 28 second damage, 68 ductile damage.
constexpr HistoryChannel kCreepChannels[] = {
    {24, 1, hc::kPlasticStrain}, {24, 3, hc::kTemperature}, {24, 4, hc::kDamage},
    {24, 6, hc::kCreepStrain},   {24, 10, hc::kYield},      {24, 28, hc::kDamage2},
    {24, 68, hc::kDamage},
};

} // namespace

// The plastic strain rate entry points at the inelastic rate, which includes creep as well as
// plastic strain.
constinit const MaterialDescriptor mat_creep_model{
    .facts = {.type = 24,
              .command = "MAT_CREEP",
              .words = "CREEP",
              .field_unit_tags = "2:4 3:5 9:5 10:5 13-15:5",
              .history_unit_tags = "3:5 4:8",
              .history = {.count = hc::kCount,
                          .damage = hc::kDamage,
                          .crack_damage = hc::kDamage,
                          .increment_1 = hc::kDamage,
                          .increment_2 = hc::kDamage2,
                          .plastic_strain = hc::kPlasticStrain,
                          .temperature = hc::kTemperature,
                          .plastic_strain_rate = hc::kInelasticRate,
                          .flow_stress = hc::kYield}},
    .type_name = "creep",
    .block = kCreepLines,
    .references = kCreepReferences,
    .channels = kCreepChannels,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .elastic_from_functions = ElasticFromFunctions::yes,
                   .after_echo = creep_after_echo},
    .init = {.routine = creep_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kCreepDispatch,
    .update = creep_group,
};

} // namespace tervane
