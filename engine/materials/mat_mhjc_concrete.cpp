/*
 * Plugs the MHJC concrete law into the engine's material dispatch and leaves the constitutive
 * arithmetic to the body shared with the device units. The descriptor carries the input steps, the
 * echo table, the init routine and the group update. The group update gives the dispatcher a
 * lambda that runs the point update, which adds the time step and start-time state before entering
 * the shared body.
 */
#include "materials/mat_mhjc_concrete.hpp"
#include "materials/mat_mhjc_concrete_body.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/concrete_common.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace mhjc_slot;
using namespace concrete;
namespace h_ = mhjc_history;

using mhjc_body::slot;

} // namespace

// Runs the same bisection as the point update. q, G and ef must be nonzero because they divide.
// With q = 300 and G = 100 the bracket is [0, 1], so the first trial takes 0.5 and a returned
// stress of 150. Where the strength stays zero, the search ends at trial 17, when the residual
// 1/131072 first drops below 1e-5.
MhjcReturn mhjc_plastic_return(double q, double G, double Ds, double Dc, double ef, double Pn,
                               double Tn, double N, double scale, double cap, double rate_scale,
                               double C) {
    return mhjc_body::plastic_return(q, G, Ds, Dc, ef, Pn, Tn, N, scale, cap, rate_scale, C);
}

// Call this once per point and step: the deviatoric increment is added to the incoming stress, so
// a repeat would count it twice.
void mat_mhjc_concrete_update(const double* strain, const double* deps, double* stress, double* h,
                              const double* P, double& bulk) {
    mhjc_body::point(strain, deps, stress, h, P, bulk, time_data[kTimeStep],
                     time_data[kCurrentTime] != time_start, HostCurve{});
}

namespace {

// The divisors of the update that the command leaves open are refused once the echo has
// shown them.
void mhjc_after_echo(MaterialWork& m) {
    standin_steps::mhjc_after_echo(m);
    refuse_zero(m, kMuc, m.slot(kMuc));
    refuse_zero(m, kMul, m.slot(kMul));
    refuse_zero(m, kMul, m.slot(kMul) - m.slot(kMuc));
    refuse_zero(m, kFc, m.slot(kFc));
    // K1 equal to p_c / mu_c, as with 16000, 16 and 0.001, would put a zero under the crushing
    // branch's factor 1 / ((K1 - Ke) mu_l).
    refuse_zero(m, kK1, m.slot(kK1) - m.slot(kPc) / m.slot(kMuc));
}

// Nothing per point: the stiffness words come from the moduli.
void mhjc_init(InitPoint&) {}

constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordK};

void mhjc_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_mhjc_concrete_update(a.strain, a.deps, a.stress, a.h, a.P, a.K);
    });
}

using namespace slot_lines;

constexpr SlotLine kLines[] = {
    R(59, 1, "Density"), Shear(59),         R(59, 7, "B"),
    R(59, 8, "N"),       R(59, 9, "C"),     R(59, 10, "S_max"),
    R(59, 11, "f_c"),    R(59, 12, "f_t"),  R(59, 13, "edot_0", D::one),
    R(59, 15, "alpha"),  R(59, 16, "beta"), R(59, 17, "epsf_min"),
    R(59, 18, "p_c"),    R(59, 19, "mu_c"), R(59, 20, "p_l"),
    R(59, 21, "mu_l"),   R(59, 23, "K1"),   R(59, 24, "K2"),
    R(59, 25, "K3"),
};

} // namespace

// The point update writes only its own point and reads no curve: groups may be split.
constinit const MaterialDescriptor mat_mhjc_concrete_model{
    .facts = {59, "", "MHJC", "", "", {6, 5, 0, 5, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    .type_name = "MHJC concrete",
    .block = kLines,
    .parameters = {.elastic_input = standin_steps::mhjc_elastic,
                   .before_echo = standin_steps::mhjc_before_echo,
                   .after_echo = mhjc_after_echo},
    .init = {.routine = mhjc_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kDispatch,
    .update = mhjc_group,
    .split_groups = true,
};

} // namespace tervane
