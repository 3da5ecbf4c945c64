#include "materials/mat_jh_ceramic.hpp"

#include "core/messages.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace js = jh_ceramic_slot;
namespace hj = jh_ceramic_history;

constexpr std::int32_t kInvalidValue = 171;
// No fracture strain below this: damage would grow without bound in one step.
constexpr double kFractureStrainFloor = 1.0e-10;

inline double slot(const double* P, int k) {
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

Strengths strengths(const Constants& c, double p_star, double R) {
    Strengths s{};
    s.intact = c.A * std::pow(std::max(p_star + c.T_star, 0.0), c.N) * R * c.sigma_hel;
    s.fractured = c.fractured_is_intact
                      ? s.intact
                      : c.B * std::pow(std::max(p_star, 0.0), c.M) * R * c.sigma_hel;
    return s;
}

// Needed by plastic steps only. D2 = 0 gives D1 whatever the pressure (pow(0, 0) is 1).
double fracture_strain(const Constants& c, double p_star) {
    return c.D1 * std::pow(std::max(p_star + c.T_star, 0.0), c.D2);
}

double cap(const Constants& c, double D) {
    return c.smax_i + D * (c.smax_f - c.smax_i);
}

double capped(const Constants& c, const Strengths& s, double D) {
    return std::min(s.intact + D * (s.fractured - s.intact), cap(c, D));
}

// The pressure released from the lost elastic energy, added while the damage grows under
// compression; a strength that rose instead of fell adds nothing.
double bulking(double K1, double mu, double dP, double beta, double y_old, double y_new,
               double energy_modulus) {
    const double root = (K1 * mu + dP) * (K1 * mu + dP) +
                        beta * K1 * (y_old * y_old - y_new * y_new) / energy_modulus;
    return -K1 * mu + std::sqrt(std::max(root, 0.0));
}

} // namespace

void mat_jh_ceramic_update(const double* deps, double* stress, std::int32_t& flag, double* history,
                           const double* P, double V, double V0, double& bulk_max) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, mat_slot::kShearModulus);
    const double dt = time_data[kTimeStep];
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
                    D + dp / std::max(fracture_strain(c, p_star_old), kFractureStrainFloor), 1.0);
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
            const double eps_f = std::max(fracture_strain(c, p_star), kFractureStrainFloor);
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
    if (failure_type == 1 && D >= 1.0) {
        flag = 1;
        mesh_changed_mark();
    }
}

void mat_jh_ceramic_init(double* P, double* history) {
    double* h = history - 1;
    if (P[js::kN - 1] == 0.0) P[js::kN - 1] = 1.0;
    // The processing gives eps0 its default; a block that reaches here without one would
    // divide by zero in the rate term.
    if (P[js::kRate0 - 1] == 0.0) P[js::kRate0 - 1] = 1.0;
    if (P[js::kD1 - 1] == 0.0) P[js::kD1 - 1] = kFractureStrainFloor;
    if (h[hj::kRelativeVolume] == 0.0) h[hj::kRelativeVolume] = 1.0;
}

namespace {

void jh_ceramic_init(InitPoint& c) {
    mat_jh_ceramic_init(c.P, c.H);
}

// Only the two formulations exist: any other value would leave the points without pressure.
void jh_ceramic_after_echo(MaterialWork& m) {
    standin_steps::jh_ceramic_after_echo(m);
    const double v = m.slot(js::kFormulation);
    if (v != 0.0 && v != 1.0) msg_error(m.family(), -1, 4 + m.t, 5, kInvalidValue, 1);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Flag, .words = kWordK};

void jh_ceramic_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_jh_ceramic_update(a.deps, a.stress, a.flag, a.h, a.P, a.V, a.V0, a.K);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kLines[] = {
    R(20, 1, "Density"), Shear(20), R(20, 7, "A"), R(20, 8, "B"), R(20, 9, "C"),
    R(20, 10, "m"), R(20, 11, "n"), R(20, 12, "eps0", D::unit_rate), R(20, 13, "T"),
    R(20, 14, "sfmax"), R(20, 15, "hel"), R(20, 16, "phel"), R(20, 28, "shel"),
    R(20, 17, "beta"), R(20, 18, "D1"), R(20, 19, "D2"), R(20, 20, "K1"), R(20, 21, "K2"),
    R(20, 22, "K3"), Trunc(20, 23, "erode"), R(20, 24, "Smax_i", D::double_1e20),
    R(20, 25, "Smax_f", D::double_1e20),
};
constexpr HistoryChannel kChannels[] = {
    {20, 1, 1}, {20, 4, 4}, {20, 5, 2}, {20, 32, 5},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_jh_ceramic_model{
    .facts = {20,
              "MAT_JH_CERAMIC",
              "JH_CERAMIC",
              "2:4 3:5 14:12 15:5 17:5 18:5 22-24:5",
              "2:5 3:5",
              {6, 4, 0, 4, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    .type_name = "Johnson-Holmquist ceramic",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::jh_ceramic_elastic,
                   .failure = standin_steps::jh_ceramic_failure,
                   .before_echo = standin_steps::jh_ceramic_before_echo,
                   .after_echo = jh_ceramic_after_echo,
                   .sanity = {.youngs_message = 235}},
    .init = {.routine = jh_ceramic_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kDispatch,
    .update = jh_ceramic_group,
    .split_groups = true,
};

} // namespace tervane
