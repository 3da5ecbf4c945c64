/*
 * Advances a soil point by an elastic trial step followed by a return to the yield surface, with
 * pressure positive in compression. mat_cam_clay_init has to run first, since it sets the void
 * ratio and preconsolidation that every update reads and then carries forward in the history. Each
 * update takes its moduli from the pressure at the start of the step, hardens by the cap flow
 * stored one step earlier, corrects the trial stress, and stores the new state.
 */
#include "materials/mat_cam_clay.hpp"

#include "core/vector_tensor.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace cs = cam_clay_slot;
namespace hc = cam_clay_history;

// Lower bound of the preconsolidation and the ellipse's half-axes, and the least cap increment
// that hardens.
constexpr double kFloor = 1.0e-10;
constexpr double kCapTolerance = 1.0e-3;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

} // namespace

void mat_cam_clay_update(const double* strain, const double* deps, double* stress, double* history,
                         const double* P, double& G_max, double& K_max) {
    double* h = history - 1; // h[k] is history variable k
    const double nu = slot(P, cs::kNu), M = slot(P, cs::kM);
    const double lambda = slot(P, cs::kLambda), kappa = slot(P, cs::kKappa);
    const double e = h[hc::kVoidRatio];
    const double p = -(stress[0] + stress[1] + stress[2]) / 3.0;
    const double dv = deps[0] + deps[1] + deps[2];

    // Stiffness follows the old pressure: p = 100, e = 1 and kappa = 0.05 give K = 4000, and nu =
    // 0.25 then gives G = 2400. K_min takes over when p is small or tensile.
    const double K = std::max(p * (1.0 + e) / kappa, slot(P, cs::kKMin));
    const double G = 3.0 * K * (1.0 - 2.0 * nu) / (2.0 * (1.0 + nu));
    G_max = std::max(G_max, G);
    K_max = std::max(K_max, K);

    // Trial deviator: adding p removes the old mean stress. The shear terms take G, not 2 G,
    // because deps holds engineering shear.
    double s[6];
    for (int i = 0; i < 3; ++i) {
        s[i] = stress[i] + p + 2.0 * G * (deps[i] - dv / 3.0);
        s[i + 3] = stress[i + 3] + G * deps[i + 3];
    }
    double f = sym3_von_mises(s);
    // Compression has a negative dv and so raises the trial pressure.
    double pt = p - K * dv;

    // The cap increment of the previous step hardens once: a step without cap flow leaves
    // nothing to harden by.
    double pc = h[hc::kPreconsolidation];
    if (h[hc::kCapIncrement] > kFloor)
        pc *= std::exp((1.0 + e) * h[hc::kCapIncrement] / (lambda - kappa));
    const double pcm = std::max(pc, kFloor);
    // The ellipse is centred at pressure a and runs from 0 to pcm, with its top at b = M a. For
    // pcm = 200 and M = 1.2, a is 100 and b is 120.
    const double a = 0.5 * pcm, b = 0.5 * M * pcm;

    double shear = h[hc::kShearStrain];
    double volume = h[hc::kVolume];
    double state = h[hc::kState];
    double cap_increment = 0.0;
    double q_y = 0.0;
    const double ev = strain[0] + strain[1] + strain[2];
    // Below the centre the limit is the line q = M p, which meets the ellipse at its top. Only the
    // deviator shrinks: pt = 50, M = 1.2 and f = 90 give q_y = 60 and a scale of 2/3. A tensile pt
    // gives q_y = 0 and clears the deviator.
    if (pt < a) {
        q_y = std::max(M * pt, 0.0);
        if (f > q_y) {
            const double scale = f > 0.0 ? q_y / f : 0.0;
            for (double& v : s)
                v *= scale;
            shear += (f - q_y) / (3.0 * G);
        }
    } else {
        double r = pt - a;
        const double A = std::max(a, kFloor), B = std::max(b, kFloor);
        double u = (r / A) * (r / A) + (f / B) * (f / B);
        // u is 1 on the ellipse and larger outside. The loop may stop up to 0.1 percent outside
        // it, or further if the passes run out.
        for (int pass = 0;
             pass < kCamClayCapPasses && u > 1.0 && std::sqrt(u) - 1.0 > kCapTolerance; ++pass) {
            const double root = std::sqrt(u);
            // gq and gp are the slopes of root in f and r, and t is the step along them that
            // brings root to 1 to first order. With A = B = 100, f = 0 and r = 120, root is 1.2,
            // gp 0.01 and t 2000, so the pressure drops by 20.
            const double gq = f / (B * B * root);
            const double gp = r / (A * A * root);
            const double t = (root - 1.0) / (gp * gp + gq * gq);
            if (f != 0.0) {
                // The lower bound of zero keeps the deviator from changing sign.
                const double c = std::max(1.0 - gq * t / f, 0.0);
                for (double& v : s)
                    v *= c;
                f *= c;
                shear += f * (1.0 - c) / (3.0 * G);
            }
            if (r != 0.0) {
                // Limiting the ratio to 1 keeps the pressure from passing the centre a; dvp is the
                // pressure drop divided by K, positive in compaction.
                const double dvp = (r / K) * std::min(t * gp / r, 1.0);
                pt -= K * dvp;
                volume += dvp;
                cap_increment = dvp;
                r = pt - a;
                // Cleared while the plastic compaction is below the total compaction -ev;
                // otherwise the old value stays, unless pt ends at or below zero, which sets it to
                // 1.
                if (volume < -ev) state = 0.0;
            }
            u = (r / A) * (r / A) + (f / B) * (f / B);
        }
        q_y = B;
    }

    // Tension is cut off here, and since the deviator is already zero for pt <= 0, such a point
    // ends free of stress.
    const double pa = std::max(pt, 0.0);
    for (int i = 0; i < 3; ++i) {
        stress[i] = s[i] - pa;
        stress[i + 3] = s[i + 3];
    }
    h[hc::kShearStrain] = shear;
    h[hc::kCapIncrement] = cap_increment;
    h[hc::kVolume] = volume;
    h[hc::kYield] = q_y;
    h[hc::kState] = pt <= 0.0 ? 1.0 : state;
    h[hc::kPreconsolidation] = pcm;
    // Uses the total volume change, elastic part included: e = 1 and dv = -0.01 give 0.98.
    h[hc::kVoidRatio] = e + dv * (1.0 + e);
    h[hc::kMises] = sym3_von_mises(s);
    h[hc::kPressure] = pa;
}

