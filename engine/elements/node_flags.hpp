#pragma once
// Which faces, elements and nodes are on the outside after elements fail, which nodes belong
// to nothing any more, and the crack-tip marks that some damage models read.
//
//   ip_face_ext   per face: 1 external, -1 external with the normal reversed, 0 internal
//   ip_node_ext   per node: 1 once the node has been on an external face (never cleared here)
//   ip_node_ctip  per node: 1 on an external face shared by more than one element
//   ip_node_free  per node: 1 when no live solid, shell, spring or active rebar truss holds it
//
// An external face also gets word 5 of its record re-derived from its live owner, and edges
// whose interior nodes have become free lower their recorded order.

#include <cstdint>

namespace tervane {

// Raised whenever ip_face_ext, ip_node_ext or ip_node_free may have changed (never lowered,
// not even by an engine reset), so that lists drawn from these flags know when to refresh.
extern std::uint64_t surface_flags_version;

// Recomputes every flag from the current failure flags.
void node_flags_compute();
void node_flags_update();

// Crack-tip marks: keeps candidates where the surface kinks and writes the mark into the
// history of elements whose damage model asks for it. Nothing while crack_tip_switch is 0.
void crack_tip_history_update();
void crack_tip_history_compute();
// With node splitting: copies word 10 of each corner's split record into the same history
// variable.
void split_damage_history_compute();

} // namespace tervane
