#pragma once
// The point update of the legacy Bergstrom-Boyce model (type 40) in its stages, written once
// for the CPU loop (one point, or a pair whose flow searches run side by side) and the device
// units; dt is the time step. mat_bergstrom_boyce_legacy.hpp gives the history.

#include "core/device_callable.hpp"
#include "core/lanes.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_bergstrom_boyce_legacy.hpp"
#include "materials/polymer_kernels.hpp"
#include "materials/series_tan.hpp"
#include "materials/table_exp.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::bb_legacy_body {

namespace hl = bb_legacy_history;

enum BbLegacySlot : int {
    kDensity = 1,
    kGiven = 2,
    kMu = 7,
    kLock = 8,
    kA0 = 9,
    kA1 = 10,
    kHardMax = 11,
    kRate0 = 12,
    kXi = 13,
    kExpB = 14,
    kTau0 = 15,
    kQ = 16,
    kC = 17,
    kM = 18,
    kDecay = 19,
    kWorkCritical = 21,
    kStretchFail = 22,
    kB0 = 23,
    kB1 = 24,
    kB2 = 25,
    kMuB = 26,
    kBeta0 = 30,
    kW0 = 31,
    kShear = 197,
    kBulk = 198,
};

inline constexpr double kSwitch = 0.99;
inline constexpr std::int32_t kPasses = 40;
inline constexpr double kTolerance = 0.001;
inline constexpr double kSmallStep = 1e-10;
inline constexpr double kSqrt15 = 1.224744871391589;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// The inverse Langevin function with the switch point of this type, its tangent fit formed
// inline: the flow fraction search needs it in every pass.
inline constexpr double kLangevinSeries = 0.8413599729537964;
TV_HD inline double langevin_inline(double x) {
    if (std::abs(x) < kLangevinSeries)
        return 1.314460039138794 * series_tan(1.589859962463379 * x) + 0.912090003490448 * x;
    return langevin_inverse(x, kSwitch);
}

// x^y; an exponent of 1 (a linear law) needs no power, pow(x, 1) being x.
TV_HD inline double power(double x, double y) {
    return y == 1.0 ? x : std::pow(x, y);
}

// The flow stress network B needs at flow rate rate, with chain stretch lambda in the power
// law and lambda_v, the viscous chain stretch, in the alternative law. The factors that do not
// depend on the rate are formed once per point: the flow fraction search asks for many rates.
struct FlowStress {
    double rate0 = 0.0, b0 = 0.0, b2 = 0.0, m = 0.0, stretch_factor = 0.0, tau_y = 0.0,
           rate_scale = 0.0;
    FlowStress() = default;
    TV_HD FlowStress(const double* P, double lambda, double lambda_v, double ep)
        : rate0(slot(P, kRate0)), b0(slot(P, kB0)), b2(slot(P, kB2)), m(slot(P, kM)) {
        const double xi = slot(P, kXi);
        if (b0 != 0.0) {
            stretch_factor = power(std::max(lambda_v - 1.0 + xi, 0.0), slot(P, kB1));
        } else if (m != 0.0) {
            tau_y = slot(P, kTau0) + slot(P, kQ) * (1.0 - std::exp(-slot(P, kC) * ep));
            rate_scale = rate0 * power(lambda - 1.0 + xi, slot(P, kExpB));
        }
    }
    TV_HD double at(double rate) const {
        if (!(rate > 0.0 && rate0 > 0.0)) return 0.0;
        if (b0 != 0.0) return b0 * power(rate / rate0, b2) * stretch_factor;
        if (m == 0.0) return 0.0;
        return tau_y * power(rate / rate_scale, 1.0 / m);
    }
};

// The flow fraction search of network B: the fraction s of its elastic strain that flows in
// the step, where the network stress meets the flow stress at the rate s implies, by false
// position (bisection while the bracket has no sign change). One call of step() is one pass;
// the search is over when step() returns true.
struct FlowSearch {
    // L = exp(2 l) of the principal elastic strains l; its powers L^(1 - s) are formed as
    // exp(2 l (1 - s)), one exponential each instead of a power of a power.
    double L[3], two_l[3];
    FlowStress flow;
    // The factors of the flow rate and of the network stress that do not depend on s.
    double rate_per_fraction, tau_scale;
    // Multiplications in place of divisions in the chain from s to the next s.
    double inv_lock;
    double muB;
    double s = 0.0, s_lo = 0.0, f_lo = 0.0, s_hi = 1.0, f_hi = 0.0;
    double tauB = 0.0;
    std::int32_t pass = 0;

