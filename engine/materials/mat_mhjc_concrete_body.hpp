#pragma once
// The point update of the MHJC concrete model (type 59), written once for the CPU loop and the
// device units (mat_mhjc_concrete.hpp gives the slots and the history). dt_step is the time step,
// later whether the run has left its start time, lookup(c, x) the value of curve entry c at x.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/concrete_point.hpp"
#include "materials/mat_mhjc_concrete.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::mhjc_body {

using namespace mhjc_slot;
using namespace concrete;
namespace h_ = mhjc_history;

inline constexpr int kPasses = 50;
inline constexpr double kTolerance = 1.0e-5;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// The strength B fc r (x)^N with its cap; no strength where the shifted pressure x is not
// positive (the power is not defined there).
TV_HD inline double strength(double scale, double x, double N, double cap) {
    return x > 0.0 ? std::min(scale * std::pow(x, N), cap) : 0.0;
}

TV_HD inline MhjcReturn plastic_return(double q, double G, double Ds, double Dc, double ef,
                                       double Pn, double Tn, double N, double scale, double cap,
                                       double rate_scale, double C) {
    // Each trial needs the rate factor ((lo + hi)/rate_scale + 1)^C of the last bracket and the
    // power x^N of the damaged pressure: both powers come out of one exponential of the sum of
    // their logarithms. The rate factor only matters where there is strength, so its logarithm
    // is taken there; a fully damaged point keeps its pressure term, and its logarithm, from
    // trial to trial.
    MhjcReturn ret{0.0, Ds, 1.0, q, 0};
    double lo = 0.0, hi = q / (3.0 * G);
    double x = 0.5 * (lo + hi);
    double bracket = 0.0; // lo + hi after the last trial; none before the first
    double log_base_at = 0.0, log_base = 0.0;
    bool log_base_known = false;
    for (int trial = 0; trial < 2 * kPasses; ++trial) {
        ret.shear_damage = Ds + x / ef;
        ret.H = ret.shear_damage > 1.0 ? 0.0 : std::sqrt((1.0 - ret.shear_damage) * (1.0 - Dc));
        ret.Q = q - 3.0 * G * x;
        const double base = ret.H * Tn + Pn;
        double sigma = 0.0;
        if (base > 0.0) {
            if (!log_base_known || !(base == log_base_at)) {
                log_base_at = base;
                log_base = std::log(base);
                log_base_known = true;
            }
            // No rate from a zero step.
            const double log_R =
                trial > 0 && rate_scale > 0.0 ? C * std::log(bracket / rate_scale + 1.0) : 0.0;
            sigma = std::min(scale * std::exp(log_R + N * log_base), cap);
        }
        const double g = (ret.Q - sigma) / q;
        ret.dep = x;
        ++ret.trials;
        if (std::abs(g) <= kTolerance) break;
        if (g > 0.0)
            lo = x;
        else
            hi = x;
        bracket = lo + hi;
        x = 0.5 * bracket;
    }
    return ret;
}

