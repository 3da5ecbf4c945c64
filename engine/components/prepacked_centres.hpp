#pragma once
// Centres of a random dense packing of 10,000 equal spheres of radius 0.024 in the unit cube,
// periodic across its faces (every pair at least 0.048 apart, also between neighbouring copies
// of the cube), so that copies of the cube side by side pack space. Made by
// scripts/pack_spheres.py.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kPrepackedCentres = 10000;
// Radius of the packed spheres in the unit cell.
inline constexpr double kPrepackedRadius = 0.024;

// x, y, z of each centre (table row, component).
extern const float prepacked_sphere_centres[kPrepackedCentres][3];

} // namespace tervane
