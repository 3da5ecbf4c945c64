#pragma once
// Material type 21, Holmquist-Johnson-Cook concrete: a porous pressure-volume law (elastic,
// crushing, fully dense polynomial or curve), a pressure- and rate-dependent strength scaled
// by damage and capped, damage from plastic strain and compaction, a tensile pressure cut-off
// that shrinks with damage, and optional erosion of fully damaged points.
//
// Parameter block P (slot k at P[k - 1]): 7 A, 8 B, 9 n, 10 C, 11 fc, 12 T, 13 eps0,
// 14 efmin, 15 sfmax, 16 pc, 17 uc, 18 pl, 19 ul, 20 D1, 21 D2, 22-24 K1-K3, 25 erode,
// 26 pressure-volume curve (index), 27 crushing slope Kt, 28 strain at which the curve reaches
// pl, 31 and 32 scales of the two random point values, 33 their reference volume, 197 G.
// History h (8 per point): 1 plastic strain, 2 damage, 3 plastic volumetric strain, 4 tensile
// damage, 5 volumetric strain, 6 and 7 random point values.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_hjc_concrete_model;

namespace hjc_slot {
inline constexpr std::int32_t kA = 7, kB = 8, kN = 9, kC = 10, kFc = 11, kT = 12, kEps0 = 13,
                              kEfmin = 14, kSfmax = 15, kPc = 16, kUc = 17, kPl = 18, kUl = 19,
                              kD1 = 20, kD2 = 21, kK1 = 22, kK2 = 23, kK3 = 24, kErode = 25,
                              kCurve = 26, kKt = 27, kMul = 28, kScale1 = 31, kScale2 = 32,
                              kRefVolume = 33;
} // namespace hjc_slot

namespace hjc_history {
inline constexpr std::int32_t kPlasticStrain = 1, kDamage = 2, kCompaction = 3, kTensileDamage = 4,
                              kVolumetricStrain = 5, kRandom1 = 6, kRandom2 = 7, kCount = 8;
} // namespace hjc_history

// One point over one step; failed is the element's failure flag, raised by one when the point
// fails with erosion; bulk is raised to the point's tangent bulk modulus.
void mat_hjc_concrete_update(const double* strain, const double* deps, double* stress,
                             std::int32_t& failed, double* h, const double* P, double& bulk);

// Completes the derived slots and draws the point's random values; V is the point's volume.
// Stops the run when the elastic bulk modulus pc/uc exceeds K1 or a pressure-volume curve
// reaches pl at ul.
void mat_hjc_concrete_init(double* P, double* h, double V);

} // namespace tervane
