#pragma once
// *BC_TELEPORT: parts that jump by a rigid transformation (a rotation and a displacement in a
// coordinate system) when a trigger comes on, with a velocity set or added, and the contact
// data refreshed at once.
//
//   ip_teleport_idata / ip_teleport_rdata   100 words per teleport (TeleportRecord below)
//   ip_csup_teleport   per contact triangle: 1 when a corner moved in this cycle's firing
//
// Main thread only; the update runs after the contact pass of the cycle has been joined.

#include <cstdint>
#include <span>

namespace tervane {

inline constexpr std::int32_t kTeleportKeyword = 179;
inline constexpr std::int32_t kTeleportWords = 100;

// Words of a TeleportRecord (1-based within its 100).
namespace teleport_word {
inline constexpr std::int32_t id = 1, entity_type = 2, entity_id = 3, system = 4, trigger = 5,
                              repeat = 6, velocity_flag = 7, triggered = 8, functions = 11,
                              parts = 21;
inline constexpr std::int32_t trig_time = 1, constants = 11;
} // namespace teleport_word

// Number of teleports set up.
extern std::int32_t teleport_count;

// Checks every command, fills the records (ip_teleport_idata / _rdata sized 100 per command)
// and writes "[ BC TELEPORT ]".
void bc_teleport_input();

// Fires the teleports whose trigger has just come on; does nothing without teleports.
void bc_teleport_update();

// Rotation matrix (row-major) of the rotation vector r: angle |r| about r / |r|.
void rotation_from_vector(const double r[3], double m[9]);

// The mapping x' = O + E (R E^T (x - O) + d) of one point (E the axes as columns, row-major
// e1, e2, e3 given as rows of axes).
void teleport_point(const double origin[3], const double axes[9], const double rotation[9],
                    const double d[3], double x[3]);

void teleport_reset();

} // namespace tervane
