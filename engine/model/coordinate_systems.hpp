#pragma once
// Local coordinate systems (*COORDINATE_SYSTEM and its variants): set-up in four passes, the
// per-cycle update of the moving kinds, coordinate_system.out and the rotation-rate curve
// files, and the accessors through which other features read a system.
//
// Records, one per command in command order (index i from 1), words counted from 1:
//   ip_csys_idat (20 per system): 1 user id, 2 kind, 3-5 node indices of a node-based system,
//     8-9 host element (index, type) of a Lagrangian one, 11-19 curve indices driving the nine
//     origin and direction components of a function system, 20 rotation-rate curve flag
//   ip_csys_rdat (100 per system): 1-3 origin, 4-6 x axis (the central axis of a cylindrical
//     system), 7-9 y axis, 10-12 z axis, 14 directions given (2, 1 or 0), 15-17 origin
//     velocity (node-based), 21-32 natural coordinates of the origin and the two axis probes in
//     the host element (Lagrangian), 41-52 words 1-12 before the latest update, 61-72 and 73
//     words 1-12 and the time at the last rotation-rate output
// Kinds: 0 fixed, 1 node based, 2 cylindrical, 3 fixed from points, 4 function, 5 Lagrangian.
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kCsysKeyword = 38;
inline constexpr std::int32_t kCsysOutUnit = 120;

// Creates the two record arrays for the systems of the command files and sets csys_total.
void csys_tables_create();

// One set-up pass: 1 in the early set-up (node-based systems from the node records), 2 once
// the node coordinates and faces exist, 3 before the result headers (coordinate_system.out's
// title block), 4 once elements, parts and functions exist (functions resolved, Lagrangian
// hosts found, the echo written).
void csys_input(std::int32_t stage);

// Moves the node-based, function and Lagrangian systems to the current configuration. Mode 1
// also writes the coordinate_system.out lines at text-output times; mode 2 the rotation-rate
// curve files of the flagged systems.
void csys_update(std::int32_t mode);

// One line in each of the six curve files of system `id` (created with append 0).
void csys_rate_curves_write(std::int32_t id, const double* v, const double* omega,
                            std::int32_t ordinal, std::int32_t append);

// The kind, origin, axes and origin velocity of a system given by user id (by_id 1) or index.
// An unknown system stops the run with message 13 under `keyword`; with keyword 0 it returns
// kind -1, the global axes and a zero origin and velocity.
std::int32_t csys_fetch(std::int32_t id_or_index, std::int32_t by_id, std::int32_t keyword,
                        double* origin, double* x, double* y, double* z, double* velocity);

// direction 0: local to global (origin + p.x ex + p.y ey + p.z ez); any other: global to local.
// Index 0 copies the point.
void csys_point_transform(const double* point, double* out, std::int32_t index,
                          std::int32_t direction);

} // namespace tervane
