#pragma once
// The point update of the explosive initiation model (type 68), written once for the CPU loop
// and the device units; dt is the time step, t the time. mat_explosive_initiation.hpp gives
// the slots and the history.

#include "core/device_callable.hpp"
#include "materials/mat_explosive_initiation.hpp"
#include "materials/material_blocks.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::explosive_init_body {

namespace s_ = explosive_init_slot;
namespace h_ = explosive_init_history;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// A reaction's constants, read where they are used: the block stays in memory rather than in
// registers saved around the library calls.
struct Reaction {
    const double* r; // seed, ignition pressure, time constant, pressure exponent
    TV_HD Reaction(const double* P, std::int32_t first) : r(P + first - 1) {}
    TV_HD double seed() const { return r[0]; }
    TV_HD double p_ign() const { return r[1]; }
    TV_HD double tau() const { return r[2]; }
    TV_HD double x() const { return r[3]; }
};

struct Reactions {
    const double* P;
    Reaction r1, r2;
    double dt;
    double F1, F2, dF1 = 0.0, dF2 = 0.0;
    // The element-size factor of the rates, the same for all four half-steps of a point.
    bool sized = false;
    double size = 1.0;
    TV_HD Reactions(const double* P_, double dt_, double F1_, double F2_)
        : P(P_), r1(P_, explosive_init_slot::kReaction1), r2(P_, explosive_init_slot::kReaction2),
          dt(dt_), F1(F1_), F2(F2_) {}
    TV_HD double Q() const { return P[explosive_init_slot::kEnergy - 1]; }
    TV_HD double w() const { return P[explosive_init_slot::kShare - 1]; }
    TV_HD void size_factor(double l) {
        const double l_ref = P[explosive_init_slot::kReferenceLength - 1];
        sized = l_ref > 0.0 && l > l_ref;
        if (sized) size = std::pow(l / l_ref, P[explosive_init_slot::kSizeExponent - 1]);
    }
};

// y^x; a linear law (x = 1) needs no power, whose value it is.
TV_HD inline double rate_power(double y, double x) {
    return x == 1.0 ? y : std::pow(y, x);
}

// One reaction's advance over half the step at pressure p: its fraction F, the released
// fraction added to dF_sum; returns the fraction released now.
[[gnu::always_inline]] TV_HD inline double reaction_half_step(const Reaction& r, const Reactions& c,
                                                              double p, double& F, double& dF_sum) {
    const double p_ign = r.p_ign();
    if (!(F < 1.0 && p > p_ign)) return 0.0;
    const double seed = r.seed();
    const double shape = seed > 0.99 ? 1.0 : F * (1.0 - F) + seed;
    double rate = shape * rate_power(p / p_ign - 1.0, r.x()) / r.tau();
    if (c.sized) rate *= c.size;
    const double dF = std::min(1.0 - F, rate * c.dt * 0.5);
    F += dF;
    dF_sum += dF;
    return dF;
}

// Both reactions at pressure p, their energy into e (per current volume V; J = 1 / V).
[[gnu::always_inline]] TV_HD inline void reactions_half_step(Reactions& c, double p, double J,
                                                             double& e) {
    const double d1 = reaction_half_step(c.r1, c, p, c.F1, c.dF1);
    e += J * d1 * c.Q() * (1.0 - c.w());
    if (c.w() > 0.0) {
        const double d2 = reaction_half_step(c.r2, c, p, c.F2, c.dF2);
        e += J * d2 * c.Q() * c.w();
    }
}

// The smallest principal value of the symmetric tensor with diagonal a[0..2] and off-diagonal
// entries a[3..5] (xy, yz, zx), from the trigonometric solution of its characteristic cubic.
TV_HD inline double smallest_principal(const double* a) {
    const double m = (a[0] + a[1] + a[2]) / 3.0;
    const double d0 = a[0] - m, d1 = a[1] - m, d2 = a[2] - m;
    const double xy = a[3], yz = a[4], zx = a[5];
    const double J2 = 0.5 * (d0 * d0 + d1 * d1 + d2 * d2) + xy * xy + yz * yz + zx * zx;
    if (J2 == 0.0) return m;
    const double J3 =
        d0 * (d1 * d2 - yz * yz) - xy * (xy * d2 - yz * zx) + zx * (xy * yz - d1 * zx);
    const double arg = std::clamp(1.5 * std::sqrt(3.0) * J3 / (J2 * std::sqrt(J2)), -1.0, 1.0);
    // With the angle in [0, pi/3] the root at theta + 2 pi/3 is the smallest.
    const double theta = std::acos(arg) / 3.0;
    constexpr double kThird = 2.0943951023931957; // 2 pi / 3
    return m + 2.0 * std::sqrt(J2 / 3.0) * std::cos(theta + kThird);
}

