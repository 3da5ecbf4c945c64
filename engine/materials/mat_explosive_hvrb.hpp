#pragma once
// Material type 72, explosive HVRB: the solid points carry no stress of their own (the
// burn is followed elsewhere); the update is called once per point and changes nothing, and
// the element reports a bulk modulus of 0.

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
inline constexpr std::int32_t kCount = 18;
} // namespace hvrb_history

void mat_explosive_hvrb_update();

} // namespace tervane
