#pragma once
// The point update of the granular model (type 7), written once for the CPU loop and the
// device units (mat_granular.hpp gives the slots and the history). The curves are read
// through the curve table's records, so the callers keep a group on one thread.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_granular.hpp"
#include "materials/material_blocks.hpp"
#include "materials/run_curve.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::granular_body {

namespace gs = granular_slot;
namespace hg = granular_history;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline std::int32_t curve_of(const double* P, int k) {
    return static_cast<std::int32_t>(std::lround(slot(P, k)));
}

// curve(n, x) is the curve lookup: the run's evaluator on the CPU, the curve table on a device.
template <class Curve = RunCurve>
TV_HD inline void point(const double* strain, const double* deps, double* stress, double* history,
                        const double* P, const Curve& curve = Curve{}) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    double s[6] = {stress[0] - mean, stress[1] - mean, stress[2] - mean,
                   stress[3],        stress[4],        stress[5]};

    const double ev = -(strain[0] + strain[1] + strain[2]);
    const double ev_max = std::max(h[hg::kMaxCompaction], ev);
    double p_max = h[hg::kMaxPressure];
    double D = h[hg::kDamage];
    double p = curve(curve_of(P, gs::kCompaction), ev);
    if (ev < ev_max)
        p = p_max + K * (ev - ev_max);
    else
        p_max = p;

    const std::int32_t cut_off = curve_of(P, gs::kCutOff);
    const double p_t = cut_off != 0 ? curve(cut_off, ev_max) : 0.0;
    if (p < p_t) {
        p = 0.0;
        D = 1.0;
    }

    const double Y = std::max(curve(curve_of(P, gs::kStrength), p), 0.0);
    const std::int32_t extra = curve_of(P, gs::kExtraStrength);
    const double Yc = extra != 0 && D < 1.0 ? curve(extra, ev_max) : 0.0;

    const double em = (deps[0] + deps[1] + deps[2]) / 3.0;
    for (int i = 0; i < 3; ++i) {
        s[i] += 2.0 * G * (deps[i] - em);
        s[i + 3] += G * deps[i + 3];
    }
    const double q = sym3_von_mises(s);
    double ep = h[hg::kPlasticStrain];
    if (q > Y + Yc) {
        const double rho = (Y + Yc) / q;
        for (double& v : s)
            v *= rho;
        const double dep = 0.5 * (1.0 - rho) * q / G;
        ep += dep;
        const double B0 = slot(P, gs::kB0), B1 = slot(P, gs::kB1);
        if (B0 != 0.0 && p_max > 0.0)
            D += (B1 != 0.0 ? std::pow(1.0 - p / p_max, B1) : 1.0) * dep / B0;
    }

    double applied = p;
    if (ev != ev_max) {
        if (D >= 1.0) applied = std::max(p, 0.0);
        D = std::min(D, 1.0);
    } else {
        D = 0.0;
    }
    for (int i = 0; i < 3; ++i) {
        stress[i] = s[i] - applied;
        stress[i + 3] = s[i + 3];
    }
    h[hg::kPlasticStrain] = ep;
    h[hg::kRelativeDensity] = std::exp(ev);
    h[hg::kMaxCompaction] = ev_max;
    h[hg::kMaxPressure] = p_max;
    h[hg::kDamage] = D;
}

} // namespace tervane::granular_body
