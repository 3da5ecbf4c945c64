/*
 * Builds the stress of one foam point from three parts: an elastic-plastic deviatoric branch, a
 * principal-stretch law following the crushing curve, and a viscous stress. The branch and the
 * viscous stress live in the history and are advanced in place, while the principal part is
 * computed afresh from the stretch. Damage, smallest volume and damage stretch are read at the
 * start and written back at the end, so the branch limit and the tensile cap both use the damage
 * of the previous cycle. Principal stresses are positive in compression until the final sum turns
 * their sign.
 */
#pragma once
// The point update of the viscous foam model (type 45), written once for the CPU loop and the
// device units; dt is the time step, lookup(n, x) the curve lookup. mat_viscous_foam.hpp gives
// the slots and the history.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_viscous_foam.hpp"
#include "materials/material_blocks.hpp"
#include "materials/run_curve.hpp"
#include "materials/step_decay.hpp"

#include <algorithm>
#include <cmath>

namespace tervane::viscous_foam_body {

using namespace viscous_foam_slot;
namespace h_ = viscous_foam_history;

TV_HD inline double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

TV_HD inline std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// The principal values of U must be positive, as they are divided by and their logarithms taken.
// beta is written just when the viscous stress is advanced, else the caller's value stands.
template <class Curve = RunCurve>
TV_HD inline void point(const double* deps, const double* U, double* stress, double* h,
                        const double* P, double volume, double& beta, double dt,
                        const Curve& lookup = Curve{}) {
    const double D0 = h[h_::kDamage - 1];
    double* sb = h + h_::kBranch - 1;
    if (const double flow = slot(P, kBranchFlow); flow > 0.0) {
        const double Gb = slot(P, kBranchShear);
        const double m = (deps[0] + deps[1] + deps[2]) * 0.3333333333333333;
        for (int k = 0; k < 3; ++k)
            sb[k] += 2.0 * Gb * (deps[k] - m);
        // Shear increments are engineering strains, twice the tensor ones, hence Gb here and 2 Gb
        // above.
        for (int k = 3; k < 6; ++k)
            sb[k] += Gb * deps[k];
        const double q = sym3_von_mises(sb);
        // The branch's flow stress shrinks with damage. With flow 2 and D0 0.25 the limit is 1.5,
        // so a trial q of 3 scales all six components by 0.5.
        const double limit = flow * (1.0 - D0);
        if (q > limit) {
            const double f = limit / q;
            for (int k = 0; k < 6; ++k)
                sb[k] *= f;
        }
    }

    double lambda[3], frame[9];
    sym3_principal_values(U, lambda);
    sym3_principal_directions(U, lambda, frame);
    const double J = lambda[0] * lambda[1] * lambda[2];
    const double J_min = h[h_::kVolumeMin - 1];
    // Above the densest state so far the stress is reduced: J_min 0.5, J 0.8 and exponent 2 give
    // 0.625^2 = 0.39. At J = J_min the factor is 1, so there is no jump. Limiting J to 1 stops
    // further reduction in expansion.
    const double Fh = J > J_min ? std::pow(J_min / std::min(J, 1.0), slot(P, kHysteresis)) : 1.0;

    const double eta0 = slot(P, kPorosity);
    const double lock = 1.0 - eta0;
    const bool densified = lock > J;
    double lp[3] = {lambda[0], lambda[1], lambda[2]};
    if (densified) {
        // Scales the logarithmic stretches so that their product is the lock-up volume: for eta0
        // 0.8 and J 0.1, a is 0.699 and the product of lp is 0.2. The crushing law sees this
        // state, and the compression beyond it is added after the loop.
        const double a = std::log(lock) / std::log(J);
        for (double& l : lp)
            l = std::pow(l, a);
    }

    const double E = slot(P, mat_slot::kYoungsModulus);
    const double cap = slot(P, kCap);
    const double range = slot(P, kDamageRange);
    const std::int32_t curve = nearest(slot(P, kCrushCurve));
    double D = D0;
    double lambda0 = h[h_::kDamageStretch - 1];
    double sigma[3] = {};
    for (int i = 0; i < 3; ++i) {
        // An unstretched direction has e = 0 and would divide by zero in the secant test; its
        // stress stays 0.
        if (lp[i] == 1.0) continue;
        // J / lp[i] is the area ratio of the other two directions, so lateral crushing uses up
        // porosity here. With eta0 0.8 and an area ratio of 0.81, phi is 0.61; lateral expansion
        // cannot raise it above eta0.
        const double phi = std::min(eta0, std::max(0.0, eta0 - 1.0 + std::min(J / lp[i], 1.0)));
        const double e = 1.0 - lp[i];
        double s;
        if (phi == 0.0) {
            s = E * e;
        } else if (phi > e) {
            // Stretches the curve's abscissa so that this direction locks at e = phi: e 0.3, phi
            // 0.61 and eta0 0.8 read the curve at 0.39. In tension e is negative, and so is the
            // abscissa.
            s = lookup(curve, e * eta0 / phi);
            // The secant stiffness may not exceed E; as a ratio the test holds for both signs of
            // e.
            if (s / e > E) s = E * e;
        } else {
            s = std::min(E * (e - phi) + slot(P, kDensification), E * e);
        }
        if (s < 0.0) s *= 1.0 - D;
        // A lambda0 of 0 means damage has not begun. From a start at 1.2 with range 0.4, a stretch
        // of 1.3 gives D = 0.25; the max keeps D from falling when the stretch goes back. Without
        // a range the damage is complete at once.
        if (-s > cap * (1.0 - D0)) {
            if (lambda0 == 0.0) lambda0 = lambda[i];
            D = range > 0.0 ? std::min(std::max(D, (lambda[i] - lambda0) / range), 1.0) : 1.0;
            s = -cap * (1.0 - D0);
        }
        sigma[i] = s;
    }
    if (densified) {
        const double K = slot(P, mat_slot::kBulkModulus), G = slot(P, mat_slot::kShearModulus);
        // ev is negative here, so subtracting adds compression. The logarithms of lambda / lp sum
        // to ev, which makes the G term purely deviatoric.
        const double ev = std::log(J / lock);
        for (int i = 0; i < 3; ++i)
            sigma[i] -= K * ev + 2.0 * G * (std::log(lambda[i] / lp[i]) - ev / 3.0);
    }

    double* sv = h + h_::kViscous - 1;
    const std::int32_t viscosity = nearest(slot(P, kViscosityCurve));
    if (viscosity != 0 && dt > 1.0e-20) {
        const double rate[6] = {deps[0] / dt,       deps[1] / dt,       deps[2] / dt,
                                0.5 * deps[3] / dt, 0.5 * deps[4] / dt, 0.5 * deps[5] / dt};
        const double r =
            std::sqrt(rate[0] * rate[0] + rate[1] * rate[1] + rate[2] * rate[2] +
                      2.0 * (rate[3] * rate[3] + rate[4] * rate[4] + rate[5] * rate[5]));
        const double eta_r = lookup(viscosity, r);
        const double tau = slot(P, kDecayTime);
        beta = tau != 0.0 ? step_decay(dt, tau) : 0.0;
        // rate / r is a unit direction, so under a steady rate sv tends to a stress of norm eta_r.
        // The floor on r avoids dividing by zero when nothing moves.
        const double f = (1.0 - beta) * eta_r / std::max(r, 1.0e-30);
        for (int k = 0; k < 6; ++k)
            sv[k] = beta * sv[k] + f * rate[k];
        // Needs the sv just advanced. Shear products count twice because each tensor shear stands
        // for two components.
        h[h_::kDissipated - 1] += dt * volume *
                                  (sv[0] * rate[0] + sv[1] * rate[1] + sv[2] * rate[2] +
                                   2.0 * (sv[3] * rate[3] + sv[4] * rate[4] + sv[5] * rate[5]));
    }

    // Compression positive inside the model: the principal stresses enter with their sign
    // turned.
    double principal[6] = {};
    // Sums sigma * n * n over the principal directions, one per row of frame, into the order xx,
    // yy, zz, xy, yz, zx.
    for (int i = 0; i < 3; ++i) {
        const double* n = frame + 3 * i;
        principal[0] += sigma[i] * n[0] * n[0];
        principal[1] += sigma[i] * n[1] * n[1];
        principal[2] += sigma[i] * n[2] * n[2];
        principal[3] += sigma[i] * n[0] * n[1];
        principal[4] += sigma[i] * n[1] * n[2];
        principal[5] += sigma[i] * n[0] * n[2];
    }
    // The hysteresis factor covers the foam and viscous stresses but not the branch.
    for (int k = 0; k < 6; ++k)
        stress[k] = Fh * (sv[k] - principal[k]) + sb[k];

    h[h_::kVolumeMin - 1] = std::min(J, J_min);
    h[h_::kCompaction - 1] = 1.0 - J;
    h[h_::kDamage - 1] = D;
    h[h_::kDamageStretch - 1] = lambda0;
}

} // namespace tervane::viscous_foam_body
