#pragma once
// The lattices that eroded elements are refilled on: a hexagonal close packing of eight points
// in a cell of 2 x sqrt(3) x 1.633 lattice lengths, and a fixed random packing of 1000 points
// in a unit cell, no two closer than 0.0846 also across stacked cells (written by
// scripts/e2s_packing_table.py).

namespace tervane {

inline constexpr double kHcpCell[3] = {2.0, 1.7320508075688772, 1.633};
inline constexpr double kHcpPoints[8][3] = {
    {0.0, 0.0, 0.0},        {1.0, 0.0, 0.0},        {0.5, 0.86603, 0.0},   {1.5, 0.86603, 0.0},
    {0.5, 0.28868, 0.8165}, {1.5, 0.28868, 0.8165}, {0.0, 1.1547, 0.8165}, {1.0, 1.1547, 0.8165}};

extern const float kRandomPacking[1000][3];

} // namespace tervane
