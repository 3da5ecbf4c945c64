#pragma once
// Material types 10 to 17: user materials 1 to 8 of the loaded user material library, run
// through the host (materials/user_material_host.hpp). Each group's points are handed to the
// library one by one; the element fails when as many points failed as the solids' threshold.

#include "materials/material_init.hpp"
#include "materials/material_update_loop.hpp"

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
// Types 10 to 17 in order.
extern const MaterialDescriptor mat_user_models[8];

// Instantiated for n = 1..8.
template <std::int32_t N> void user_material_group(const FamilyView& v, const GroupCall& g);
template <std::int32_t N> void user_material_init_point(InitPoint& c);

} // namespace tervane
