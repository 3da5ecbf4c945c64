#include "materials/mat_hybrix.hpp"

#include "core/vector_tensor.hpp"
#include "materials/material_descriptor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace hybrix_slot;
namespace h_ = hybrix_history;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}
double& slot(double* P, std::int32_t k) {
    return P[k - 1];
}

} // namespace

double hybrix_glue_stress(const double* P, double x, double O) {
    const double kg = slot(P, kGlue), beta = slot(P, kBeta), eg = slot(P, kGapStrain);
    // x^(1 + beta) / eg^beta, with one power
    if (x < eg) return kg * (O - 1.0) * x * std::pow(x / eg, beta) / (1.0 + beta);
    return kg * (O - 1.0) * (eg / (1.0 + beta) - (eg - x));
}

[[gnu::flatten]] void mat_hybrix_update(const double* strain, double* stress, double* h, double V,
                                        const double* P) {
    const double* frame = h + h_::kFrame - 1;
    // Local strain with tensor shear, so that the frame turns it as a tensor.
    const double tensor[6] = {strain[0],       strain[1],       strain[2],
                              0.5 * strain[3], 0.5 * strain[4], 0.5 * strain[5]};
    double e[6];
    sym3_rotate(tensor, frame, e, 1);
    const double tr = e[0] + e[1] + e[2];
    double value[3];
    sym3_principal_values(e, value);
    const double emax = value[0];

    const double pb = slot(P, kStiffening);
    const double chain = std::sqrt(
        (std::exp(2.0 * value[0]) + std::exp(2.0 * value[1]) + std::exp(2.0 * value[2])) / 3.0);
    const double sf = 1.0 + pb * std::max(chain - 1.0, 0.0);

    const double D_old = h[h_::kDamage - 1];
    const double t0 = slot(P, kDamageStart), tmax = slot(P, kDamageEnd);
    const double D = emax > t0 ? std::min(std::max(D_old, (emax - t0) / (tmax - t0)), 1.0) : D_old;
    const double s0 = slot(P, kGlueMax);
    const double O =
        std::min(s0, std::max(h[h_::kGlueMeasure - 1], s0 * -e[2] / slot(P, kGlueStrain)));
    const double mD = std::max(1.0 - D * D, 0.01);

    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    const double g2 = 2.0 * G * mD * sf;
    double s[6];
    for (int i = 0; i < 3; ++i)
        s[i] = g2 * (e[i] - tr / 3.0) + K * mD * tr;
    for (int i = 3; i < 6; ++i)
        s[i] = g2 * e[i];
    if (e[2] < 0.0) s[2] += hybrix_glue_stress(P, -e[2], O);

    if (D > D_old)
        h[h_::kDissipated - 1] += (D - D_old) * V *
                                  (0.5 * (s[0] * e[0] + s[1] * e[1] + s[2] * e[2]) + s[3] * e[3] +
                                   s[4] * e[4] + s[5] * e[5]);
    sym3_rotate(s, frame, stress, 0);
    h[h_::kDamage - 1] = D;
    if (e[2] < 0.0) h[h_::kGlueMeasure - 1] = O;
}

void mat_hybrix_init(double* P, double* h, double& G_eff, double& K_eff) {
    slot(P, kGapStrain) = -std::log(1.0 - slot(P, kGap));
    if (slot(P, kDamageEnd) == 0.0) slot(P, kDamageEnd) = 1.0e20;
    if (slot(P, kGlueStrain) == 0.0) slot(P, kGlueStrain) = 1.0e20;

    // An orthonormal right-handed frame: a as given, b its part orthogonal to a; without
    // usable directions, the global frame.
    double* a = h + h_::kFrame - 1;
    double* b = a + 3;
    double* c = a + 6;
    double la = 0.0, lb = 0.0;
    vec_normalize(a, la);
    const double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    for (int k = 0; k < 3; ++k)
        b[k] -= ab * a[k];
    vec_normalize(b, lb);
    if (la == 0.0 || lb == 0.0) {
        for (int k = 0; k < 6; ++k)
            a[k] = 0.0;
        a[0] = 1.0;
        b[1] = 1.0;
    }
    vec_cross(a, b, c);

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
