/*
 * Advances one point by a step: it adds the stress of a softening network A, a relaxing network B
 * and a linear bulk term, then stores the new history. Network A follows from the deformation
 * gradient alone, while network B carries its elastic strain from step to step and loses the
 * fraction that a bisection finds. Damage, viscous strain and the energy peak are read as they
 * stood at the start of the step, and the combined damage is written at the end. The parameter
 * block must already hold the derived switch point, beta0 and W0.
 */
#pragma once
// The point update of the Bergstrom-Boyce model (type 63), written once for the CPU loop and
// the device units; dt is the time step, curve(n, x) the flow-curve lookup.
// mat_bergstrom_boyce.hpp gives the history.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_bergstrom_boyce.hpp"
#include "materials/polymer_kernels.hpp"
#include "materials/run_curve.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::bb_body {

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

// The loop counts from 0 to this value inclusive, so a search takes at most 51 passes.
inline constexpr std::int32_t kHalvings = 50;
inline constexpr double kTolerance = 0.001;
inline constexpr double kDefaultSwitch = 0.9;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

// Rounds rather than truncates: an index held as 28.9999 gives 29, not 28.
TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Deviatoric size of three squared stretches: the root of the squared deviations from their
// mean U.
TV_HD inline double spread(const double* x, double U) {
    return std::sqrt((x[0] - U) * (x[0] - U) + (x[1] - U) * (x[1] - U) + (x[2] - U) * (x[2] - U));
}

template <class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* strain_increment, double* stress,
                        const double* F, double* history, const double* P, double V,
                        std::int32_t& failed_points, double dt, const Curve& curve = Curve{}) {
    // Formed here, not kept in a host constant: a device thread has no copy of one.
    const double kSqrt15 = std::sqrt(1.5);
    double* h = history - 1; // h[k] is history variable k
    const double K = slot(P, kBulk);
    const double ev = strain[0] + strain[1] + strain[2];
    const double pv = K * ev;
    const std::int32_t flow_curve = nearest(slot(P, kFlowCurve));
    // The curve is read at the viscous strain of the previous step, which keeps sy constant during
    // the search below.
    const double sy =
        flow_curve != 0 ? curve(flow_curve, h[hb::kViscousStrain]) : slot(P, kFlowStress);

    const double D = h[hb::kDamage];
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    // The exact comparison works because both damage measures are capped with min(..., 1.0). A
    // point that reaches 1 in this step still returns its full stress; it drops to the volumetric
    // part from the next step on, with its history frozen.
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
    // Removes the volume change, so b has determinant 1. A uniform stretch of 1.1 gives J = 1.331
    // and b = 1.21 on the diagonal, scaled back to 1: network A then carries no stress.
    const double iso = std::pow(J, -2.0 / 3.0);
    for (double& v : b)
        v *= iso;
    const double trace3 = (b[0] + b[1] + b[2]) / 3.0;
    const double lambda = std::sqrt(trace3);
    const double beta = langevin_inverse(lambda / lock, c);

    const double lam_fail = slot(P, kStretchFail);
    // A lam_fail of 1 or less switches this damage off and avoids a zero divisor. With lam_fail =
    // 3 a stretch of 2 gives 0.5, and the max keeps that value on unloading.
    if (lam_fail > 1.0 && D < 1.0)
        h[hb::kStretchDamage] =
            std::min(std::max(h[hb::kStretchDamage], (lambda - 1.0) / (lam_fail - 1.0)), 1.0);

    const double W = 0.5 * K * ev * ev +
                     2.25 * muA *
                         (lock * (lambda * beta + lock * std::log(beta / std::sinh(beta))) - W0) /
                         (W0 * W0);
    const double W_max = std::max(W, h[hb::kEnergyMax]);
    const double r = slot(P, kMullinsR);
    // At a new energy peak W equals W_max, the error function is 0 and eta is 1; softening appears
    // on unloading. With positive m and q, eta stays at or above 1 - 1 / r, so r = 2 keeps at
    // least half the stiffness.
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
        // Network B is purely deviatoric, so the mean increment is taken out. Its shears are
        // stored as tensor components, hence the factor 0.5 on the engineering shear increments.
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
        // The exponentials of traceless values average at least 1, so apart from xi only rounding
        // can make this negative. The clamp keeps pow from returning NaN for a negative base with
        // a fractional exponent.
        const double N = std::max(std::sqrt(lp2 / 3.0) - 1.0 + slot(P, kXi), 0.0);
        const double Y = slot(P, kB0) * std::pow(N, slot(P, kB1));
        const double rate0 = slot(P, kRate0), b2 = slot(P, kB2);

        // o is the fraction of the elastic strain that flows in this step, bracketed by 0 and 1.
        // The first pass, at o = 0, tests the purely elastic trial.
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
            // The misfit is relative to the sum of both stresses; the floor of 1e-5 mu_B prevents
            // a division by zero when both vanish.
            const double R = (tauB - Sf) / std::max(1e-5 * muB, Sf + tauB);
            // A trial below the flow stress leaves with o = 0, hence no flow. The last pass also
            // leaves here, before o moves, so that o, rate and tauB belong to the same pass.
            if (std::abs(R) < kTolerance || (o == 0.0 && R < 0.0) || k == kHalvings) break;
            // Too much flow lowers the upper bound, too little raises the lower one: after o = 0.5
            // the next trial is 0.25 or 0.75.
            if (R <= 0.0)
                hi = o;
            else
                lo = o;
            o = 0.5 * (lo + hi);
        }
        for (int i = 0; i < 6; ++i) {
            // What has not flowed is the starting strain of the next step: o = 0.25 keeps 75
            // percent of e.
            h[hb::kElasticB + i] = (1.0 - o) * e[i];
            sB[i] = (2.0 / 3.0) * tauB * e[i] / s;
        }
        energy += 0.5 * s * tauB;
    }

    const double Wc = slot(P, kWorkCritical);
    if (Wc != 0.0 && D < 1.0) {
        double l[3];
        sym3_principal_values(sB, l);
        // Only tension adds work. A stress of 10 over a viscous increment rate * dt of 0.01 with
        // Wc = 1 adds 0.1.
        h[hb::kWorkDamage] =
            std::min(h[hb::kWorkDamage] + std::max(l[0] + pv, 0.0) * rate * dt / Wc, 1.0);
    }

    for (int i = 0; i < 3; ++i) {
        stress[i] = sA[i] + sB[i] + pv;
        stress[i + 3] = sA[i + 3] + sB[i + 3];
    }
    h[hb::kMullins] = eta;
    // The larger measure counts, not the sum: 0.3 and 0.6 give 0.6.
    h[hb::kDamage] = std::max(h[hb::kStretchDamage], h[hb::kWorkDamage]);
    h[hb::kChainStretch] = lambda;
    h[hb::kViscousStrain] += rate * dt;
    // The stored energy includes softening, network B and the volume, whereas the peak below stays
    // an unsoftened density, comparable with the next step's W.
    h[hb::kEnergy] = energy * V;
    h[hb::kEnergyMax] = W_max;
}

} // namespace tervane::bb_body
