/*
 * Advances one stress point by an elastic trial and a return to a shear line or, beyond the cap
 * onset, to an ellipse. Moduli, cap size and cohesion are all read at the plastic volumetric
 * strain stored by the previous step, so they stay fixed during the return and new compaction acts
 * from the next step on. A tension cut-off follows the return, and only then are stress and
 * history written back. Pressure is positive in compression, while stress and strain are positive
 * in tension.
 */
#pragma once
// The point update of the granular model with cap (type 27), written once for the CPU loop and
// the device units (mat_granular_cap.hpp gives the slots and the history).

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_granular_cap.hpp"
#include "materials/material_blocks.hpp"
#include "materials/run_curve.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::granular_cap_body {

namespace gs = granular_cap_slot;
namespace hg = granular_cap_history;

// Lower bound of c1, A and B, which all serve as divisors. It is passed as double{kFloor} so that
// std::max binds to a temporary and not to this constant.
inline constexpr double kFloor = 1.0e-10;
inline constexpr double kCapTolerance = 1.0e-3;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

// Rounds instead of truncating, so an id held as 2.9999999 still reads as 3; 0 means no curve.
TV_HD inline std::int32_t curve_of(const double* P, int k) {
    return static_cast<std::int32_t>(std::lround(slot(P, k)));
}

