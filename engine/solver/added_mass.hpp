#pragma once
// *ADD_MASS: mass added to the nodes of an entity, shared by nodal mass (type 0) or nodal area
// (1), per unit area (2) or per unit area along the nodal normal (3, the directional mass).
// The mass is put into the nodal added mass just before the accelerations and taken off after
// them, so that a mass driven by a curve of time and node state follows it cycle by cycle.
//
// Module records, per command (counted from 1): command id, curve index (0 constant), type,
// first and last position of its nodes in the node list; the mass value. The node list holds
// the nodes of all commands, command after command, each in increasing order. Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

struct AddMassCommand {
    std::int32_t id = 0;
    std::int32_t curve = 0; // curve index, 0: constant value
    std::int32_t type = 0;  // mass distribution type 0..3; other types add nothing
    std::int32_t first = 1, last = 0;
    double value = 0.0;
};

// Per-command sums of one mode-1 call, for add_mass.out and the energy report.
struct AddMassSums {
    double mass = 0.0, kinetic = 0.0;
    double momentum[3] = {0.0, 0.0, 0.0};
    double moment[3] = {0.0, 0.0, 0.0}; // first moments of mass
};

// Reads, checks and echoes the commands and lists their nodes (pass 1 counts, pass 2 fills).
// Stops the run at a duplicate id (208), an unknown curve (10), an entity without nodes (130)
// and, for types 0 and 1, nodes whose total mass or area is zero.
void add_mass_input(std::int32_t pass);

// Mode 1 adds the mass (and its weight under gravity) and fills the run-wide sums of the
// energy report; mode 2 takes the mass off. Nothing without commands.
void add_mass_update(std::int32_t mode);

// The worker of add_mass_update on explicit arrays (3 reals per node for force, normal,
// velocity, coordinates, acceleration and directional mass; 1 for mass, area and added mass).
// Without gravity when gravity is false. The sums of each command go to sums (one per
// command) in mode 1.
struct AddMassNodes {
    double* eforce;
    const double* area;
    const double* normal;
    const double* velocity;
    const double* coord;
    const double* mass;
    double* addmass;
    double* vecmass;
    const double* acc;
    double* share = nullptr; // mode 1 adds each node's mass of types 0..2 here, when given
};
void add_mass_apply(std::span<const AddMassCommand> commands, std::span<const std::int32_t> list,
                    const AddMassNodes& nodes, double t, std::int32_t mode, bool gravity,
                    std::span<AddMassSums> sums);

std::int32_t add_mass_command_count();
// On when some command uses the directional type: the accelerations then divide each
// component by the nodal mass plus that component of the directional mass.
bool add_mass_directional();
// Per node, the mass (types 0..2) of the last mode-1 call; null without commands. Mass damping
// reads it: the external loads run while the added mass is off the nodes.
const double* add_mass_node_masses();

void add_mass_reset();

} // namespace tervane
