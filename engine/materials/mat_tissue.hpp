#pragma once
// Material type 30, dispersed-fibre soft tissue: a neo-Hookean matrix, a volumetric penalty and
// one or two families of collagen fibres whose orientation spreads around a mean direction
// (a structure tensor of dispersion weights). The fibres follow an exponential law or a
// crimped-fibre law (a wavy fibre that straightens, then stretches elastically). The update
// also raises the element's two time-step moduli.
//
// Parameter block P (slot k at P[k - 1]): 2 c (matrix), 7 zeta, 8 f, 9 kappa, 15 fibre law
// (1 crimped), 16 k1, 17 k2, 18 Ef, 19 families (2 or 1), 20 theta (radians), 21 stiffness
// mode (1 simple), 23 texture (1: weights from the history).
// History h (12 per point): 1-3 m1, 4-6 m2, 7-9 m3 (the material frame), 10-12 weights.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_tissue_dispersed_model;

namespace tissue_slot {
inline constexpr std::int32_t kMatrix = 2, kZeta = 7, kShare = 8, kKappa = 9, kLaw = 15, kK1 = 16,
                              kK2 = 17, kEf = 18, kFamilies = 19, kTheta = 20, kStiffnessMode = 21,
                              kTexture = 23;
} // namespace tissue_slot

namespace tissue_history {
inline constexpr std::int32_t kFrame = 1;    // 9: m1, m2, m3
inline constexpr std::int32_t kWeights = 10; // 3
inline constexpr std::int32_t kCount = 12;
} // namespace tissue_history

// Stress factors Z and fibre tangents T of the families from their I4 (isochoric) values;
// with one family the second pair is 0.
void tissue_fibre_response(const double* P, const double* I4, std::int32_t families, double* Z,
                           double* T);

// F the deformation gradient (nine reals, columns), U the stretch; G_cand and K_cand only
// raised.
void mat_tissue_dispersed_update(double* stress, const double* F, const double* U, double* h,
                                 const double* P, double& G_cand, double& K_cand);

// The frame and weights from the material directions in h; stops with message 104 for two
// families without an angle between them.
void mat_tissue_dispersed_init(double* h, const double* P);

} // namespace tervane
