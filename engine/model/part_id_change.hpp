#pragma once
// *CHANGE_PART_ID (KeywordId 193): elements move from one part to another, optionally only
// those whose centre lies in a geometry and, for linear tetrahedra and hexahedra, optionally
// only those touching the mesh surface. The commands act, in input order, on the element
// command records before the element tables are built, so a chain 1 -> 2, 2 -> 3 moves part 1
// to part 3 and every later step sees the new part ids.
//
// Stored CHANGE_PART_ID command, one instance per command:
//   integers  command id; part from (0: every part), part to, geometry id (0: none), surface
//             option (0 off)
//   text      160-character title
//
// Set-up code only, main thread.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kChangePartIdKeyword = 193;

// Applies every command to the records of the nine solid element commands and ELEMENT_SHELL
// (node coordinates from the node table) and keeps one result per command: command id, part
// from, part to, geometry id, converted solids and shells, converted rebar elements. An unknown
// part to (message 1) or geometry (message 5) stops the run; so does a part geometry, alone or
// in a composite, whose surface grid does not exist yet. An element naming a node that does not
// exist is left to the connectivity check.
void part_id_change();

// "[ CHANGE PART ID ]" with one block per command from the kept results, which are then
// released.
void part_id_change_echo();

// Word 6 of the result of command l (from 1): the rebar elements that the rebar set-up moved
// with it.
void part_id_change_rebar_count(std::int32_t l, std::int32_t count);

// No results kept.
void part_id_change_reset();

} // namespace tervane
