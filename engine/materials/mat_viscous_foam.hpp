#pragma once
// Material type 45, viscous foam: a porous foam in principal stretches, crushing along a
// curve up to full compaction of its porosity and densifying beyond the lock-up volume, with
// hysteresis on reloading below the densest state, a tensile cap with stretch damage, a
// rate-dependent viscous stress and a deviatoric elastic-perfectly plastic branch.
//
// Parameter block P (slot k at P[k - 1]): 1 density, 2 E, 7 porosity eta0, 8 crushing curve,
// 9 viscosity curve (0 none), 10 decay time, 11 tensile cap (0: none), 12 hysteresis
// exponent, 13 damage stretch range, 14 branch shear modulus, 15 branch flow stress,
// 31 densification stress (set at initialisation), 197 G, 198 K.
// History h (18 per point): 1-6 viscous stress, 7 dissipated viscous energy, 8 smallest
// volume ratio, 9 compaction of the last cycle, 10 tensile damage, 11 stretch at which the
// damage started, 12-17 branch stress.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_viscous_foam_model;

namespace viscous_foam_slot {
inline constexpr std::int32_t kPorosity = 7;
inline constexpr std::int32_t kCrushCurve = 8;
inline constexpr std::int32_t kViscosityCurve = 9;
inline constexpr std::int32_t kDecayTime = 10;
inline constexpr std::int32_t kCap = 11;
inline constexpr std::int32_t kHysteresis = 12;
inline constexpr std::int32_t kDamageRange = 13;
inline constexpr std::int32_t kBranchShear = 14;
inline constexpr std::int32_t kBranchFlow = 15;
inline constexpr std::int32_t kDensification = 31;
} // namespace viscous_foam_slot

namespace viscous_foam_history {
inline constexpr std::int32_t kViscous = 1; // 6
inline constexpr std::int32_t kDissipated = 7;
inline constexpr std::int32_t kVolumeMin = 8;
inline constexpr std::int32_t kCompaction = 9;
inline constexpr std::int32_t kDamage = 10;
inline constexpr std::int32_t kDamageStretch = 11;
inline constexpr std::int32_t kBranch = 12; // 6
inline constexpr std::int32_t kCount = 18;
} // namespace viscous_foam_history

// One point from its stretch U (xx, yy, zz, xy, yz, zx); the stress is replaced. beta
// receives the viscous decay factor of the cycle when the viscous stress is on.
void mat_viscous_foam_update(const double* deps, const double* U, double* stress, double* h,
                             const double* P, double volume, double& beta);

// Before the first cycle: the cap and the densification stress into the block, the smallest
// volume ratio 1, and the stiffness words G, K and the viscous length.
void mat_viscous_foam_init(double* P, double* h, double& G, double& K, double& viscous_length);

} // namespace tervane
