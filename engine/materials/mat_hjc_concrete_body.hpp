#pragma once
// The point update of the Holmquist-Johnson-Cook concrete model (type 21), written once for the CPU
// loop and the device units (mat_hjc_concrete.hpp gives the slots and the history). dt_step is the
// time step, later whether the run has left its start time, lookup(c, x) the value of curve entry c
// at x.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/concrete_point.hpp"
#include "materials/mat_hjc_concrete.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::hjc_body {

using namespace hjc_slot;
using namespace concrete;
namespace h_ = hjc_history;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

template <class Curve>
TV_HD inline void point(const double* strain, const double* deps, double* stress,
                        std::int32_t& failed, double* h, const double* P, double& bulk,
                        double dt_step, bool later, const Curve& lookup) {
    const double A = slot(P, kA), B = slot(P, kB), n = slot(P, kN), C = slot(P, kC);
    const double fc = slot(P, kFc), T = slot(P, kT), pc = slot(P, kPc), uc = slot(P, kUc);
    const double pl = slot(P, kPl), ul = slot(P, kUl), K1 = slot(P, kK1);
    const double Kt = slot(P, kKt), G = slot(P, point_slot::kShearModulus);
    const std::int32_t curve = static_cast<std::int32_t>(std::lround(slot(P, kCurve)));
    const std::int32_t erode = static_cast<std::int32_t>(std::lround(slot(P, kErode)));

    const double dm = (deps[0] + deps[1] + deps[2]) / 3.0;
    const double e[6] = {deps[0] - dm,  deps[1] - dm,  deps[2] - dm,
                         0.5 * deps[3], 0.5 * deps[4], 0.5 * deps[5]};
    const double p0 = -(stress[0] + stress[1] + stress[2]) / 3.0;
    double s[6] = {stress[0] + p0, stress[1] + p0, stress[2] + p0, stress[3], stress[4], stress[5]};

    // The volumetric strain in single precision, as the compaction data were fitted.
    const float trace = static_cast<float>(strain[0] + strain[1] + strain[2]);
    const double mu = 1.0 - static_cast<double>(std::exp(trace));

    double D = h[h_::kDamage - 1], h3 = h[h_::kCompaction - 1], h4 = h[h_::kTensileDamage - 1];
    const double Ke = pc / uc;
    const double f = std::max(h3 / ul, 0.0);
    double K = f * K1 + (1.0 - f) * Ke;
    if (K < Kt && mu > uc) {
        // Keep the old pressure on the unloading line of the crushing slope.
        h3 += p0 / K - p0 / Kt;
        K = Kt;
    }
    const double pt = -T * (1.0 - D);

    double p = 0.0, dmu = 0.0;
    bool tension = false;
    if (f < 1.0) {
        const double trial = K * (mu - h3);
        const double pcr = curve > 0 ? std::max(pc, lookup(curve, mu)) : f * pl + (1.0 - f) * pc;
        if (trial > pcr) {
            dmu = (trial - pcr) / K;
            p = pcr;
            if (pcr - Ke * mu >= 0.0) {
                h3 += dmu;
            } else {
                // The plastic volumetric strain whose interpolated unloading line passes
                // through (mu, pcr).
                const double b = (Ke * (mu + ul) - K1 * mu) / ((K1 - Ke) * ul);
                const double c = (pcr - Ke * mu) / ((K1 - Ke) * ul);
                h3 = ul * (std::sqrt(0.25 * b * b - c) - 0.5 * b);
            }
        } else if (trial < pt) {
            dmu = (pt - trial) / Ke;
            h3 -= dmu;
            p = pt;
            tension = true;
        } else {
            p = trial;
        }
    } else {
        // Fully dense (also when the lock fraction is not a number).
        if (curve > 0 && mu >= slot(P, kMul)) {
            p = lookup(curve, mu);
            K = (lookup(curve, mu + 0.001) - p) * 1000.0;
        } else {
            const double mb = mu - ul;
            p = mb * (K1 + mb * (slot(P, kK2) + mb * slot(P, kK3)));
            K = K1 + mb * (2.0 * slot(P, kK2) + 3.0 * mb * slot(P, kK3));
        }
        if (p < pt) tension = true;
        p = std::max(p, pt);
    }
    bulk = std::max(bulk, K);

    for (int k = 0; k < 3; ++k)
        s[k] += 2.0 * G * e[k];
    for (int k = 3; k < 6; ++k)
        s[k] += 2.0 * G * e[k];
    double q = std::sqrt(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2] +
                                2.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5])));

    const double de = std::sqrt(2.0 / 3.0 *
                                (e[0] * e[0] + e[1] * e[1] + e[2] * e[2] +
                                 2.0 * (e[3] * e[3] + e[4] * e[4] + e[5] * e[5])));
    const double dt = dt_step;
    // No rate from a zero step.
    const double rate = dt > 0.0 ? de / (dt * slot(P, kEps0)) : 0.0;
    const double R =
        1.0 + C * static_cast<double>(std::log(static_cast<float>(std::max(rate, 1.0))));

    const double Pn = p / fc, Tn = T / fc;
    double a = 0.0, b = 0.0;
    if (Pn > 0.0) {
        a = A * R;
        b = B * R * std::pow(Pn, n);
    } else {
        a = A * R * (1.0 + p / T);
    }
    const double ef = std::max(slot(P, kEfmin),
                               slot(P, kD1) * std::pow(std::max(Pn + Tn, 1.0e-20), slot(P, kD2)));

    if (dmu > 0.0) {
        if (erode >= 2 && tension) {
            if (D < 1.0) h4 = std::min(h4 + dmu / ef, 1.0);
        } else {
            D = std::min(D + dmu / ef, 1.0);
        }
    }
    const double sy = fc * ((1.0 - D) * a + b);

    double dp = 0.0;
    const double smax = slot(P, kSfmax) * fc;
    if (q > smax) {
        const double r1 = smax / q;
        const double dp1 = (1.0 - r1) * q / (3.0 * G);
        D = std::min(D + dp1 / ef, 1.0);
        for (double& v : s)
            v *= r1;
        q = smax;
        dp += dp1;
    }
    if (q > sy) {
        // A strength that falls faster with damage than the elastic return can follow leaves
        // no stable damaged state: the point is fully damaged rather than healed.
        const double den = 3.0 * G * ef - A * fc * R;
        D = den > 0.0 ? std::min(D + (q - sy) / den, 1.0) : 1.0;
        const double r2 = fc * ((1.0 - D) * a + b) / q;
        for (double& v : s)
            v *= r2;
        dp += (1.0 - r2) * q / (3.0 * G);
    }

    for (int k = 0; k < 3; ++k)
        stress[k] = s[k] - p;
    for (int k = 3; k < 6; ++k)
        stress[k] = s[k];
    h[h_::kPlasticStrain - 1] += dp;
    h[h_::kDamage - 1] = D;
    h[h_::kCompaction - 1] = h3;
    h[h_::kTensileDamage - 1] = h4;
    h[h_::kVolumetricStrain - 1] = mu;

    if (D >= 1.0 && erode == 1) {
        for (int k = 0; k < 6; ++k)
            stress[k] = 0.0;
        ++failed;
    }
}

} // namespace tervane::hjc_body
