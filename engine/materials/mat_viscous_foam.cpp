/*
 * Registers the type-45 point update with the program and prepares what it needs. The descriptor
 * at the end names an init routine and a group update, and the init routine forwards to
 * mat_viscous_foam_init. That routine must run before the first cycle, since it fills parameter
 * slots and a history value that the point update then reads and would misread as zeros. The time
 * step is taken from the run-wide time_data, not passed in by the caller.
 */
#include "materials/mat_viscous_foam.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/mat_viscous_foam_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/step_decay.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace viscous_foam_slot;
namespace h_ = viscous_foam_history;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

} // namespace

void mat_viscous_foam_update(const double* deps, const double* U, double* stress, double* h,
                             const double* P, double volume, double& beta) {
    viscous_foam_body::point(deps, U, stress, h, P, volume, beta, time_data[kTimeStep]);
}

void mat_viscous_foam_init(double* P, double* h, double& G, double& K, double& viscous_length) {
    G = slot(P, mat_slot::kShearModulus);
    K = slot(P, mat_slot::kBulkModulus);
    viscous_length = 0.0;
    // Largest secant of the viscosity curve over sqrt(2 * density * K); without a curve the length
    // stays 0 and no curve is looked up.
    if (const std::int32_t n = nearest(slot(P, kViscosityCurve)); n != 0)
        viscous_length = curve_max_secant(n) / std::sqrt(2.0 * slot(P, mat_slot::kDensity) * K);
    // A cap left at 0 would clip every tension to zero and start damage at once, so 0 is replaced
    // by a value out of reach.
    if (P[kCap - 1] == 0.0) P[kCap - 1] = 1.0e20;
    // In the point update the curve's argument e * eta0 / phi reaches eta0 just as e reaches phi.
    // The curve's value there is thus the start of the next, linear branch, which keeps the two
    // joined.
    P[kDensification - 1] = curve_value(nearest(slot(P, kCrushCurve)), slot(P, kPorosity));
    // Starting from 0, the minimum could never rise, and with a positive exponent the hysteresis
    // factor would be 0.
    h[h_::kVolumeMin - 1] = 1.0;
}

namespace {

// The outputs are G, K and the viscous length, in the order in which .after lists them.
void viscous_foam_init(InitPoint& c) {
    mat_viscous_foam_init(c.P, c.H, c.o[0], c.o[1], c.o[2]);
}

constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordD};

void viscous_foam_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) { soft_body::viscous_foam45(a); });
}

using namespace slot_lines;
using namespace curve_refs;

constexpr SlotLine kLines[] = {
    R(45, 1, "Density"),         R(45, 2, "Young's modulus"),
    R(45, 3, "Poisson's ratio"), R(45, 7, "eta"),
    Curve(45, 8, "lc_e"),        Curve(45, 9, "lc_v"),
    R(45, 10, "cdec"),           R(45, 11, "sig_cap", D::double_1e20),
    R(45, 12, "gamma"),
};
constexpr CurveReference kReferences[] = {S(45, 8, 8, req, 2, 2, T_), S(45, 9, 9, opt, 2, 3, T_)};
constexpr HistoryChannel kChannels[] = {
    {45, 4, h_::kDamage}, {45, 32, h_::kCompaction}, {45, 63, 18}};

} // namespace

// Not split: the curves are looked up through the curve table, which keeps the last segment
// in its records.
constinit const MaterialDescriptor mat_viscous_foam_model{
    .facts = {45,
              "MAT_VISCOUS_FOAM",
              "VISCOUS_FOAM",
              "2:4 3:5 12:3 13:5 16:5 17:5",
              "",
              {18, 10, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    .type_name = "viscous foam",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .parameters = {.before_echo = standin_steps::viscous_foam_before_echo},
    .init = {.routine = viscous_foam_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kO3},
             .zeroed = 3},
    .dispatch = kDispatch,
    .update = viscous_foam_group,
};

} // namespace tervane
