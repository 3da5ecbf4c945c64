#pragma once
// Material type 72, explosive HVRB: the solid points carry no stress of their own (the
// burn is followed by the type's device model); the update is called once per point and
// changes nothing, and the element reports a bulk modulus of 0. The initialisation stores the
// per-point quantities the device model reads.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_explosive_hvrb_model;

// History of a type-72 point (from 1).
namespace hvrb_history {
// Position 1 is what the result files show as effective plastic strain and what the type
// table names the damage.
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kDamage = 1;
inline constexpr std::int32_t kBurnFraction = 4;
inline constexpr std::int32_t kLength = 6;         // cube root of the point volume
inline constexpr std::int32_t kEnergy = 9;         // e0 times the point volume
inline constexpr std::int32_t kInitialVolume = 11; // the point volume
inline constexpr std::int32_t kCount = 18;
} // namespace hvrb_history

// Parameter slot of the detonation energy per unit volume.
inline constexpr std::int32_t kHvrbEnergySlot = 20;

void mat_explosive_hvrb_update();

// One point before the first cycle; V its current volume.
void mat_explosive_hvrb_init(const double* P, double* h, double V);

} // namespace tervane
