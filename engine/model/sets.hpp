#pragma once
// Sets: the part set and element set tables built from the SET_PART and SET_ELEMENT commands,
// the checks and echo blocks of every set kind, and their binary info records (2001 node set,
// 2003 element set, 2004 part set).
//
// Tables, one entry per set command in command order; the members of set s are list entries
// ptr(s) .. ptr(s + 1) - 1:
//   ip_part_set_id, ip_part_set_ptr, ip_part_set_list   user part ids, ascending
//   ip_part_set_title                                    80 characters per set
//   ip_element_set_id, ip_element_set_ptr, ip_element_set_list
//                                                        (internal index, type code) pairs
//
// Stored SET_PART command (KeywordId 11): integers set id, geometry id, include index, five
// further words, the end marker; text: the 80-character title, then the 80-character member
// lines, then "*". Each member line is an integer list expression ("1..4, 9", "-2"); negative
// ids exclude, whatever the line order.
//
// The builders run in two passes: pass 1 counts (the list array is then sized), pass 2 fills.

#include <cstdint>
#include <span>

namespace tervane {

extern std::int32_t part_set_total;    // entries of the part set table
extern std::int32_t element_set_total; // entries of the element set table

// Part set table from the SET_PART commands. Nothing while part_id_max is 0. Two commands with
// one set id stop the run (message 51).
void part_set_build(std::int32_t pass);

// Element set table from the SET_ELEMENT commands. Nothing while element_id_max is 0. Members
// outside 1..element_id_max stop the run (message 9); two sets with one id stop it (225).
void element_set_build(std::int32_t pass);

// "[ NODE SETS ]": per SET_NODE command its id, title and node count; binary info record 2001
// with the user node ids; an empty set is logged (kind 22).
void node_set_input();

// "[ ELEMENT SETS ]": per SET_ELEMENT command its id, title and element count; binary info
// record 2003 with the user element ids; an empty set is logged (kind 21).
void element_set_input();

extern std::int32_t face_set_total; // entries of the face set table

// Members of the set with that id: keyword 13 (SET_FACE) flags the faces of the face set table
// (flags[f - 1] for face f); any other keyword as set_member_flags. An id that no set has comes
// back -1 and flags nothing. Needs the face set table for keyword 13.
void node_set_node_flags(std::int32_t& id, std::int32_t keyword, std::span<std::int32_t> flags);

// Every set table empty (the tables themselves live in the pools).
void sets_reset();

// Face set table (ip_face_set_id, ip_face_set_ptr, ip_face_set_list: face indices in line
// order) from the SET_FACE commands; pass 2 also writes "[ FACE SETS ]" and binary info record
// 2002 per set with faces. A corner that is no node stops the run (message 16); a line that
// names no face ends it with "Invalid face with nodes:".
void face_set_input(std::int32_t pass);

// "[ PART SETS ]": per part set its id, title, mass, centre of gravity and parts; binary info
// record 2004 (also for an empty set); an empty set is logged (kind 23). Needs the element
// masses.
void part_set_input();

// Per-part element lists ip_part_eptr (part_total + 1 entries) and ip_part_elist ((index, type)
// pairs; within a part from the last shell back to the first element of code 1).
void part_element_list_build();

// Checks the SET_GEOMETRY commands and writes "[ GEOMETRY SETS ]": two with one set id stop the
// run (message 173), as does a member that names no geometry (message 5). The members (from
// the word after the second integer) are echoed up to the last added one. After the geometry
// set-up.
void geometry_set_input();

// Binary info record 1001: the user ids of corners 1..4 of every face (0 for a triangle).
void face_list_bnfo_write();

} // namespace tervane
