#include "materials/mat_bergstrom_boyce.hpp"

#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/polymer_kernels.hpp"
#include "model/curves.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervane {

namespace {

namespace hb = bb_history;

enum BbSlot : int {
    kMuA = 7,
    kLock = 8,
    kMullinsR = 9,
    kMullinsM = 10,
    kMullinsQ = 11,
    kMuB = 15,
    kB0 = 16,
    kB1 = 17,
    kB2 = 18,
    kXi = 19,
    kFlowStress = 20,
    kRate0 = 21,
    kWorkCritical = 23,
    kStretchFail = 24,
    kSwitch = 26,
    kFlowCurve = 29,
    kBeta0 = 30,
    kW0 = 31,
    kBulk = 198,
};

constexpr std::int32_t kHalvings = 50;
constexpr double kTolerance = 0.001;
constexpr double kDefaultSwitch = 0.9;
const double kSqrt15 = std::sqrt(1.5);

inline double slot(const double* P, int k) {
    return P[k - 1];
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Deviatoric size of three squared stretches: the root of the squared deviations from their
// mean U.
double spread(const double* x, double U) {
    return std::sqrt((x[0] - U) * (x[0] - U) + (x[1] - U) * (x[1] - U) + (x[2] - U) * (x[2] - U));
}

} // namespace

void mat_bergstrom_boyce_update(const double* strain, const double* strain_increment,
                                double* stress, const double* F, double* history, const double* P,
                                double V, std::int32_t& failed_points) {
    double* h = history - 1; // h[k] is history variable k
    const double dt = time_data[kTimeStep];
    const double K = slot(P, kBulk);
    const double ev = strain[0] + strain[1] + strain[2];
    const double pv = K * ev;
    const std::int32_t flow_curve = nearest(slot(P, kFlowCurve));
    const double sy =
        flow_curve != 0 ? curve_value(flow_curve, h[hb::kViscousStrain]) : slot(P, kFlowStress);

    const double D = h[hb::kDamage];
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    if (D == 1.0 && failure_type < 2) {
        stress[0] = stress[1] = stress[2] = pv;
        stress[3] = stress[4] = stress[5] = 0.0;
        if (failure_type == 1) ++failed_points;
        return;
    }

    // Network A on the isochoric part of the stored tensor (the unrotated frame).
    const double c = slot(P, kSwitch);
    const double lock = slot(P, kLock), beta0 = slot(P, kBeta0), W0 = slot(P, kW0);
    const double muA = slot(P, kMuA), muB = slot(P, kMuB);
    const double J = mat3_det(F);
    double b[6];
    defgrad_cauchy_green(F, b);
    const double iso = std::pow(J, -2.0 / 3.0);
    for (double& v : b)
        v *= iso;
    const double trace3 = (b[0] + b[1] + b[2]) / 3.0;
    const double lambda = std::sqrt(trace3);
    const double beta = langevin_inverse(lambda / lock, c);

    const double lam_fail = slot(P, kStretchFail);
    if (lam_fail > 1.0 && D < 1.0)
        h[hb::kStretchDamage] =
            std::min(std::max(h[hb::kStretchDamage], (lambda - 1.0) / (lam_fail - 1.0)), 1.0);

    const double W = 0.5 * K * ev * ev +
                     2.25 * muA *
                         (lock * (lambda * beta + lock * std::log(beta / std::sinh(beta))) - W0) /
                         (W0 * W0);
    const double W_max = std::max(W, h[hb::kEnergyMax]);
    const double r = slot(P, kMullinsR);
    const double eta =
        r > 0.0
            ? 1.0 - std::erf((W_max - W) / (slot(P, kMullinsQ) * W_max + slot(P, kMullinsM))) / r
            : 1.0;
    const double a = eta * muA * beta / (J * beta0 * lambda);
    double sA[6];
    for (int i = 0; i < 3; ++i) {
        sA[i] = a * (b[i] - trace3);
        sA[i + 3] = a * b[i + 3];
    }

    // Network B: trial elastic strain, and the chain stretch of its viscous part.
    double e[6];
    const double mean_d = (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
    for (int i = 0; i < 3; ++i) {
        e[i] = h[hb::kElasticB + i] + strain_increment[i] - mean_d;
        e[i + 3] = h[hb::kElasticB + 3 + i] + 0.5 * strain_increment[i + 3];
    }
    const double s = sym3_equiv_strain(e);
    double sB[6] = {};
    double rate = 0.0, energy = eta * W;
    if (s > 0.0) {
        double ep[3];
        sym3_principal_values(e, ep);
        double viscous[6], vp[3];
        for (int i = 0; i < 6; ++i)
            viscous[i] = strain[i] - e[i];
        sym3_principal_values(viscous, vp);
        const double vmean = (vp[0] + vp[1] + vp[2]) / 3.0;
        double lp2 = 0.0;
        for (double v : vp)
            lp2 += std::exp(2.0 * (v - vmean));
        const double N = std::max(std::sqrt(lp2 / 3.0) - 1.0 + slot(P, kXi), 0.0);
        const double Y = slot(P, kB0) * std::pow(N, slot(P, kB1));
        const double rate0 = slot(P, kRate0), b2 = slot(P, kB2);

        double lo = 0.0, hi = 1.0, o = 0.0, tauB = 0.0;
        for (std::int32_t k = 0; k <= kHalvings; ++k) {
            rate = dt > 0.0 ? kSqrt15 * s * o / dt : 0.0;
            double x[3];
            for (int i = 0; i < 3; ++i)
                x[i] = std::exp(2.0 * ep[i] * (1.0 - o));
            const double U = (x[0] + x[1] + x[2]) / 3.0;
            const double rootU = std::sqrt(U);
            tauB =
                kSqrt15 * muB * (langevin_inverse(rootU / lock, c) / beta0) * spread(x, U) / rootU;
            const double Sf = sy + Y * std::pow(rate / rate0, b2);
            const double R = (tauB - Sf) / std::max(1e-5 * muB, Sf + tauB);
            if (std::abs(R) < kTolerance || (o == 0.0 && R < 0.0) || k == kHalvings) break;
            if (R <= 0.0)
                hi = o;
            else
                lo = o;
            o = 0.5 * (lo + hi);
        }
        for (int i = 0; i < 6; ++i) {
            h[hb::kElasticB + i] = (1.0 - o) * e[i];
            sB[i] = (2.0 / 3.0) * tauB * e[i] / s;
        }
        energy += 0.5 * s * tauB;
    }

    const double Wc = slot(P, kWorkCritical);
    if (Wc != 0.0 && D < 1.0) {
        double l[3];
        sym3_principal_values(sB, l);
        h[hb::kWorkDamage] =
            std::min(h[hb::kWorkDamage] + std::max(l[0] + pv, 0.0) * rate * dt / Wc, 1.0);
    }

    for (int i = 0; i < 3; ++i) {
        stress[i] = sA[i] + sB[i] + pv;
        stress[i + 3] = sA[i + 3] + sB[i + 3];
    }
    h[hb::kMullins] = eta;
    h[hb::kDamage] = std::max(h[hb::kStretchDamage], h[hb::kWorkDamage]);
    h[hb::kChainStretch] = lambda;
    h[hb::kViscousStrain] += rate * dt;
    h[hb::kEnergy] = energy * V;
    h[hb::kEnergyMax] = W_max;
}

void mat_bergstrom_boyce_init(double* P, double* history, double& word1, double& word2) {
    double* h = history - 1;
    if (P[kSwitch - 1] == 0.0) P[kSwitch - 1] = kDefaultSwitch;
    const double lock = slot(P, kLock);
    const double beta0 = langevin_inverse(1.0 / lock, slot(P, kSwitch));
    P[kBeta0 - 1] = beta0;
    P[kW0 - 1] = lock * (beta0 + lock * std::log(beta0 / std::sinh(beta0)));
    if (h[hb::kChainStretch] == 0.0) h[hb::kChainStretch] = 1.0;
    const double K = slot(P, kBulk);
    word1 = 1.5 * K;
    word2 = K;
}

namespace {

// A locking stretch of 1 or less puts the unstretched chain at or past its lock: the network
// stress would be infinite or NaN from the first cycle.
void bb_init(InitPoint& c) {
    const double lock = c.P[kLock - 1];
    if (!(lock > 1.0)) {
        std::printf(" Error: *MAT_BB (material %d): lam_lock is %g; the chains need a locking "
                    "stretch above 1\n",
                    mat_i2u(c.m), lock);
        std::fflush(stdout);
        program_exit_(1);
    }
    mat_bergstrom_boyce_init(c.P, c.H, c.o[0], c.o[1]);
}

constexpr DispatchFlags kBbDispatch{.failure = Failure::Count, .q_from_word3 = true, .eos = true};

void bb_group(const FamilyView& v, const GroupCall& g) {
    update_group<kBbDispatch>(v, g, [](PointArgs& a) { soft_body::bb63(a); });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kBbLines[] = {
    R(63, 1, "Density"), R(63, 2, "bulk"), R(63, 7, "mu_A"), R(63, 8, "lam_lock"),
    R(63, 9, "r"), R(63, 10, "m"), R(63, 11, "q"), R(63, 15, "mu_B"), R(63, 16, "b0"),
    R(63, 17, "b1"), R(63, 18, "b2"), R(63, 19, "xi"), FcnId(63, 20, "Flow stress curve ID"),
    Value(63, 20, "sig_y"), R(63, 21, "gamma_0"), R(63, 23, "Wc"), R(63, 24, "lam_fail"),
    Near(63, 25, "erode"),
};
constexpr CurveReference kBbReferences[] = {
    F(63, 20, 29, match, 0, 0, L_),
};
constexpr HistoryChannel kBbChannels[] = {
    {63, 1, 5}, {63, 4, 2}, {63, 93, 3}, {63, 94, 14}, {63, 95, 15}, {63, 96, 1},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_bergstrom_boyce_model{
    .facts = {.type = 63,
              .command = "MAT_BB",
              .words = "BERGSTROM_BOYCE_CLASSIC BB",
              .field_unit_tags = "2:4 3:5 9:5 12:5 17:5 18:5 22:5 25:5",
              .history = {.count = hb::kCount,
                          .damage = hb::kDamage,
                          .crack_damage = hb::kDamage,
                          .plastic_strain = hb::kViscousStrain}},
    .type_name = "Bergstrom-Boyce",
    .block = kBbLines,
    .references = kBbReferences,
    .channels = kBbChannels,
    .parameters = {.eos_slot = 6,
                   .moduli = standin_steps::bulk_from_slot2,
                   .before_echo = standin_steps::bergstrom_boyce_before_echo,
                   .after_echo = standin_steps::bergstrom_boyce_after_echo},
    .init = {.routine = bb_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .zeroed = 2},
    .dispatch = kBbDispatch,
    .update = bb_group,
};

} // namespace tervane
