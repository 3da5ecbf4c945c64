/*
 * Advances one fabric point by a step, building the stress in layers: matrix deviator, pressure,
 * fibres, then viscous stress. The matrix deviator, damages and last fibre strains live in the
 * history and carry over from step to step, while the stress array is rebuilt on each call. The
 * order matters, because matrix damage is judged from the matrix stress before any fibre adds to
 * it. Energy from plastic work, fibre damage and viscosity goes into one history sum, and the
 * closing test decides whether the point counts as failed.
 */
#pragma once
// The point update of the fabric model (type 44), written once for the CPU loop and the device
// units; dt is the time step. mat_fabric.hpp gives the slots and the history.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_fabric.hpp"
#include "materials/material_blocks.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::fabric_body {

using namespace fabric_slot;
namespace h_ = fabric_history;

inline constexpr std::int32_t kFamilyCount = 4;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// Stress and slope are both continuous at the toe strain. With E = 100, xi = 0.2 and toe = 0.1, a
// strain of 0.05 gives 2, 0.1 gives 6 and 0.2 gives 16. A toe of 0 skips the middle branch, so
// nothing is divided by it.
TV_HD inline FibreResponse fibre_response(double e, double E, double xi, double toe) {
    if (e <= 0.0) {
        const double s = xi * E * e;
        return {s, 0.5 * e * s};
    }
    if (e < toe)
        return {((1.0 - xi) / 2.0 * e / toe + xi) * e * E,
                ((1.0 - xi) / 6.0 * e * e * e / toe + xi / 2.0 * e * e) * E};
    // The energy is the integral of the stress, so that it joins the toe's at eps_l and
    // grows with the linear law's slope beyond.
    return {(e + (xi / 2.0 - 0.5) * toe) * E,
            0.5 * E * (e * e + (xi - 1.0) * toe * e + (1.0 - xi) * toe * toe / 3.0)};
}

