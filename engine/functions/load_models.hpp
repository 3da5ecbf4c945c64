#pragma once
// The two empirical load models of the expression language: Airy waves ("airy", "airy_vp",
// "airy_vn") and a charge buried in dry soil ("mine_dry"). Each reads its arguments and the
// context values of the point being loaded (context[e] is element e of the caller's context:
// 152..154 the point, 155..157 its velocity, 159..161 the face normal, 165 the time, 167
// "dist"); nothing else of the model.

#include <cstdint>

namespace tervane {

// Surface elevation of an Airy wave of length L and height H at x: H/2 sin(k x - w t), with
// k = 2 pi / L and w = sqrt(g k). Arguments (L, H, x, g).
double airy_elevation(const double* args, std::int32_t count, const double* context);
// Horizontal particle velocity below the surface at (x, z); 0 above it. (L, H, x, z, g).
double airy_velocity(const double* args, std::int32_t count, const double* context);
// Normal velocity of the point relative to the wave below the surface; 0 above it.
double airy_normal_velocity(const double* args, std::int32_t count, const double* context);

// Loading of a downward face above a charge of mass a buried in dry soil at (x0, y0, z0), soil
// surface zs, time scale b (1 when absent): (a, x0, y0, z0, zs [, b]). Sets
// impulse_intensity_switch to 2. Without a unit system of the model the run stops with
// message 81 (keyword *FUNCTION).
double mine_dry_load(const double* args, std::int32_t count, const double* context);

} // namespace tervane
