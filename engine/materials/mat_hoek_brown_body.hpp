#pragma once
// The point update of the Hoek-Brown model (type 42), written once for the CPU loop and the
// device units (mat_hoek_brown.hpp gives the slots and the history).

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_hoek_brown.hpp"
#include "materials/material_blocks.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::hoek_brown_body {

namespace hs = hoek_brown_slot;
namespace hh = hoek_brown_history;

// Degrees to radians as the dilation angle is converted: a shade short of pi / 180, which
// keeps 1 - sin(90 degrees) above 0.
inline constexpr double kDegree = 0.017453;
// The base of the strength power is kept above this, so that the strength stays defined in
// tension beyond sigma_t.
inline constexpr double kBaseFloor = 1.0e-6;
inline constexpr double kTolerance = 1.0e-3;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline double equivalent(double a, double b, double c) {
    const double m = (a + b + c) / 3.0;
    return std::sqrt(1.5 * ((a - m) * (a - m) + (b - m) * (b - m) + (c - m) * (c - m)));
}

TV_HD inline void point(const double* strain, const double* deps, double* stress, double* history,
                        const double* P) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    const double ev_inc = deps[0] + deps[1] + deps[2];
    for (int i = 0; i < 3; ++i) {
        stress[i] += K * ev_inc + 2.0 * G * (deps[i] - ev_inc / 3.0);
        stress[i + 3] += G * deps[i + 3];
    }

    double lambda[3]; // largest, smallest, middle
    sym3_principal_values(stress, lambda);
    const double s_max = lambda[0], s_min = lambda[1];
    const double s_mid = (stress[0] + stress[1] + stress[2]) - s_max - s_min;
    const double sig_ci = slot(P, hs::kSigCi), mb = slot(P, hs::kMb), s = slot(P, hs::kS),
                 a = slot(P, hs::kA);
    const double f = sig_ci * std::pow(std::max(s - mb * s_max / sig_ci, double{kBaseFloor}), a);
    const double span = s_max - s_min;
    if (span > f) {
        double frame[9]; // rows: directions of the largest, smallest, middle value
        const double values[3] = {s_max, s_min, s_mid};
        sym3_principal_directions(stress, values, frame);
        const double s1 = -s_min, s2 = -s_mid, s3 = -s_max; // compression positive

        const double psi_max = slot(P, hs::kPsiMax), sig_psi = slot(P, hs::kSigPsi);
        double psi = 0.0;
        if (s3 <= sig_psi) {
            psi = s_max >= 0.0
                      ? std::min(psi_max + (psi_max - 90.0) * s3 / slot(P, hs::kSigT), 90.0)
                      : (sig_psi - s3) * psi_max / sig_psi;
        }
        const double sin_psi = std::sin(psi * kDegree);
        const double q_trial = equivalent(s_max, s_min, s_mid);

        double beta = f / span, lo = beta, hi = 1.0;
        double s1n = s1, s3n = s3, ev = 0.0;
        for (int pass = 1; pass <= kHoekBrownPasses; ++pass) {
            const double removed = (1.0 - beta) * span;
            const double e1 = removed * 0.5 / G;
            const double e3 = removed * (-1.0 - sin_psi) / ((1.0 - sin_psi) * 2.0 * G);
            ev = (e1 + e3) / 3.0;
            s1n = s1 - K * ev + 2.0 * G * (ev - e1);
            s3n = s3 - K * ev + 2.0 * G * (ev - e3);
            if (pass == kHoekBrownPasses) break;
            const double hb =
                sig_ci * std::pow(std::max(mb * s3n / sig_ci + s, double{kBaseFloor}), a);
            const double g = (s1n - s3n - hb) / hb;
            if (std::fabs(g) <= kTolerance) break;
            if (g > 0.0) {
                if (beta < hi) hi = beta;
            } else {
                lo = beta;
            }
            beta = 0.5 * (lo + hi);
        }
        const double s2n = std::clamp(s2 - K * ev + 2.0 * G * ev, s3n, s1n);
        // Back to tension positive along the trial directions.
        const double v[3] = {-s3n, -s1n, -s2n};
        for (int k = 0; k < 6; ++k)
            stress[k] = 0.0;
        constexpr int kI[6] = {0, 1, 2, 0, 1, 2}, kJ[6] = {0, 1, 2, 1, 2, 0};
        for (int r = 0; r < 3; ++r) {
            const double* n = frame + 3 * r;
            for (int k = 0; k < 6; ++k)
                stress[k] += v[r] * n[kI[k]] * n[kJ[k]];
        }
        h[hh::kPlasticStrain] += (q_trial - equivalent(s1n, s2n, s3n)) / (3.0 * G);
    }
    h[hh::kPlasticVolume] =
        (stress[0] + stress[1] + stress[2]) / (3.0 * K) - (strain[0] + strain[1] + strain[2]);
}

} // namespace tervane::hoek_brown_body
