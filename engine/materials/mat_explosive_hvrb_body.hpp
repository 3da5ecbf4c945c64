#pragma once
// The point update of the explosive HVRB model (type 72), written once for the CPU loop and the
// device units; dt is the time step, t the time. mat_explosive_hvrb.hpp gives the slots and the
// history.

#include "core/device_callable.hpp"
#include "materials/mat_explosive_hvrb.hpp"
#include "materials/material_blocks.hpp"
#include "materials/plasticity.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::hvrb_body {

namespace s_ = hvrb_slot;
namespace h_ = hvrb_history;

// Both equilibria of a step are bounded: a mixture that does not settle keeps the volumes of
// its last accepted pass.
inline constexpr int kEquilibriumPasses = 50;

// The material's constants, read from the block where they are used: they stay in memory rather
// than in registers saved around every library call.
struct Constants {
    const double* P;
    TV_HD explicit Constants(const double* P_) : P(P_) {}
    TV_HD double rho0() const { return P[0]; }
    TV_HD double Y0() const { return P[s_::kY0 - 1]; }
    TV_HD double Yh() const { return P[s_::kYh - 1]; }
    TV_HD double c() const { return P[s_::kC - 1]; }
    TV_HD double c0() const { return P[s_::kC0 - 1]; }
    TV_HD double s1() const { return P[s_::kS1 - 1]; }
    TV_HD double c02() const { return P[s_::kC02 - 1]; }
    TV_HD double s2() const { return P[s_::kS2 - 1]; }
    TV_HD double gamma() const { return P[s_::kGamma - 1]; }
    TV_HD double A() const { return P[s_::kJwl - 1]; }
    TV_HD double B() const { return P[s_::kJwl]; }
    TV_HD double R1() const { return P[s_::kJwl + 1]; }
    TV_HD double R2() const { return P[s_::kJwl + 2]; }
    TV_HD double w() const { return P[s_::kJwl + 3]; }
    TV_HD double E0() const { return P[s_::kEnergy - 1]; }
    TV_HD double p_th() const { return P[s_::kThreshold - 1]; }
    TV_HD double p_ref() const { return P[s_::kReference - 1]; }
    TV_HD double z() const { return P[s_::kExponentZ - 1]; }
    TV_HD double m() const { return P[s_::kExponentM - 1]; }
    TV_HD double k() const { return P[s_::kShape - 1]; }
    TV_HD double tau() const { return P[s_::kTau - 1]; }
    TV_HD double two_phase() const { return P[s_::kTwoPhase - 1]; }
    TV_HD double viscosity() const { return P[s_::kViscosity - 1]; }
    TV_HD double G() const { return P[mat_slot::kShearModulus - 1]; }
    TV_HD double K() const { return P[mat_slot::kBulkModulus - 1]; }
};

// The state of both phases: volumes, energies per phase volume, pressures, stiffnesses and
// the unreacted phase's cold energy.
struct Phases {
    double Vs, Vg, es, eg;
    double ps = 0.0, Ks = 0.0, eH = 0.0, pg = 0.0, Kg = 0.0;
};

// The unreacted phase at (Vs, es); its stiffness only when asked for (the pressures at the start
// of a step need none).
template <bool kStiffness = true>
TV_HD inline void solid_state(const Constants& c, Phases& x) {
    const double Vs = x.Vs;
    if (c.c0() <= 0.0) {
        const double l = std::log(Vs);
        x.ps = -c.K() * l;
        if constexpr (kStiffness) {
            x.eH = 0.5 * c.K() * l * l;
            x.Ks = c.K();
        }
        return;
    }
    const double mu = 1.0 - Vs;
    double cs = c.c0(), s = c.s1();
    if (c.c02() > 0.0 && std::abs(c.s1() - c.s2()) > 1.0e-30) {
        const double u = (c.c02() - c.c0()) / (c.s1() - c.s2());
        if (u > 0.0 && mu >= u / (c.s1() * u + c.c0())) {
            cs = c.c02();
            s = c.s2();
        }
    }
    double pH, dpH = 0.0, eH;
    if (mu > 0.0) {
        const double D = std::max(1.0 - s * mu, 1.0e-12);
        pH = c.rho0() * cs * cs * mu / (D * D);
        if constexpr (kStiffness) dpH = c.rho0() * cs * cs * (1.0 + s * mu) / (D * D * D);
        eH = mu * pH / (2.0 * std::max(1.0 - mu, 1.0e-12));
    } else {
        pH = c.rho0() * c.c0() * c.c0() * mu;
        if constexpr (kStiffness) dpH = c.rho0() * c.c0() * c.c0();
        eH = mu * pH / (2.0 * Vs);
    }
    x.ps = pH + c.gamma() * (x.es - eH);
    if constexpr (kStiffness) {
        x.eH = eH;
        x.Ks = Vs * (dpH - 0.5 * c.gamma() * ((mu * dpH + pH) / Vs + mu * pH / (Vs * Vs))) +
               c.gamma() * (x.es + x.ps);
    }
}

