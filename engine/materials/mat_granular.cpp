#include "materials/mat_granular.hpp"

#include "core/vector_tensor.hpp"
#include "materials/material_descriptor.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace gs = granular_slot;
namespace hg = granular_history;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

std::int32_t curve_of(const double* P, int k) {
    return static_cast<std::int32_t>(std::lround(slot(P, k)));
}

} // namespace

void mat_granular_update(const double* strain, const double* deps, double* stress, double* history,
                         const double* P) {
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    double s[6] = {stress[0] - mean, stress[1] - mean, stress[2] - mean,
                   stress[3],        stress[4],        stress[5]};

    const double ev = -(strain[0] + strain[1] + strain[2]);
    const double ev_max = std::max(h[hg::kMaxCompaction], ev);
    double p_max = h[hg::kMaxPressure];
    double D = h[hg::kDamage];
    double p = curve_value(curve_of(P, gs::kCompaction), ev);
    if (ev < ev_max)
        p = p_max + K * (ev - ev_max);
    else
        p_max = p;

    const std::int32_t cut_off = curve_of(P, gs::kCutOff);
    const double p_t = cut_off != 0 ? curve_value(cut_off, ev_max) : 0.0;
    if (p < p_t) {
        p = 0.0;
        D = 1.0;
    }

    const double Y = std::max(curve_value(curve_of(P, gs::kStrength), p), 0.0);
    const std::int32_t extra = curve_of(P, gs::kExtraStrength);
    const double Yc = extra != 0 && D < 1.0 ? curve_value(extra, ev_max) : 0.0;

    const double em = (deps[0] + deps[1] + deps[2]) / 3.0;
    for (int i = 0; i < 3; ++i) {
        s[i] += 2.0 * G * (deps[i] - em);
        s[i + 3] += G * deps[i + 3];
    }
    const double q = sym3_von_mises(s);
    double ep = h[hg::kPlasticStrain];
    if (q > Y + Yc) {
        const double rho = (Y + Yc) / q;
        for (double& v : s)
            v *= rho;
        const double dep = 0.5 * (1.0 - rho) * q / G;
        ep += dep;
        const double B0 = slot(P, gs::kB0), B1 = slot(P, gs::kB1);
        if (B0 != 0.0 && p_max > 0.0)
            D += (B1 != 0.0 ? std::pow(1.0 - p / p_max, B1) : 1.0) * dep / B0;
    }

    double applied = p;
    if (ev != ev_max) {
        if (D >= 1.0) applied = std::max(p, 0.0);
        D = std::min(D, 1.0);
    } else {
        D = 0.0;
    }
    for (int i = 0; i < 3; ++i) {
        stress[i] = s[i] - applied;
        stress[i + 3] = s[i + 3];
    }
    h[hg::kPlasticStrain] = ep;
    h[hg::kRelativeDensity] = std::exp(ev);
    h[hg::kMaxCompaction] = ev_max;
    h[hg::kMaxPressure] = p_max;
    h[hg::kDamage] = D;
}

void mat_granular_init(double* history) {
    history[hg::kRelativeDensity - 1] = 1.0;
}

namespace {

void granular_init(InitPoint& c) {
    mat_granular_init(c.H);
}

void granular_group(const FamilyView& v, const GroupCall& g) {
    update_group<DispatchFlags{}>(
        v, g, [](PointArgs& a) { mat_granular_update(a.strain, a.deps, a.stress, a.h, a.P); });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kLines[] = {
    R(7, 1, "Density"), R(7, 2, "Young's modulus"), R(7, 3, "Poisson's ratio"),
    Curve(7, 7, "lcid1"), Curve(7, 8, "lcid2"), Curve(7, 9, "lcid3"), Curve(7, 10, "lcid4"),
    R(7, 11, "B0"), R(7, 12, "B1"),
};
constexpr CurveReference kReferences[] = {
    S(7, 7, 7, req, 2, 1, T_), S(7, 8, 8, req, 2, 2, T_),
    S(7, 9, 9, opt, 2, 3, T_), S(7, 10, 10, opt, 2, 4, T_),
};
constexpr HistoryChannel kChannels[] = {
    {7, 1, 1}, {7, 4, 5}, {7, 32, 2},
};
// clang-format on

} // namespace

// Not split: the curves are read through the curve table's records.
constinit const MaterialDescriptor mat_granular_model{
    .facts = {7, "MAT_GRANULAR", "GRANULAR", "", "", {5, 5, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    .type_name = "granular",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .init = {.routine = granular_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .update = granular_group,
};

} // namespace tervane
