#pragma once
// *LOAD_DAMPING: mass-proportional damping of nodes, a force against the node's velocity
// proportional to its mass and to a curve of time. The force of a cycle is formed with the
// external loads, joins the nodal forces in the accelerations, and its work is booked as
// dissipated by the coordinate update, which then clears it (ip_node_dforce, 3 per node).
//
// Module records, per command (counted from 1): the curve index (0 none), the scale factor s,
// and the range of its nodes in the node list; only commands with a curve list nodes, each in
// decreasing node order. Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

// Reads, checks and echoes the commands and lists their nodes (pass 1 counts, pass 2 fills
// and sizes ip_node_dforce). Stiffness damping (eta not 0) and particle damping are not part
// of this build: such a command stops the run naming it.
void damping_input(std::int32_t pass);

// The damping forces of the cycle into ip_node_dforce. Nothing at the start time.
void mass_damping_forces_apply();

// One command's forces on explicit arrays: for each listed node n, with v the velocity that
// its coordinate-update list gives (its own without lists), dforce[n] -= c m kappa(kind) v, m
// the nodal mass with the added mass in place and the added mass carried by *ADD_MASS (which
// is off the nodes while the loads are formed). added, carried and kinds may be null.
struct DampingLists {
    const std::int32_t* icon1; // 1-based starts, one more than nodes
    const std::int32_t* icon2;
    const double* rcon2;
};
void mass_damping_nodes(std::span<const std::int32_t> nodes, double c, const double* mass,
                        const double* added, const double* carried, const std::int32_t* kinds,
                        const double* velocity, const DampingLists* lists, double* dforce);

// The factor of a node kind (1..13); 0 for kinds out of range.
double mass_damping_kind_factor(std::int32_t kind);

std::int32_t damping_command_count();

void damping_reset();

} // namespace tervane