    // One pass: f(s) = network stress - required flow stress at flow fraction s, the test, and
    // the next s.
    TV_HD bool step() {
        double x[3] = {L[0], L[1], L[2]};
        // pow(L, 1) is L: the first pass (s = 0) needs no powers.
        const double e = 1.0 - s;
        if (e != 1.0)
            for (int i = 0; i < 3; ++i)
                x[i] = table_exp(two_l[i] * e);
        const double U = (x[0] + x[1] + x[2]) * (1.0 / 3.0);
        const double lambda_B = std::sqrt(U);
        const double beta_B = langevin_inline(lambda_B * inv_lock);
        const double spread =
            std::sqrt((x[0] - U) * (x[0] - U) + (x[1] - U) * (x[1] - U) + (x[2] - U) * (x[2] - U));
        return settle(tau_scale * spread * beta_B / lambda_B);
    }

    // The end of a pass from the network stress at s: the flow stress, the test and the next
    // s; true when the search is over.
    TV_HD bool settle(double network_stress) {
        ++pass;
        tauB = network_stress;
        const double req = flow.at(rate_per_fraction * s);
        const double f = tauB - req, size = tauB + req;
        const double rel = f / std::max(1e-5 * muB, size);
        if (std::abs(rel) < kTolerance) return true;
        // Branches, not selections: the side that moves is nearly always the same from pass to
        // pass, so the predicted branch lets the next pass start before this one's test (a
        // division behind the whole pass) is known.
        if (rel > 0.0) {
            s_lo = s;
            f_lo = f;
        } else {
            s_hi = s;
            f_hi = f;
        }
        s = f_lo > 0.0 && f_hi < 0.0 ? s_lo + (s_hi - s_lo) * f_lo / (f_lo - f_hi)
                                     : 0.5 * (s_lo + s_hi);
        return pass == kPasses;
    }
};

// What one point's update carries from its first stage (everything up to the flow fraction
// search) to its last (network B's stress, damage, the stores).
struct PointStage {
    const BbLegacyPoint* at;
    bool finished = false; // a failed point: its update is complete
    bool searching = false;
    std::int32_t failure_type = 0;
    double pv = 0.0, D = 0.0, v = 0.0, lambda = 0.0, ep = 0.0, W = 0.0, dep = 0.0, eps_e = 0.0;
    double sA[6], sB[6] = {}, e[6];
    FlowSearch search;
};

TV_HD inline void volumetric_only(const BbLegacyPoint& a, const PointStage& st) {
    double* stress = a.stress;
    stress[0] = stress[1] = stress[2] = st.pv;
    stress[3] = stress[4] = stress[5] = 0.0;
    if (st.failure_type == 1) ++a.failed_points;
}