template <class Curve>
TV_HD inline void point(const double* strain, const double* deps, double* stress, double* h,
                        const double* P, double& bulk, double dt_step, bool later,
                        const Curve& lookup) {
    const double G = slot(P, point_slot::kShearModulus);
    const double fc = slot(P, kFc), ft = slot(P, kFt), pc = slot(P, kPc), muc = slot(P, kMuc);
    const double pl = slot(P, kPl), mul = slot(P, kMul), K1 = slot(P, kK1), Kc = slot(P, kKc);
    const double Ke = pc / muc, Tn = ft / fc;

    const double mu = 1.0 - std::exp(strain[0] + strain[1] + strain[2]);
    double mup = h[h_::kCompaction - 1];
    double Ds = h[h_::kShearDamage - 1], Dc = h[h_::kCompactionDamage - 1];
    const double t = std::max(mup / mul, 0.0);
    const double Ku = t * K1 + (1.0 - t) * Ke;
    const double pin = -(stress[0] + stress[1] + stress[2]) / 3.0;
    double slope = Ku;
    if (Kc > Ku && mu > muc) {
        // Keep the incoming pressure on the unloading line of the crushing slope.
        mup += pin / Ku - pin / Kc;
        slope = Kc;
    }
    const double pmin = -ft * std::sqrt((1.0 - Dc) * (1.0 - Ds));

    double p = 0.0;
    if (t < 1.0) {
        p = (mu - mup) * slope;
        const double pcr = t * pl + (1.0 - t) * pc;
        if (p > pcr) {
            const double d = (p - pcr) / slope;
            if (pcr - mu * Ke < 0.0) {
                // The plastic volumetric strain whose interpolated unloading line passes
                // through (mu, pcr).
                const double E = 1.0 / ((K1 - Ke) * mul);
                const double a = E * ((mu + mul) * Ke - mu * K1);
                mup =
                    (std::sqrt(std::max(0.25 * a * a - (pcr - mu * Ke) * E, 0.0)) - 0.5 * a) * mul;
            } else {
                mup += d;
            }
            p = pcr;
            if (d > 0.0 && Dc < 1.0) Dc = std::min(Dc + d / mul, 1.0);
        } else if (pmin > p) {
            const double d = (pmin - p) / Ke;
            mup -= d;
            p = pmin;
            if (d > 0.0 && Dc < 1.0) Dc = std::min(Dc + d / mul, 1.0);
        }
    } else {
        const double mb = mu - mul;
        const double K2 = slot(P, kK2), K3 = slot(P, kK3);
        p = std::max(pmin, mb * (K1 + mb * (K2 + mb * K3)));
        slope = K1 + mb * (2.0 * K2 + 3.0 * mb * K3);
    }
    bulk = std::max(bulk, slope);

    const double dm = (deps[0] + deps[1] + deps[2]) / 3.0;
    double S[6] = {stress[0] + pin + 2.0 * G * (deps[0] - dm),
                   stress[1] + pin + 2.0 * G * (deps[1] - dm),
                   stress[2] + pin + 2.0 * G * (deps[2] - dm),
                   stress[3] + G * deps[3],
                   stress[4] + G * deps[4],
                   stress[5] + G * deps[5]};
    const double q = sym3_von_mises(S);

    const double Pn = p / fc;
    double r = 1.0;
    if (q > 0.0) {
        const double c3 = std::clamp(13.5 * sym3_det(S) / (q * q * q), -1.0, 1.0);
        const double c = std::cos(std::acos(c3) / 3.0);
        const double e0 = slot(P, kE0);
        const double e = e0 + (1.0 - e0) * std::clamp(0.1 * Pn, 0.0, 1.0);
        const double k = (1.0 - e * e) * c;
        const double hk = 4.0 * k * c;
        r = (std::sqrt(5.0 * e * e - 4.0 * e + hk) * (2.0 * e - 1.0) + 2.0 * k) /
            ((1.0 - 2.0 * e) * (1.0 - 2.0 * e) + hk);
    }

    const double B = slot(P, kB), N = slot(P, kN), cap = slot(P, kSmax) * fc;
    double H = std::sqrt((1.0 - Ds) * (1.0 - Dc));
    const double sy = Pn > -H * Tn ? strength(B * fc * r, Pn + H * Tn, N, cap) : 0.0;

    double dep = 0.0;
    if (q > sy) {
        const double ef =
            std::max(slot(P, kEpsfMin),
                     slot(P, kAlpha) * std::pow(std::max(Pn + Tn, 1.0e-20), slot(P, kBeta)));
        const double dt = dt_step;
        const MhjcReturn ret = plastic_return(q, G, Ds, Dc, ef, Pn, Tn, N, B * fc * r, cap,
                                              3.0 * slot(P, kEdot0) * dt, slot(P, kC));
        for (double& v : S)
            v *= ret.Q / q;
        dep = ret.dep;
        Ds = ret.shear_damage;
        H = ret.H;
    }

    for (int k = 0; k < 3; ++k)
        stress[k] = S[k] - p;
    for (int k = 3; k < 6; ++k)
        stress[k] = S[k];
    h[h_::kPlasticStrain - 1] += dep;
    h[h_::kShearDamage - 1] = Ds;
    h[h_::kCompactionDamage - 1] = Dc;
    h[h_::kDamage - 1] = 1.0 - H;
    h[h_::kCompaction - 1] = mup;
}

} // namespace tervane::mhjc_body
