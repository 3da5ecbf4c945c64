#pragma once
// The point update of the Lee-Tarver model (type 46), written once for the CPU loop and the
// device units; dt is the time step, t the time. mat_lee_tarver.hpp gives the slots and the
// history.

#include "core/device_callable.hpp"
#include "materials/jwl_eos.hpp"
#include "materials/mat_lee_tarver.hpp"
#include "materials/material_blocks.hpp"
#include "materials/plasticity.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::lee_tarver_body {

namespace s_ = lee_tarver_slot;
namespace h_ = lee_tarver_history;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// The five JWL constants of one phase, from slot `first` on.
struct Jwl {
    double A, B, R1, R2, w;
    TV_HD explicit Jwl(const double* P, std::int32_t first)
        : A(P[first - 1]), B(P[first]), R1(P[first + 1]), R2(P[first + 2]), w(P[first + 3]) {}
    TV_HD double pressure(double V, double e) const {
        return jwl_eos_pressure(A, B, R1, R2, w, V, e);
    }
    TV_HD double stiffness(double V, double p, double e) const {
        return jwl_stiffness(A, B, R1, R2, w, V, p, e);
    }
};

// The state of a pass of the pressure equilibrium, for its diagnostics.
struct Equilibrium {
    double lambda, relax, scale, m;
    double dVu, dVr, Vu, Vr, pu, pr, Ku, Kr, E, eu, er;
};

