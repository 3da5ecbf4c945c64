#pragma once
// Material type 22, crushable foam: isotropic elasticity with the principal stresses held to
// a crush stress of the largest volumetric compaction reached, a tension cut-off, a viscous
// damping stress and an optional damage property.
//
// Parameter block P (slot k at P[k - 1]): 1 density, 7 crush curve (curve-table index),
// 8 tension cut-off, 9 damping coefficient, 60.. and 80.. damage property, 197 G, 198 K.
// History h (10 per point): 1-6 damping stress of the last cycle, 7 largest compaction,
// 8 crush strain, 9 damage, 10 second damage variable.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_foam_model;

namespace foam_slot {
inline constexpr std::int32_t kCrushCurve = 7;
inline constexpr std::int32_t kTensionCutoff = 8;
inline constexpr std::int32_t kDamping = 9;
} // namespace foam_slot

namespace foam_history {
inline constexpr std::int32_t kDampingStress = 1; // 6
inline constexpr std::int32_t kCompaction = 7;
inline constexpr std::int32_t kCrushStrain = 8;
inline constexpr std::int32_t kDamage = 9;
inline constexpr std::int32_t kDamage2 = 10;
inline constexpr std::int32_t kCount = 10;
} // namespace foam_history

// One point; size is the element size of the damping term, failed counts a point that fails
// with element erosion.
void mat_foam_update(const double* strain, const double* deps, double* stress, double size,
                     double* h, const double* P, std::int32_t& failed);

// Before the first cycle: the second damage variable starts at the damage.
void mat_foam_init(double* h);

} // namespace tervane
