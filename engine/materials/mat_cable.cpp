/*
 * Derives the fibre constants of the cable model and updates its points, adding tension-only fibre
 * stresses to an elastic matrix stress. mat_cable_init has to run first, because the fibre law
 * reads the transition and onset slots it writes into P. During a step cable_group passes points,
 * singly or in pairs, to the stages in cable_body, which advance the damage in h and raise the
 * moduli.
 */
#include "materials/mat_cable.hpp"

#include "core/vector_tensor.hpp"
#include "materials/mat_cable_body.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/material_descriptor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace cable_slot;
namespace h_ = cable_history;
using cable_body::cable_fibres;
using cable_body::cable_matrix;
using cable_body::cable_stress_out;

constexpr double kUnset = 1.0e20;

// Slots count from one, so slot 7 is P[6]; the reference lets the initialisation write the block.
double& slot(double* P, std::int32_t k) {
    return P[k - 1];
}

} // namespace

double cable_fibre_stress(const double* P, double e) {
    return cable_body::fibre_stress(P, e);
}

[[gnu::flatten]] void mat_cable_update(const double* strain, const double* U, double* stress,
                                       std::int32_t& failed, double* h, const double* P,
                                       double& G_eff, double& K_eff) {
    cable_body::point(strain, U, stress, failed, h, P, G_eff, K_eff);
}

// The matrix stage comes first because the fibres need its volume strain ev; stresses are written
// out only after the fibres of both points are done.
[[gnu::flatten]] void mat_cable_update_pair(const CableArgs& a, const CableArgs& b) {
    const CableArgs* const pts[2] = {&a, &b};
    Lanes<2> ev, sigma[6];
    cable_matrix<2>(pts, ev, sigma);
    StretchFrame fa, fb;
    sym3_stretch_frame_pair(a.U, b.U, fa, fb);
    double s[2][3];
    cable_fibres(a, ev[0], fa, s[0]);
    cable_fibres(b, ev[1], fb, s[1]);
    const StretchFrame* const frames[2] = {&fa, &fb};
    cable_stress_out<2>(pts, frames, s, sigma);
}

void mat_cable_init(double* P, double& G_eff, double& K_eff) {
    const double E0 = slot(P, kE0), E2 = slot(P, kE2), Et = slot(P, kEt);
    // These equal the moduli of the update at zero fibre strain, where its E2 term vanishes.
    G_eff = slot(P, mat_slot::kShearModulus) + 0.5 * E0;
    K_eff = slot(P, mat_slot::kBulkModulus) + E0 / 3.0;
    const double smax = slot(P, kMaxStress) != 0.0 ? slot(P, kMaxStress) : kUnset;
    double et = kUnset, st = kUnset;
    // Unless both Et and E2 are given, the transition stays at 1e20 and the linear part is never
    // reached. With E0 = 100, E2 = 500 and Et = 300, et is 0.2 and st is 40.
    if (Et != 0.0 && E2 != 0.0) {
        // Where the slope E0 + 2 E2 e of the quadratic reaches Et.
        et = 0.5 * (Et - E0) / E2;
        st = (E2 * et + E0) * et;
    }
    double es = 0.0;
    // Inverts the fibre law at smax. With the numbers above, smax = 70 lies on the linear part and
    // es = 30 / 300 + 0.2 = 0.3; smax = 15 lies on the quadratic and es = 0.2 - 0.1 = 0.1.
    if (smax > st)
        es = (smax - st) / Et + et;
    else if (E2 != 0.0)
        es = std::sqrt(0.25 * (E0 / E2) * (E0 / E2) + smax / E2) - 0.5 * E0 / E2;
    else
        es = smax / E0;
    // Zero stands for no limit given; a repeated call finds 1e20 here and leaves it.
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

// Failures are counted because the update adds one to failed whenever a point's fibres fail.
constexpr DispatchFlags kDispatch{.failure = Failure::Count, .words = kWordG | kWordK};

void cable_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(
        v, g, [](PointArgs& a) { soft_body::cable35(a); },
        [](PointArgs& a, PointArgs& b) {
            mat_cable_update_pair(soft_body::cable_args(a), soft_body::cable_args(b));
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
