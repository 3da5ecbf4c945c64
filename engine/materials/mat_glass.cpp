/*
 * Registers the glass model and prepares its points; the stress law itself is in
 * glass_body::point. Initialisation turns the aspect ratio in history 12 into a crack factor,
 * which each later point update multiplies by the stress normal to the flaw and the root of pi
 * times its depth. Initialisation therefore has to come before the first update.
 */
#include "materials/mat_glass.hpp"
#include "materials/mat_glass_body.hpp"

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

using namespace glass_body;

constexpr std::int32_t kInvalidValue = 171;
constexpr double kDegree = kPi / 180.0;

} // namespace

// Scans the crack front in whole degrees and keeps the largest value. At r = 1, f is 1 along the
// whole front and g peaks at 0 degrees, giving 1.04 * 1.1 / sqrt(2.464), about 0.729. At r = 0 the
// peak moves to 90 degrees and is 1.13. r must not be negative, since the power 1.65 then has no
// real value.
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
    glass_body::point(strain, deps, stress, history, P, filter, time_data[kTimeStep]);
}

void mat_glass_init(const double* P, double* history, double& G, double& K,
                    double& damping_length) {
    double* h = history - 1;
    G = slot(P, mat_slot::kShearModulus);
    K = slot(P, mat_slot::kBulkModulus);
    damping_length = slot(P, gs::kViscosity) / std::sqrt(2.0 * slot(P, mat_slot::kYoungsModulus) *
                                                         slot(P, mat_slot::kDensity));
    // The result overwrites its own input, so a second run on the same history would take the
    // factor for an aspect ratio. Zero depth marks a point without a flaw.
    h[hg::kFlawFactor] = h[hg::kFlawDepth] != 0.0 ? glass_flaw_factor(h[hg::kFlawFactor]) : 0.0;
}

namespace {

void glass_init(InitPoint& c) {
    mat_glass_init(c.P, c.H, c.o[0], c.o[1], c.o[2]);
}

// A negative strength, toughness or reference time has no meaning in the fatigue law.
void glass_after_echo(MaterialWork& m) {
    // Zero passes, as it switches a criterion or the time law off. Slots 9, 10 and 11 are reported
    // as 3, 4 and 5.
    for (const std::int32_t k : {gs::kStrength, gs::kToughness, gs::kTime})
        if (m.slot(k) < 0.0) msg_error(m.family(), -1, 2 + m.t, k - 6, kInvalidValue, 1);
}

constexpr DispatchFlags kDispatch{.words = kWordD, .d_one = true};

void glass_group(const FamilyView& v, const GroupCall& g) {
    // a.d receives the decay factor only when the viscosity is positive; otherwise the point
    // update leaves it untouched.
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
// The last numbers match history indices: failure measure, flaw depth and stress intensity.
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
