#pragma once
// The point update of the Johnson-Holmquist ceramic (type 20), written once for the CPU loop
// and the device units (mat_jh_ceramic.hpp gives the slots and the history); dt is the time
// step.

#include "core/device_callable.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_jh_ceramic.hpp"
#include "materials/material_blocks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::jh_ceramic_body {

namespace js = jh_ceramic_slot;
namespace hj = jh_ceramic_history;

// No fracture strain below this: damage would grow without bound in one step.
inline constexpr double kFractureStrainFloor = 1.0e-10;

TV_HD inline double slot(const double* P, int k) {
    return P[k - 1];
}

// The strengths at one normalised pressure P* = p / phel.
struct Strengths {
    double intact;    // si
    double fractured; // sf
};

struct Constants {
    double A, B, M, N, T_star, sigma_hel, D1, D2, smax_i, smax_f;
    bool fractured_is_intact; // failure type 2 and more
};

TV_HD inline Strengths strengths(const Constants& c, double p_star, double R) {
    Strengths s{};
    s.intact = c.A * std::pow(std::max(p_star + c.T_star, 0.0), c.N) * R * c.sigma_hel;
    s.fractured = c.fractured_is_intact
                      ? s.intact
                      : c.B * std::pow(std::max(p_star, 0.0), c.M) * R * c.sigma_hel;
    return s;
}

// Needed by plastic steps only. D2 = 0 gives D1 whatever the pressure (pow(0, 0) is 1).
TV_HD inline double fracture_strain(const Constants& c, double p_star) {
    return c.D1 * std::pow(std::max(p_star + c.T_star, 0.0), c.D2);
}

TV_HD inline double cap(const Constants& c, double D) {
    return c.smax_i + D * (c.smax_f - c.smax_i);
}

TV_HD inline double capped(const Constants& c, const Strengths& s, double D) {
    return std::min(s.intact + D * (s.fractured - s.intact), cap(c, D));
}

// The pressure released from the lost elastic energy, added while the damage grows under
// compression; a strength that rose instead of fell adds nothing.
TV_HD inline double bulking(double K1, double mu, double dP, double beta, double y_old,
                            double y_new, double energy_modulus) {
    const double root = (K1 * mu + dP) * (K1 * mu + dP) +
                        beta * K1 * (y_old * y_old - y_new * y_new) / energy_modulus;
    return -K1 * mu + std::sqrt(std::max(root, 0.0));
}

// One point; true when the point fails its element (failure type 1, fully damaged).
TV_HD inline bool point(const double* deps, double* stress, double* history, const double* P,
                        double V, double V0, double& bulk_max, double dt) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, mat_slot::kShearModulus);
    const double phel = slot(P, js::kPhel);
    const double K1 = slot(P, js::kK1), K2 = slot(P, js::kK2), K3 = slot(P, js::kK3);
    const auto failure_type = static_cast<std::int32_t>(std::lround(slot(P, kSlotFailureType)));
    const Constants c{slot(P, js::kA),          slot(P, js::kB),
                      slot(P, js::kM),          slot(P, js::kN),
                      slot(P, js::kT) / phel,   slot(P, js::kSigmaHel),
                      slot(P, js::kD1),         slot(P, js::kD2),
                      slot(P, js::kSmaxIntact), slot(P, js::kSmaxFractured),
                      failure_type >= 2};

    const double mu = V0 / V - 1.0;
    const double p_old = -(stress[0] + stress[1] + stress[2]) / 3.0;
    double pe = K1 * mu;
    double stiffness = K1;
    if (mu > 0.0) {
        pe = mu * (K1 + mu * (K2 + mu * K3));
        stiffness = std::exp(mu) * (K1 + 2.0 * K2 * mu + 3.0 * K3 * mu * mu);
    }
    bulk_max = std::max(bulk_max, stiffness);

    // Trial deviator and the equivalent deviatoric strain increment.
    const double mean_s = -p_old;
    const double mean_e = (deps[0] + deps[1] + deps[2]) / 3.0;
    double s[6];
    double dd = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double e = deps[i] - mean_e;
        s[i] = stress[i] - mean_s + 2.0 * G * e;
        s[i + 3] = stress[i + 3] + G * deps[i + 3];
        dd += e * e + 0.5 * deps[i + 3] * deps[i + 3];
    }
    const double f = sym3_von_mises(s);
    double R = 1.0;
    if (dt > 1.0e-20) {
        const double d_eq = std::sqrt(2.0 / 3.0 * dd);
        R = 1.0 + slot(P, js::kC) * std::log(std::max(d_eq / (slot(P, js::kRate0) * dt), 1.0));
    }

    double ep = h[hj::kPlasticStrain];
    double dP = h[hj::kBulking];
    double D = h[hj::kDamage];
    double scale = 1.0;

    if (std::lround(slot(P, js::kFormulation)) == 0) {
        const double p_star_old = p_old / phel;
        const Strengths s_old = strengths(c, p_star_old, R);
        const double sy = capped(c, s_old, D);
        if (f > sy) {
            const double dp = (f - sy) / (3.0 * G);
            ep += dp;
            if (D < 1.0) {
                const Strengths s_new = strengths(c, (pe + dP) / phel, R);
                const double D_new = std::min(
                    D + dp / std::max(fracture_strain(c, p_star_old), double{kFractureStrainFloor}),
                    1.0);
                scale = capped(c, s_old, D_new) / f;
                if (pe > 0.0)
                    dP = bulking(K1, mu, dP, slot(P, js::kBeta), capped(c, s_new, D),
                                 capped(c, s_new, D_new), 3.0 * G);
                D = D_new;
            } else {
                // Fully damaged: back to the capped fractured strength (the cap holds here as
                // it holds in the yield test above; the bare fractured strength could lie
                // above the trial stress and inflate it).
                scale = sy / f;
            }
        }
    } else {
        const double p_star = (pe + dP) / phel;
        const Strengths st = strengths(c, p_star, R);
        const double rate = slot(P, js::kFilterRate);
        const double fs = rate != 0.0 ? f + (h[hj::kFilteredStress] - f) * std::exp(-rate * dt) : f;
        const double sy = st.intact + D * (st.fractured - st.intact);
        if (fs > sy && f > sy) {
            const double eps_f = std::max(fracture_strain(c, p_star), double{kFractureStrainFloor});
            if (D < 1.0) {
                const double soft = st.fractured - st.intact;
                const double num = 3.0 * G * eps_f * sy + soft * f;
                if (num > 0.0)
                    scale = num / ((3.0 * G * eps_f + soft) * f);
                else
                    scale = sy > 0.0 ? st.fractured / sy : 0.0;
            } else {
                scale = sy / f;
            }
            const double dp = f / 3.0 * (1.0 - scale) / G;
            ep += dp;
            const double D_new = std::min(D + dp / eps_f, 1.0);
            if (D < 1.0 && pe > 0.0)
                dP = bulking(K1, mu, dP, slot(P, js::kBeta), sy,
                             st.intact + D_new * (st.fractured - st.intact), 6.0 * G);
            D = D_new;
        }
    }

    double p = pe + dP;
    if (failure_type < 2 && D >= 1.0 && p < 0.0) p = 0.0;
    for (int i = 0; i < 3; ++i) {
        stress[i] = scale * s[i] - p;
        stress[i + 3] = scale * s[i + 3];
    }
    h[hj::kPlasticStrain] = ep;
    h[hj::kBulking] = dP;
    h[hj::kDamage] = D;
    h[hj::kRelativeVolume] = V0 / V;
    return failure_type == 1 && D >= 1.0;
}

} // namespace tervane::jh_ceramic_body
