#include "materials/mat_hoek_brown.hpp"

#include "core/vector_tensor.hpp"
#include "materials/material_descriptor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace hs = hoek_brown_slot;
namespace hh = hoek_brown_history;

// Degrees to radians as the dilation angle is converted: a shade short of pi / 180, which
// keeps 1 - sin(90 degrees) above 0.
constexpr double kDegree = 0.017453;
// The base of the strength power is kept above this, so that the strength stays defined in
// tension beyond sigma_t.
constexpr double kBaseFloor = 1.0e-6;
constexpr double kTolerance = 1.0e-3;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

double equivalent(double a, double b, double c) {
    const double m = (a + b + c) / 3.0;
    return std::sqrt(1.5 * ((a - m) * (a - m) + (b - m) * (b - m) + (c - m) * (c - m)));
}

} // namespace

void mat_hoek_brown_init(double* P) {
    const double gsi = slot(P, hs::kGsi), D = slot(P, hs::kDisturbance);
    const double mb = slot(P, hs::kMi) * std::exp((gsi - 100.0) / (28.0 - 14.0 * D));
    const double s = std::exp((gsi - 100.0) / (9.0 - 3.0 * D));
    P[hs::kMb - 1] = mb;
    P[hs::kS - 1] = s;
    P[hs::kA - 1] = std::exp(-gsi / 15.0) / 6.0 + 0.4997878943664434;
    P[hs::kSigT - 1] = slot(P, hs::kSigCi) * s / mb;
}

void mat_hoek_brown_update(const double* strain, const double* deps, double* stress,
                           double* history, const double* P) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    const double ev_inc = deps[0] + deps[1] + deps[2];
    for (int i = 0; i < 3; ++i) {
        stress[i] += K * ev_inc + 2.0 * G * (deps[i] - ev_inc / 3.0);
        stress[i + 3] += G * deps[i + 3];
    }

    double lambda[3]; // largest, smallest, middle
    sym3_principal_values(stress, lambda);
    const double s_max = lambda[0], s_min = lambda[1];
    const double s_mid = (stress[0] + stress[1] + stress[2]) - s_max - s_min;
    const double sig_ci = slot(P, hs::kSigCi), mb = slot(P, hs::kMb), s = slot(P, hs::kS),
                 a = slot(P, hs::kA);
    const double f = sig_ci * std::pow(std::max(s - mb * s_max / sig_ci, kBaseFloor), a);
    const double span = s_max - s_min;
    if (span > f) {
        double frame[9]; // rows: directions of the largest, smallest, middle value
        const double values[3] = {s_max, s_min, s_mid};
        sym3_principal_directions(stress, values, frame);
        const double s1 = -s_min, s2 = -s_mid, s3 = -s_max; // compression positive

        const double psi_max = slot(P, hs::kPsiMax), sig_psi = slot(P, hs::kSigPsi);
        double psi = 0.0;
        if (s3 <= sig_psi) {
            psi = s_max >= 0.0
                      ? std::min(psi_max + (psi_max - 90.0) * s3 / slot(P, hs::kSigT), 90.0)
                      : (sig_psi - s3) * psi_max / sig_psi;
        }
        const double sin_psi = std::sin(psi * kDegree);
        const double q_trial = equivalent(s_max, s_min, s_mid);

        double beta = f / span, lo = beta, hi = 1.0;
        double s1n = s1, s3n = s3, ev = 0.0;
        for (int pass = 1; pass <= kHoekBrownPasses; ++pass) {
            const double removed = (1.0 - beta) * span;
            const double e1 = removed * 0.5 / G;
            const double e3 = removed * (-1.0 - sin_psi) / ((1.0 - sin_psi) * 2.0 * G);
            ev = (e1 + e3) / 3.0;
            s1n = s1 - K * ev + 2.0 * G * (ev - e1);
            s3n = s3 - K * ev + 2.0 * G * (ev - e3);
            if (pass == kHoekBrownPasses) break;
            const double hb = sig_ci * std::pow(std::max(mb * s3n / sig_ci + s, kBaseFloor), a);
            const double g = (s1n - s3n - hb) / hb;
            if (std::fabs(g) <= kTolerance) break;
            if (g > 0.0) {
                if (beta < hi) hi = beta;
            } else {
                lo = beta;
            }
            beta = 0.5 * (lo + hi);
        }
        const double s2n = std::clamp(s2 - K * ev + 2.0 * G * ev, s3n, s1n);
        // Back to tension positive along the trial directions.
        const double v[3] = {-s3n, -s1n, -s2n};
        for (int k = 0; k < 6; ++k)
            stress[k] = 0.0;
        constexpr int kI[6] = {0, 1, 2, 0, 1, 2}, kJ[6] = {0, 1, 2, 1, 2, 0};
        for (int r = 0; r < 3; ++r) {
            const double* n = frame + 3 * r;
            for (int k = 0; k < 6; ++k)
                stress[k] += v[r] * n[kI[k]] * n[kJ[k]];
        }
        h[hh::kPlasticStrain] += (q_trial - equivalent(s1n, s2n, s3n)) / (3.0 * G);
    }
    h[hh::kPlasticVolume] =
        (stress[0] + stress[1] + stress[2]) / (3.0 * K) - (strain[0] + strain[1] + strain[2]);
}

namespace {

void hoek_brown_init(InitPoint& c) {
    mat_hoek_brown_init(c.P);
}

void hoek_brown_group(const FamilyView& v, const GroupCall& g) {
    update_group<DispatchFlags{}>(
        v, g, [](PointArgs& a) { mat_hoek_brown_update(a.strain, a.deps, a.stress, a.h, a.P); });
}

using namespace slot_lines;

// clang-format off
constexpr SlotLine kLines[] = {
    R(42, 1, "Density"), R(42, 2, "Young's modulus"), R(42, 3, "Poisson's ratio"),
    R(42, 7, "sig_ci"), R(42, 8, "m_i"), R(42, 9, "GSI"), R(42, 10, "D"), R(42, 11, "psi_max"),
    R(42, 12, "sig_psi"),
};
constexpr HistoryChannel kChannels[] = {
    {42, 1, 1}, {42, 32, 2},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_hoek_brown_model{
    .facts = {42,
              "MAT_HOEK_BROWN",
              "HOEK_BROWN",
              "2:4 3:5 9:5",
              "",
              {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    .type_name = "Hoek-Brown",
    .block = kLines,
    .channels = kChannels,
    .init = {.routine = hoek_brown_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .update = hoek_brown_group,
    .split_groups = true,
};

} // namespace tervane
