#include "materials/mat_glass.hpp"

#include "core/messages.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace gs = glass_slot;
namespace hg = glass_history;

constexpr std::int32_t kInvalidValue = 171;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

// The fatigue growth of the failure measure for a load ratio above 1: by the time law, or,
// without a reference time, one whole unit at once.
void fatigue(double& measure, double ratio, double a_c, double t_c, double dt) {
    if (t_c != 0.0)
        measure += std::pow(ratio, a_c) * dt / t_c;
    else
        measure = std::trunc(measure + 1.0);
}

} // namespace

double glass_flaw_factor(double r) {
    const double Qs = 1.0 + 1.464 * std::pow(r, 1.65);
    const double M1 = 1.13 - 0.09 * r;
    double best = -1.0e20;
    for (int degree = 0; degree <= 90; ++degree) {
        const double phi = degree * kDegree;
        const double c = std::cos(phi), s = std::sin(phi);
        const double f = std::pow(r * r * c * c + s * s, 0.25);
        const double g = 1.0 + 0.1 * (1.0 - s) * (1.0 - s);
        best = std::max(best, M1 * g * f / std::sqrt(Qs));
    }
    return best;
}

void mat_glass_update(const double* strain, const double* deps, double* stress, double* history,
                      const double* P, double& filter) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    const double dt = time_data[kTimeStep];
    const double ev = strain[0] + strain[1] + strain[2];
    for (int i = 0; i < 3; ++i) {
        stress[i] = 2.0 * G * (strain[i] - ev / 3.0) + K * ev;
        stress[i + 3] = G * strain[i + 3];
    }

    const double a_c = slot(P, gs::kExponent), t_c = slot(P, gs::kTime);
    const double sig_c = slot(P, gs::kStrength), K_c = slot(P, gs::kToughness);
    double measure = h[hg::kFailure];
    // A reference of 0 is an unset limit: that criterion is off.
    const double sigma_max = largest_principal(stress);
    if (sig_c > 0.0 && sigma_max > sig_c) fatigue(measure, sigma_max / sig_c, a_c, t_c, dt);

    double KI = 0.0;
    const double depth = h[hg::kFlawDepth];
    if (depth > 0.0) {
        const double* n = h + hg::kFlawNormal;
        const double t[3] = {stress[0] * n[0] + stress[3] * n[1] + stress[5] * n[2],
                             stress[3] * n[0] + stress[1] * n[1] + stress[4] * n[2],
                             stress[5] * n[0] + stress[4] * n[1] + stress[2] * n[2]};
        const double sigma_n = vec_dot(t, n);
        KI = std::max(h[hg::kFlawFactor] * sigma_n * std::sqrt(kPi * depth), 0.0);
        if (K_c > 0.0 && KI > K_c) fatigue(measure, KI / K_c, a_c, t_c, dt);
    }
    h[hg::kFailure] = measure;
    h[hg::kIntensity] = KI;

    const double c = slot(P, gs::kViscosity);
    if (c > 0.0) {
        const double decay = slot(P, gs::kDecay);
        const double Q = decay != 0.0 ? std::exp(-dt / decay) : 0.0;
        filter = Q;
        // No rate from a step of zero length.
        const double inv_dt = dt > 1.0e-20 ? 1.0 / dt : 0.0;
        const double mean = (deps[0] + deps[1] + deps[2]) / 3.0;
        double* v = h + hg::kViscous;
        for (int i = 0; i < 3; ++i) {
            v[i] = Q * v[i] + 2.0 * c * (1.0 - Q) * (deps[i] - mean) * inv_dt;
            v[i + 3] = Q * v[i + 3] + 2.0 * c * (1.0 - Q) * 0.5 * deps[i + 3] * inv_dt;
        }
        for (int k = 0; k < 6; ++k)
            stress[k] += v[k];
    }
}

void mat_glass_init(const double* P, double* history, double& G, double& K,
                    double& damping_length) {
    double* h = history - 1;
    G = slot(P, mat_slot::kShearModulus);
    K = slot(P, mat_slot::kBulkModulus);
    damping_length = slot(P, gs::kViscosity) / std::sqrt(2.0 * slot(P, mat_slot::kYoungsModulus) *
                                                         slot(P, mat_slot::kDensity));
    h[hg::kFlawFactor] = h[hg::kFlawDepth] != 0.0 ? glass_flaw_factor(h[hg::kFlawFactor]) : 0.0;
}

namespace {

void glass_init(InitPoint& c) {
    mat_glass_init(c.P, c.H, c.o[0], c.o[1], c.o[2]);
}

// A negative strength, toughness or reference time has no meaning in the fatigue law.
void glass_after_echo(MaterialWork& m) {
    for (const std::int32_t k : {gs::kStrength, gs::kToughness, gs::kTime})
        if (m.slot(k) < 0.0) msg_error(m.family(), -1, 2 + m.t, k - 6, kInvalidValue, 1);
}

constexpr DispatchFlags kDispatch{.words = kWordD, .d_one = true};

void glass_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(
        v, g, [](PointArgs& a) { mat_glass_update(a.strain, a.deps, a.stress, a.h, a.P, a.d); });
}

using namespace slot_lines;

// clang-format off
constexpr SlotLine kLines[] = {
    R(47, 1, "Density"), R(47, 2, "Young's modulus"), R(47, 3, "Poisson's ratio"),
    R(47, 7, "c"), R(47, 8, "c_dec"), R(47, 9, "sig_c"), R(47, 10, "K_c"), R(47, 11, "t_c"),
    R(47, 12, "a_c"),
};
constexpr HistoryChannel kChannels[] = {
    {47, 4, 1}, {47, 48, 8}, {47, 49, 13},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_glass_model{
    .facts = {47, "MAT_GLASS", "GLASS", "", "", {15, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    .type_name = "glass",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.failure = standin_steps::glass_failure, .after_echo = glass_after_echo},
    .init = {.routine = glass_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kO3},
             .zeroed = 2},
    .dispatch = kDispatch,
    .update = glass_group,
    .split_groups = true,
};

} // namespace tervane
