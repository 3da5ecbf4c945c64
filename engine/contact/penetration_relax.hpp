#pragma once
// Relaxation runs (*CONTACT_PENETRATION_RELAXATION): the contact pass pushes the initially
// penetrating nodes of the named entities out, every cycle lets only those nodes move (each
// along the direction of its penetration) and holds the rest of the model where it started, and
// the end of the run writes every moved node's displacement as a *RELOCATE_NODE file per
// command, "_node_contact_project_" + id + ".k" in the output folder, for a later run to read.
//
//   ip_cpene_idata  10 integers per command: 1 the command id
//   ip_cpene_rdata  10 reals per command (unused)
//   ip_cpene_relax  per node: 0 not relaxed, k the node belongs to command k (the last command
//                   that names a node wins); cleared at the first cycle for the nodes that do
//                   not penetrate then
//
// Main thread only; the per-cycle routine runs after the nodal update.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kPenetrationRelaxKeyword = 214;

// Number of relaxation commands; 0 switches the feature off.
extern std::int32_t contact_relax_count;

// Fills the records and the node sets from the commands (the arrays sized by the caller: 10
// words per command, one per node). An entity that names nothing stops the run with its message.
void contact_relax_setup();

// The per-cycle velocity constraint; nothing without commands.
void contact_relax_update();

// The node rule of one cycle over n nodes: first (the first cycle) drops the set nodes that are
// external and show no penetration in this or the previous cycle (words 1 and 2 of the five per
// node of npene); then a set node that is external moves along its penetration direction
// (npene words 3..5), a node outside every set is held: an extra node of a higher-order
// element (type != 1) only loses its velocity along the node normal when external, a corner
// node goes back to its initial position at rest.
void contact_relax_nodes(std::int32_t n, bool first, std::int32_t* relax, const float* npene,
                         const std::int32_t* ext, const std::int32_t* type, const double* norm,
                         const double* x0, double* x, double* v);

// Writes the relocation file of every command: "*RELOCATE_NODE", one line per node of the
// command that moved, (i10, ", ", e10.3, ", ", e10.3, ", ", e10.3) with its user id and
// displacement, "*END". A file that cannot be made stops the run naming its path.
void contact_relax_export();

// Start state of the module.
void contact_relax_reset();

} // namespace tervane
