#pragma once
// The fill template of the discrete particles: a random dense packing of 10,000 spheres in the
// unit cube, periodic across its faces (no two overlap, also between neighbouring copies of the
// cube), so that copies of the cube side by side tile a sub-domain. Radii 0.023939 to 0.025665
// (mean 0.024634), their cubes summing to 0.14951 (solid fraction 0.626). Made by
// scripts/pack_spheres.cpp --template.
//
// The same table places the particles of eroded elements, which fixes spheres 1 and 2:
// (0.0471, 0.141, 0.773) with radius 1 / kSpherePackingScale and (0.437, 0.56, 0.237) with
// radius 0.024696.
//
// Sphere k (from 1) is entry k - 1000 (t - 1) of table t = ceil(k / 1000), in both tables.

#include <array>
#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kPackingTables = 10;
inline constexpr std::int32_t kPackingTableLength = 1000;
inline constexpr std::int32_t kPackingSpheres = kPackingTables * kPackingTableLength;

// (table, entry) and (table, entry, component x y z).
extern const double packing_template_radius[kPackingTables][kPackingTableLength];
extern const double packing_template_centre[kPackingTables][kPackingTableLength][3];

// The sum of the cubed radii, S: the template's solid fraction is (4/3) pi S.
double packing_template_cube_sum();

// Reciprocal of the radius of sphere 1: eroded elements scale the cube by it.
inline constexpr double kSpherePackingScale = 40.84133229833604;

struct PackedSphere {
    double x, y, z, r;
};

// The template as one array of centres with radii, sphere k (from 1) at [k - 1]; built once,
// on first use, for the loops that walk all of it.
const std::array<PackedSphere, kPackingSpheres>& sphere_packing_table();

} // namespace tervane
