/*
 * Runs the sheet-forming law with R-values for single points and groups, and prepares its
 * parameters and history. The update itself is the shared point template, called with a damage
 * step chosen from the block. The initialisation comes first: it fills in defaults, sets the
 * starting flow stress and back stress and, for regularised damage, the scaled element axes.
 */
#include "materials/mat_forming_r.hpp"
#include "materials/mat_forming_r_body.hpp"

#include "core/vector_tensor.hpp"
#include "elements/element_axes.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervane {

namespace {

using namespace forming_r_body;

} // namespace

void mat_forming_r_update(const double* strain, const double* strain_increment, double* stress,
                          std::int32_t& erosion_mark, double* history, double* params) {
    // The damage type is rounded to an integer once per call, before the point update starts, and
    // carried inside the functor.
    forming_r_body::point(strain, strain_increment, stress, erosion_mark, history, params,
                          DamageByType{forming_r_body::nearest(params[kSlotDamageType - 1])});
}

void mat_forming_r_init(double* params, double* history, std::int32_t element, std::int32_t type) {
    double* P = params;
    double* h = history - 1;
    // A Lankford coefficient of 0 counts as not given and becomes 1, the isotropic value. The
    // change is made in the block, so repeating it for the next point has no effect.
    for (int k : {kR00, kR45, kR90})
        if (P[k - 1] == 0.0) P[k - 1] = 1.0;
    // Only when both are 0: a threshold of 1e20 lies far above any damage up to 1, and the
    // residual factor 1 means no loss of flow stress. A threshold of 0 with a residual of 0.4 is
    // kept as given.
    if (P[kThreshold - 1] == 0.0 && P[kResidual - 1] == 0.0) {
        P[kThreshold - 1] = 1e20;
        P[kResidual - 1] = 1.0;
    }

    // Points into the history, so the default axes written below stay with the point for the
    // update.
    double* Q = h + hr::kDirections;
    if (Q[0] == 0.0 && Q[1] == 0.0 && Q[2] == 0.0) {
        std::fill(Q, Q + 9, 0.0);
        Q[0] = Q[4] = Q[8] = 1.0;
    }

    // A non-zero flow stress already in the history is kept, and the back stress with it. Only a 0
    // starts both from the curve and the block.
    double sigma0 = h[hr::kFlowStress];
    if (sigma0 == 0.0) {
        sigma0 = curve_value(nearest(slot(P, kCurve)), 0.0);
        const double a0[6] = {slot(P, kInitialBack),
                              slot(P, kInitialBack + 1),
                              slot(P, kInitialBack + 2),
                              0.0,
                              0.0,
                              0.0};
        // Needs the default axes to be in place already, because rotating with zero rows would
        // lose the back stress.
        sym3_rotate(a0, Q, h + hr::kBackStress, 0);
    }

    if (nearest(P[kSlotDamageType - 1]) == kRegularisedDamage) {
        // An element without a thickness keeps zero axes: the update then leaves the size
        // factor off instead of dividing by 0.
        std::fill_n(h + hr::kAxes, 9, 0.0);
        // Reads the thickness from the history, so that must be stored before the initialisation
        // runs.
        element_axes_per_thickness(element, type, h[hr::kThickness], h + hr::kAxes);
    }
    // Both variables start equal. The copy is the one that output channel 10 and the descriptor's
    // flow stress entry refer to.
    h[hr::kFlowStress] = sigma0;
    h[hr::kFlowStressCopy] = sigma0;
}

namespace {

void forming_r_init(InitPoint& c) {
    mat_forming_r_init(c.P, c.H, c.e, c.t);
}

// Here failure raises a mark on the element, passed as a.flag, instead of adding to a count of
// points.
constexpr DispatchFlags kFormingRDispatch{.failure = Failure::Flag};

void forming_r_group(const FamilyView& v, const GroupCall& g) {
    update_group<kFormingRDispatch>(v, g, [](PointArgs& a) {
        mat_forming_r_update(a.strain, a.deps, a.stress, a.flag, a.h, a.P);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kFormingRLines[] = {
    R(33, 1, "Density"), R(33, 2, "Young's modulus"), R(33, 3, "Poisson's ratio"),
    Curve(33, 7, "lcid"), FcnId(33, 8, "lcxi"), Value(33, 8, "xi"), FcnId(33, 9, "lc00"),
    Value(33, 9, "R00"), FcnId(33, 10, "lc45"), Value(33, 10, "R45"), FcnId(33, 11, "lc90"),
    Value(33, 11, "R90"), R(33, 12, "s0"), R(33, 13, "s1"), R(33, 15, "a0"), R(33, 16, "a1"),
};

// The curve indices of slots 8 to 11 go to slots 24 to 27, so a constant and its curve do not
// share a place: R00 is in slot 9 and its curve index in slot 25.
constexpr CurveReference kFormingRReferences[] = {
    S(33, 7, 7, req, 2, 1, G_),
    F(33, 8, 24, opt, 2, 2, G_), F(33, 9, 25, opt, 2, 3, G_), F(33, 10, 26, opt, 2, 4, G_),
    F(33, 11, 27, opt, 2, 5, G_),
};
// clang-format on

// Channels: 1 effective plastic strain, 4 damage, 7 first back stress, 10 flow stress,
// 28 second damage, 63 thickness, 68 ductile damage.
constexpr HistoryChannel kFormingRChannels[] = {
    {33, 1, hr::kPlasticStrain},   {33, 4, hr::kDamage},   {33, 7, hr::kBackStress},
    {33, 10, hr::kFlowStressCopy}, {33, 28, hr::kDamage2}, {33, 63, hr::kThickness},
    {33, 68, hr::kDamage},
};

} // namespace

// The damage variable serves three history entries, and the first flow stress variable is named as
// the initial damage entry, so moving a history index affects these users as well as the update.
constinit const MaterialDescriptor mat_forming_r_model{
    .facts = {.type = 33,
              .command = "MAT_FORMING_R",
              .words = "FORMING_R",
              .field_unit_tags = "2:4 3:5",
              .history_unit_tags = "2:5 14-19:5",
              .history = {.count = hr::kCount,
                          .damage = hr::kDamage,
                          .crack_damage = hr::kDamage,
                          .increment_1 = hr::kDamage,
                          .increment_2 = hr::kDamage2,
                          .plastic_strain = hr::kPlasticStrain,
                          .material_direction = hr::kDirections,
                          .flow_stress = hr::kFlowStressCopy,
                          .initial_damage = hr::kFlowStress}},
    .type_name = "forming with R-values",
    .block = kFormingRLines,
    .references = kFormingRReferences,
    .channels = kFormingRChannels,
    .parameters = {.damage_slot = true},
    .init = {.routine = forming_r_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kFormingRDispatch,
    .update = forming_r_group,
};

} // namespace tervane
