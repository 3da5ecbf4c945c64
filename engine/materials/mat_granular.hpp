#pragma once
// Granular (type 7): compactable soils, sand and powders. The pressure follows a compaction
// curve of the volumetric compaction and unloads elastically from the largest compaction
// reached; the shear strength is a curve of the pressure, with an optional extra strength of
// the compacted state; a curve of the largest compaction cuts off tension; damage grows with
// plastic shear below the compaction curve and is cleared by further compaction.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E, 3 nu, 7 compaction curve, 8 strength
//   curve, 9 extra-strength curve (0: none), 10 tension cut-off curve (0: none), 11 B0,
//   12 B1, 197 G, 198 K (curve slots hold curve-table indices).

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_granular_model; // type 7

namespace granular_slot {
inline constexpr std::int32_t kCompaction = 7, kStrength = 8, kExtraStrength = 9, kCutOff = 10,
                              kB0 = 11, kB1 = 12;
} // namespace granular_slot

namespace granular_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kRelativeDensity = 2;
inline constexpr std::int32_t kMaxCompaction = 3;
inline constexpr std::int32_t kMaxPressure = 4;
inline constexpr std::int32_t kDamage = 5;
inline constexpr std::int32_t kCount = 5;
} // namespace granular_history

// One point: accumulated strain, strain increment (engineering shear), stress in and out,
// history, parameter block.
void mat_granular_update(const double* strain, const double* strain_increment, double* stress,
                         double* history, const double* params);
void mat_granular_init(double* history);

} // namespace tervane
