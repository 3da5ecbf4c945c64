#pragma once
// The acceleration and time-integration phases of the explicit cycle: the total nodal force
// over the masses, then central differences for velocities and coordinates.
//
// Node arrays (three reals per node unless stated): ip_node_force (internal, then total
// force), ip_node_eforce (external loads), ip_node_acc, ip_node_velo, ip_node_coord,
// ip_node_old_coord, ip_node_disp, ip_node_vabs (one: speed over the last step), ip_node_mass
// and ip_node_addmass (one each), ip_node_bc (boundary code 0..7), ip_node_rigid, ip_node_free.
//
// A model with higher-order nodes goes through the weight and dependency lists and their level
// groups (fracture/order_constraints.hpp): forces are spread over the weight lists and moved with
// the masses of tied nodes onto their masters, groups from the last level down; coordinates move
// group by group from the first level up, tied nodes with their masters, the others by the
// weighted velocities of their lists. A model without such lists takes the plain per-node path,
// every node independent.

#include <array>
#include <cstdint>

namespace tervane {

// Velocity multipliers (x, y, z) by boundary code 0..7.
inline constexpr std::array<std::array<double, 3>, 8> kBcMultiplierTable = {{{1, 1, 1},
                                                                             {0, 1, 1},
                                                                             {1, 0, 1},
                                                                             {1, 1, 0},
                                                                             {0, 0, 1},
                                                                             {1, 0, 0},
                                                                             {0, 1, 0},
                                                                             {0, 0, 0}}};

// Largest |F| / m of the last acceleration phase, for expressions that use amax.
extern double acceleration_max;
// 1 once the velocity cap message has been printed in this run.
extern std::int32_t velocity_cap_reported;

void accelerations();
// Clears non-finite nodal forces and erodes (code 7) the live solids around such a node whose
// stress sum is not finite at some integration point.
void infinite_force_check();
void nodal_accelerations();
void nodal_forces_zero();

void node_velocity_reset();
void time_integration_step();
void nodal_velocity_update();
void nodal_coordinate_update();
void symmetry_plane_crossing();

// Start values (tests, the start of a run).
void nodal_update_reset();

} // namespace tervane
