#pragma once
// Dampers (*CONNECTOR_DAMPER): a point connector between a slave and a master part at the
// origin of a coordinate system, like the self-piercing rivet, whose response comes from
// curves: a compression force along the master side normal, a shear force across it and a
// moment against the angle between the two side normals, reduced while the deformation
// shrinks, optionally scaled by a rate curve and limited in its change per cycle. Its mass
// goes to the nodes of both groups and bounds the time step.
//
// Named arrays (n dampers; groups as the rivets', connectors/spr.hpp):
//   ip_damper_idata  100 per damper (damper_int::)   ip_damper_rdata  100 per damper
//   (damper_real::); ip_damper_ptr_snode, _snode, _sfun, _sforce and the master's the same,
//   the forces as 8-byte reals.
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kDamperKeyword = 169;
inline constexpr std::int32_t kDamperWords = 100;

// Words of the DamperRecord, counted from 1.
// Words 3-8 and 51-56 hold the side elements and crossings (connectors/connector_groups.hpp).
namespace damper_int {
inline constexpr int id = 1;
inline constexpr int curves = 11; // compression, shear, rotation, rate (0 for none)
} // namespace damper_int
namespace damper_real {
inline constexpr int reduction = 7; // C
inline constexpr int limit = 8;     // K
inline constexpr int mass = 10;
inline constexpr int offset = 12;     // master point - slave point at set-up
inline constexpr int last = 15;       // compression, shear displacement, angle (degrees)
inline constexpr int values = 18;     // compression, shear and rotation curve values
inline constexpr int factors = 21;    // their factors
inline constexpr int dissipated = 24; // accumulated dissipated energy
inline constexpr int work = 50;       // work taken from the structure
} // namespace damper_real

// Model initialisation, KeywordId 169: the arrays sized, both passes of damper_input and the
// damper mass spread over the nodes of the groups. Returns the dampers' critical time step
// (1.0e20 for none).
double damper_setup();

// One pass over the commands. Pass 1 checks them, counts the group entries and writes the
// title table of damper.out; pass 2 stores the groups, weights and records, writes
// "[ DAMPERS ]" and lowers time_step. Stops the run with messages 10, 13, 1 and 21 naming the
// command, instance, line and field, and on a mass that is not above 0.
void damper_input(std::int32_t pass, std::int64_t& slave_entries, std::int64_t& master_entries,
                  double& time_step);

// Once per cycle after the rivets: the force and moment of every damper into ip_node_jforce,
// the run-wide elastic and dissipated damper energies (handed to the sink) and the damper.out
// rows at text-output times.
void damper_forces();

// Work of the dampers' forces over half a step (see spr_energy_step), into each damper's work.
void damper_energy_step();

// Where the run-wide damper energies of a cycle go (the account lives above this layer).
using DamperEnergySink = void (*)(double elastic, double dissipated);
void damper_energy_sink_set(DamperEnergySink sink);

// Entry forces of one side of a damper: the connector force f and moment m (with |m| and its
// unit direction, zero when m is zero) split over the group at point p with side normal n, so
// that the entries carry sign x (-f) and a couple along -sign x m through forces along n.
// out holds three reals per entry.
void damper_side_forces(const std::int32_t* nodes, const double* w, std::int64_t count,
                        const double* x, const double* p, const double* n, const double* f,
                        double moment, const double* unit, double sign, double* out);

} // namespace tervane