// t_start: the run's start time. With `unsettled` given an equilibrium that reaches the pass
// limit sets *unsettled to 1 and keeps its last pass; without it report(q, pass) is handed the
// state of every pass from the diagnostic pass on (it writes the diagnostics and ends the run
// at the limit).
template <class Report>
TV_HD inline void point(const double* deps, double* stress, double* h, const double* P, double& K,
                        double dt, double t, double t_start, std::int32_t* unsettled,
                        const Report& report) {
    const Jwl u(P, s_::kUnreacted), r(P, s_::kProducts);
    const double G = slot(P, mat_slot::kShearModulus);
    const double rho0 = slot(P, mat_slot::kDensity);
    const double e0 = slot(P, s_::kChemicalEnergy);
    const double dv = deps[0] + deps[1] + deps[2];

    double lambda = h[h_::kLambda - 1];
    double ep = h[h_::kPlasticStrain - 1];
    double Eu = h[h_::kEnergyU - 1], Er = h[h_::kEnergyR - 1];
    double pu = h[h_::kPressureU - 1], pr = h[h_::kPressureR - 1];
    const double scale_v = std::exp(dv);
    double Vu = h[h_::kVolumeU - 1] * scale_v, Vr = h[h_::kVolumeR - 1] * scale_v;
    const double V0 = h[h_::kInitialVolume - 1];
    const double size = h[h_::kSize - 1];
    const double q_old = h[h_::kViscosity - 1];
    double ignited = h[h_::kIgnited - 1];
    if (slot(P, s_::kIgnitionA) <= 1.0 - Vu) ignited = 1.0;

    // Unreacted phase: its JWL and the deviatoric strength, which the burnt fraction carries
    // no share of.
    double s[6] = {};
    double eu = 0.0, Ku = 0.0;
    if (lambda < 1.0) {
        eu = Eu / ((1.0 - lambda) * Vu);
        eu -= (pu + eu) * dv * 0.5;
        pu = u.pressure(Vu, eu);
        eu -= (pu + eu) * dv * 0.5;
        Ku = u.stiffness(Vu, pu, eu);
        const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double mean_e = dv / 3.0;
        const double f = 1.0 / (1.0 - lambda);
        for (int i = 0; i < 3; ++i) {
            s[i] = (stress[i] - mean_s) * f + 2.0 * G * (deps[i] - mean_e);
            s[i + 3] = stress[i + 3] * f + G * deps[i + 3];
        }
        const double A = slot(P, s_::kYieldA), B = slot(P, s_::kYieldB), n = slot(P, s_::kYieldN);
        const double sigma_y = A + B * std::pow(ep, n);
        double q = 0.0, dep_trial = 0.0, dep = 0.0;
        std::int32_t yielded = 0;
        vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
        if (yielded == 1)
            radial_return(sigma_y, A + B * std::pow(ep + dep_trial, n), q, s, dep_trial, ep, dep);
    }

    // Products.
    double er = 0.0, Kr = 0.0;
    if (lambda > 0.0) {
        er = Er / (lambda * Vr);
        er -= (pr + er) * dv * 0.5;
        pr = r.pressure(Vr, er);
        er -= (pr + er) * dv * 0.5;
        er = std::max(er, 0.0);
        Kr = r.stiffness(Vr, pr, er);
    }

    // Pressure equilibrium of a mixture: the volume moves from the phase of lower pressure to
    // the other at constant mixture volume and total energy.
    const double E_total = lambda * Vr * er + (1.0 - lambda) * Vu * eu;
    if (lambda > 0.001 && lambda < 1.0 && E_total > 0.0) {
        Equilibrium q{};
        q.lambda = lambda;
        q.E = E_total;
        q.scale = 1.0 / (0.001 * e0 + std::max(std::abs(pu), std::abs(pr)));
        q.relax = 0.2;
        q.m = 1.0;
        for (std::int32_t pass = 0;; ++pass) {
            Ku = u.stiffness(Vu, pu, eu);
            Kr = r.stiffness(Vr, pr, er);
            const double denominator = lambda * Ku / Vu + (1.0 - lambda) * Kr / Vr;
            // Both phases without stiffness: no volume change can even the pressures.
            if (!(denominator > 0.0)) break;
            double dVu = q.relax * lambda * (pu - pr) / denominator;
            double dVr = dVu * (lambda - 1.0) / lambda;
            const double s1 = std::abs(dVu) > 0.1 * Vu ? 0.1 * Vu / std::abs(dVu) : 1.0;
            const double step =
                std::abs(dVr) > 0.1 * Vr ? std::min(s1, 0.1 * Vr / std::abs(dVr)) : s1;
            dVu *= step;
            dVr *= step;
            const double D = std::abs(pu - pr);
            eu = std::max(0.0, eu - (D + eu) * dVu / (2.0 * Vu));
            er = std::max(0.0, er - (er + D) * dVr / (2.0 * Vr));
            Vu += dVu;
            Vr += dVr;
            pu = u.pressure(Vu, eu);
            pr = r.pressure(Vr, er);
            const double D2 = std::abs(pu - pr);
            eu = std::max(0.0, eu - (D2 + eu) * dVu / (2.0 * Vu));
            er = std::max(0.0, er - (D2 + er) * dVr / (2.0 * Vr));
            const double kept = (1.0 - lambda) * Vu * eu + lambda * Vr * er;
            if (kept != 0.0) {
                eu *= E_total / kept;
                er *= E_total / kept;
            }
            const double m_new = std::abs(pu - pr) * q.scale;
            if ((pass >= 20 && pu < 0.0) || er == 0.0) break;
            q.relax *= m_new > q.m ? 0.5 : 1.1;
            q.m = m_new;
            if (pass >= kLeeTarverDiagnosticPass && unsettled != nullptr) {
                // On a device the point reports and keeps its last pass; the launcher ends
                // the run after the group.
                if (pass + 1 >= kLeeTarverPassLimit) {
                    *unsettled = 1;
                    break;
                }
            } else if (pass >= kLeeTarverDiagnosticPass) {
                q.dVu = dVu;
                q.dVr = dVr;
                q.Vu = Vu;
                q.Vr = Vr;
                q.pu = pu;
                q.pr = pr;
                q.Ku = Ku;
                q.Kr = Kr;
                q.eu = eu;
                q.er = er;
                report(q, pass + 1);
            }
            if (q.m <= 0.01) break;
        }
    }

    K = std::max({K, Ku, lambda > 0.0 ? Kr : 0.0});

    // Artificial bulk viscosity, in compression only and not in the first cycle.
    double qv = 0.0;
    const double rv = dt > 0.0 ? dv / dt : 0.0;
    if (rv < 0.0 && t != t_start) {
        const double c = std::sqrt((lambda * Kr + (1.0 - lambda) * Ku) / rho0);
        qv = rho0 * size * std::abs(rv) * (0.06 * c + 1.5 * size * std::abs(rv));
    }
    Eu = (1.0 - lambda) * Vu * eu - 0.5 * (1.0 - lambda) * Vu * (q_old + qv) * dv;
    Er = lambda * Vr * er - 0.5 * lambda * Vr * (q_old + qv) * dv;
    const double P_mix = lambda * pr + (1.0 - lambda) * pu + qv;

    // Burn.
    if (ignited == 1.0 && lambda < 1.0) {
        const double mu = 1.0 / ((1.0 - lambda) * Vu + lambda * Vr) - 1.0;
        const double a = slot(P, s_::kIgnitionA);
        double w = 0.0;
        if (lambda < slot(P, s_::kF1) && mu > a)
            w += slot(P, s_::kIgnitionI) * std::pow(1.0 - lambda, slot(P, s_::kIgnitionB)) *
                 std::pow(mu - a, slot(P, s_::kIgnitionX));
        if (lambda < slot(P, s_::kF2) && P_mix > 0.0)
            w += slot(P, s_::kG1) * std::pow(1.0 - lambda, slot(P, s_::kGrowthC)) *
                 std::pow(lambda, slot(P, s_::kGrowthD)) * std::pow(P_mix, slot(P, s_::kGrowthY));
        if (lambda >= slot(P, s_::kF3) && pr > 0.0)
            w += slot(P, s_::kG2) * std::pow(1.0 - lambda, slot(P, s_::kGrowthE)) *
                 std::pow(lambda, slot(P, s_::kGrowthG)) * std::pow(P_mix, slot(P, s_::kGrowthZ));
        const double dl = std::min(1.0 - lambda, w * dt);
        if (dl > 0.0) {
            h[h_::kEnergyBook - 1] += e0 * dl * V0;
            const double moved = Eu * dl / (1.0 - lambda);
            Er += e0 * dl + moved;
            Eu -= moved;
            Vr = (dl * Vu + lambda * Vr) / (lambda + dl);
            lambda += dl;
            if (lambda > 1.0) lambda = 1.0; // rounding must not carry it past 1
        }
    }

    const double keep = 1.0 - lambda;
    for (int i = 0; i < 6; ++i)
        stress[i] = s[i] * keep;
    for (int i = 0; i < 3; ++i)
        stress[i] -= P_mix;

    h[h_::kPlasticStrain - 1] = ep;
    h[h_::kLambda - 1] = lambda;
    h[h_::kIgnited - 1] = ignited;
    h[h_::kEnergyU - 1] = Eu;
    h[h_::kEnergyR - 1] = Er;
    h[h_::kPressureU - 1] = pu;
    h[h_::kPressureR - 1] = pr;
    h[h_::kVolumeU - 1] = Vu;
    h[h_::kVolumeR - 1] = Vr;
    h[h_::kViscosity - 1] = qv;
    h[h_::kCompression - 1] = 1.0 - ((1.0 - lambda) * Vu + lambda * Vr);
}

} // namespace tervane::lee_tarver_body
