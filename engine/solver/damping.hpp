#pragma once
// *LOAD_DAMPING, in three independent forms:
// - mass-proportional damping of nodes, a force against the node's velocity proportional to
//   its mass and to a curve of time. The force of a cycle is formed with the external loads,
//   joins the nodal forces in the accelerations, and its work is booked as dissipated by the
//   coordinate update, which then clears it (ip_node_dforce, 3 per node);
// - stiffness-proportional damping of solids and shells: a viscous stress eta de/dt, relaxing
//   with the decay time tau, added to the point stresses while the internal forces are formed
//   and taken off again after them; its damping length eta / sqrt(2 rho E) lowers the
//   element's critical step. Per family: ip_<family>_damp_data (eta, tau per element) and
//   ip_<family>_damp_stress (element, point, component: xx yy zz xy yz zx), four-byte reals,
//   created only when some element is damped;
// - damping of the particles of one sub-domain, v = exp(-alpha dt) v every cycle.
// All removed work goes to energy_account.damping_dissipated.
//
// Module records, per command (counted from 1): the curve index (0 none), the scale factor s,
// and the range of its nodes in the node list; only commands with a curve list nodes, each in
// decreasing node order. Main thread only.

#include "elements/stiffness_damping_body.hpp"

#include <cstdint>
#include <span>

namespace tervane {

// Reads, checks and echoes the commands, lists their nodes, marks their particles and sets up
// the stiffness damping of their elements (pass 1 counts and sizes, pass 2 fills).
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

// Stiffness damping of all families: mode 1 adds the damping stresses of the cycle (before
// the internal forces), mode 2 takes them off again. Nothing at the start time.
void stiffness_damping(std::int32_t mode);

// The damping fraction (stiffness word 4) of every element with a decay time: exp(-dt/tau).
void stiffness_damping_decay();

// eta / sqrt(2 rho E) with E = 9 G K / (3 K + G) from the stiffness record; 0 when G or K is
// not positive or rho is not.
double stiffness_damping_length(double eta, double rho, double g, double k);

// Particle damping of the cycle (no particle marked: nothing).
void particle_damping();

// One cycle on explicit arrays: the particles p with command[p] = k > 0 and alpha[k - 1] given
// (has[k - 1]) get v = exp(-alpha dt) v (velo stride floats per particle). Returns the kinetic
// energy taken.
double particle_damping_apply(std::span<const std::int32_t> command, std::span<const double> alpha,
                              std::span<const std::uint8_t> has, float* velo, const float* mass,
                              double dt, std::int64_t stride = 4);

std::int32_t damping_command_count();

void damping_reset();

} // namespace tervane
