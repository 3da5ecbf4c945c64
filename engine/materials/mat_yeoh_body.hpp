/*
 * Computes the stress of one rubber point from the deformation gradient, then adds a viscous
 * overstress and updates heat and failure. The elastic part comes first and replaces the stress;
 * the overstress is added to it when there is a time step and an active term. Its dissipation
 * raises the temperature, which feeds the thermal strain of the next cycle. The largest energy
 * reached links the cycles: it drives both the softening and the damage.
 */
#pragma once
// The point update of the Yeoh model (type 62), written once for the CPU loop and the device
// units; dt is the time step, curve(n, x) the lookup of the thermal curves. mat_yeoh.hpp gives
// the slots and the history.

#include "core/device_callable.hpp"
#include "materials/mat_yeoh.hpp"
#include "materials/material_blocks.hpp"
#include "materials/rubber_common.hpp"
#include "materials/run_curve.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::yeoh_body {

using namespace yeoh_slot;
namespace h_ = yeoh_history;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

TV_HD inline double alpha_of(const double* P, std::int32_t k) {
    return slot(P, kFirstTerm + 2 * (k - 1));
}
TV_HD inline double beta_of(const double* P, std::int32_t k) {
    return slot(P, kFirstTerm + 2 * (k - 1) + 1);
}

template <class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* deps, double* stress, const double* F,
                        double* h, const double* P, double& g_run, double& relax,
                        std::int32_t& failed, double dt, const Curve& curve = Curve{}) {
    double T = h[h_::kTemperature - 1];
    // The trace of the strain is used as ln J, so the strain must be logarithmic; the thermal part
    // is removed and causes no pressure.
    const double lnJ = strain[0] + strain[1] + strain[2] - rubber::thermal_strain(P, T, curve);
    const double J = std::exp(lnJ);
    const double s = std::exp(-2.0 / 3.0 * lnJ); // J^(-2/3)
    // Isochoric left Cauchy-Green tensor, J^(-2/3) F F^T, with F stored by rows, in the order xx,
    // yy, zz, xy, yz, zx.
    const double b[6] = {s * (F[0] * F[0] + F[1] * F[1] + F[2] * F[2]),
                         s * (F[3] * F[3] + F[4] * F[4] + F[5] * F[5]),
                         s * (F[6] * F[6] + F[7] * F[7] + F[8] * F[8]),
                         s * (F[0] * F[3] + F[1] * F[4] + F[2] * F[5]),
                         s * (F[3] * F[6] + F[4] * F[7] + F[5] * F[8]),
                         s * (F[0] * F[6] + F[1] * F[7] + F[2] * F[8])};
    const double I1 = b[0] + b[1] + b[2];
    const double x = I1 - 3.0;
    const double C10 = slot(P, kC10), C20 = slot(P, kC20), C30 = slot(P, kC30);
    const double W = x * (C10 + x * (C20 + x * C30));
    // Derivative of W by I1. With C10 1, C20 0.5, C30 0.1 and x = 2, W is 4.8 and W1 is 4.2.
    const double W1 = C10 + x * (2.0 * C20 + 3.0 * C30 * x);
    const double W_max = std::max(W, h[h_::kEnergyMax - 1]);

    // On the primary path (W = W_max) the argument is 0 whatever m + beta W_max, so also when
    // that is 0; off it, a zero m + beta W_max makes the argument unbounded: erf gives 1.
    double eta = 1.0;
    // An r of 0 turns the softening off. For a positive scale, erf stays at or below 1, so eta
    // does not fall below 1 - 1/r, which is 0.5 for r = 2.
    if (const double r = slot(P, kR); r > 0.0 && W_max > W) {
        const double scale = slot(P, kM) + slot(P, kBeta) * W_max;
        eta = 1.0 - (scale != 0.0 ? std::erf((W_max - W) / scale) : 1.0) / r;
    }

    const double K = slot(P, mat_slot::kBulkModulus);
    const double f = 2.0 * W1 * eta / J;
    const double mean = I1 / 3.0;
    for (int k = 0; k < 3; ++k) {
        // Softening acts on the deviatoric part alone; the pressure term K * lnJ keeps its full
        // stiffness.
        stress[k] = f * (b[k] - mean) + K * lnJ;
        stress[k + 3] = f * b[k + 3];
    }
    // Raised with the unsoftened value, so a softened point does not lower the reported stiffness.
    g_run = std::max(g_run, 2.0 * W1);
    relax = 1.0;

    if (dt > 1.0e-20) {
        double d[6];
        // With the mean removed, the overstress carries no pressure.
        rubber::deviatoric_increment(deps, d);
        double over[6] = {};
        double* block = h + h_::kViscous - 1;
        bool any = false;
        for (std::int32_t k = 1; k <= kTerms; ++k) {
            const double alpha = alpha_of(P, k);
            // An absent term takes no history, so the active ones are packed: with just terms 1
            // and 3 active, they use h 7-12 and 13-18. Which alphas are zero must therefore not
            // change during a run.
            if (alpha == 0.0) continue;
            any = true;
            const double beta = beta_of(P, k);
            const double g = beta != 0.0 ? std::exp(-dt / beta) : 0.0;
            for (int c = 0; c < 6; ++c) {
                // Exponential filter of the strain rate: at dt = beta, g is 0.368, so 37 % of the
                // old value stays and 63 % of the new rate enters. With beta 0 the filtered rate
                // is the current one.
                block[c] = block[c] * g + d[c] / dt * (1.0 - g);
                over[c] += 2.0 * alpha * block[c];
            }
            relax = std::min(relax, g);
            block += 6;
        }
        if (any) {
            for (int c = 0; c < 6; ++c)
                stress[c] += over[c];
            // Formed with the increment and not the rate, so D is already the energy per volume of
            // this step and needs no dt.
            const double D = rubber::power(over, d);
            h[h_::kDissipated - 1] += D;
            const double cp = rubber::heat_capacity(P, T, curve);
            // Adiabatic heating; a heat capacity of 0 leaves the temperature as it was and also
            // avoids the division.
            if (cp != 0.0) T += D / (slot(P, mat_slot::kDensity) * cp);
            h[h_::kTemperature - 1] = T;
        }
    }

    h[h_::kEnergy - 1] = W + 0.5 * K * lnJ * lnJ;
    h[h_::kEnergyMax - 1] = W_max;
    h[h_::kSoftening - 1] = 1.0 - eta;
    if (const double psi = slot(P, kPsiFail); psi > 0.0) {
        // W_max does not fall, so neither does the damage: an energy of 4 against a limit of 10
        // gives 0.4, also after unloading. The min returns exactly 1.0 at the limit, which makes
        // the equality test below reliable. A failed point is counted again in each later call.
        const double damage = std::min(W_max / psi, 1.0);
        h[h_::kDamage - 1] = damage;
        if (damage == 1.0) ++failed;
    }
}

} // namespace tervane::yeoh_body
