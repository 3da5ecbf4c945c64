/*
 * Sets up and registers the dispersed-fibre tissue model and gives the CPU loop its point update.
 * Initialisation turns two direction vectors in the history into an orthonormal frame and three
 * weights, which replace them. In the cycle, tissue_group goes through soft_body::tissue30 and
 * mat_tissue_dispersed_update to tissue_body::point, which computes the stress and the two
 * stiffness candidates.
 */
#include "materials/mat_tissue.hpp"

#include "core/lanes.hpp"
#include "core/messages.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/mat_tissue_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/polymer_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tervane {

namespace {

using namespace tissue_slot;
namespace h_ = tissue_history;

constexpr std::int32_t kNoAngle = 104;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// Rounds rather than truncates, so a count held as 1.9999999 is read as 2 and not 1.
std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

} // namespace

void tissue_fibre_response(const double* P, const double* I4, std::int32_t families, double* Z,
                           double* T) {
    tissue_body::fibre_response(P, I4, families, Z, T);
}

// The flatten attribute asks the compiler to inline the calls made in this body, so the point
// kernel is compiled into this function where possible.
[[gnu::flatten]] void mat_tissue_dispersed_update(double* stress, const double* F, const double* U,
                                                  double* h, const double* P, double& G_cand,
                                                  double& K_cand) {
    tissue_body::point(stress, F, U, h, P, G_cand, K_cand);
}

// On entry h[0..2] and h[3..5] hold two directions whose lengths are the first two weights. The
// results overwrite them, so this must run once per point: a second run would read the unit
// vectors m1 and m2 as directions and store the weights 1, 1 and -1.
void mat_tissue_dispersed_init(double* h, const double* P) {
    if (slot(P, kTheta) == 0.0 && nearest(slot(P, kFamilies)) >= 2)
        msg_error(1030, 0, 0, 0, kNoAngle, 1);
    double a[3] = {h[0], h[1], h[2]}, b[3] = {h[3], h[4], h[5]};
    double r = 0.0, t = 0.0;
    vec_normalize(a, r);
    vec_normalize(b, t);
    double m1[3] = {1.0, 0.0, 0.0}, m2[3] = {0.0, 1.0, 0.0}, m3[3] = {0.0, 0.0, 1.0};
    // The frame needs both directions; if either is zero the global axes stay. The second need not
    // be perpendicular to the first: m3 is normal to their plane and m2 = m3 x a lies in it at a
    // right angle to a.
    if (r != 0.0 && t != 0.0) {
        double length = 0.0;
        vec_cross(a, b, m3);
        vec_normalize(m3, length);
        vec_cross(m3, a, m2);
        for (int k = 0; k < 3; ++k)
            m1[k] = a[k];
    }
    for (int k = 0; k < 3; ++k) {
        h[h_::kFrame - 1 + k] = m1[k];
        h[h_::kFrame + 2 + k] = m2[k];
        h[h_::kFrame + 5 + k] = m3[k];
    }
    // The third weight makes the sum 1. Directions (0.6, 0, 0) and (0, 0.3, 0) give the global
    // axes and the weights 0.6, 0.3 and 0.1; with no directions the weights are 0, 0 and 1.
    h[h_::kWeights - 1] = r;
    h[h_::kWeights] = t;
    h[h_::kWeights + 1] = 1.0 - (r + t);
}

namespace {

void tissue_init(InitPoint& c) {
    mat_tissue_dispersed_init(c.H, c.P);
    // The first step, too, sees the penalty's bulk stiffness at rest.
    c.R[1] = 2.0 * slot(c.P, kKappa);
}

// Both words are requested because the update raises two candidates, G and K.
constexpr DispatchFlags kDispatch{.words = kWordG | kWordK, .nonzero = kWordG | kWordK};

void tissue_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) { soft_body::tissue30(a); });
}

using namespace slot_lines;
using namespace standin_steps;

// The second argument is the parameter slot and has to follow tissue_slot, as 18 does for kEf.
constexpr SlotLine kLines[] = {
    R(30, 1, "Density"),     R(30, 2, "Isotropic shear modulus"),
    R(30, 7, "zeta"),        R(30, 8, "f"),
    R(30, 9, "kappa"),       Near(30, 15, "Type"),
    R(30, 16, "(A/H0)"),     R(30, 17, "(B/R0)"),
    R(30, 18, "Ef"),         Near(30, 19, "Number of fibers"),
    R(30, 20, "theta"),      Near(30, 21, "Stiffness calculation"),
    Near(30, 23, "Texture"),
};

} // namespace

// Not split: the update's own check of the family angle ends the run.
constinit const MaterialDescriptor mat_tissue_dispersed_model{
    .facts = {30,
              "MAT_TISSUE_DISPERSED",
              "TISSUE_DISPERSED",
              "",
              "",
              {12, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
    .type_name = "tissue dispersed",
    .block = kLines,
    .parameters = {.notes = false, .moduli = tissue_moduli, .after_echo = tissue_after_echo},
    .init = {.routine = tissue_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kDispatch,
    .update = tissue_group,
};

} // namespace tervane