// The products' JWL terms of volume V alone: the two exponentials and the pressure's part
// that does not depend on the energy.
struct ProductsVolume {
    double a, b, p;
};

TV_HD inline ProductsVolume products_volume(const Constants& c, double V) {
    const double w = c.w();
    const double a = std::exp(-c.R1() * V), b = std::exp(-c.R2() * V);
    return {a, b, c.A() * (1.0 - w / (c.R1() * V)) * a + c.B() * (1.0 - w / (c.R2() * V)) * b};
}

// The products at (Vg, eg) from the volume terms y of Vg: the JWL pressure and, when asked
// for, its stiffness.
TV_HD inline void products_state(const Constants& c, const ProductsVolume& y, Phases& x,
                                 bool stiffness) {
    const double V = x.Vg, w = c.w();
    x.pg = y.p + w * x.eg;
    if (!stiffness) return;
    const double k = w * (x.eg + x.pg) + c.A() * y.a * (c.R1() - w / V - w / (c.R1() * V * V)) +
                     c.B() * y.b * (c.R2() - w / V - w / (c.R2() * V * V));
    x.Kg = std::max(0.0, k);
}

TV_HD inline void products_state(const Constants& c, Phases& x, bool stiffness) {
    products_state(c, products_volume(c, x.Vg), x, stiffness);
}

// The states of the phases present at burn fraction F.
TV_HD inline void phase_states(const Constants& c, double F, Phases& x) {
    if (F < 1.0)
        solid_state(c, x);
    else
        x.ps = x.Ks = x.eH = 0.0;
    if (F > 0.0)
        products_state(c, x, true);
    else
        x.pg = x.Kg = 0.0;
}

// The pressures alone of the phases present at burn fraction F; the stiffnesses and the cold
// energy are left as they were.
TV_HD inline void phase_pressures(const Constants& c, double F, Phases& x) {
    if (F < 1.0)
        solid_state<false>(c, x);
    else
        x.ps = 0.0;
    if (F > 0.0)
        products_state(c, x, false);
    else
        x.pg = 0.0;
}

// Phase states at F, with the volume split iterated towards equal pressures in a two-phase
// mixture.
TV_HD inline void equilibrium(const Constants& c, double F, Phases& x) {
    phase_states(c, F, x);
    if (!(c.two_phase() != 0.0 && F > 0.01 && F < 0.99)) return;
    const double ratio = (1.0 - F) / F;
    for (int pass = 0; pass < kEquilibriumPasses; ++pass) {
        if (pass > 0) phase_states(c, F, x);
        const double sum = std::abs(x.ps) + std::abs(x.pg);
        if (sum <= 0.0 || std::abs(x.ps - x.pg) / sum <= 0.05) return;
        const double Z = (x.Ks - c.gamma() * x.ps) / x.Vs + ratio * (x.Kg - c.w() * x.pg) / x.Vg;
        if (!(Z > 0.0)) return;
        double dVs = std::max((x.ps - x.pg) / Z, -0.02);
        double dVg = -ratio * dVs;
        if (std::abs(dVg) > 0.05) {
            dVg = std::copysign(0.05, dVg);
            dVs = -(F / (1.0 - F)) * dVg;
        }
        if (!(x.Vs + dVs > 0.0) || !(x.Vg + dVg > 0.0)) return;
        x.es *= x.Vs / (x.Vs + dVs);
        x.eg *= x.Vg / (x.Vg + dVg);
        x.Vs += dVs;
        x.Vg += dVg;
    }
    // Every stop above leaves the states of the volumes they were computed at; only the last
    // pass's move has none yet.
    phase_states(c, F, x);
}

// The mixture's bulk stiffness: the volume-weighted compliance of a two-phase mixture, else
// the fraction-weighted sum.
TV_HD inline double mixture_stiffness(const Constants& c, double F, double V, const Phases& x) {
    if (c.two_phase() != 0.0 && F > static_cast<double>(0.01f) && F < static_cast<double>(0.99f) &&
        x.Ks > 0.0 && x.Kg > 0.0) {
        const double S = (1.0 - F) * x.Vs / x.Ks + F * x.Vg / x.Kg;
        if (S > 0.0) return V / S;
    }
    return (1.0 - F) * x.Ks + F * x.Kg;
}

// Both phase volumes brought to the mixture volume V, their energies with them.
TV_HD inline void normalise(double F, double V, Phases& x) {
    const double Vmix = (1.0 - F) * x.Vs + F * x.Vg;
    if (Vmix > 0.0 && std::abs(Vmix - V) > 1.0e-10 * std::max(V, 1.0)) {
        const double f = V / Vmix;
        x.Vs *= f;
        x.Vg *= f;
        x.es /= f;
        x.eg /= f;
    }
}

