#pragma once
// Grid maps (*MAP): values on a regular grid of nx x ny x nz nodes over the unit cube of
// normalised coordinates. The "map" intrinsic interpolates them (mode 1); the damage maps read
// the value of the grid cell that holds a point (any other mode).
//
// Storage (map m from 1):
//   ip_map_idata  i  10 per map: 1 id, 2 nx, 3 ny, 4 nz (a count below 2 is 1), 5 first value
//   ip_map_val    r  nx*ny*nz values per map, x fastest: value (i, j, k) at
//                    first + (i-1) + nx*((j-1) + ny*(k-1))
// *MAP command data (keyword 149), per instance: ints id, nx, ny, nz, end mark; reals the values
// (x fastest, then y, then z) and -1e20.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kMapKeyword = 149;
inline constexpr std::int32_t kMapRecordWords = 10;

extern std::int32_t map_count;
// No map read (the records live in the pools).
void grid_maps_reset();

// Pass 1 fills the records and returns the number of values; pass 2 copies the values.
std::int64_t map_setup(std::int32_t pass);
// Both passes with ip_map_val made in between (the model build).
void maps_setup();

// The value of map id at the normalised point (u, v, w): mode 1 multilinear (points outside
// the cube are extrapolated from the edge cells), any other mode the value of the cell that
// holds the point. The last map with the id answers; with none, `value` is left as it is.
void map_value(double id, double u, double v, double w, std::int32_t mode, double& value);

// Installs "map" into the evaluator's services.
void map_services_install();

} // namespace tervane
