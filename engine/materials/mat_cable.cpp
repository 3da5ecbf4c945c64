#include "materials/mat_cable.hpp"

#include "core/vector_tensor.hpp"
#include "materials/material_descriptor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace cable_slot;
namespace h_ = cable_history;

constexpr double kUnset = 1.0e20;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}
double& slot(double* P, std::int32_t k) {
    return P[k - 1];
}

} // namespace

double cable_fibre_stress(const double* P, double e) {
    const double et = slot(P, kTransitionStrain);
    if (e > et) return slot(P, kTransitionStress) + slot(P, kEt) * (e - et);
    return slot(P, kE0) * e + slot(P, kE2) * e * e;
}

namespace {

// The matrix stress (into stress) and the volume strain, which the fibres need; runs before
// the principal frame, on which it does not depend.
[[gnu::always_inline]] inline double cable_matrix(const CableArgs& c) {
    const double* P = c.P;
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    const double ev = c.strain[0] + c.strain[1] + c.strain[2] +
                      (slot(P, mat_slot::kReferenceTemperature) - c.h[h_::kTemperature - 1]) *
                          slot(P, mat_slot::kExpansion);
    for (int i = 0; i < 3; ++i)
        c.stress[i] = 2.0 * G * (c.strain[i] - ev / 3.0) + K * ev;
    for (int i = 3; i < 6; ++i)
        c.stress[i] = G * c.strain[i];
    return ev;
}

// The fibres along the principal stretch directions, their damage and failure, the history
// and the time-step moduli.
[[gnu::always_inline]] inline void cable_fibres(const CableArgs& c, double ev,
                                                const StretchFrame& f) {
    const double* P = c.P;
    double* h = c.h;
    const double G = slot(P, mat_slot::kShearModulus), K = slot(P, mat_slot::kBulkModulus);
    const double l1 = f.ln[0], l2 = f.ln[1], l3 = f.ln[2];
    // Logarithmic principal strains whose volumetric part is the matrix's; a fibre shorter
    // than that carries nothing.
    const double shift = (ev - (l1 + l2 + l3)) / 3.0;
    const double e[3] = {std::max(0.0, l1 + shift), std::max(0.0, l2 + shift),
                         std::max(0.0, l3 + shift)};
    double s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = cable_fibre_stress(P, e[i]);
    const double emax = std::max({e[0], e[1], e[2]});
    const double E0 = slot(P, kE0), E2 = slot(P, kE2), et = slot(P, kTransitionStrain);
    c.G_eff = std::max(c.G_eff, G + 0.5 * E0 + std::min(et, emax) * E2);
    c.K_eff = std::max(c.K_eff, K + E0 / 3.0 + std::min(et, emax) * E2);

    const double ef = slot(P, kFailureStrain), es = slot(P, kOnsetStrain);
    double D = h[h_::kDamage - 1];
    bool fails = emax > ef;
    if (!fails) {
        const double next = emax > es ? std::max(D, (emax - es) / (ef - es)) : D;
        if (next >= 1.0) {
            fails = true;
        } else {
            const double cap = slot(P, kMaxStress);
            for (double& v : s)
                v = std::min(v, cap);
            D = next;
        }
    }
    if (fails) {
        ++c.failed;
        D = 1.0;
        s[0] = s[1] = s[2] = 0.0;
    }
    double* stress = c.stress;
    for (int k = 0; k < 3; ++k) {
        const double* n = f.frame + 3 * k;
        stress[0] += s[k] * n[0] * n[0];
        stress[1] += s[k] * n[1] * n[1];
        stress[2] += s[k] * n[2] * n[2];
        stress[3] += s[k] * n[0] * n[1];
        stress[4] += s[k] * n[1] * n[2];
        stress[5] += s[k] * n[2] * n[0];
    }
    h[h_::kExcess - 1] = std::max(h[h_::kExcess - 1], emax - es);
    h[h_::kDamage - 1] = D;
}

} // namespace

[[gnu::flatten]] void mat_cable_update(const double* strain, const double* U, double* stress,
                                       std::int32_t& failed, double* h, const double* P,
                                       double& G_eff, double& K_eff) {
    const CableArgs c{strain, U, stress, failed, h, P, G_eff, K_eff};
    const double ev = cable_matrix(c);
    StretchFrame f;
    sym3_stretch_frame(U, f);
    cable_fibres(c, ev, f);
}

[[gnu::flatten]] void mat_cable_update_pair(const CableArgs& a, const CableArgs& b) {
    const double ev_a = cable_matrix(a);
    const double ev_b = cable_matrix(b);
    StretchFrame fa, fb;
    sym3_stretch_frame_pair(a.U, b.U, fa, fb);
    cable_fibres(a, ev_a, fa);
    cable_fibres(b, ev_b, fb);
}

void mat_cable_init(double* P, double& G_eff, double& K_eff) {
    const double E0 = slot(P, kE0), E2 = slot(P, kE2), Et = slot(P, kEt);
    G_eff = slot(P, mat_slot::kShearModulus) + 0.5 * E0;
    K_eff = slot(P, mat_slot::kBulkModulus) + E0 / 3.0;
    const double smax = slot(P, kMaxStress) != 0.0 ? slot(P, kMaxStress) : kUnset;
    double et = kUnset, st = kUnset;
    if (Et != 0.0 && E2 != 0.0) {
        // Where the slope E0 + 2 E2 e of the quadratic reaches Et.
        et = 0.5 * (Et - E0) / E2;
        st = (E2 * et + E0) * et;
    }
    double es = 0.0;
    if (smax > st)
        es = (smax - st) / Et + et;
    else if (E2 != 0.0)
        es = std::sqrt(0.25 * (E0 / E2) * (E0 / E2) + smax / E2) - 0.5 * E0 / E2;
    else
        es = smax / E0;
    if (slot(P, kFailureStrain) == 0.0) slot(P, kFailureStrain) = kUnset;
    slot(P, kMaxStress) = smax;
    slot(P, kOnsetStrain) = es != 0.0 ? es : kUnset;
    slot(P, kTransitionStress) = st;
    slot(P, kTransitionStrain) = et;
}

namespace {

void cable_init(InitPoint& c) {
    mat_cable_init(c.P, c.o[0], c.o[1]);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Count, .words = kWordG | kWordK};

void cable_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_cable_update(a.strain, a.U, a.stress, a.failed, a.h, a.P, a.G, a.K);
    });
}

using namespace slot_lines;

constexpr SlotLine kLines[] = {
    R(35, 1, "Density"), R(35, 2, "Young's modulus"), R(35, 3, "Poisson's ratio"), R(35, 7, "Ef"),
    R(35, 8, "Ef2"),
};
constexpr HistoryChannel kChannels[] = {{35, 1, 1}, {35, 3, 3}, {35, 4, 2}};

} // namespace

constinit const MaterialDescriptor mat_cable_model{
    .facts =
        {35, "MAT_CABLE", "CABLE", "2:4 3:5 9:5 10:5", "", {3, 2, 0, 2, 0, 0, 1, 3, 0, 0, 0, 0, 0}},
    .type_name = "cable",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.thermal_slot = true},
    .init = {.routine = cable_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .once_per_element = true},
    .dispatch = kDispatch,
    .update = cable_group,
    .split_groups = true,
};

} // namespace tervane
