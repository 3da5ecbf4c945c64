/*
 * Connects the Holmquist-Johnson-Cook concrete model, type 21, to the material tables and prepares
 * its parameters. After the echo the open divisors are checked; the init then fills defaults and
 * derived slots in the parameter block and may draw random values for the point. The group update
 * passes stress, history, failure flag and bulk modulus to hjc_body::point, which relies on the
 * slots derived by the init. Both the init and the update work on slots numbered from 1.
 */
#include "materials/mat_hjc_concrete.hpp"
#include "materials/mat_hjc_concrete_body.hpp"

#include "core/messages.hpp"
#include "core/run_phase.hpp"
#include "functions/random_generator.hpp"
#include "materials/concrete_common.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace hjc_slot;
using namespace concrete;
namespace h_ = hjc_history;

constexpr std::int32_t kFamily = 1021;
constexpr std::int32_t kK0AboveK1 = 250;

using hjc_body::slot;

} // namespace

// Supplies the step size and clock from the run's time data; the step size turns the strain
// increment into the rate that raises the strength.
void mat_hjc_concrete_update(const double* strain, const double* deps, double* stress,
                             std::int32_t& failed, double* h, const double* P, double& bulk) {
    hjc_body::point(strain, deps, stress, failed, h, P, bulk, time_data[kTimeStep],
                    time_data[kCurrentTime] != time_start, HostCurve{});
}

// Writes into the parameter block as well as the history. A repeated call derives the same slots
// again, but draws a new random number when a reference volume is set.
void mat_hjc_concrete_init(double* P, double* h, double V) {
    double* S = P - 1; // S[k] is slot k
    // eps0 divides the strain rate in the update.
    if (S[kEps0] == 0.0) S[kEps0] = 1.0;
    // With D1 and D2 both 0 the fracture strain would be 0 too, unless efmin is set; 1e20 makes it
    // so large that damage practically stays away.
    if (std::max(S[kD1], S[kD2]) == 0.0) S[kD1] = 1.0e20;
    const std::int32_t curve = static_cast<std::int32_t>(std::lround(S[kCurve]));
    if (curve > 0) {
        double mul = 0.0;
        curve_inverse_tab(curve, S[kPl], mul);
        // A curve that reaches pl at ul leaves no fully dense slope.
        refuse_zero(kFamily, kCurve, mul - S[kUl]);
        // Makes the dense law a straight line from ul that reaches pl at mul, where the update
        // switches to the curve. With pl = 800, ul = 0.1 and mul = 0.12, K1 is 40000. K2 and K3
        // must vanish or the two would not meet.
        S[kK1] = S[kPl] / (mul - S[kUl]);
        S[kK2] = S[kK3] = 0.0;
        S[kMul] = mul;
    } else {
        S[kMul] = 0.0;
    }
    // Crushing slope between (uc, pc) and (ul, pl): 16 at 0.001 and 800 at 0.1 give 784 / 0.099,
    // about 7919.
    S[kKt] = (S[kPl] - S[kPc]) / (S[kUl] - S[kUc]);
    const double Ke = S[kPc] / S[kUc];
    // Comes after the curve branch because K1 may just have been replaced there. The update blends
    // from pc/uc to K1 as the pores close, so K1 has to be the stiffer end.
    if (Ke > S[kK1]) msg_error(kFamily, 0, 3, 8, kK0AboveK1, 1);
    // The crushing branch solves with K1 - pc/uc as divisor.
    refuse_zero(kFamily, kK1, S[kK1] - Ke);

    const double Vr = S[kRefVolume];
    // Without a reference volume nothing is drawn, so the generator does not advance and the two
    // history values stay as they were.
    if (Vr != 0.0) {
        const double u = static_cast<double>(random_draw_single());
        // One draw feeds both values, which therefore keep the ratio of their scales. Large points
        // get smaller values: u = 0.5 gives about 0.18 at V = Vr and nearly 0.5 for a tiny V.
        const double w = u * std::exp(-V / Vr);
        h[h_::kRandom1 - 1] = S[kScale1] * w;
        h[h_::kRandom2 - 1] = S[kScale2] * w;
    }
}

namespace {

// The divisors of the update that the command leaves open are refused once the echo has
// shown them.
void hjc_after_echo(MaterialWork& m) {
    standin_steps::hjc_concrete_after_echo(m);
    // uc divides in pc/uc, ul in the lock fraction, ul - uc in the crushing slope, fc in the
    // normalised pressure and T in the tensile strength term.
    refuse_zero(m, kUc, m.slot(kUc));
    refuse_zero(m, kUl, m.slot(kUl));
    refuse_zero(m, kUl, m.slot(kUl) - m.slot(kUc));
    refuse_zero(m, kFc, m.slot(kFc));
    refuse_zero(m, kT, m.slot(kT));
}

void hjc_init(InitPoint& c) {
    mat_hjc_concrete_init(c.P, c.H, c.V);
}

// Shared by the group loop and the descriptor so that both agree on the failure flag and bulk
// modulus handed to the update.
constexpr DispatchFlags kDispatch{.failure = Failure::Flag, .words = kWordK};

void hjc_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_hjc_concrete_update(a.strain, a.deps, a.stress, a.flag, a.h, a.P, a.K);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// Slots 27 and 28 are not listed, as the init derives them.
constexpr SlotLine kLines[] = {
    R(21, 1, "Density"),
    Shear(21),
    R(21, 7, "A"),
    R(21, 8, "B"),
    R(21, 9, "n"),
    R(21, 10, "C"),
    R(21, 11, "fc"),
    R(21, 12, "T"),
    R(21, 13, "eps0", D::unit_rate),
    R(21, 14, "efmin"),
    R(21, 15, "sfmax"),
    R(21, 16, "pc"),
    R(21, 17, "uc"),
    R(21, 18, "pl"),
    R(21, 19, "ul"),
    R(21, 20, "D1"),
    R(21, 21, "D2"),
    R(21, 22, "K1"),
    R(21, 23, "K2"),
    R(21, 24, "K3"),
    Trunc(21, 25, "erode"),
    Curve(21, 26, "lcid"),
    Trunc(21, 29, "legacy"),
};
constexpr CurveReference kReferences[] = {S(21, 26, 26, opt, 4, 4, X_)};
constexpr HistoryChannel kChannels[] = {{21, 1, 1},  {21, 4, 2},  {21, 28, 4}, {21, 30, 8},
                                        {21, 32, 5}, {21, 84, 6}, {21, 85, 7}};

} // namespace

// Not split: the init draws from the run's one generator and the update may read a curve.
constinit const MaterialDescriptor mat_hjc_concrete_model{
    .facts = {21,
              "MAT_HJC_CONCRETE",
              "HJC_CONCRETE JHC_CONCRETE",
              "2:4 3:5 13:5 14:5 15:12 18:5 20:5 24-26:5",
              "",
              {h_::kCount, h_::kDamage, 0, h_::kTensileDamage, 0, 0, h_::kPlasticStrain, 0, 0, 0, 0,
               0, 0}},
    .type_name = "Holmquist-Johnson-Cook concrete",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .parameters = {.curve_ids_truncated = true,
                   .elastic_input = standin_steps::hjc_concrete_elastic,
                   .failure = standin_steps::hjc_concrete_failure,
                   .before_echo = standin_steps::hjc_concrete_before_echo,
                   .after_echo = hjc_after_echo},
    .init = {.routine = hjc_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kDispatch,
    .update = hjc_group,
};

} // namespace tervane
