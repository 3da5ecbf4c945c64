/*
 * Runs the isotropic fabric law for single points or for two points side by side, and describes
 * the model to the engine. Each update filters the viscous stress first, then solves the principal
 * stretch frame and assembles the total stress from both. Initialisation must come before, since
 * the stress law relies on a compression limit that is negative and never zero. Stress follows
 * from the current stretch, so only viscous stress and its energy are carried in the history.
 */
#include "materials/mat_fabric_isotropic.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_fabric_isotropic_body.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/step_decay.hpp"

#include <cmath>

namespace tervane {

namespace {

using namespace fabric_isotropic_slot;
namespace h_ = fabric_isotropic_history;

double& slot(double* P, std::int32_t k) {
    return P[k - 1];
}

} // namespace

// With G = 50, xi = 0.2 and a compression limit of -0.1, a strain of -0.05 gives 100 * -0.05 *
// (0.2 + 0.4 * 0.5) = -2.
double fabric_isotropic_stress(const double* P, double e) {
    return fabric_isotropic_body::stress_of(P, e);
}

namespace {

using fabric_isotropic_body::fabric_isotropic_stress_out;
using fabric_isotropic_body::fabric_isotropic_viscous;
using fabric_isotropic_body::fabric_isotropic_viscous_step;
using fabric_isotropic_body::ViscousStep;

} // namespace

[[gnu::flatten]] void mat_fabric_isotropic_update(const double* deps, double* stress, double* h,
                                                  const double* P, const double* U, double V,
                                                  double& decay, std::int32_t& failed) {
    fabric_isotropic_body::point(deps, stress, h, P, U, V, decay, failed, time_data[kTimeStep],
                                 time_data[kCurrentTime]);
}

[[gnu::flatten]] void mat_fabric_isotropic_update_pair(const FabricIsotropicArgs& a,
                                                       const FabricIsotropicArgs& b) {
    const double dt = time_data[kTimeStep], t = time_data[kCurrentTime];
    // This call must stay ahead of the one for b: each running step writes its decay, and with a
    // shared decay the last write remains.
    const ViscousStep va = fabric_isotropic_viscous_step(a, dt, t);
    const ViscousStep vb = fabric_isotropic_viscous_step(b, dt, t);
    const FabricIsotropicArgs* const pts[2] = {&a, &b};
    StretchFrame fa, fb;
    const StretchFrame* const frames[2] = {&fa, &fb};
    // Both points' viscous stresses in two lanes when both run or neither does (points of one
    // material), else point by point.
    if (va.on == vb.on) {
        // The work starts at zero because the viscous routine adds to it. The stresses in now stay
        // unset when neither point runs, which is harmless as they are read only when the viscous
        // flag is true.
        Lanes<2> now[6], w = {};
        if (va.on)
            fabric_isotropic_viscous<2>(pts, Lanes<2>{va.f, vb.f}, Lanes<2>{va.k, vb.k}, now, w);
        a.h[h_::kDissipated - 1] += w[0] * a.V;
        b.h[h_::kDissipated - 1] += w[1] * b.V;
        sym3_stretch_frame_pair(a.U, b.U, fa, fb);
        fabric_isotropic_stress_out<2>(pts, frames, va.on, now);
        return;
    }
    // Here exactly one point has a viscous stress, so each goes through the one-lane routines.
    // Passing pts + 1 and frames + 1 makes b lane 0 of its own call; both offsets have to move
    // together.
    double now_a[6] = {}, now_b[6] = {}, w_a = 0.0, w_b = 0.0;
    if (va.on) fabric_isotropic_viscous<1>(pts, va.f, va.k, now_a, w_a);
    if (vb.on) fabric_isotropic_viscous<1>(pts + 1, vb.f, vb.k, now_b, w_b);
    a.h[h_::kDissipated - 1] += w_a * a.V;
    b.h[h_::kDissipated - 1] += w_b * b.V;
    sym3_stretch_frame_pair(a.U, b.U, fa, fb);
    fabric_isotropic_stress_out<1>(pts, frames, va.on, now_a);
    fabric_isotropic_stress_out<1>(pts + 1, frames + 1, vb.on, now_b);
}

void mat_fabric_isotropic_init(double* P, double& G, double& K, double& viscous) {
    const double lc = slot(P, kCompressionLimit);
    // The law divides by this limit for strains between it and 0, so it must not be zero. An input
    // of 0.1 becomes -0.1; 0 becomes -1e20, which makes the crimp term vanish and leaves a
    // compressive slope of 2 G xi.
    slot(P, kCompressionLimit) = lc != 0.0 ? -std::abs(lc) : -1.0e20;
    // Both moduli are read from P, so they have to be filled in before this runs.
    G = slot(P, mat_slot::kShearModulus);
    K = slot(P, mat_slot::kBulkModulus);
    // Young's modulus and density must be positive for this ratio to be finite.
    viscous = slot(P, kViscosity) /
              std::sqrt(2.0 * slot(P, mat_slot::kYoungsModulus) * slot(P, mat_slot::kDensity));
}

namespace {

void fabric_isotropic_init(InitPoint& c) {
    mat_fabric_isotropic_init(c.P, c.o[0], c.o[1], c.o[2]);
}

// Counting suits the update, which increments failed for a collapsed point.
constexpr DispatchFlags kDispatch{.failure = Failure::Count, .words = kWordD};

void fabric_isotropic_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(
        v, g, [](PointArgs& a) { soft_body::fabric_isotropic67(a); },
        [](PointArgs& a, PointArgs& b) {
            mat_fabric_isotropic_update_pair(soft_body::fabric_isotropic_args(a),
                                             soft_body::fabric_isotropic_args(b));
        });
}

using namespace slot_lines;

constexpr SlotLine kLines[] = {
    R(67, 1, "Density"), R(67, 2, "Young's modulus"), R(67, 3, "Poisson's ratio"),
    R(67, 7, "xi"),      R(67, 8, "eps_lt"),          R(67, 9, "eps_lc"),
    R(67, 15, "c"),      R(67, 16, "cdec"),
};

} // namespace

// The literal 10 must agree with fabric_isotropic_history::kCount. The kO1 to kO3 sources
// correspond to G, K and the viscous ratio that the init routine writes to o[0] to o[2].
constinit const MaterialDescriptor mat_fabric_isotropic_model{
    .facts = {67,
              "MAT_FABRIC_ISOTROPIC",
              "FABRIC_ISOTROPIC",
              "",
              "",
              {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    .type_name = "fabric isotropic",
    .block = kLines,
    .init = {.routine = fabric_isotropic_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kO3},
             .zeroed = 2},
    .dispatch = kDispatch,
    .update = fabric_isotropic_group,
    .split_groups = true,
};

} // namespace tervane
