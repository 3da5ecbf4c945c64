#include "materials/mat_foam.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/material_descriptor.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace foam_slot;
namespace h_ = foam_history;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// sigma = sum of value k times n_k n_k^T over the values kept.
void rebuild(const double* value, const double* frame, const bool* keep, double* sigma) {
    std::fill(sigma, sigma + 6, 0.0);
    for (int k = 0; k < 3; ++k) {
        if (!keep[k]) continue;
        const double* n = frame + 3 * k;
        const double v = value[k];
        sigma[0] += v * n[0] * n[0];
        sigma[1] += v * n[1] * n[1];
        sigma[2] += v * n[2] * n[2];
        sigma[3] += v * n[0] * n[1];
        sigma[4] += v * n[1] * n[2];
        sigma[5] += v * n[0] * n[2];
    }
}

} // namespace

void mat_foam_update(const double* strain, const double* deps, double* stress, double size,
                     double* h, const double* P, std::int32_t& failed) {
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    double* damping = h + h_::kDampingStress - 1;
    const double e = deps[0] + deps[1] + deps[2];
    const double m = e * 0.3333333333333333;
    for (int k = 0; k < 3; ++k)
        stress[k] += -damping[k] + K * e + 2.0 * G * (deps[k] - m);
    for (int k = 3; k < 6; ++k)
        stress[k] += -damping[k] + G * deps[k];

    const double J = std::exp(strain[0] + strain[1] + strain[2]);
    const double c = 1.0 - J;
    const double c_max = std::max(c, h[h_::kCompaction - 1]);
    const double crush = curve_value(nearest(slot(P, kCrushCurve)), c_max);

    double value[3], frame[9];
    sym3_principal_values(stress, value);
    sym3_principal_directions(stress, value, frame);
    double dkappa = 0.0;
    const double cutoff = slot(P, kTensionCutoff);
    for (double& v : value) {
        if (std::abs(v) > crush) {
            dkappa += (std::abs(v) - crush) / (2.0 * G);
            v = v * crush / std::abs(v);
        }
        v = std::min(v, cutoff);
    }
    const bool all[3] = {true, true, true};
    rebuild(value, frame, all, stress);
    const double kappa = h[h_::kCrushStrain - 1] + dkappa;

    double D = h[h_::kDamage - 1], D2 = h[h_::kDamage2 - 1];
    const std::int32_t damage_type = nearest(slot(P, kSlotDamageType));
    const std::int32_t failure_type = nearest(slot(P, kSlotFailureType));
    if (damage_type != 0 && (D < 1.0 || failure_type >= 2)) {
        const double p = (stress[0] + stress[1] + stress[2]) * -0.3333333333333333;
        for (int k = 0; k < 3; ++k)
            stress[k] += p;
        double sigma_eq = sym3_von_mises(stress);
        double rate = 0.0;
        const double zero = 0.0, theta = c_max - c;
        const double direction[9] = {};
        const std::int32_t size_cap = 0;
        damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, D, D2, stress, sigma_eq, p, strain, kappa,
                      dkappa, rate, zero, theta, direction, size_cap, zero);
        for (int k = 0; k < 3; ++k)
            stress[k] -= p;
    }
    if (D >= 1.0 && failure_type < 2) {
        // A failed point carries no stress along its largest principal direction (none at
        // all when the three values are equal).
        const double largest = std::max({value[0], value[1], value[2]});
        const bool keep[3] = {value[0] != largest, value[1] != largest, value[2] != largest};
        rebuild(value, frame, keep, stress);
        if (failure_type == 1) ++failed;
    }

    const double dt = time_data[kTimeStep];
    const double rho = slot(P, mat_slot::kDensity) / J;
    const double wave = std::sqrt((K + 1.3333333333333333 * G) / rho);
    const double eta = slot(P, kDamping) * rho * wave * size;
    for (int k = 0; k < 6; ++k) {
        // No rate from a zero step.
        damping[k] = dt > 0.0 ? eta * deps[k] / dt : 0.0;
        stress[k] += damping[k];
    }
    h[h_::kCompaction - 1] = c_max;
    h[h_::kCrushStrain - 1] = kappa;
    h[h_::kDamage - 1] = D;
    h[h_::kDamage2 - 1] = D2;
}

void mat_foam_init(double* h) {
    h[h_::kDamage2 - 1] = h[h_::kDamage - 1];
}

namespace {

void foam_init(InitPoint& c) {
    mat_foam_init(c.H);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Count};

void foam_group(const FamilyView& v, const GroupCall& g) {
    const double* size = v.esize;
    update_group<kDispatch>(v, g, [size](PointArgs& a) { soft_body::foam22(a, size[a.e - 1]); });
}

using namespace slot_lines;
using namespace curve_refs;

constexpr SlotLine kLines[] = {
    R(22, 1, "Density"),  R(22, 2, "Young's modulus"),       R(22, 3, "Poisson's ratio"),
    Curve(22, 7, "lcid"), R(22, 8, "Tensile stress cutoff"), R(22, 9, "Damping coefficient"),
};
constexpr CurveReference kReferences[] = {S(22, 7, 7, req, 2, 1, T_ | X_)};
constexpr HistoryChannel kChannels[] = {
    {22, 1, h_::kCrushStrain}, {22, 4, h_::kDamage}, {22, 28, h_::kDamage2}, {22, 68, h_::kDamage}};

} // namespace

// Not split: the crush curve is looked up through the curve table, which keeps the last
// segment in its records.
constinit const MaterialDescriptor mat_foam_model{
    .facts =
        {22, "MAT_FOAM", "FOAM", "2:4 3:5 10:5", "1-6:5", {10, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    .type_name = "foam",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .parameters = {.damage_slot = true,
                   .curve_ids_truncated = true,
                   .sanity = {.density_note = false}},
    .init = {.routine = foam_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kDispatch,
    .update = foam_group,
};

} // namespace tervane
