#pragma once
// Smoothing inside a time window: *LOAD_SURFACE_SMOOTHING adds nodal forces on the external
// faces of an entity (a shape force evening out how far corner nodes have moved off their
// neighbouring faces, a pull of quadratic faces' mid-side nodes back to their edges, and a
// damping of the normal velocities of each face); *LOAD_ELEMENT_SMOOTHING draws the velocities
// of the higher-order nodes of quadratic and cubic solids towards those interpolated from the
// corners, keeping each element's momentum, and books the kinetic energy it removes as damping.
//
//   ip_surfsmooth_idata / _rdata  100 per command (words below)
//   ip_surfsmooth_ptr    commands + 1: faces of command k are entries ptr(k) .. ptr(k + 1) - 1
//   ip_surfsmooth_list   3 per entry: face, its first owner element, that element's type
//   ip_surfsmooth_ncrv   6 four-byte reals per node: weighted sum of face centres (1-3), sum of
//                        weights (4), reference value (5; 1e20 until set), current offset (6)
//   ip_elsmooth_idata / _rdata    100 per command
//   ip_elsmooth_ptr      commands + 1;  ip_elsmooth_list  2 per entry: element, type
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kSurfaceSmoothingKeyword = 218;
inline constexpr std::int32_t kElementSmoothingKeyword = 219;
inline constexpr std::int32_t kSmoothingWords = 100;

// Pass 1 counts the faces (entries, running), fills the records with their defaults, echoes
// "[ SURFACE SMOOTHING ]"; pass 2 fills the list.
void surface_smoothing_input(std::int32_t pass, std::int32_t& entries);

// Pass 1 counts the listed elements and echoes "[ ELEMENT SMOOTHING ]"; pass 2 fills the list.
void element_smoothing_input(std::int32_t pass, std::int32_t& entries);

// The per-cycle work of the external-force phase; nothing without commands.
void surface_smoothing_apply();
void element_smoothing_apply();

// Where the kinetic energy that element smoothing removes goes (the damping total).
void element_smoothing_energy_sink_set(void (*sink)(double));

} // namespace tervane
