#include "materials/mat_fabric.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace fabric_slot;
namespace h_ = fabric_history;

constexpr std::int32_t kFamilyCount = 4;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}
double& slot(double* P, std::int32_t k) {
    return P[k - 1];
}

} // namespace

FibreResponse fabric_fibre_response(double e, double E, double xi, double toe) {
    if (e <= 0.0) {
        const double s = xi * E * e;
        return {s, 0.5 * e * s};
    }
    if (e < toe)
        return {((1.0 - xi) / 2.0 * e / toe + xi) * e * E,
                ((1.0 - xi) / 6.0 * e * e * e / toe + xi / 2.0 * e * e) * E};
    // The energy is the integral of the stress, so that it joins the toe's at eps_l and
    // grows with the linear law's slope beyond.
    return {(e + (xi / 2.0 - 0.5) * toe) * E,
            0.5 * E * (e * e + (xi - 1.0) * toe * e + (1.0 - xi) * toe * toe / 3.0)};
}

void mat_fabric_update(const double* strain, const double* deps, double* stress, double* h,
                       double V, const double* P, const double* U, std::int32_t& failed) {
    const double dt = time_data[kTimeStep];
    const double E = slot(P, mat_slot::kYoungsModulus);
    const double G = E / (2.0 * slot(P, mat_slot::kPoissonRatio) + 2.0);
    const double K = slot(P, mat_slot::kBulkModulus);
    const double* fraction = P + kFirstFraction - 1;
    const double fraction_sum = fraction[0] + fraction[1] + fraction[2] + fraction[3];

    // Deviatoric strain increment, tensor shear.
    const double mean_inc = (deps[0] + deps[1] + deps[2]) / 3.0;
    const double e[6] = {deps[0] - mean_inc, deps[1] - mean_inc, deps[2] - mean_inc,
                         0.5 * deps[3],      0.5 * deps[4],      0.5 * deps[5]};

    double& Dm = h[h_::kMatrixDamage - 1];
    double* sm = h + h_::kDeviator - 1;
    if (Dm >= 1.0) {
        std::fill(sm, sm + 6, 0.0);
    } else {
        for (int i = 0; i < 6; ++i)
            sm[i] += 2.0 * G * e[i];
    }
    double dep = 0.0;
    const double sy = slot(P, kYield);
    if (const double seff = sym3_von_mises(sm); seff > sy) {
        const double scale = sy / seff;
        for (int i = 0; i < 6; ++i)
            sm[i] *= scale;
        dep = (1.0 - scale) * sy / (3.0 * G);
        h[h_::kDissipated - 1] += (1.0 - fraction_sum) * sy * dep * V;
        h[h_::kPlasticStrain - 1] += dep;
    }
    for (int i = 0; i < 6; ++i)
        stress[i] = sm[i];

    const double t = strain[0] + strain[1] + strain[2];
    const double p = t >= 0.0 ? -K * t
                              : slot(P, kCompactionA) * fraction_sum *
                                        std::pow(std::abs(t), slot(P, kCompactionN)) -
                                    K * t;
    for (int i = 0; i < 3; ++i)
        stress[i] -= p;

    if (const double Wc = slot(P, kCriticalWork); Wc != 0.0 && Dm < 1.0) {
        double value[3];
        sym3_principal_values(stress, value);
        Dm = std::min(Dm + std::max(value[0], 0.0) * dep / Wc, 1.0);
    }

    const double Ef = slot(P, kEf), xi = slot(P, kXi), toe = slot(P, kToe);
    const double f0 = slot(P, kDamageStart), f1 = slot(P, kDamageEnd);
    const double fc = slot(P, kCompressionFailure);
    const double c = slot(P, kRateExponent), rate0 = slot(P, kReferenceRate);
    double largest = -1.0e300;
    double damage_sum = 0.0;
    // Every family with a positive fraction counts, wherever it stands in the list.
    for (std::int32_t i = 0; i < kFamilyCount; ++i) {
        double& D = h[h_::kFibreDamage - 1 + i];
        damage_sum += D;
        if (!(fraction[i] > 0.0)) continue;
        const double* f = h + h_::kFibre - 1 + 3 * i;
        double g[3] = {U[0] * f[0] + U[3] * f[1] + U[5] * f[2],
                       U[3] * f[0] + U[1] * f[1] + U[4] * f[2],
                       U[5] * f[0] + U[4] * f[1] + U[2] * f[2]};
        double lambda = 0.0;
        vec_normalize(g, lambda);
        const double eps = std::log(lambda);
        largest = std::max(largest, eps);
        double& eps_old = h[h_::kFibreStrain - 1 + i];
        double next = D;
        if ((eps > 0.0 || xi != 0.0) && D < 1.0) {
            // A zero step gives no rate.
            const double R =
                dt * rate0 > 0.0 ? std::pow(std::abs(eps - eps_old) / (dt * rate0) + 1.0, c) : 1.0;
            if (eps > f1 * R || eps < fc * R)
                next = 1.0;
            else if (eps > f0 * R)
                next = std::max(D, (eps - f0 * R) / (f1 * R - f0 * R));
            next = std::min(next, 1.0);
        }
        const double Eeff = fraction[i] * Ef * (1.0 - next * next);
        const FibreResponse r = fabric_fibre_response(eps, Eeff, xi, toe);
        stress[0] += r.stress * g[0] * g[0];
        stress[1] += r.stress * g[1] * g[1];
        stress[2] += r.stress * g[2] * g[2];
        stress[3] += r.stress * g[0] * g[1];
        stress[4] += r.stress * g[1] * g[2];
        stress[5] += r.stress * g[2] * g[0];
        h[h_::kDissipated - 1] += (next - D) * V * r.energy;
        damage_sum += next - D;
        D = next;
        eps_old = eps;
    }

    double* v = h + h_::kViscous - 1;
    if (const double mu = slot(P, kViscosity); mu != 0.0) {
        if (time_data[kCurrentTime] > time_start && dt > 0.0) {
            double work = 0.0;
            for (int i = 0; i < 6; ++i) {
                const double now = 2.0 * mu * e[i] / dt;
                stress[i] += now;
                work += deps[i] * (0.5 * V) * (v[i] + now);
                v[i] = now;
            }
            h[h_::kDissipated - 1] += work;
        } else {
            std::fill(v, v + 6, 0.0);
        }
    }

    if (largest >= slot(P, kErodeStrain) && damage_sum == slot(P, kFamilies)) ++failed;
}