[[gnu::always_inline]] TV_HD inline void stage_begin(const BbLegacyPoint& a, PointStage& st,
                                                     double dt) {
    st.at = &a;
    const double* strain = a.strain;
    const double* strain_increment = a.strain_increment;
    const double* P = a.params;
    double* h = a.history - 1; // h[k] is history variable k
    const double K = slot(P, kBulk);
    const double ev = strain[0] + strain[1] + strain[2];
    st.pv = K * ev;
    st.failure_type = nearest(P[kSlotFailureType - 1]);
    const double D0 = h[hl::kDamage];
    if (D0 == 1.0 && st.failure_type < 2) {
        volumetric_only(a, st);
        st.finished = true;
        return;
    }

    const double lock = slot(P, kLock), beta0 = slot(P, kBeta0), W0 = slot(P, kW0);
    const double mu = slot(P, kMu), muB = slot(P, kMuB);
    double C[6];
    defgrad_cauchy_green(a.F, C);
    const double J = mat3_det(a.F);
    const double iso = std::pow(J, -0.6666666666666666);
    for (double& v : C)
        v *= iso;
    const double I = (C[0] + C[1] + C[2]) / 3.0;
    const double lambda = std::sqrt(I);
    st.lambda = lambda;

    // The hard phase grows only while the chain stretch grows.
    const double v_old = h[hl::kHardPhase], vmax = slot(P, kHardMax);
    const double v = std::min(vmax, v_old + (vmax - v_old) * slot(P, kA0) *
                                                std::max(lambda - h[hl::kChainStretch], 0.0) *
                                                power(lambda / lock, slot(P, kA1)));
    st.v = v;
    const double beta = langevin_inverse(lambda / lock, kSwitch);

    const double lam_fail = slot(P, kStretchFail);
    st.D = lam_fail > 1.0 ? std::min(std::max(D0, (lambda - 1.0) / (lam_fail - 1.0)), 1.0) : D0;

    const double c = mu * (1.0 - v) * beta / (J * beta0 * lambda);
    for (int i = 0; i < 3; ++i) {
        st.sA[i] = c * (C[i] - I);
        st.sA[i + 3] = c * C[i + 3];
    }
    const double WA = lock * lock * ((lambda / lock) * beta + std::log(beta / std::sinh(beta)));
    st.W = 2.25 * mu * (1.0 - v) * (WA - W0) / (W0 * W0) + 0.5 * K * ev * ev;

    const double decay = slot(P, kDecay);
    const double beta_r = decay > 0.0 ? std::exp(-dt / decay) : 0.0;
    a.relaxation = beta_r;

    const double ep = h[hl::kFlowStrain];
    st.ep = ep;
    if (muB == 0.0) {
        // Purely viscous network B on the filtered deviatoric strain rate.
        double r[6];
        const double step = std::max(dt, double{kSmallStep});
        for (int i = 0; i < 6; ++i)
            r[i] = strain_increment[i] / step;
        const double mean = (r[0] + r[1] + r[2]) / 3.0;
        for (int i = 0; i < 3; ++i)
            r[i] -= mean;
        double* rf = h + hl::kNetworkB;
        for (int i = 0; i < 6; ++i)
            rf[i] = r[i] + beta_r * (rf[i] - r[i]);
        const double q = std::sqrt(2.0 / 3.0 *
                                   (rf[0] * rf[0] + rf[1] * rf[1] + rf[2] * rf[2] +
                                    2.0 * (rf[3] * rf[3] + rf[4] * rf[4] + rf[5] * rf[5])));
        if (q > 0.0 && slot(P, kRate0) > 0.0) {
            const double tau = FlowStress(P, lambda, lambda, ep).at(q);
            for (int i = 0; i < 6; ++i)
                st.sB[i] = (2.0 / 3.0) * (tau / q) * rf[i];
        }
        st.dep = q * dt;
        return;
    }
    double* e = st.e;
    const double mean_d = (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
    for (int i = 0; i < 3; ++i) {
        e[i] = h[hl::kNetworkB + i] + strain_increment[i] - mean_d;
        e[i + 3] = h[hl::kNetworkB + 3 + i] + 0.5 * strain_increment[i + 3];
    }
    const double eps_e = sym3_equiv_strain(e);
    st.eps_e = eps_e;
    if (!(eps_e > 0.0)) return;
    FlowSearch& fs = st.search;
    double l[3];
    sym3_principal_values(e, l);
    for (int i = 0; i < 3; ++i) {
        fs.two_l[i] = 2.0 * l[i];
        fs.L[i] = table_exp(fs.two_l[i]);
    }
    double viscous[6], vp[3];
    for (int i = 0; i < 6; ++i)
        viscous[i] = strain[i] - e[i];
    sym3_principal_values(viscous, vp);
    const double vmean = (vp[0] + vp[1] + vp[2]) / 3.0;
    double sum = 0.0;
    for (double x : vp)
        sum += table_exp(2.0 * (x - vmean));
    const double lambda_v = std::sqrt(sum / 3.0);

    fs.flow = FlowStress(P, lambda, lambda_v, ep);
    fs.rate_per_fraction = dt > 0.0 ? kSqrt15 * eps_e / dt : 0.0;
    fs.tau_scale = kSqrt15 * muB / beta0;
    fs.inv_lock = 1.0 / lock;
    fs.muB = muB;
    st.searching = true;
}

[[gnu::always_inline]] TV_HD inline void stage_end(PointStage& st) {
    if (st.finished) return;
    const BbLegacyPoint& a = *st.at;
    const double* P = a.params;
    double* h = a.history - 1;
    if (st.searching) {
        const double s = st.search.s, tauB = st.search.tauB, eps_e = st.eps_e;
        for (int i = 0; i < 6; ++i) {
            h[hl::kNetworkB + i] = (1.0 - s) * st.e[i];
            st.sB[i] = (2.0 / 3.0) * tauB / eps_e * st.e[i];
        }
        st.W += 0.5 * eps_e * tauB;
        st.dep = kSqrt15 * eps_e * s;
    }

    double D = st.D;
    const double Wc = slot(P, kWorkCritical);
    if (Wc != 0.0) {
        double l[3];
        sym3_principal_values(st.sB, l);
        D = std::min(D + std::max(l[0] + st.pv, 0.0) * st.dep / Wc, 1.0);
    }

    double* stress = a.stress;
    for (int i = 0; i < 3; ++i) {
        stress[i] = st.sA[i] + st.pv + st.sB[i];
        stress[i + 3] = st.sA[i + 3] + st.sB[i + 3];
    }
    if (D == 1.0 && st.failure_type <= 1) volumetric_only(a, st);

    h[hl::kHardPhase] = st.v;
    h[hl::kDamage] = D;
    h[hl::kChainStretch] = st.lambda;
    h[hl::kFlowStrain] = st.ep + st.dep;
    h[hl::kEnergy] = st.W * a.V;
}

// One point; dt is the time step.
TV_HD inline void point(const double* strain, const double* strain_increment, double* stress,
                        const double* F, double* history, const double* P, double V,
                        double& relaxation, std::int32_t& failed_points, double dt) {
    const BbLegacyPoint a{strain, strain_increment, stress,       F, history, P,
                          V,      relaxation,       failed_points};
    PointStage st;
    stage_begin(a, st, dt);
    if (st.searching)
        while (!st.search.step()) {
        }
    stage_end(st);
}

} // namespace tervane::bb_legacy_body
