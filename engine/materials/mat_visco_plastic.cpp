/*
 * Connects the visco-plastic material, type 32, to the engine. Initialisation sets the starting
 * temperature, thermal stress and default exponent; each later step passes one point to the shared
 * body in visco_plastic_body, with the current time step and damage type added.
 */
#include "materials/mat_visco_plastic.hpp"
#include "materials/mat_visco_plastic_body.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"

#include <cmath>

namespace tervane {

namespace {

using namespace visco_plastic_body;

} // namespace

// The damage type is read from the parameter block on each call and rounded, because it is stored
// as a double.
void mat_visco_plastic_update(const double* strain, const double* strain_increment, double* stress,
                              std::int32_t& failed_points, double* history, const double* P,
                              double& decay, double& max_shear, double& viscous_ratio) {
    visco_plastic_body::point(strain, strain_increment, stress, failed_points, history, P, decay,
                              max_shear, viscous_ratio, time_data[kTimeStep],
                              DamageByType{visco_plastic_body::nearest(P[kSlotDamageType - 1])});
}

void mat_visco_plastic_init(double* P, double* stress, double* history, double& zeroed) {
    double* h = history - 1;
    const double T = h[hv::kTemperature] != 0.0 ? h[hv::kTemperature] : slot(P, kTref);
    // Thermal stress for a start away from the reference temperature, negative when hotter.
    // Expansion 3e-5, bulk modulus 160e9 and 100 degrees above give -4.8e8 on each normal
    // component; an unset temperature gives zero.
    const double thermal = slot(P, kExpansion) * slot(P, kBulk) * (slot(P, kTref) - T);
    stress[0] = stress[1] = stress[2] = thermal;
    zeroed = 0.0;
    // Saved before any update runs, so damage the point starts with stays known after kDamage
    // changes.
    h[hv::kInitialDamage] = h[hv::kDamage];
    h[hv::kTemperature] = T;
    // Zero means not given, and the default is written into the parameter block itself so later
    // updates read 2.
    if (P[kStiffeningExponent - 1] == 0.0) P[kStiffeningExponent - 1] = 2.0;
}

namespace {

void vp_init(InitPoint& c) {
    double zeroed = 0.0;
    mat_visco_plastic_init(c.P, c.S, c.H, zeroed);
}

constexpr DispatchFlags kVpDispatch{.failure = Failure::Count, .words = kWordG | kWordQ | kWordD};

// The last three arguments reuse general result words: decay goes to d, the maximum shear to G and
// the viscous ratio to q, matching the words in kVpDispatch.
void vp_group(const FamilyView& v, const GroupCall& g) {
    update_group<kVpDispatch>(v, g, [](PointArgs& a) {
        mat_visco_plastic_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P, a.d, a.G, a.q);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kVpLines[] = {
    R(32, 1, "Density"), R(32, 2, "Young's modulus"), R(32, 3, "Poisson's ratio"),
    R(32, 7, "sigy"), R(32, 8, "Q1"), R(32, 9, "C1"), R(32, 10, "Q2"), R(32, 11, "C2"),
    Curve(32, 12, "lcv"), R(32, 13, "cdec"), R(32, 14, "alpha"), R(32, 15, "beta"),
    R(32, 16, "m"), R(32, 17, "T0"), R(32, 18, "Tm"),
};
constexpr CurveReference kVpReferences[] = {
    S(32, 12, 12, opt, 2, 6, G_),
};
constexpr HistoryChannel kVpChannels[] = {
    {32, 1, 1}, {32, 3, 4}, {32, 4, 2}, {32, 28, 3}, {32, 68, 2},
};
// clang-format on

} // namespace

// The stiffness values are requested before the init routine because its thermal stress reads the
// bulk modulus slot.
constinit const MaterialDescriptor mat_visco_plastic_model{
    .facts = {.type = 32,
              .command = "MAT_VISCO_PLASTIC",
              .words = "VISCO_PLASTIC",
              .field_unit_tags = "2:4 3:5 9:5 10:5 12:5 15:12 19:8 20:8",
              .history = {.count = hv::kCount,
                          .damage = hv::kDamage,
                          .crack_damage = hv::kDamage,
                          .plastic_strain = hv::kPlasticStrain,
                          .temperature = hv::kTemperature,
                          .initial_damage = 7}},
    .type_name = "visco-plastic",
    .block = kVpLines,
    .references = kVpReferences,
    .channels = kVpChannels,
    .parameters = {.damage_slot = true, .thermal_slot = true},
    .init = {.routine = vp_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kVpDispatch,
    .update = vp_group,
};

} // namespace tervane
