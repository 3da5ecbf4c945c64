#pragma once
// The older assessment's analysis (*VULNERABLE_AREA_ASSESSMENT), run from the solver driver once
// the grid phases of model initialisation have built the cell grid and the element lists: the
// material rows of the command's table, the armour fill, the cells of the protected volume, the
// echo block, and per frame a square grid of shot lines walked from the threat side with rings
// of sample points (materials with a lateral extent) or point by point, the frame line of
// "va.out" and the result vectors.
//
// Material rows, 10 four-byte reals per internal material (from 1 at 10 (m - 1)): 1 equivalence
// factor, 2 lateral extent, 3 partial-coverage weight, 4 weight of another fragment's armour, 5
// damage sensitivity, 6 angle curve index, 7 skin distance; 8..10 unused.
//
// Main thread only; frames and shot lines run in a fixed order.

#include <cstdint>
#include <span>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kVaaCpuRowWords = 10;

// The whole analysis; bad input stops the run naming the command, line and field.
void vaa_cpu_assessment();

// The rows from the command's table (integer 7): each row's material gets its entries; an
// unknown material or column-7 curve stops the run under *TABLE. Returns the largest lateral
// extent (column 3) and skin distance (column 8) over the rows.
struct VaaCpuTableMax {
    double extent = 0.0, skin = 0.0;
};
VaaCpuTableMax vaa_cpu_material_rows(std::vector<float>& rows, std::int32_t default_curve);

// Sample points of a ring step around the origin in the plane of the unit vectors u and v:
// lateral extent E and shot-line spacing G. Ring r holds 1, then 8 (r = 2..5), then 16 points;
// odd rings are turned by half a point step. Appends (ring, offset x, y, z) per point.
struct VaaCpuRingPoint {
    std::int32_t ring = 0;
    double offset[3] = {};
};
void vaa_cpu_ring_points(double extent, double spacing, const double* u, const double* v,
                         std::vector<VaaCpuRingPoint>& out);

} // namespace tervane
