#include "materials/mat_fabric_isotropic.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/step_decay.hpp"

#include <cmath>

namespace tervane {

namespace {

using namespace fabric_isotropic_slot;
namespace h_ = fabric_isotropic_history;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}
double& slot(double* P, std::int32_t k) {
    return P[k - 1];
}

} // namespace

double fabric_isotropic_stress(const double* P, double e) {
    const double G2 = 2.0 * slot(P, mat_slot::kShearModulus);
    const double xi = slot(P, kXi);
    const double a = 0.5 * (1.0 - xi);
    const double lt = slot(P, kTensionLimit), lc = slot(P, kCompressionLimit);
    if (e <= lc) return G2 * (e - a * lc);
    if (e <= 0.0) return G2 * e * (xi + a * e / lc);
    if (e <= lt) return G2 * e * (xi + a * e / lt);
    return G2 * (e - a * lt);
}

namespace {

// The filtered viscous stress (into now, history and decay) and the dissipated energy; it
// does not depend on the principal frame and runs before it. False when no viscous stress
// runs (now is then left unset; the energy still adds 0 V, as a NaN volume must show).
[[gnu::always_inline]] inline bool fabric_isotropic_viscous(const FabricIsotropicArgs& p,
                                                            double* now) {
    const double* P = p.P;
    const double* deps = p.deps;
    double w = 0.0;
    const double c = slot(P, kViscosity), dt = time_data[kTimeStep];
    const bool on = time_data[kCurrentTime] > 0.0 && c > 0.0 && dt > 0.0;
    if (on) {
        const double tau = slot(P, kDecay);
        const double f = tau > 0.0 ? step_decay(dt, tau) : 0.0;
        p.decay = f;
        const double k = (2.0 - 2.0 * f) * c / dt;
        const double mean = (deps[0] + deps[1] + deps[2]) / 3.0;
        double* viscous = p.h + h_::kViscous - 1;
        for (int i = 0; i < 6; ++i) {
            const double old = viscous[i];
            now[i] = i < 3 ? k * (deps[i] - mean) + f * old : 0.5 * k * deps[i] + f * old;
            w += 0.5 * (old + now[i]) * deps[i];
            viscous[i] = now[i];
        }
    }
    p.h[h_::kDissipated - 1] += w * p.V;
    return on;
}

// The principal stresses along the frame, the viscous stress (when on) and the pressure.
[[gnu::always_inline]] inline void fabric_isotropic_stress_out(const FabricIsotropicArgs& p,
                                                               const StretchFrame& f,
                                                               bool viscous, const double* now) {
    const double* P = p.P;
    // ln J from the principal logarithms (J = lambda1 lambda2 lambda3)
    const double lnJ = f.ln[0] + f.ln[1] + f.ln[2];
    double S[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        // ln of the isochoric stretch
        const double sigma = fabric_isotropic_stress(P, f.ln[k] - lnJ / 3.0);
        const double* n = f.frame + 3 * k;
        S[0] += sigma * n[0] * n[0];
        S[1] += sigma * n[1] * n[1];
        S[2] += sigma * n[2] * n[2];
        S[3] += sigma * n[0] * n[1];
        S[4] += sigma * n[1] * n[2];
        S[5] += sigma * n[2] * n[0];
    }
    if (viscous)
        for (int i = 0; i < 6; ++i)
            S[i] += now[i];
    for (int i = 0; i < 3; ++i)
        p.stress[i] = S[i] + slot(P, mat_slot::kBulkModulus) * lnJ;
    for (int i = 3; i < 6; ++i)
        p.stress[i] = S[i];
}

} // namespace

[[gnu::flatten]] void mat_fabric_isotropic_update(const double* deps, double* stress, double* h,
                                                  const double* P, const double* U, double V,
                                                  double& decay) {
    const FabricIsotropicArgs p{deps, stress, h, P, U, V, decay};
    double now[6];
    const bool viscous = fabric_isotropic_viscous(p, now);
    StretchFrame f;
    sym3_stretch_frame(U, f);
    fabric_isotropic_stress_out(p, f, viscous, now);
}

[[gnu::flatten]] void mat_fabric_isotropic_update_pair(const FabricIsotropicArgs& a,
                                                       const FabricIsotropicArgs& b) {
    double now_a[6], now_b[6];
    const bool viscous_a = fabric_isotropic_viscous(a, now_a);
    const bool viscous_b = fabric_isotropic_viscous(b, now_b);
    StretchFrame fa, fb;
    sym3_stretch_frame_pair(a.U, b.U, fa, fb);
    fabric_isotropic_stress_out(a, fa, viscous_a, now_a);
    fabric_isotropic_stress_out(b, fb, viscous_b, now_b);
}

void mat_fabric_isotropic_init(double* P, double& G, double& K, double& viscous) {
    const double lc = slot(P, kCompressionLimit);
    slot(P, kCompressionLimit) = lc != 0.0 ? -std::abs(lc) : -1.0e20;
    G = slot(P, mat_slot::kShearModulus);
    K = slot(P, mat_slot::kBulkModulus);
    viscous = slot(P, kViscosity) /
              std::sqrt(2.0 * slot(P, mat_slot::kYoungsModulus) * slot(P, mat_slot::kDensity));
}

namespace {

void fabric_isotropic_init(InitPoint& c) {
    mat_fabric_isotropic_init(c.P, c.o[0], c.o[1], c.o[2]);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Count, .words = kWordD};

void fabric_isotropic_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_fabric_isotropic_update(a.deps, a.stress, a.h, a.P, a.U, a.V, a.d);
    });
}

using namespace slot_lines;

constexpr SlotLine kLines[] = {
    R(67, 1, "Density"), R(67, 2, "Young's modulus"), R(67, 3, "Poisson's ratio"),
    R(67, 7, "xi"),      R(67, 8, "eps_lt"),          R(67, 9, "eps_lc"),
    R(67, 15, "c"),      R(67, 16, "cdec"),
};

} // namespace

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
