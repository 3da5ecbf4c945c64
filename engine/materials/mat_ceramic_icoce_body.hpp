/*
 * Advances one point by an elastic trial of the deviator and a radial return to the strength,
 * while the pressure is computed afresh from the volume ratio. Pressure and strain rate set an
 * intact strength, pressure alone a residual one, and the damage in the history weighs the two.
 * The viscous pressure is kept in the history because the outgoing stress contains it.
 * mat_ceramic_icoce_init must have set the strengths and residual constants before the first call.
 */
#pragma once
// The point update of the ICOCE ceramic (type 73), written once for the CPU loop and the
// device units (mat_ceramic_icoce.hpp gives the slots and the history); dt is the time step.
#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_ceramic_icoce.hpp"
#include "materials/material_blocks.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::ceramic_icoce_body {

namespace is = icoce_slot;
namespace hi = icoce_history;

// Coefficients of the viscous pressure: linear and quadratic.
inline constexpr double kLinearViscosity = 0.12, kQuadraticViscosity = 1.5;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline void point(const double* deps, double* stress, double& bulk_max, double* history,
                        const double* P, double V, double V0, double dt) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, mat_slot::kShearModulus);
    const double rho0 = slot(P, mat_slot::kDensity);
    const double K1 = slot(P, is::kK1), K2 = slot(P, is::kK2), K3 = slot(P, is::kK3);
    const bool stepping = dt > 1.0e-20;

    double s[6];
    for (int k = 0; k < 6; ++k)
        s[k] = stress[k];
    double q = 0.0;
    if (stepping) {
        for (int i = 0; i < 3; ++i)
            s[i] += h[hi::kViscousPressure];
        const double Dv = (deps[0] + deps[1] + deps[2]) / dt;
        if (Dv < 0.0) {
            const double L = std::cbrt(V0);
            const double c0 = std::sqrt(K1 / rho0);
            // Acts in compression only. With rho0 = 3000, K1 = 3e11, L = 0.01 and Dv = -100, c0 is
            // 1e4 and L * |Dv| is 1, so q = 3000 * (1200 + 1.5) = 3.6045e6.
            q = rho0 * L * std::fabs(Dv) *
                (kLinearViscosity * c0 + kQuadraticViscosity * L * std::fabs(Dv));
        }
    }
    const double mean_s = (s[0] + s[1] + s[2]) / 3.0;
    for (int i = 0; i < 3; ++i)
        s[i] -= mean_s;

    double D = h[hi::kDamage];
    const double mu = V0 / V - 1.0;
    double p = K1 * mu;
    double stiffness = K1;
    if (mu > 0.0) {
        p = mu * (K1 + mu * (K2 + mu * K3));
        stiffness = std::exp(mu) * (K1 + 2.0 * K2 * mu + 3.0 * K3 * mu * mu);
    }
    bulk_max = std::max(bulk_max, stiffness);
    // D is still the damage the point came with: a point that breaks in this step keeps its
    // tensile pressure until the next one. The stiffness above is not affected by this cut.
    if (D >= 1.0 && p < 0.0) p = 0.0;

    const double mean_e = (deps[0] + deps[1] + deps[2]) / 3.0;
    double dd = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double e = deps[i] - mean_e;
        s[i] += 2.0 * G * e;
        s[i + 3] += G * deps[i + 3];
        // An engineering shear is twice the tensor shear, so its two equal tensor terms add up to
        // half its square.
        dd += e * e + 0.5 * deps[i + 3] * deps[i + 3];
    }
    const double f = sym3_von_mises(s);

    const double c = slot(P, is::kRateExponent), rate0 = slot(P, is::kRate0);
    double R = 1.0;
    if (c > 0.0 && rate0 > 0.0 && stepping)
        R = std::pow(1.0 + std::sqrt(2.0 / 3.0 * dd) / (rate0 * dt), c);

    const double sc = slot(P, is::kCompressive), st = slot(P, is::kTensile);
    const double smax = slot(P, is::kCap);
    const double st_p = h[hi::kTensile], sc_p = h[hi::kCompressive];
    // The line A + w * p meets uniaxial compression and tension. For sc = 3 and st = 1 without
    // scatter, w = 1.5 and A = 1.5, which gives 3 at p = 1 and 1 at p = -1/3. A scattered st_p
    // shifts the line but keeps its slope.
    const double w = 3.0 * (sc - st) / (sc + st);
    const double A = (1.0 - w / 3.0) * sc + (1.0 + w / 3.0) * (st_p - st);
    // B lets the saturating branch take over from the line with the same value and slope. With the
    // numbers above and a cap of 6, B = 0.5, and the curve starts at 6 * (1 - 0.5) = 3.
    const double B = w / (smax - A - w * sc_p / 3.0);
    const double hr = (R - 1.0) * slot(P, is::kPsi);
    const double aw = A / w;
    double si = 0.0;
    if (p < -aw * hr + sc_p / 3.0)
        si = R * w * (aw * (1.0 + hr) + p);
    else
        si =
            R * smax * (1.0 - std::exp(B * (-aw * hr - p + sc_p / 3.0) + std::log(w / (B * smax))));
    const double* rc = P + is::kResidual - 1;
    const double sr = p < sc / 3.0
                          ? slot(P, is::kAlpha) * (rc[0] * p + rc[1])
                          : slot(P, is::kAlpha) * smax * (1.0 - std::exp(rc[3] - rc[2] * p));
    // The line turns negative in strong tension. Cutting at 0 keeps the scale below from reversing
    // the deviator, and since f must exceed sy, the division by f never meets 0.
    const double sy = std::max((1.0 - D) * si + D * sr, 0.0);

    double ep = h[hi::kPlasticStrain];
    if (f > sy) {
        const double scale = sy / f;
        for (double& v : s)
            v *= scale;
        ep += (f - sy) / (3.0 * G);
        // Any plastic flow breaks the point, however small the increment.
        D = 1.0;
    }

    const double shift = stepping ? p + q : p;
    for (int i = 0; i < 3; ++i) {
        stress[i] = s[i] - shift;
        stress[i + 3] = s[i + 3];
    }
    h[hi::kPlasticStrain] = ep;
    h[hi::kDamage] = D;
    h[hi::kViscousPressure] = q;
}

} // namespace tervane::ceramic_icoce_body
