/*
 * Advances one point by a step, as an elastic-plastic solid before its lighting time and as JWL
 * gas afterwards. Both branches deliver a deviator s, a pressure p and a stiffness Km, from which
 * the common tail forms the viscous pressure, the stress and the new history. The energy is
 * updated in two halves around the pressure evaluation, so the old pressure and viscosity must be
 * read before the tail overwrites them.
 */
#pragma once
// The point update of the explosive JWL model (type 71), written once for the CPU loop and the
// device units; dt is the time step, t the time. mat_explosive_jwl.hpp gives the slots and the
// history.

#include "core/device_callable.hpp"
#include "materials/jwl_eos.hpp"
#include "materials/mat_explosive_jwl.hpp"
#include "materials/material_blocks.hpp"
#include "materials/plasticity.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::explosive_jwl_body {

namespace s_ = explosive_jwl_slot;
namespace h_ = explosive_jwl_history;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

TV_HD inline double jwl_pressure_of(const double* P, double V, double e) {
    // Slots count from 1, so c[0] is slot 15 (A) and c[4] slot 19 (omega).
    const double* c = P + s_::kJwl - 1;
    return jwl_eos_pressure(c[0], c[1], c[2], c[3], c[4], V, e);
}

TV_HD inline void point(const double* strain, const double* deps, double* stress, double* h,
                        const double* P, double& K, double dt, double t) {
    const double G = slot(P, mat_slot::kShearModulus);
    const double Kb = slot(P, mat_slot::kBulkModulus);
    const double rho0 = slot(P, mat_slot::kDensity);
    const double ev = strain[0] + strain[1] + strain[2];
    const double J = std::exp(ev);
    const double dv = deps[0] + deps[1] + deps[2];
    // A zero step gives a zero rate instead of a division by zero.
    const double rate = dt > 0.0 ? dv / dt : 0.0;

    const double q_old = h[h_::kViscosity - 1];
    double Ev = h[h_::kEnergy - 1];
    // First half of the energy step, with the stored pressure. Ev is per current volume, so
    // expansion also dilutes it: pressure 0, Ev = 10 and dv = 0.02 leave 9.9.
    Ev -= (h[h_::kPressure - 1] + Ev) * dv * 0.5;

    double s[6];
    double p = 0.0, Km = 0.0, elastic = 0.0;
    double ep = h[h_::kPlasticStrain - 1];
    // Strict comparison: a point whose lighting time equals t is already gas.
    if (h[h_::kLightingTime - 1] > t) {
        p = -Kb * ev;
        // Pressure comes from the total strain, so only the deviator is carried over; removing the
        // mean also drops the last step's viscous pressure.
        const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double mean_e = dv / 3.0;
        for (int i = 0; i < 3; ++i) {
            s[i] = stress[i] - mean_s + 2.0 * G * (deps[i] - mean_e);
            s[i + 3] = stress[i + 3] + G * deps[i + 3];
        }
        const double s0 = slot(P, s_::kS0), Q = slot(P, s_::kQ), C = slot(P, s_::kC);
        const double sigma_y = s0 + Q * (1.0 - std::exp(-C * ep));
        double f = 0.0, dep_trial = 0.0, dep = 0.0;
        std::int32_t yielded = 0;
        vm_yield_check(G, sigma_y, f, s, dep_trial, yielded);
        if (yielded == 1)
            radial_return(sigma_y, s0 + Q * (1.0 - std::exp(-C * (ep + dep_trial))), f, s,
                          dep_trial, ep, dep);
        elastic = 0.25 * f * f / G + 0.5 * p * p / Kb;
        Km = Kb;
    } else {
        // Gas carries no shear; the plastic strain stays as the solid left it.
        std::fill(s, s + 6, 0.0);
        if (h[h_::kBurnt - 1] == 0.0) {
            // Runs once per point, guarded by the burnt flag. e0 is per initial volume, hence the
            // division: e0 = 8 at J = 0.8 adds 10. It must precede the pressure, which depends on
            // Ev.
            Ev += slot(P, s_::kEnergy) / J;
            h[h_::kBurnt - 1] = 1.0;
            h[h_::kChemicalEnergy - 1] = 0.0;
        }
        p = jwl_pressure_of(P, J, Ev);
        const double* c = P + s_::kJwl - 1;
        Km = jwl_stiffness(c[0], c[1], c[2], c[3], c[4], J, p, Ev);
    }

    double q = 0.0;
    if (t != 0.0) {
        const double L = h[h_::kLength - 1];
        const double c = std::sqrt(Km / rho0);
        q = rho0 * L * std::abs(rate) * (0.06 * c + 1.5 * L * std::max(-rate, 0.0));
    }
    // Only ever raised, so successive points sharing K leave the stiffest value in it.
    K = std::max(K, Km);

    // The viscous pressure acts once, as the stored total and the energy balance count it.
    for (int i = 0; i < 3; ++i)
        stress[i] = s[i] - (p + q);
    for (int i = 3; i < 6; ++i)
        stress[i] = s[i];

    Ev -= (p + Ev + q_old + q) * dv * 0.5;
    h[h_::kPlasticStrain - 1] = ep;
    h[h_::kViscosity - 1] = q;
    h[h_::kDensity - 1] = rho0 / J;
    h[h_::kEnergy - 1] = Ev;
    h[h_::kElasticEnergy - 1] = elastic;
    h[h_::kPressure - 1] = p + q;
    // Initial volume times J is the current volume, which turns the energy density into the
    // point's total.
    h[h_::kInternalEnergy - 1] = h[h_::kInitialVolume - 1] * J * Ev;
}

} // namespace tervane::explosive_jwl_body