void mat_fabric_init(double* P, double* h, double& G_eff, double& K_eff, double& viscous) {
    double a[3] = {1.0, 0.0, 0.0}, b[3] = {0.0, 1.0, 0.0}, n[3] = {0.0, 0.0, 1.0};
    const double* frame = h + h_::kFibre - 1;
    if (std::abs(frame[0]) + std::abs(frame[1]) + std::abs(frame[2]) != 0.0) {
        for (int k = 0; k < 3; ++k) {
            a[k] = frame[k];
            b[k] = frame[3 + k];
            n[k] = frame[6 + k];
        }
    }
    for (int k = 0; k < 3; ++k)
        h[h_::kNormal - 1 + k] = n[k];
    for (std::int32_t i = 0; i < kFamilyCount; ++i) {
        const double theta = slot(P, kFirstAngle + i);
        const double c = std::cos(theta), s = std::sin(theta);
        for (int k = 0; k < 3; ++k)
            h[h_::kFibre - 1 + 3 * i + k] = c * a[k] + s * b[k];
        h[h_::kFibreStrain - 1 + i] = 0.0;
    }

    const double E = slot(P, mat_slot::kYoungsModulus), Ef = slot(P, kEf);
    const double G = E / (2.0 * slot(P, mat_slot::kPoissonRatio) + 2.0);
    G_eff = G + 0.5 * Ef;
    K_eff = slot(P, mat_slot::kBulkModulus) + Ef / 3.0;
    viscous = slot(P, kViscosity) / std::sqrt(2.0 * slot(P, mat_slot::kDensity) * std::max(E, Ef));
    if (slot(P, kReferenceRate) == 0.0) slot(P, kReferenceRate) = 1.0;
    const double fc = slot(P, kCompressionFailure);
    slot(P, kCompressionFailure) = fc != 0.0 ? -std::abs(fc) : -1.0e20;
    std::int32_t families = 0;
    for (std::int32_t i = 0; i < kFamilyCount; ++i)
        families += slot(P, kFirstFraction + i) > 0.0 ? 1 : 0;
    slot(P, kFamilies) = families;
}

namespace {

void fabric_init(InitPoint& c) {
    mat_fabric_init(c.P, c.H, c.o[0], c.o[1], c.o[2]);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Count};

void fabric_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) { soft_body::fabric44(a); });
}

using namespace slot_lines;
using namespace standin_steps;

constexpr SlotLine kLines[] = {
    R(44, 1, "Density"),
    R(44, 2, "Young's modulus"),
    R(44, 3, "Poisson's ratio"),
    R(44, 7, "E_f"),
    R(44, 8, "eps_l"),
    R(44, 9, "eps_f0", D::double_1e20),
    R(44, 10, "eps_f1", D::double_1e20),
    R(44, 11, "eps_erode", D::double_1e20),
    R(44, 12, "sig_y"),
    R(44, 15, "ang_1"),
    R(44, 16, "ang_2"),
    R(44, 17, "ang_3"),
    R(44, 18, "ang_4"),
    R(44, 19, "vf_1"),
    R(44, 20, "vf_2"),
    R(44, 21, "vf_3"),
    R(44, 22, "vf_4"),
    R(44, 23, "mu"),
    R(44, 24, "xi"),
    R(44, 25, "c"),
    R(44, 26, "eps_0"),
    R(44, 27, "W_c"),
    R(44, 28, "eps_fc"),
};
constexpr HistoryChannel kChannels[] = {
    {44, 1, 1},  {44, 42, 13}, {44, 43, 14},  {44, 44, 15},  {44, 45, 16},
    {44, 64, 3}, {44, 99, 35}, {44, 100, 36}, {44, 101, 37}, {44, 102, 38},
};

} // namespace

constinit const MaterialDescriptor mat_fabric_model{
    .facts = {44,
              "MAT_FABRIC",
              "FABRIC",
              "2:4 3:5 9:5 14:5 15:5 25:11 28:12 29:5",
              "",
              {38, 3, 0, 3, 0, 0, 0, 0, 17, 0, 0, 0, 0}},
    .type_name = "fabric",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.after_defaults = fabric_after_defaults, .after_echo = fabric_after_echo},
    .init = {.routine = fabric_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kO3},
             .zeroed = 2},
    .dispatch = kDispatch,
    .update = fabric_group,
    .split_groups = true,
};

} // namespace tervane
