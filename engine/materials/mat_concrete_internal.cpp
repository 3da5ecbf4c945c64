/*
 * Ties concrete type 69 to the host run: the point update is forwarded to the shared body, and the
 * rest prepares and describes the material. At start-up each point gets its length, its own
 * tensile strength and its residual strain in the history, which the update then works from. Once
 * the parameters are echoed, the strength curves are written to a file. The tables and the
 * descriptor at the end hand these routines to the framework.
 */
#include "materials/mat_concrete_internal.hpp"
#include "materials/mat_concrete_internal_body.hpp"

#include "core/fortran_format.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/random_generator.hpp"
#include "materials/concrete_common.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

using namespace concrete_internal_slot;
using namespace concrete;
namespace h_ = concrete_internal_history;

using concrete_internal_body::slot;

using concrete_internal_body::lode;

} // namespace

// Takes the time step and current time from the run's global time data, so both must be set for
// the step before the call.
void mat_concrete_internal_update(const double* strain, const double* deps, double* stress,
                                  double* h, const double* P, double& bulk, double& word4) {
    concrete_internal_body::point(strain, deps, stress, h, P, bulk, word4, time_data[kTimeStep],
                                  time_data[kCurrentTime] != time_start, HostCurve{});
}

// Fills four history entries and returns a damping length. Random numbers are drawn only when mu
// is positive, and how many is not fixed, so a change in the order of points changes the strength
// each one gets.
double mat_concrete_internal_init(const double* P, double* h, double V) {
    const double rho = slot(P, mat_slot::kDensity), E = slot(P, 2);
    const double l = std::cbrt(V);
    h[h_::kLength - 1] = l;
    h[h_::kRegion - 1] = 1.0;
    double fbt = slot(P, kFbt);
    if (const double mu = slot(P, kMu); mu > 0.0) {
        // A standard normal deviate cut at three deviations, by rejection.
        double v = 0.0;
        // u1 in [0, 1] is stretched to v in [-3, 3], and u2 accepts v with probability exp(-v * v
        // / 2): v = 0 passes for any u2 up to 1, v = 2 only for u2 up to about 0.135. A rejected
        // pair is dropped whole. The accepted v shifts the strength by mu * v, so mu acts as a
        // standard deviation.
        for (;;) {
            const double u1 = random_draw_double(), u2 = random_draw_double();
            v = 6.0 * u1 - 3.0;
            if (u2 <= std::exp(-0.5 * v * v)) break;
        }
        fbt += mu * v;
    }
    h[h_::kTensileStrength - 1] = fbt;
    const double Grt = slot(P, kGrt);
    // A positive G_rt replaces the given residual strain by one derived from an energy. It is
    // divided by the length l, so an element twice as long gets half the strain.
    if (Grt <= 0.0) {
        h[h_::kResidualStrain - 1] = slot(P, kEpspRt);
    } else {
        const double ps = slot(P, kPs), eta = slot(P, kEta);
        const double a = 1.0 / (2.0 - slot(P, kGamma));
        // Uniaxial tensile strength, where the line eta * a * (p - ps) meets the path p = -ft / 3.
        // With eta * a = 1.5 and ps = -3 it is -4.5 / -1.5 = 3, and at p = -1 the line gives 1.5 *
        // 2 = 3 as well.
        const double ft = ps * eta * a / (-eta * a / 3.0 - 1.0);
        const double t = ft / (-ft / 3.0 - ps);
        const double b1 = slot(P, kBulking) * t / (eta * t + 1.0);
        const double G = slot(P, mat_slot::kShearModulus);
        h[h_::kResidualStrain - 1] = Grt / (std::max(slot(P, kSigYmin), ft) * l *
                                            (1.0 + b1 * G / ((1.0 - t * b1) * slot(P, kK0))));
    }
    return 1.1 * slot(P, kC) / std::sqrt(2.0 * E * rho);
}

void mat_concrete_internal_output(const MaterialWork& m) {
    const double* P = m.slots;
    const double ps = slot(P, kPs), eta = slot(P, kEta), fc3 = slot(P, kFc) / 3.0;
    const double p0 = slot(P, kP0), xi = slot(P, kXi), lam = slot(P, kLambda);
    const double gamma = slot(P, kGamma), top = xi * p0;
    struct Meridian {
        double y0, u, r;
    };
    // Strength at pressure p for one Lode value, in three pieces. A line up to fc / 3 passes with
    // equal slope M into a power curve, which is flat at top for lam below 1; an ellipse then
    // brings it to zero at p0. factor ramps the residual strength up to 1 at top and follows the
    // same ellipse beyond.
    const auto meridian = [&](double c, double p) {
        const double L = lode(c, gamma), M = L * eta / (2.0 - gamma);
        const double sc = M * (fc3 - ps), stop = sc + M * lam * (top - fc3);
        double u = 0.0, factor = 0.0;
        if (p < fc3) {
            u = M * (p - ps);
            factor = std::max(p / top, 0.0);
        } else if (p <= top) {
            const double v = 1.0 - (p - fc3) / (top - fc3);
            u = sc + (1.0 - std::pow(v, 1.0 / lam)) * M * lam * (top - fc3);
            factor = std::max(p / top, 0.0);
        } else {
            const double e = (p - top) / ((1.0 - xi) * p0);
            // The floor at 0 guards the root when rounding puts e just above 1 at p = p0.
            factor = std::sqrt(std::max(1.0 - e * e, 0.0));
            u = stop * factor;
        }
        const double r = slot(P, kXiR) * (M * ps + stop) / L * factor;
        return Meridian{slot(P, kXiY) * u, u, r};
    };
    std::vector<std::string> lines;
    lines.reserve(101);
    // 101 rows from ps to p0, both ends included. The tensile values are negated, so the two
    // meridians plot on opposite sides of the pressure axis.
    for (int i = 0; i <= 100; ++i) {
        const double p = ps + i * 0.01 * (p0 - ps);
        const Meridian cm = meridian(0.5, p), tm = meridian(1.0, p);
        std::string line = ffmt::E(p, 14, 6);
        for (const double v : {cm.y0, cm.u, cm.r, -tm.y0, -tm.u, -tm.r})
            line += ffmt::E(v, 14, 6);
        lines.push_back(line);
    }
    write_strength_file(
        m, "*MAT_CONCRETE_INTERNAL", "mat_concrete_internal_" + std::to_string(m.id) + ".out",
        {"#.pressure", "#!sig_y0 - compressive meridian", "#!sig_u - compressive meridian",
         "#!sig_r - compressive meridian", "#!sig_y0 - tensile meridian",
         "#!sig_u - tensile meridian", "#!sig_r - tensile meridian"},
        lines);
}