// The step's artificial viscosity: none on the first step or without a time step.
TV_HD inline double artificial_viscosity(const Constants& c, double Km, double dv, double dt,
                                         double t, const double* h) {
    double q = 0.0;
    if (t != 0.0 && dt > 0.0) {
        const double rate = dv / dt;
        q = -rate * h[h_::kLength - 1] * c.rho0() *
            (0.5 * std::sqrt(Km / c.rho0()) + 8.0 * h[h_::kLength - 1] * std::max(0.0, -rate));
        if (c.viscosity() != 0.0) q *= c.viscosity();
    }
    return q;
}

// The step's viscosity, its work (trapezoidal over the old and new values) taken from both
// phases' energies.
TV_HD inline double viscous_work(const Constants& c, double Km, double dv, double dt, double t,
                                 const double* h, Phases& x) {
    const double q = artificial_viscosity(c, Km, dv, dt, t, h);
    const double q_prev = h[h_::kViscous - 1];
    x.es -= 0.5 * dv * (q_prev + q);
    x.eg -= 0.5 * dv * (q_prev + q);
    return q;
}

// A burnt point (F = 1): the products alone fill the volume, with no strength, no reaction and
// no split to iterate, so the step is the general one's with its solid terms at their zeros
// (a product with 1 - F = 0, a sum with the solid pressure 0) written out; the solid's energy
// still follows the volume change. Returns the point's stiffness.
TV_HD inline double burnt_point(const Constants& c, double V, double V_prev, double dv,
                                double* stress, double* h, double dt, double t) {
    Phases x{V_prev, V_prev, h[h_::kEnergyS - 1], h[h_::kEnergyG - 1]};
    const ProductsVolume start = products_volume(c, V_prev);
    products_state(c, start, x, false);
    x.es = x.es - 0.5 * dv * (x.es + 0.0);
    x.eg = x.eg - 0.5 * dv * (x.eg + x.pg);
    x.Vg = V;
    // A step that keeps the volume (a point at rest) has the start's volume terms.
    products_state(c, V == V_prev ? start : products_volume(c, V), x, true);
    // 0 (1 - F) + F pg; the stiffness, never -0 nor NaN, needs no such sum.
    const double p = 0.0 + x.pg;
    const double Km = x.Kg;

    x.es -= 0.5 * dv * (x.es + 0.0);
    x.eg -= 0.5 * dv * (x.eg + x.pg);

    const double q = viscous_work(c, Km, dv, dt, t, h, x);

    for (int i = 0; i < 3; ++i)
        stress[i] = 0.0 - (p + q);
    for (int i = 3; i < 6; ++i)
        stress[i] = 0.0;

    // Both phases hold the mixture volume.
    const double r = V / V;
    const double em = 0.0 * r * x.es + r * x.eg;
    const double V0 = h[h_::kInitialVolume - 1];
    h[h_::kViscous - 1] = q;
    h[h_::kDensity - 1] = c.rho0() / V;
    h[h_::kMixtureEnergy - 1] = em;
    h[h_::kEnergy - 1] = V0 * 0.0 * c.E0();
    h[h_::kPressure - 1] = p;
    h[h_::kInternalEnergy - 1] = V * V0 * em;
    h[h_::kEnergyS - 1] = x.es;
    h[h_::kEnergyG - 1] = x.eg;
    h[h_::kVolumeS - 1] = V;
    h[h_::kVolumeG - 1] = V;
    return 1.2 * Km;
}