// Applies the update's modulus formulas to the initial stress, so the first step starts from
// matching stiffness. The moduli written to P are start values; the update computes its own and
// does not read them.
void mat_cam_clay_init(double* P, const double* stress, double* history, double& G_max,
                       double& K_max) {
    double* h = history - 1;
    const double p0 = -(stress[0] + stress[1] + stress[2]) / 3.0;
    const double e0 = slot(P, cs::kE0), nu = slot(P, cs::kNu);
    h[hc::kPreconsolidation] = slot(P, cs::kCp);
    h[hc::kVoidRatio] = e0;
    const double K0 = std::max((1.0 + e0) * p0 / slot(P, cs::kKappa), slot(P, cs::kKMin));
    const double E0 = (3.0 - 6.0 * nu) * K0;
    const double G0 = E0 / (2.0 + 2.0 * nu);
    P[mat_slot::kYoungsModulus - 1] = E0;
    P[mat_slot::kShearModulus - 1] = G0;
    P[mat_slot::kBulkModulus - 1] = K0;
    G_max = std::max(G_max, G0);
    K_max = std::max(K_max, K0);
}

namespace {

void cam_clay_init(InitPoint& c) {
    mat_cam_clay_init(c.P, c.S, c.H, c.o[0], c.o[1]);
}

// No failure mode is set, as the update reports only its two moduli.
constexpr DispatchFlags kDispatch{.words = kWordG | kWordK};

void cam_clay_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_cam_clay_update(a.strain, a.deps, a.stress, a.h, a.P, a.G, a.K);
    });
}

using namespace slot_lines;

// clang-format off
constexpr SlotLine kLines[] = {
    R(49, 1, "Density"), R(49, 3, "Poisson's ratio"), R(49, 7, "M"), R(49, 8, "l"),
    R(49, 9, "k"), R(49, 10, "e0"), R(49, 11, "K_min"), R(49, 12, "cp"),
};
constexpr HistoryChannel kChannels[] = {
    {49, 1, 1}, {49, 2, 3}, {49, 10, 4}, {49, 51, 7},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_cam_clay_model{
    .facts = {49, "", "MCC", "", "", {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0}},
    .type_name = "modified Cam clay",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::cam_clay_elastic},
    .init = {.routine = cam_clay_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .zeroed = 2},
    .dispatch = kDispatch,
    .update = cam_clay_group,
    .split_groups = true,
};

} // namespace tervane
