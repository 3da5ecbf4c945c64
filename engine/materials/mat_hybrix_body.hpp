/*
 * Rebuilds the stress from the total strain on each call: the strain is turned into the layer's
 * frame, stiffening and damage scale the elastic stress, the glue term is added under compression,
 * and the result is turned back. The history carries only the frame, damage, glue measure and
 * dissipated energy between calls. mat_hybrix_init must have filled the frame and the gap strain
 * slot beforehand.
 */
#pragma once
// The point update of the Hybrix model (type 43), written once for the CPU loop and the device
// units (mat_hybrix.hpp gives the slots and the history).

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_hybrix.hpp"
#include "materials/material_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::hybrix_body {

using namespace hybrix_slot;
namespace h_ = hybrix_history;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// Both branches meet at x = eg with equal value and slope. For kg 100, beta 1, eg 0.2 and O 0, x =
// 0.1 gives -2.5, 0.2 gives -10 and 0.3 gives -20. A zero gap strain uses only the linear branch,
// so x / eg is not evaluated.
TV_HD inline double glue_stress(const double* P, double x, double O) {
    const double kg = slot(P, kGlue), beta = slot(P, kBeta), eg = slot(P, kGapStrain);
    // x^(1 + beta) / eg^beta, with one power
    if (x < eg) return kg * (O - 1.0) * x * std::pow(x / eg, beta) / (1.0 + beta);
    return kg * (O - 1.0) * (eg / (1.0 + beta) - (eg - x));
}

TV_HD inline void point(const double* strain, double* stress, double* h, double V,
                        const double* P) {
    const double* frame = h + h_::kFrame - 1;
    // Local strain with tensor shear, so that the frame turns it as a tensor.
    const double tensor[6] = {strain[0],       strain[1],       strain[2],
                              0.5 * strain[3], 0.5 * strain[4], 0.5 * strain[5]};
    double e[6];
    sym3_rotate(tensor, frame, e, 1);
    const double tr = e[0] + e[1] + e[2];
    double value[3];
    sym3_principal_values(e, value);
    const double emax = value[0];

    const double pb = slot(P, kStiffening);
    // Root mean square of the principal stretches, 1 at zero strain. Values below 1 are clipped in
    // sf so that they do not soften the layer.
    const double chain = std::sqrt(
        (std::exp(2.0 * value[0]) + std::exp(2.0 * value[1]) + std::exp(2.0 * value[2])) / 3.0);
    const double sf = 1.0 + pb * std::max(chain - 1.0, 0.0);

    const double D_old = h[h_::kDamage - 1];
    const double t0 = slot(P, kDamageStart), tmax = slot(P, kDamageEnd);
    // Damage never falls and stops at 1: with t0 0.1 and tmax 0.5, a strain of 0.3 gives 0.5,
    // hence mD = 0.75.
    const double D = emax > t0 ? std::min(std::max(D_old, (emax - t0) / (tmax - t0)), 1.0) : D_old;
    const double s0 = slot(P, kGlueMax);
    // Keeps the largest measure reached, capped at s0; a larger O weakens the glue through the
    // factor O - 1.
    const double O =
        std::min(s0, std::max(h[h_::kGlueMeasure - 1], s0 * -e[2] / slot(P, kGlueStrain)));
    const double mD = std::max(1.0 - D * D, 0.01);

    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    const double g2 = 2.0 * G * mD * sf;
    double s[6];
    for (int i = 0; i < 3; ++i)
        s[i] = g2 * (e[i] - tr / 3.0) + K * mD * tr;
    for (int i = 3; i < 6; ++i)
        s[i] = g2 * e[i];
    // Added after the scaling, so neither damage nor stiffening changes the glue stress.
    if (e[2] < 0.0) s[2] += glue_stress(P, -e[2], O);

    // The shear products carry no 0.5 because each tensor shear component counts twice in the full
    // product.
    if (D > D_old)
        h[h_::kDissipated - 1] += (D - D_old) * V *
                                  (0.5 * (s[0] * e[0] + s[1] * e[1] + s[2] * e[2]) + s[3] * e[3] +
                                   s[4] * e[4] + s[5] * e[5]);
    sym3_rotate(s, frame, stress, 0);
    h[h_::kDamage - 1] = D;
    if (e[2] < 0.0) h[h_::kGlueMeasure - 1] = O;
}

} // namespace tervane::hybrix_body
