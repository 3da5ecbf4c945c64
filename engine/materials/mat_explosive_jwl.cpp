#include "materials/mat_explosive_jwl.hpp"

#include "core/run_phase.hpp"
#include "materials/mat_lee_tarver.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace s_ = explosive_jwl_slot;
namespace h_ = explosive_jwl_history;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

double jwl_pressure_of(const double* P, double V, double e) {
    const double* c = P + s_::kJwl - 1;
    return jwl_eos_pressure(c[0], c[1], c[2], c[3], c[4], V, e);
}

} // namespace

void mat_explosive_jwl_update(const double* strain, const double* deps, double* stress, double* h,
                              const double* P, double& K, double dt, double t) {
    const double G = slot(P, mat_slot::kShearModulus);
    const double Kb = slot(P, mat_slot::kBulkModulus);
    const double rho0 = slot(P, mat_slot::kDensity);
    const double ev = strain[0] + strain[1] + strain[2];
    const double J = std::exp(ev);
    const double dv = deps[0] + deps[1] + deps[2];
    const double rate = dt > 0.0 ? dv / dt : 0.0;

    const double q_old = h[h_::kViscosity - 1];
    double Ev = h[h_::kEnergy - 1];
    Ev -= (h[h_::kPressure - 1] + Ev) * dv * 0.5;

    double s[6];
    double p = 0.0, Km = 0.0, elastic = 0.0;
    double ep = h[h_::kPlasticStrain - 1];
    if (h[h_::kLightingTime - 1] > t) {
        p = -Kb * ev;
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
        std::fill(s, s + 6, 0.0);
        if (h[h_::kBurnt - 1] == 0.0) {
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
    h[h_::kInternalEnergy - 1] = h[h_::kInitialVolume - 1] * J * Ev;
}

void mat_explosive_jwl_update(const double* strain, const double* deps, double* stress, double* h,
                              const double* P, double& K) {
    mat_explosive_jwl_update(strain, deps, stress, h, P, K, time_data[kTimeStep],
                             time_data[kCurrentTime]);
}

void mat_explosive_jwl_init(const double* P, double* stress, double* h, double V0) {
    const double e0 = slot(P, s_::kEnergy);
    if (h[h_::kLightingTime - 1] == 0.0) h[h_::kLightingTime - 1] = kJwlUnlit;
    if (h[h_::kLightingTime - 1] < 0.0) {
        // Detonated at the start: gas at its detonation energy from the first cycle.
        h[h_::kEnergy - 1] = e0;
        h[h_::kInternalEnergy - 1] = V0 * e0;
        h[h_::kBurnt - 1] = 1.0;
        const double p = jwl_pressure_of(P, 1.0, e0);
        stress[0] = stress[1] = stress[2] = -p;
    } else {
        h[h_::kBurnt - 1] = 0.0;
    }
    const double L = std::cbrt(V0);
    const double D = slot(P, s_::kVelocity);
    h[h_::kLength - 1] = L;
    h[h_::kChemicalEnergy - 1] = V0 * e0 * (1.0 - h[h_::kBurnt - 1]);
    h[h_::kInitialVolume - 1] = V0;
    // Without a detonation velocity the run time of the front across the point is unknown.
    h[h_::kBurnTime - 1] = (D > 0.0 ? L / D : 0.0) + slot(P, s_::kBurnTimeOffset);
    if (h[h_::kDensityFactor - 1] == 0.0) h[h_::kDensityFactor - 1] = 1.0;
}

namespace {

void jwl_init(InitPoint& c) {
    mat_explosive_jwl_init(c.P, c.S, c.H, c.V);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Count, .words = kWordK};

void jwl_group(const FamilyView& v, const GroupCall& g) {
    const double dt = time_data[kTimeStep], t = time_data[kCurrentTime];
    update_group<kDispatch>(v, g, [dt, t](PointArgs& a) {
        mat_explosive_jwl_update(a.strain, a.deps, a.stress, a.h, a.P, a.K, dt, t);
    });
}

using namespace slot_lines;
// clang-format off
constexpr SlotLine kLines[] = {
    R(71, 1, "Density"), R(71, 2, "Young's modulus"), R(71, 3, "Poisson's ratio"),
    R(71, 7, "s0"), R(71, 8, "Q"), R(71, 9, "C"), R(71, 10, "s (Gruneisen EOS)"),
    R(71, 11, "Gamma (Gruneisen EOS)"), R(71, 15, "A"), R(71, 16, "B"), R(71, 17, "R1"),
    R(71, 18, "R2"), R(71, 19, "ohm"), R(71, 20, "e0"), R(71, 21, "D"), R(71, 23, "eab"),
    R(71, 24, "a"), R(71, 25, "m"), R(71, 26, "n"), R(71, 27, "p0"), R(71, 28, "kappa"),
};
// clang-format on

// Channels: 0 density, 1 effective plastic strain, 3 temperature, 46 burn fraction (the burnt
// flag), 92 lighting time.
constexpr HistoryChannel kChannels[] = {
    {71, 0, h_::kDensity}, {71, 1, h_::kPlasticStrain}, {71, 3, h_::kTemperature},
    {71, 46, h_::kBurnt},  {71, 92, h_::kLightingTime},
};

} // namespace

constinit const MaterialDescriptor mat_explosive_jwl_model{
    .facts = {.type = 71,
              .command = "MAT_EXPLOSIVE_JWL",
              .words = "EXPLOSIVE_JWL",
              .field_unit_tags = "2:4 3:5 9:5 10:5 17:5 18:5 22:5 23:7 24:3",
              .history = {.count = h_::kCount,
                          .damage = h_::kPlasticStrain,
                          .crack_damage = h_::kPlasticStrain,
                          .temperature = h_::kTemperature}},
    .type_name = "explosive JWL",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.thermal_slot = true, .before_echo = standin_steps::gpu_host_before_echo},
    .init = {.routine = jwl_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kZero}},
    .dispatch = kDispatch,
    .update = jwl_group,
    .split_groups = true,
};

} // namespace tervane
