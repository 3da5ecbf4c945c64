#pragma once
// A fixed packing of 10000 spheres in the unit cube (three coordinates in (0, 1] and a radius
// each), which places particles in eroded elements and seeds particle fills. Sphere 1 has the
// radius 0.024485, whose reciprocal is kSpherePackingScale; the radii lie in [0.023939,
// 0.025665]. Built once, on first use, the same on every machine.

#include <array>

namespace tervane {

inline constexpr int kSpherePackingCount = 10000;
inline constexpr double kSpherePackingScale = 40.84133229833604;

struct PackedSphere {
    double x, y, z, r;
};

// Sphere l (from 1 to 10000) at [l - 1].
const std::array<PackedSphere, kSpherePackingCount>& sphere_packing_table();

} // namespace tervane