// curve(n, x) is the curve lookup: the run's evaluator on the CPU, the curve table on a device.
template <class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* deps, double* stress, double* history,
                        const double* P, const Curve& curve = Curve{}) {
    double* h = history - 1; // h[k] is history variable k
    const double h3 = h[hg::kCapStrain];
    const std::int32_t e_curve = curve_of(P, gs::kECurve), nu_curve = curve_of(P, gs::kNuCurve);
    const double E = e_curve != 0 ? curve(e_curve, h3) : slot(P, mat_slot::kYoungsModulus);
    const double nu = nu_curve != 0 ? curve(nu_curve, h3) : slot(P, mat_slot::kPoissonRatio);
    const double K = E / (3.0 * (1.0 - 2.0 * nu));
    const double G = E / (2.0 * (1.0 + nu));

    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double dv = deps[0] + deps[1] + deps[2];
    double p = -mean - K * dv;
    double s[6];
    for (int i = 0; i < 3; ++i) {
        // The shear increments are engineering strains, twice the tensor ones, hence G below where
        // the normal terms take 2 G.
        s[i] = stress[i] - mean + 2.0 * G * (deps[i] - dv / 3.0);
        s[i + 3] = stress[i + 3] + G * deps[i + 3];
    }
    double q = sym3_von_mises(s);

    double D = h[hg::kDamage];
    const std::int32_t cap_curve = curve_of(P, gs::kCapCurve);
    const std::int32_t cohesion_curve = curve_of(P, gs::kCohesionCurve);
    const double c1 = std::max(cap_curve != 0 ? curve(cap_curve, h3) : 0.0, double{kFloor});
    const double xi = slot(P, gs::kXi);
    // Shear strength gained by the time the pressure reaches the onset xi c1. With c1 = 10, xi =
    // 0.6, eta = 0.5 and a large sig_cap it is 5.
    const double s_max = std::min(slot(P, gs::kSigCap), slot(P, gs::kEta) * c1);
    // Cohesion is lost once the stored damage reaches 1, which also moves the tension cut-off
    // below to zero pressure.
    const double c2 = cohesion_curve != 0 && D < 1.0 ? curve(cohesion_curve, h3) : 0.0;

    double ep = h[hg::kPlasticStrain];
    double cap_strain = h3;
    double flow_stress = 0.0;
    const double ev = strain[0] + strain[1] + strain[2];
    // Pressure as a fraction of the cap onset; xi = 0 has no onset and always takes the shear
    // branch.
    const double psi = xi != 0.0 ? p / (xi * c1) : 0.0;
    if (xi == 0.0 || psi < 1.0) {
        double limit = c2;
        if (xi != 0.0) {
            // In tension the limit falls linearly from c2 at p = 0 to 0 at p = -c2: c2 = 2 and p =
            // -0.5 leave 1.5. In compression it climbs to s_max + c2 at the onset, where it meets
            // the top of the ellipse.
            if (psi < 0.0)
                limit = c2 != 0.0 ? c2 * (1.0 - std::min(std::fabs(p) / c2, 1.0)) : 0.0;
            else
                limit = psi * s_max + c2;
        }
        limit = std::max(limit, 0.0);
        flow_stress = limit;
        if (q > limit) {
            // The limit is not negative, so q is above 0 here and can divide.
            const double r = limit / q;
            for (double& v : s)
                v *= r;
            const double dp = (1.0 - r) * q / (3.0 * G);
            ep += dp;
            // B0 = 0 turns shear damage off. Otherwise pressure slows it: p = 3, c1 = 10 and B1 =
            // 1 scale dp / B0 by 0.7.
            const double B0 = slot(P, gs::kB0), B1 = slot(P, gs::kB1);
            if (B0 != 0.0 && c1 > 0.0)
                // Past the cap pressure (no cap with xi = 0) the pressure factor is 0, not
                // the power of a negative number.
                D += (B1 != 0.0 ? std::pow(std::max(1.0 - p / c1, 0.0), B1) : 1.0) * dp / B0;
        }
    } else {
        // Half axes of the ellipse centred at (onset, 0); unless floored, it closes at p = c1. An
        // xi of 1 would make A zero without the floor.
        const double A = std::max((1.0 - xi) * c1, double{kFloor});
        const double B = std::max(s_max + c2, double{kFloor});
        const double onset = xi * c1;
        flow_stress = B;
        const double F = ((p - onset) / A) * ((p - onset) / A) + (q / B) * (q / B);
        if (F > 1.0) {
            double O = std::sqrt(F);
            // The total volumetric compression in single precision, as it is compared.
            const double compression = static_cast<double>(static_cast<float>(-ev));
            for (int pass = 0; pass < kGranularCapPasses; ++pass) {
                const double nq = q / (B * B * O);
                const double np = (p - onset) / (A * A * O);
                // Newton step along the gradient (np, nq) of O, aimed at O = 1. With onset 6, A =
                // 4, p = 14 and q = 0, O is 2, np 0.25 and dl 16, so w is 0.5 and p lands on 10 in
                // one pass.
                const double dl = (O - 1.0) / (np * np + nq * nq);
                if (q != 0.0) {
                    const double r = std::max(1.0 - nq * dl / q, 0.0);
                    for (double& v : s)
                        v *= r;
                    q *= r;
                    ep += q * (1.0 - r) / (3.0 * G);
                }
                if (p != onset) {
                    // Capping w at 1 stops the pressure at the onset instead of letting it cross
                    // to the other side.
                    const double w = std::min(dl * np / (p - onset), 1.0);
                    const double dvp = w * (p - onset) / K;
                    cap_strain += dvp;
                    p -= K * dvp;
                    if (cap_strain < compression) D = 0.0;
                }
                O = std::sqrt((q / B) * (q / B) + ((p - onset) / A) * ((p - onset) / A));
                if (O - 1.0 <= kCapTolerance) break;
            }
        }
    }

    // Tension beyond the cohesion is cut back to -c2, and the excess, as a volumetric strain, is
    // charged against et: K = 100, c2 = 1, p = -3 and et = 0.1 add 0.2 to the damage. Without et
    // the point is fully damaged at once.
    if (p <= -c2) {
        const double et = slot(P, gs::kTensileStrain);
        D = et > 0.0 ? D + (-c2 - p) / (K * et) : 1.0;
        p = -c2;
    }
    for (int i = 0; i < 3; ++i) {
        stress[i] = s[i] - p;
        stress[i + 3] = s[i + 3];
    }
    h[hg::kPlasticStrain] = ep;
    h[hg::kCapStrain] = cap_strain;
    h[hg::kFlowStress] = flow_stress;
    // The additions above may pass 1, so the bound is applied once here.
    h[hg::kDamage] = std::min(D, 1.0);
    h[hg::kVolumeState] = static_cast<double>(static_cast<float>(std::exp(-ev))) - p / K;
}

} // namespace tervane::granular_cap_body