// Returns the point's stiffness. The steps run in the order that measured fastest: the
// deviator first (it needs the history alone), then the reactions and the pressure, the
// smallest principal stretch only where the viscosity takes it; each value is formed by the
// same operations in the same order whatever the order of the steps.
TV_HD inline double point(const double* strain, const double* deps, double* stress, double* h,
                          const double* P, double dt, double t) {
    const double V = std::exp(strain[0] + strain[1] + strain[2]);
    const bool viscous = dt != 0.0 && t > 0.0;
    const double J = 1.0 / V;
    const double dv = deps[0] + deps[1] + deps[2];

    // Deviatoric part from the stored elastic deviatoric strain, with the stiffness and
    // strength of the previous step's first reaction; the stress takes it with the pressure.
    const double A = slot(P, s_::kYieldA), B = slot(P, s_::kYieldB), N = slot(P, s_::kYieldN);
    double ep = h[h_::kPlasticStrain - 1];
    // An unstrained solid (εp = +0) hardens by 0^N = +0 for N > 0.
    const bool fresh = ep == 0.0 && !std::signbit(ep) && N > 0.0;
    const double hardening = fresh ? 0.0 : std::pow(ep, N);
    const double G = slot(P, mat_slot::kShearModulus);
    const double rs = slot(P, s_::kResidualShear);
    const double phi = std::min(1.0, J) * (1.0 - h[h_::kReacted1 - 1] * (1.0 - rs));
    double d[6], s[6];
    const double mean_e = dv / 3.0;
    // The short loops of the deviator unrolled: the point is bound by its instruction count.
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        d[i] = h[h_::kElasticStrain - 1 + i] + (deps[i] - mean_e);
        d[i + 3] = h[h_::kElasticStrain + 2 + i] + 0.5 * deps[i + 3];
    }
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i)
        s[i] = 2.0 * G * phi * d[i];
    const double Y = phi * (A + B * hardening);
    double q = std::sqrt(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) +
                         3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
    double dep = 0.0;
    if (q > 1.00001 * Y) {
        const double over = q - Y;
        const double dep0 = over / (3.0 * G);
        const double Y1 = phi * (A + B * std::pow(ep + dep0, N));
        const double ratio = over / std::max(0.5 * over, over + Y1 - Y);
        const double scale = (q - ratio * over) / q;
#pragma GCC unroll 6
        for (double& x : s)
            x *= scale;
        q *= scale;
        dep = ratio * dep0;
        ep += dep;
    }

    const double keep = 2.0 * G * std::max(1.0e-10, phi);
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i)
        h[h_::kElasticStrain - 1 + i] = s[i] / keep;

    Reactions c(P, dt, h[h_::kReacted1 - 1], h[h_::kReacted2 - 1]);
    c.size_factor(h[h_::kLength - 1]);
    const double F_prev = h[h_::kReacted - 1];
    const double p_prev = h[h_::kPressure - 1];

    double e = h[h_::kEnergyDensity - 1];
    e = e - 0.5 * (e + std::max(0.0, p_prev)) * dv;
    reactions_half_step(c, p_prev, J, e);

    // Pressure: the energy term, and the compaction of the solid until it has reacted (in
    // compression only once it has).
    const double rho0 = slot(P, mat_slot::kDensity);
    const double Gamma = slot(P, s_::kGamma);
    const double b = slot(P, s_::kCoVolume);
    const double K = slot(P, mat_slot::kBulkModulus);
    const double Ge = b > 0.0 ? Gamma / std::max(0.1, 1.0 - b * rho0 * J) : Gamma;
    double p = Ge * e;
    double Kc = 0.0;
    if (F_prev == 0.0 || J > 1.0) {
        const double n = slot(P, s_::kCompaction);
        const double Jc = std::min(J, 2.0);
        const double Jn = Jc == 1.0 ? 1.0 : std::pow(Jc, n);
        Kc = K * Jn;
        p += (K / n) * (Jn - 1.0);
        if (J > 2.0) p += (J - 2.0) * Kc;
    }
    const double tangent = (Ge + 1.0) * e + Kc;
    const double stiffness = 2.0 * std::max(K, tangent);

    if (viscous) {
        const double cr = -dv / dt;
        // The stretch lies in [0, 1]; a step without volume change (cr = 0, a point at rest)
        // adds a zero of the same sign whatever its value, so it needs no principal strain.
        double stretch = 1.0;
        if (cr != 0.0) {
            // A smallest principal strain of 0 or more stretches by exp(.) >= 1, cut to 1.
            const double smallest = smallest_principal(strain);
            if (smallest < 0.0) stretch = std::min(1.0, std::exp(smallest));
        }
        const double eta = slot(P, s_::kViscosity);
        const double lq = h[h_::kSize - 1];
        const double l = lq * stretch;
        const double rho_c = rho0 * std::min(1.0, J);
        // A negative energy has no sound speed of its own: the solid's tangent is then 0.
        const double sound = std::sqrt(std::max(0.0, tangent) / rho0);
        double f = eta != 0.0 ? 1.0 : 4.0 * (1.0 - F_prev) + F_prev;
        if (const double l_ref = slot(P, s_::kReferenceLength); l_ref != 0.0) f *= l_ref / lq;
        p += eta * (1.0 - F_prev) * cr +
             rho_c * l * cr * f * (0.06 * sound + 1.5 * l * std::max(0.0, cr));
    }

    p = std::max(slot(P, s_::kCutoff), p);
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
        stress[i] = s[i] - p;
#pragma GCC unroll 3
    for (int i = 3; i < 6; ++i)
        stress[i] = s[i];
    // What the history keeps of the deviatoric part, before the last call.
    const double V0 = h[h_::kVolume - 1];
    h[h_::kPlasticStrain - 1] = ep;
    h[h_::kPlasticWork - 1] += V0 * V * dep * q;

    reactions_half_step(c, p, J, e);
    e = std::max(0.0, e - 0.5 * (e + std::max(0.0, p)) * dv);

    h[h_::kDensity - 1] = rho0 * J;
    h[h_::kReacted1 - 1] = c.F1;
    h[h_::kReacted2 - 1] = c.F2;
    h[h_::kEnergyDensity - 1] = e;
    h[h_::kReleaseRate - 1] =
        dt > 0.0 ? h[h_::kEnergy - 1] * (c.w() * c.dF2 + (1.0 - c.w()) * c.dF1) / dt : 0.0;
    h[h_::kReacted - 1] = c.w() * c.F2 + (1.0 - c.w()) * c.F1;
    h[h_::kInternalEnergy - 1] = V0 * V * e;
    h[h_::kPressure - 1] = p;
    return stiffness;
}

} // namespace tervane::explosive_init_body
