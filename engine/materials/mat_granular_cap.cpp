/*
 * Connects the capped granular model, type 27, to the material tables and supplies its time-step
 * stiffness. The descriptor at the end hands out a check of the elastic data after the echo, a
 * point init and a group update that runs granular_cap_body::point. E and nu come from slots 2 and
 * 3 unless slots 31 and 32 name curves, a choice that check, init and update each make for
 * themselves.
 */
#include "materials/mat_granular_cap.hpp"

#include "core/messages.hpp"
#include "materials/mat_granular_cap_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace gs = granular_cap_slot;
namespace hg = granular_cap_history;

constexpr std::int32_t kInvalidValue = 171;

using granular_cap_body::curve_of;
using granular_cap_body::slot;

} // namespace

void mat_granular_cap_update(const double* strain, const double* deps, double* stress,
                             double* history, const double* P) {
    granular_cap_body::point(strain, deps, stress, history, P);
}

// Takes the peak of each curve, not its value at the current strain, so the stiffness holds
// however far the cap strain later moves along the curves.
void mat_granular_cap_init(const double* P, double* history, double& G, double& K) {
    const std::int32_t e_curve = curve_of(P, gs::kECurve), nu_curve = curve_of(P, gs::kNuCurve);
    const double E = e_curve != 0 ? curve_y_max(e_curve) : slot(P, mat_slot::kYoungsModulus);
    const double nu = nu_curve != 0 ? curve_y_max(nu_curve) : slot(P, mat_slot::kPoissonRatio);
    // E/2 is the shear modulus at nu = 0 and so an upper bound for nu >= 0: E = 30 and nu = 0.25
    // give G = 15 here against 12 in the update, with K = 20 in both.
    G = 0.5 * E;
    K = E / (3.0 - 6.0 * nu);
    // The value the update would store for an unstrained, unstressed point: exp(0) - 0 / K.
    history[hg::kVolumeState - 1] = 1.0;
}

namespace {

void granular_cap_init(InitPoint& c) {
    mat_granular_cap_init(c.P, c.H, c.o[0], c.o[1]);
}

// The bulk modulus E / (3 (1 - 2 nu)) must stay positive and finite over the whole of the
// elastic curves: a Poisson's ratio of 1/2 or more, or a modulus that reaches 0, would leave
// the pressure update without stiffness or dividing by zero.
void granular_cap_after_echo(MaterialWork& m) {
    standin_steps::granular_cap_after_echo(m);
    // A curve counts only when the value slot is flagged as a function and the curve slot is
    // nonzero; otherwise the constant serves as both ends of the range.
    const auto range = [&](int curve_slot, int value_slot, double& low, double& high) {
        const std::int32_t n = material_slot_integer(m.slot(curve_slot), false);
        if (m.fcn(value_slot) != 0 && n != 0) {
            curve_y_range_in(n, -1.0e30, 1.0e30, low, high);
        } else {
            low = high = m.slot(value_slot);
        }
    };
    double e_low = 0.0, e_high = 0.0, nu_low = 0.0, nu_high = 0.0;
    range(gs::kECurve, mat_slot::kYoungsModulus, e_low, e_high);
    range(gs::kNuCurve, mat_slot::kPoissonRatio, nu_low, nu_high);
    // The negated comparison also refuses a modulus that is not a number.
    if (!(e_low > 0.0)) msg_error(m.family(), -1, 1 + m.t, 3, kInvalidValue, 1);
    // The largest nu decides, since 1 - 2 nu falls as nu grows: 0.49 leaves 0.02 and passes, 0.5
    // leaves 0 and is refused.
    if (!(1.0 - 2.0 * nu_high > 0.0)) msg_error(m.family(), -1, 1 + m.t, 4, kInvalidValue, 1);
}

void granular_cap_group(const FamilyView& v, const GroupCall& g) {
    update_group<DispatchFlags{}>(
        v, g, [](PointArgs& a) { mat_granular_cap_update(a.strain, a.deps, a.stress, a.h, a.P); });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kLines[] = {
    R(27, 1, "Density"),
    FcnId(27, 2, "Young's modulus (curve ID)"), Value(27, 2, "Young's modulus"),
    FcnId(27, 3, "Poisson's ratio (curve ID)"), Value(27, 3, "Poisson's ratio"),
    Curve(27, 7, "lcid1"), Curve(27, 8, "lcid2"), R(27, 9, "xi"), R(27, 10, "eta"),
    R(27, 11, "sig_cap", D::double_1e20), R(27, 12, "B0"), R(27, 13, "B1"),
};
// The last two entries pair slots 2 and 3 with 31 and 32, where the update looks for the E and nu
// curves.
constexpr CurveReference kReferences[] = {
    S(27, 7, 7, opt, 2, 1, G_), S(27, 8, 8, opt, 2, 2, G_),
    F(27, 2, 31, opt, 1, 3, G_), F(27, 3, 32, opt, 1, 4, G_),
};
// The last number of an entry matches a history index: plastic strain 1, damage 5, flow stress 4,
// volume state 2.
constexpr HistoryChannel kChannels[] = {
    {27, 1, 1}, {27, 4, 5}, {27, 10, 4}, {27, 32, 2},
};
// clang-format on

} // namespace

// Not split: the curves are read through the curve table's records.
constinit const MaterialDescriptor mat_granular_cap_model{
    .facts = {27,
              "MAT_GRANULAR_CAP",
              "GRANULAR_CAP",
              "2:4 3:5 13:5",
              "",
              {5, 5, 0, 5, 0, 0, 1, 0, 0, 0, 4, 0, 0}},
    .type_name = "granular with cap",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .parameters = {.after_echo = granular_cap_after_echo},
    .init = {.routine = granular_cap_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep}},
    .update = granular_cap_group,
};

} // namespace tervane
