/*
 * Turns the input strengths of the MM-Vel ceramic into the constants of its intact and fractured
 * surfaces and connects the shared point update to the run. After the defaults are set, the
 * fractured slope is checked and the derivation writes its results back into the same parameter
 * block. Each group call then hands that block, with the run's time step and started test, to the
 * point update. The init gives only a damping length and leaves the history alone.
 */
#include "materials/mat_mm_vel_ceramic.hpp"
#include "materials/mat_mm_vel_ceramic_body.hpp"

#include "core/messages.hpp"
#include "core/run_phase.hpp"
#include "materials/mat_mm_ceramic.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/mm_ceramic_common.hpp"
#include "materials/slot_integer.hpp"
#include "model/curves.hpp"

namespace tervane {

namespace {

namespace vs = mm_vel_ceramic_slot;
namespace hm = mm_ceramic_history;

constexpr std::int32_t kInvalidValue = 171;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

} // namespace

// Fits a line through (sig_c / 3, sig_c) and (p_x, sig_x), then a cap of the form cap_0 * (1 -
// exp(c4 - c3 * p)) that meets it at x with equal value and slope. For sig_c = 3, sig_x = 5, p_x =
// 3 and cap_0 = 10: c1 = 1, c2 = 2, c3 = 0.2 and c4 = -0.093, and both give 5 at p = 3.
void mat_mm_vel_ceramic_derive(double* P) {
    const auto at = [P](int k) -> double& { return P[k - 1]; };
    const double sig_c = at(vs::kSigC), sig_x = at(vs::kSigX), p_x = at(vs::kPx);
    const double x = std::max(sig_c / 3.0, p_x);
    const double c1 = (sig_c - sig_x) / (sig_c / 3.0 - p_x);
    const double c2 = (1.0 - c1 / 3.0) * sig_c;
    // A cap no higher than the given strengths, zero included, could not be met by the line and is
    // replaced by a value so large that it hardly bends the surface. This has to come before c3
    // and p_f, which both use cap_0.
    if (at(vs::kCap0) <= std::max(sig_c, sig_x)) at(vs::kCap0) = 1.0e20;
    const double cap0 = at(vs::kCap0);
    const double c3 = c1 / (cap0 - (c1 * x + c2));
    at(vs::kC1) = c1;
    at(vs::kC2) = c2;
    at(vs::kC3) = c3;
    at(vs::kC4) = c3 * x + std::log(c1 / (c3 * cap0));
    if (at(vs::kCapF) == 0.0) at(vs::kCapF) = 1.0e20;
    const double capf = at(vs::kCapF), c1f = at(vs::kC1f);
    // The fractured line c1_f * p leaves for its cap at the same fraction of cap_f as the intact
    // line does of cap_0. Continuing the numbers above with cap_f = 4 and c1_f = 0.5, p_f is 4,
    // where the line gives 2, half of cap_f; c3_f is then 0.25.
    const double pf = std::max(sig_c, sig_x) * capf / (cap0 * c1f);
    const double c3f = c1f / (capf - pf * c1f);
    at(vs::kPf) = pf;
    at(vs::kC3f) = c3f;
    at(vs::kC4f) = c3f * pf + std::log(c1f / (c3f * capf));
}

void mat_mm_vel_ceramic_update(const double* strain, const double* deps, double* stress,
                               double* history, const double* P, double& bulk,
                               double& filter_factor) {
    mm_vel_ceramic_body::point(strain, deps, stress, history, P, bulk, filter_factor,
                               time_data[kTimeStep], time_data[kCurrentTime] != time_start);
}

// The viscosity over sqrt(2 E rho), so it is zero for a material without viscosity.
void mat_mm_vel_ceramic_init(const double* P, double& viscous_length) {
    viscous_length = slot(P, vs::kViscosity) / std::sqrt(2.0 * slot(P, mat_slot::kYoungsModulus) *
                                                         slot(P, mat_slot::kDensity));
}

namespace {

void mm_vel_ceramic_init(InitPoint& c) {
    mat_mm_vel_ceramic_init(c.P, c.o[0]);
}

// The fractured line needs a slope: without one its cap constants are 0 / 0.
void mm_vel_ceramic_after_defaults(MaterialWork& m) {
    // Written as a negated test so that NaN is caught along with zero and negative slopes. It
    // stands before the derivation, which divides by c1_f.
    if (!(m.slot(vs::kC1f) > 0.0)) msg_error(m.family(), -1, 2 + m.t, 5, kInvalidValue, 1);
    mat_mm_vel_ceramic_derive(m.slots);
}

// The two words are the bulk modulus and the filter factor, passed as a.K and a.d in the lambda
// below; this model passes no failure flag.
constexpr DispatchFlags kDispatch{.words = kWordK | kWordD};

void mm_vel_ceramic_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_mm_vel_ceramic_update(a.strain, a.deps, a.stress, a.h, a.P, a.K, a.d);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kLines[] = {
    R(55, 1, "Density"), Shear(55), R(55, 7, "sig_c"), R(55, 8, "sig_x"), R(55, 9, "p_x"),
    R(55, 10, "cap_0", D::double_1e20), R(55, 11, "c1_f"), R(55, 12, "cap_f", D::double_1e20),
    FcnId(55, 13, "Failure strain curve ID"), Value(55, 13, "epsp_f"), R(55, 14, "soft"),
    R(55, 15, "K1"), R(55, 16, "K2"), R(55, 17, "K3"), R(55, 18, "yield"), R(55, 19, "beta"),
    R(55, 20, "epsv_max"), R(55, 21, "c"), R(55, 22, "edot_0"), R(55, 23, "psi"),
    R(55, 24, "d"), R(55, 25, "d_dec"), Near(55, 26, "nsplit"), R(55, 31, "c1_0"),
    R(55, 32, "c2_0"), R(55, 33, "c3_0"), R(55, 34, "c4_0"), R(55, 35, "c3_f"),
    R(55, 36, "c4_f"), R(55, 38, "p_f"),
};
constexpr CurveReference kReferences[] = {F(55, 13, 30, match, 0, 0, L_)};
constexpr HistoryChannel kChannels[] = {
    {55, 1, 1}, {55, 4, 6}, {55, 28, 5}, {55, 30, 4}, {55, 31, 3}, {55, 65, 2},
};
// clang-format on

} // namespace

// Not split: the failure strain may be a curve, read through the curve table's records.
constinit const MaterialDescriptor mat_mm_vel_ceramic_model{
    .facts = {55,
              "MAT_MM_VEL_CERAMIC",
              "MMC_VEL MM_VEL_CERAMIC",
              "",
              "",
              {14, 6, 3, 5, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    .type_name = "MM-Vel ceramic",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::k_slot15_elastic,
                   .failure = standin_steps::mm_vel_ceramic_failure,
                   .after_defaults = mm_vel_ceramic_after_defaults},
    .init = {.routine = mm_vel_ceramic_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kO1}},
    .dispatch = kDispatch,
    .update = mm_vel_ceramic_group,
};

} // namespace tervane
