#pragma once
// Material type 34, concrete legacy: plasticity with a pressure-dependent shear strength that
// depends on the Lode angle, a tension cut-off, an elliptic compaction cap that hardens with
// plastic volume loss, a bulk modulus that stiffens with compaction, rate enhancement of the
// strength, shear and crush damage, a bulk viscosity of its own and a viscous overstress from
// a smoothed strain rate.
//
// Parameter block P (slot k at P[k - 1]): 1 density, 2 E, 7 K_0, 8 K_L, 9 p_0, 10 p_L,
// 11 eps_L, 12 n, 15 r_s, 16 r_p, 17 epsf_t, 18 epsf_c, 19 c, 20 G_I (smoothing time),
// 21 xi, 22 bfac, 24 cap return switch, 31 p_s, 32 eta, 197 G.
// History h (19 per point): 1 plastic shear strain, 2 compaction, 3 shear damage, 4 crush
// damage, 5 plastic volumetric strain of the pressure law, 6 damage added from outside,
// 7 plastic strain rate, 8 damage, 9 largest h5, 10 h1 + h2, 11 bulk viscosity, 12 element
// length, 13-18 smoothed strain rate, 19 yield stress.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_concrete_legacy_model;

namespace concrete_legacy_slot {
inline constexpr std::int32_t kK0 = 7, kKL = 8, kP0 = 9, kPL = 10, kEpsL = 11, kN = 12, kRs = 15,
                              kRp = 16, kEpsfT = 17, kEpsfC = 18, kViscosity = 19, kSmoothing = 20,
                              kXi = 21, kBfac = 22, kCapReturn = 24, kPs = 31, kEta = 32;
} // namespace concrete_legacy_slot

namespace concrete_legacy_history {
inline constexpr std::int32_t kPlasticStrain = 1, kCompaction = 2, kShearDamage = 3,
                              kCrushDamage = 4, kVolumetricPlastic = 5, kAddedDamage = 6,
                              kPlasticRate = 7, kDamage = 8, kVolumetricMax = 9, kTotalPlastic = 10,
                              kBulkViscosity = 11, kLength = 12, kSmoothedRate = 13, kYield = 19,
                              kCount = 19;
} // namespace concrete_legacy_history

// One point over one step; bulk is raised to the point's bulk modulus, viscous receives the
// smoothing factor of the strain rate.
void mat_concrete_legacy_update(const double* strain, const double* deps, double* stress, double* h,
                                const double* P, double& bulk, double& viscous);

// Before the first cycle: the element length is the cube root of the point volume V; returns
// the viscous length c / sqrt(2 E rho).
double mat_concrete_legacy_init(const double* P, double* h, double V);

} // namespace tervane
