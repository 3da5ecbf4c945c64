#pragma once
// Initial velocities (*INITIAL_VELOCITY, KeywordId 24): a translational velocity, optionally a
// function of the position at time 0, plus a rigid spin about a centre and a stretch along
// the axes, given to the nodes of a selection.
//
// Stored INITIAL_VELOCITY command, one instance per command:
//   integers  entity type, entity id, coordinate-system id, replace flag, include index
//   reals     vx0 vy0 vz0, spin_x spin_y spin_z, x0 y0 z0, dvx/dx dvy/dy dvz/dz
//   ip_rfcn   beside every real the function id it was written as (0: a plain number)
//   text      160-character title
// v(x) = v0 + w x (x - x0) + (gx dx, gy dy, gz dz). A part or part-set selection scales the
// velocity of each node by the selected parts' share of its lumped mass (a node shared with a
// part that gets nothing from the command gets the mass-weighted part); node selections always
// add, the other selections add or, with the replace flag, replace.

#include <cstdint>
#include <span>

namespace tervane {

inline constexpr std::int32_t kInitialVelocityKeyword = 24;

// All INITIAL_VELOCITY commands for one target: mode 1 the structural nodes (ip_node_velo, with
// the "[ INITIAL VELOCITIES ]" echo), 2 the particles of the particle domain (inside a
// geometry, or of a sub-domain by its id), 3 the CFD cells. The model has no CFD cells yet:
// mode 3 finds no target and changes nothing. Node set,
// geometry and logical-expression selections are completed with their higher-order nodes.
// Afterwards (every mode) the velocities of dependent nodes are fitted, split copies take their
// master's velocity and ip_node_vabs holds every node's speed.
void initial_velocity_input(std::int32_t mode);

// Adds to mass[k - 1] the lumped masses that the elements of internal part p give node k:
// every solid of the nine families and every shell of the part; p 0 takes every part.
void part_nodal_mass(std::int32_t p, std::span<double> mass);

// Nodal values W (three per node, in place) whose weighted sums over the dependent-node lists
// reproduce the given velocities at every dependent node (at most 100 relaxation sweeps).
// Without dependent-node lists every node is independent and nothing changes.
void dependent_velocity_fit(std::span<double> velocity);

} // namespace tervane
