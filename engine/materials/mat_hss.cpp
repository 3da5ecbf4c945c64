/*
 * Binds the type 50 steel model to the engine: it seeds a point's history, runs the shared point
 * update on the CPU and describes the model's input and output in constant tables. mat_hss_model
 * holds hss_init and hss_group as entry points, which forward to mat_hss_init and mat_hss_update.
 * The init has to come first, because the update reads the temperature, size factor and yield
 * scale it leaves in the history.
 */
#include "materials/mat_hss.hpp"
#include "materials/mat_hss_body.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"

#include <cmath>

namespace tervane {

namespace {

using namespace hss_body;

} // namespace

void mat_hss_update(const double* strain, const double* strain_increment, double* stress,
                    double* history, const double* P, double volume, double& viscous_decay,
                    double& max_viscous_ratio, std::int32_t& failed_points) {
    // The time step comes from the run's time_data, and the damage type is rounded from its slot
    // on each call, so the damage step is picked at run time.
    hss_body::point(strain, strain_increment, stress, history, P, volume, viscous_decay,
                    max_viscous_ratio, failed_points, time_data[kTimeStep],
                    DamageByType{hss_body::nearest(P[kSlotDamageType - 1])});
}

void mat_hss_init(const double* P, double* history, double mean_volume) {
    double* h = history - 1;
    // Zero means "not given" here, so an initial temperature of exactly 0 becomes the reference
    // temperature.
    if (h[hh::kTemperature] == 0.0) h[hh::kTemperature] = slot(P, kTref);
    if (h[hh::kInitialScale] == 0.0) h[hh::kInitialScale] = 1.0;
    const double A_ref = value_at(P, kA, kCurveA, slot(P, kTref));
    // A nonzero flow stress marks a point that is already set up. Going on would divide the yield
    // scale by A_ref a second time.
    if (h[hh::kFlowStress] != 0.0) return;
    const double lref = slot(P, kSoftLref);
    // Edge length over Lref: a mean volume of 8 with Lref 4 gives 2 / 4 = 0.5, which multiplies
    // C_soft in the softening exponent.
    h[hh::kSizeFactor] = lref != 0.0 ? std::cbrt(mean_volume) / lref : 1.0;
    // On entry the entry may hold an initial yield stress; it leaves as a factor on A. With A_ref
    // 500, a stored 600 becomes 1.2.
    h[hh::kYieldScale] = h[hh::kYieldScale] != 0.0 ? h[hh::kYieldScale] / A_ref : 1.0;
    // This is the hardening law at zero plastic strain and pressure, without softening: 1.1 * 1.2
    // * 500 = 660 for triax 0.1. The update later overwrites it with its own flow stress.
    h[hh::kFlowStress] =
        (1.0 + slot(P, kTriax)) * h[hh::kYieldScale] * A_ref * h[hh::kInitialScale];
}

namespace {

void hss_init(InitPoint& c) {
    mat_hss_init(c.P, c.H, c.Vm);
}

constexpr DispatchFlags kHssDispatch{
    .failure = Failure::Count, .words = kWordQ | kWordD, .eos = true};

// a.d receives the decay factor and a.q the viscous ratio. Both are double references, so swapping
// them would still compile.
void hss_group(const FamilyView& v, const GroupCall& g) {
    update_group<kHssDispatch>(v, g, [](PointArgs& a) {
        mat_hss_update(a.strain, a.deps, a.stress, a.h, a.P, a.V, a.d, a.q, a.failed);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kHssLines[] = {
    R(50, 1, "Density"),
    FcnId(50, 2, "Young's modulus (curve ID)"), Value(50, 2, "Young's modulus"),
    FcnId(50, 3, "Poisson's ratio (curve ID)"), Value(50, 3, "Poisson's ratio"),
    FcnId(50, 7, "A (curve ID)"), Value(50, 7, "A"), FcnId(50, 8, "B (curve ID)"),
    Value(50, 8, "B"), FcnId(50, 9, "n (curve ID)"), Value(50, 9, "n"),
    FcnId(50, 10, "viscous stress (curve ID)"), Value(50, 10, "c"),
    R34(50, 11, "c_dec"), R34(50, 12, "triax"), R34(50, 13, "hosford"),
    R34(50, 15, "edot_soft"), R34(50, 16, "eps0_soft"), R34(50, 17, "C_soft"),
    R34(50, 18, "eta_soft"), R34(50, 19, "Tmax_soft", D::double_1e20),
    R34(50, 20, "Lref_soft"), R34(50, 21, "dT_soft"), R34(50, 22, "pref_soft"),
    R34(50, 23, "c_rate"), R34(50, 24, "edot_0", D::one),
};
constexpr CurveReference kHssReferences[] = {
    F(50, 2, 31, opt, 1, 3, T_ | G_), F(50, 3, 32, opt, 1, 4, T_ | G_),
    F(50, 7, 33, opt, 2, 1, T_ | G_), F(50, 8, 34, opt, 2, 2, T_ | G_),
    F(50, 9, 35, opt, 2, 3, T_ | G_), F(50, 10, 36, opt, 2, 4, T_ | G_),
};
// The last number in each row is a literal history index and must follow hss_history, for example
// 5 for the damage and 23 for the size cap.
constexpr HistoryChannel kHssChannels[] = {
    {50, 1, 1}, {50, 3, 2}, {50, 4, 5}, {50, 10, 6}, {50, 28, 4}, {50, 52, 7}, {50, 53, 8},
    {50, 68, 3}, {50, 76, 23}, {50, 89, 24},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_hss_model{
    .facts = {.type = 50,
              .command = "MAT_HSS",
              .words = "HSS",
              .field_unit_tags = "2:4 3:5 9:5 10:5 12:11 13:3 17:12 21:8",
              .history = {.count = hh::kCount,
                          .damage = hh::kDamage,
                          .damage_override = hh::kDamage1,
                          .crack_damage = hh::kDamage,
                          .increment_1 = hh::kDamage1,
                          .increment_2 = hh::kDamage2,
                          .plastic_strain = hh::kPlasticStrain,
                          .temperature = hh::kTemperature,
                          .flow_stress = hh::kFlowStress}},
    .type_name = "HSS",
    .block = kHssLines,
    .references = kHssReferences,
    .channels = kHssChannels,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .eos_slot = 6,
                   .elastic_from_functions = ElasticFromFunctions::stored,
                   .after_references = standin_steps::hss_references},
    .init = {.routine = hss_init,
             .required = true,
             .before = {StiffnessSource::kGPlus22, StiffnessSource::kK}},
    .dispatch = kHssDispatch,
    .update = hss_group,
};

} // namespace tervane