namespace {

// The calculated strengths are echoed, then the file written; the divisors of the update
// that the command leaves open are refused after that.
void concrete_internal_after_echo(MaterialWork& m) {
    standin_steps::concrete_internal_after_echo(m);
    mat_concrete_internal_output(m);
    refuse_zero(m, kEpsL, m.slot(kEpsL));
    refuse_zero(m, kFc, m.slot(kFc));
}

void concrete_internal_init(InitPoint& c) {
    c.o[0] = mat_concrete_internal_init(c.P, c.H, element_volume(c.e, c.t));
}

// Used both as the template argument of the group update and in the descriptor, so the two cannot
// drift apart.
constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordK | kWordD};

void concrete_internal_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_concrete_internal_update(a.strain, a.deps, a.stress, a.h, a.P, a.K, a.d);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// The two epsp_rt rows are gated on slot 32, G_rt, with opposite signs. This mirrors the init,
// which reads the given strain only when G_rt is not positive.
constexpr SlotLine kLines[] = {
    R(69, 1, "Density"),
    Shear(69),
    R(69, 7, "K_0"),
    R(69, 8, "K_L"),
    Near(69, 9, "cid_cmp"),
    R(69, 10, "f_bt"),
    R(69, 11, "f_c"),
    R(69, 12, "xi", D::half),
    R(69, 13, "lambda", D::half),
    R(69, 14, "gamma"),
    R(69, 15, "xi_y", D::one),
    R(69, 16, "xi_r"),
    R(69, 17, "epsp_u0"),
    R(69, 18, "epsp_r0"),
    R(69, 19, "epsp_ut"),
    Gated(Label(69, "epsp_rt - controlled by G_rt"), 32),
    Gated(R(69, 20, "epsp_rt"), -32),
    R(69, 21, "epsp_umin"),
    R(69, 22, "epsp_rmin"),
    R(69, 23, "m", D::one),
    R(69, 24, "bulking"),
    R(69, 25, "bulking_cap", D::one),
    Near(69, 26, "cid_src"),
    Near(69, 27, "cid_srt"),
    R(69, 28, "c"),
    R(69, 29, "sig_ymin"),
    R(69, 30, "sig_ymax", D::double_1e20),
    R(69, 31, "mu"),
    R(69, 32, "G_rt"),
    R(69, 33, "L_ref"),
    Near(69, 34, "nsplit"),
    R(69, 35, "p_0"),
    R(69, 36, "p_L"),
    R(69, 37, "eps_L"),
};
// Slots 9, 26 and 27 are the ones echoed above as cid_cmp, cid_src and cid_srt; a moved slot has
// to change in both tables.
constexpr CurveReference kReferences[] = {S(69, 9, 9, opt, 4, 1, T_ | G_),
                                          S(69, 26, 26, opt, 4, 2, T_ | G_),
                                          S(69, 27, 27, opt, 4, 3, T_ | G_)};
constexpr HistoryChannel kChannels[] = {{69, 1, 10}, {69, 4, 8},  {69, 10, 13}, {69, 28, 3},
                                        {69, 30, 4}, {69, 32, 5}, {69, 38, 7},  {69, 88, 16}};

} // namespace

// Not split: the init draws from the run's one generator and the update reads curves.
constinit const MaterialDescriptor mat_concrete_internal_model{
    .facts = {69,
              "MAT_CONCRETE_INTERNAL",
              "CONCRETE_INTERNAL",
              "2:4 3:5 9:5 10:5 12:5 13:5 30-32:5 34:13 35:2",
              "",
              {24, 8, 0, 3, 0, 0, 10, 0, 0, 7, 13, 0, 0}},
    .type_name = "concrete internal",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::k_slot7_elastic,
                   .failure = standin_steps::concrete_internal_failure,
                   .before_echo = standin_steps::concrete_internal_before_echo,
                   .after_defaults = standin_steps::concrete_internal_after_defaults,
                   .after_echo = concrete_internal_after_echo},
    .init = {.routine = concrete_internal_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kO1}},
    .dispatch = kDispatch,
    .update = concrete_internal_group,
};

} // namespace tervane
