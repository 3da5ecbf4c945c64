/*
 * Connects the type 43 sandwich core model to the engine and prepares its derived data.
 * mat_hybrix_init completes the parameter block and turns the material directions in the history
 * into an orthonormal frame; the point update in hybrix_body then relies on both. The descriptor
 * at the end ties the init, the group update and the input and output tables together.
 */
#include "materials/mat_hybrix.hpp"

#include "core/vector_tensor.hpp"
#include "materials/mat_hybrix_body.hpp"
#include "materials/material_descriptor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace hybrix_slot;
namespace h_ = hybrix_history;

double& slot(double* P, std::int32_t k) {
    return P[k - 1];
}

} // namespace

double hybrix_glue_stress(const double* P, double x, double O) {
    return hybrix_body::glue_stress(P, x, O);
}

[[gnu::flatten]] void mat_hybrix_update(const double* strain, double* stress, double* h, double V,
                                        const double* P) {
    hybrix_body::point(strain, stress, h, V, P);
}

void mat_hybrix_init(double* P, double* h, double& G_eff, double& K_eff) {
    // The gap becomes a logarithmic strain, comparable with the compression in the update: 0.2
    // gives -ln(0.8) = 0.223. It must be below 1.
    slot(P, kGapStrain) = -std::log(1.0 - slot(P, kGap));
    // A zero end strain would make the damage ramp divide by tmax - t0 without a usable range;
    // 1e20 keeps the damage practically at its old value.
    if (slot(P, kDamageEnd) == 0.0) slot(P, kDamageEnd) = 1.0e20;
    if (slot(P, kGlueStrain) == 0.0) slot(P, kGlueStrain) = 1.0e20;

    // An orthonormal right-handed frame: a as given, b its part orthogonal to a; without
    // usable directions, the global frame.
    double* a = h + h_::kFrame - 1;
    double* b = a + 3;
    double* c = a + 6;
    double la = 0.0, lb = 0.0;
    vec_normalize(a, la);
    // a must already have unit length here, or the projection would not remove all of its share: a
    // = (1,0,0) and b = (1,1,0) leave b = (0,1,0).
    const double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    for (int k = 0; k < 3; ++k)
        b[k] -= ab * a[k];
    vec_normalize(b, lb);
    // lb is also zero when b was parallel to a and nothing is left of it. The loop to 6 clears a
    // and b together, as b follows a in the history.
    if (la == 0.0 || lb == 0.0) {
        for (int k = 0; k < 6; ++k)
            a[k] = 0.0;
        a[0] = 1.0;
        b[1] = 1.0;
    }
    vec_cross(a, b, c);

    // The factor pb + 1 equals the update's stiffening at a chain stretch of 2. K gets no such
    // factor, since the update stiffens only the shear part.
    const double kg = slot(P, kGlue);
    G_eff = slot(P, mat_slot::kShearModulus) * (slot(P, kStiffening) + 1.0) + kg;
    K_eff = slot(P, mat_slot::kBulkModulus) + kg;
}

namespace {

void hybrix_init(InitPoint& c) {
    mat_hybrix_init(c.P, c.H, c.o[0], c.o[1]);
}

constexpr DispatchFlags kDispatch{};

void hybrix_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(
        v, g, [](PointArgs& a) { mat_hybrix_update(a.strain, a.stress, a.h, a.V, a.P); });
}

using namespace slot_lines;

// Slot 15 has no line because the init derives it from eps_gap.
constexpr SlotLine kLines[] = {
    R(43, 1, "Density"),         R(43, 2, "Young's modulus"),
    R(43, 3, "Poisson's ratio"), R(43, 7, "Glue stiffness"),
    R(43, 8, "eps_gap"),         R(43, 9, "beta"),
    R(43, 10, "p_buckling"),     R(43, 11, "t_0"),
    R(43, 12, "t_max"),          R(43, 13, "s_0"),
    R(43, 14, "s_max"),
};
// The damage channel reads the damage itself (history 12; 11 is unused).
constexpr HistoryChannel kChannels[] = {{43, 4, h_::kDamage}, {43, 40, 13}, {43, 41, 12}};

} // namespace

// The literals 17 and 12 in the facts repeat kCount and kDamage and must change with them.
constinit const MaterialDescriptor mat_hybrix_model{
    .facts = {43, "MAT_HYBRIX", "HYBRIX", "", "", {17, 12, 0, 12, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
    .type_name = "Hybrix",
    .block = kLines,
    .channels = kChannels,
    .init = {.routine = hybrix_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .zeroed = 2},
    .dispatch = kDispatch,
    .update = hybrix_group,
    .split_groups = true,
};

} // namespace tervane