// later: the time is past the start time.
TV_HD inline void point(const double* strain, const double* deps, double* stress, double* h,
                        double V, const double* P, const double* U, std::int32_t& failed, double dt,
                        bool later) {
    const double E = slot(P, mat_slot::kYoungsModulus);
    const double G = E / (2.0 * slot(P, mat_slot::kPoissonRatio) + 2.0);
    const double K = slot(P, mat_slot::kBulkModulus);
    const double* fraction = P + kFirstFraction - 1;
    const double fraction_sum = fraction[0] + fraction[1] + fraction[2] + fraction[3];

    // Deviatoric strain increment, tensor shear.
    const double mean_inc = (deps[0] + deps[1] + deps[2]) / 3.0;
    const double e[6] = {deps[0] - mean_inc, deps[1] - mean_inc, deps[2] - mean_inc,
                         0.5 * deps[3],      0.5 * deps[4],      0.5 * deps[5]};

    double& Dm = h[h_::kMatrixDamage - 1];
    double* sm = h + h_::kDeviator - 1;
    // Damage below 1 does not scale the deviator; only at 1 is it dropped, and the pressure below
    // still acts.
    if (Dm >= 1.0) {
        std::fill(sm, sm + 6, 0.0);
    } else {
        for (int i = 0; i < 6; ++i)
            sm[i] += 2.0 * G * e[i];
    }
    double dep = 0.0;
    const double sy = slot(P, kYield);
    // The trial deviator is scaled back onto the yield surface: with sy = 2 and seff = 4 it is
    // halved. The strict test also keeps a zero seff out of the division. In an elastic step dep
    // stays 0, so matrix damage cannot grow.
    if (const double seff = sym3_von_mises(sm); seff > sy) {
        const double scale = sy / seff;
        for (int i = 0; i < 6; ++i)
            sm[i] *= scale;
        dep = (1.0 - scale) * sy / (3.0 * G);
        h[h_::kDissipated - 1] += (1.0 - fraction_sum) * sy * dep * V;
        h[h_::kPlasticStrain - 1] += dep;
    }
    for (int i = 0; i < 6; ++i)
        stress[i] = sm[i];

    // Pressure is positive in compression and follows the total strain. With K = 100 and t = -0.02
    // the bulk part is 2, to which the compaction term is added.
    const double t = strain[0] + strain[1] + strain[2];
    const double p = t >= 0.0 ? -K * t
                              : slot(P, kCompactionA) * fraction_sum *
                                        std::pow(std::abs(t), slot(P, kCompactionN)) -
                                    K * t;
    for (int i = 0; i < 3; ++i)
        stress[i] -= p;

    // A critical work of 0 switches matrix damage off. The stress already holds this step's
    // deviator, so a point that reaches 1 here loses it from the next step on.
    if (const double Wc = slot(P, kCriticalWork); Wc != 0.0 && Dm < 1.0) {
        double value[3];
        sym3_principal_values(stress, value);
        Dm = std::min(Dm + std::max(value[0], 0.0) * dep / Wc, 1.0);
    }

    const double Ef = slot(P, kEf), xi = slot(P, kXi), toe = slot(P, kToe);
    const double f0 = slot(P, kDamageStart), f1 = slot(P, kDamageEnd);
    const double fc = slot(P, kCompressionFailure);
    const double c = slot(P, kRateExponent), rate0 = slot(P, kReferenceRate);
    // With no active family this stays far below an ordinary erosion strain, which matters because
    // a damage sum of 0 would then equal the family count.
    double largest = -1.0e300;
    double damage_sum = 0.0;
    // Every family with a positive fraction counts, wherever it stands in the list.
    for (std::int32_t i = 0; i < kFamilyCount; ++i) {
        double& D = h[h_::kFibreDamage - 1 + i];
        damage_sum += D;
        if (!(fraction[i] > 0.0)) continue;
        const double* f = h + h_::kFibre - 1 + 3 * i;
        // U is symmetric and stored as xx, yy, zz, xy, yz, zx. The stored direction f stays
        // undeformed; g becomes the current unit direction and lambda the fibre stretch, so 1.05
        // gives a strain of about 0.049.
        double g[3] = {U[0] * f[0] + U[3] * f[1] + U[5] * f[2],
                       U[3] * f[0] + U[1] * f[1] + U[4] * f[2],
                       U[5] * f[0] + U[4] * f[1] + U[2] * f[2]};
        double lambda = 0.0;
        vec_normalize(g, lambda);
        const double eps = std::log(lambda);
        largest = std::max(largest, eps);
        double& eps_old = h[h_::kFibreStrain - 1 + i];
        double next = D;
        // With xi = 0 a compressed fibre carries no stress, so its damage is left alone.
        if ((eps > 0.0 || xi != 0.0) && D < 1.0) {
            // A zero step gives no rate.
            const double R =
                dt * rate0 > 0.0 ? std::pow(std::abs(eps - eps_old) / (dt * rate0) + 1.0, c) : 1.0;
            // R widens both strain limits and the compressive one. With f0 = 0.02, f1 = 0.04 and R
            // = 1.5, damage runs from 0.03 to 0.06 and a strain of 0.045 gives 0.5. Testing the
            // upper limit first keeps the divisor below positive, and the maximum stops damage
            // from healing.
            if (eps > f1 * R || eps < fc * R)
                next = 1.0;
            else if (eps > f0 * R)
                next = std::max(D, (eps - f0 * R) / (f1 * R - f0 * R));
            next = std::min(next, 1.0);
        }
        // The new damage softens the fibre in the same step; 0.5 leaves 75 percent of the
        // stiffness.
        const double Eeff = fraction[i] * Ef * (1.0 - next * next);
        const FibreResponse r = fibre_response(eps, Eeff, xi, toe);
        stress[0] += r.stress * g[0] * g[0];
        stress[1] += r.stress * g[1] * g[1];
        stress[2] += r.stress * g[2] * g[2];
        stress[3] += r.stress * g[0] * g[1];
        stress[4] += r.stress * g[1] * g[2];
        stress[5] += r.stress * g[2] * g[0];
        h[h_::kDissipated - 1] += (next - D) * V * r.energy;
        damage_sum += next - D;
        D = next;
        // Stored only after the rate has been formed from the old value, and also for a failed
        // fibre.
        eps_old = eps;
    }

    double* v = h + h_::kViscous - 1;
    if (const double mu = slot(P, kViscosity); mu != 0.0) {
        if (later && dt > 0.0) {
            double work = 0.0;
            for (int i = 0; i < 6; ++i) {
                const double now = 2.0 * mu * e[i] / dt;
                stress[i] += now;
                // Engineering shear increments times tensor shear stresses give the full shear
                // work, taken with the mean of the old and new viscous stress. The stored stress
                // serves only this average.
                work += deps[i] * (0.5 * V) * (v[i] + now);
                v[i] = now;
            }
            h[h_::kDissipated - 1] += work;
        } else {
            std::fill(v, v + 6, 0.0);
        }
    }

    // Fibres that failed earlier hold exactly 1, so two of them sum to exactly 2 and the equality
    // can hold. The strain must also reach the erosion limit in this step.
    if (largest >= slot(P, kErodeStrain) && damage_sum == slot(P, kFamilies)) ++failed;
}

} // namespace tervane::fabric_body