// Returns the point's stiffness.
TV_HD inline double point(const double* strain, const double* deps, double* stress, double* h,
                          const double* P, double dt, double t) {
    // History values are read where they are first needed, so that few are live across the
    // library calls.
    const double V = std::exp(strain[0] + strain[1] + strain[2]);
    const double dv = deps[0] + deps[1] + deps[2];
    // The step's volume ratio; a point at rest needs no call for it (exp(+-0) is 1).
    const double grow = dv == 0.0 ? 1.0 : std::exp(dv);
    const double V_prev = V / grow;
    const Constants c(P);
    double F = h[h_::kBurnFraction - 1];
    if (F == 1.0) return burnt_point(c, V, V_prev, dv, stress, h, dt, t);
    const bool two = c.two_phase() != 0.0;
    const double hs = h[h_::kVolumeS - 1], hg = h[h_::kVolumeG - 1];
    const bool split = two && F > 0.0 && F < 1.0 && hs > 0.0 && hg > 0.0;

    // Pressures at the start of the step, for the first energy half-step.
    Phases x{split ? hs : V_prev, split ? hg : V_prev, h[h_::kEnergyS - 1], h[h_::kEnergyG - 1]};
    phase_pressures(c, F, x);
    x.es = x.es - 0.5 * dv * (x.es + x.ps);
    x.eg = x.eg - 0.5 * dv * (x.eg + x.pg);

    if (split) {
        x.Vs = hs * grow;
        x.Vg = hg * grow;
    } else {
        x.Vs = x.Vg = V;
    }
    if (two && F > 0.0 && F < 1.0) normalise(F, V, x);
    equilibrium(c, F, x);
    double p = (1.0 - F) * x.ps + F * x.pg;
    double Km = mixture_stiffness(c, F, V, x);
    double cold = F < 1.0 ? (1.0 - F) * (x.Vs / V) * x.eH : h[h_::kColdEnergy - 1];

    double s[6] = {};
    double ep = h[h_::kPlasticStrain - 1];
    double work = h[h_::kPlasticWork - 1];
    const double V0 = h[h_::kInitialVolume - 1];
    if (F == 0.0) {
        const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double mean_e = dv / 3.0;
        for (int i = 0; i < 3; ++i) {
            s[i] = stress[i] - mean_s + 2.0 * c.G() * (deps[i] - mean_e);
            s[i + 3] = stress[i + 3] + c.G() * deps[i + 3];
        }
        const double Y = c.Y0() + c.Yh() * (1.0 - std::exp(-c.c() * ep));
        double q = 0.0, dep_trial = 0.0, dep = 0.0;
        std::int32_t yielded = 0;
        vm_yield_check(c.G(), Y, q, s, dep_trial, yielded);
        if (yielded == 1) {
            radial_return(Y, c.Y0() + c.Yh() * (1.0 - std::exp(-c.c() * (ep + dep_trial))), q, s,
                          dep_trial, ep, dep);
            work += dep * V * V0 * q;
        }
        cold += q * q / (4.0 * c.G());
    }

    double lambda = h[h_::kReaction - 1];
    if (F < 1.0 && p > c.p_th()) {
        lambda += std::pow((p - c.p_th()) / c.p_ref(), c.z()) * dt / c.tau();
        double Fn =
            c.k() == 0.0
                ? 0.0
                : 1.0 - std::pow(1.0 - std::min(1.0, std::pow(lambda, c.m()) / c.k()), c.k());
        if (Fn > static_cast<double>(0.9999f)) Fn = 1.0;
        if (Fn > F) {
            double Vg = Fn == 1.0 ? V : (V - x.Vs * (1.0 - Fn)) / Fn;
            if (!(Vg > 0.0)) Vg = x.Vg;
            x.eg = ((Fn - F) * c.E0() + x.eg * F * x.Vg + x.es * x.Vs * (Fn - F)) / (Fn * Vg);
            std::fill(s, s + 6, 0.0);
            if (two && x.Vs > 0.0 && Vg > 0.0) {
                x.Vg = Vg;
            } else {
                x.Vs = x.Vg = V;
            }
            if (two && Fn > 0.0 && Fn < 1.0) normalise(Fn, V, x);
            equilibrium(c, Fn, x);
            p = (1.0 - Fn) * x.ps + Fn * x.pg;
            Km = mixture_stiffness(c, Fn, V, x);
            cold = Fn == 1.0 ? 0.0 : (1.0 - Fn) * (x.Vs / V) * x.eH;
            F = Fn;
        }
    }

    x.es -= 0.5 * dv * (x.es + x.ps);
    x.eg -= 0.5 * dv * (x.eg + x.pg);

    const double q = viscous_work(c, Km, dv, dt, t, h, x);

    for (int i = 0; i < 3; ++i)
        stress[i] = s[i] - (p + q);
    for (int i = 3; i < 6; ++i)
        stress[i] = s[i];

    const double em = (1.0 - F) * (x.Vs / V) * x.es + F * (x.Vg / V) * x.eg;
    h[h_::kPlasticStrain - 1] = ep;
    h[h_::kViscous - 1] = q;
    h[h_::kDensity - 1] = c.rho0() / V;
    h[h_::kBurnFraction - 1] = F;
    h[h_::kMixtureEnergy - 1] = em;
    h[h_::kColdEnergy - 1] = cold;
    h[h_::kEnergy - 1] = V0 * (1.0 - F) * c.E0();
    h[h_::kPressure - 1] = p;
    h[h_::kInternalEnergy - 1] = V * V0 * em;
    h[h_::kPlasticWork - 1] = work;
    h[h_::kReaction - 1] = lambda;
    h[h_::kEnergyS - 1] = x.es;
    h[h_::kEnergyG - 1] = x.eg;
    h[h_::kVolumeS - 1] = x.Vs;
    h[h_::kVolumeG - 1] = x.Vg;
    return 1.2 * Km;
}

} // namespace tervane::hvrb_body
