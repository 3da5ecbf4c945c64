#pragma once
// Material type 43, Hybrix: the core layer of a sandwich sheet in a local frame whose third
// axis is the through-thickness direction. Isotropic elasticity that stiffens with the chain
// stretch and softens with a strain-driven damage (down to 1 % of its stiffness); under
// through-thickness compression a glue term closes a gap with a power law and then acts
// linearly. The energy released by the damage is summed per point.
//
// Parameter block P (slot k at P[k - 1]): 7 kg, 8 eps_gap, 9 beta, 10 pb, 11 t0, 12 tmax,
// 13 s0, 14 smax, 15 gap strain -ln(1 - eps_gap) (derived), 197 G, 198 K.
// History h (17 per point): 1-3 a, 4-6 b, 7-9 a x b (the frame), 10 damage dissipation,
// 12 damage, 13 largest glue compression measure.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_hybrix_model;

namespace hybrix_slot {
inline constexpr std::int32_t kGlue = 7, kGap = 8, kBeta = 9, kStiffening = 10;
inline constexpr std::int32_t kDamageStart = 11, kDamageEnd = 12;
inline constexpr std::int32_t kGlueMax = 13, kGlueStrain = 14, kGapStrain = 15;
} // namespace hybrix_slot

namespace hybrix_history {
inline constexpr std::int32_t kFrame = 1; // 9: a, b, c
inline constexpr std::int32_t kDissipated = 10;
inline constexpr std::int32_t kDamage = 12;
inline constexpr std::int32_t kGlueMeasure = 13;
inline constexpr std::int32_t kCount = 17;
} // namespace hybrix_history

// The glue stress added to szz at through-thickness compression x (> 0) with measure O.
double hybrix_glue_stress(const double* P, double x, double O);

// strain with engineering shear; V the point's current volume.
void mat_hybrix_update(const double* strain, double* stress, double* h, double V, const double* P);

// Derived slots, the frame from the material directions in h (the global frame without
// them), and the time-step moduli G (pb + 1) + kg and K + kg.
void mat_hybrix_init(double* P, double* h, double& G_eff, double& K_eff);

} // namespace tervane
