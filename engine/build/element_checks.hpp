#pragma once
// Checks of the solid element records and the node-to-element incidence built from them, in
// the order the connectivity phase runs them:
//
//   element_id_max_set           largest element id (element_id_max); ids above 500,000,000
//   node_incidence_create        ip_node_ccon1 (cleared) and ip_node_ccon2 sized for all corners
//   element_connectivity_check   pentahedron repair, unknown and repeated corners, corner counts
//   node_incidence_positions     counts -> end position of each node's list
//   duplicate_elements_check     list fill (user ids), ip_element_u2i / ip_element_u2k, duplicates
//                                (the shells' entries with them, shells/shell_setup.hpp)
//   ... element tables ...
//   node_incidence_close         ip_node_ccon1 start positions, ip_node_ccon2 (index, type) pairs
//
// and later in the build bad_element_check (after the higher-order nodes are numbered) and
// overlapping_elements_check. Failed checks end the run with exit code 1.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kElementIdLimit = 500'000'000;
inline constexpr std::int32_t kOverlapPairsKept = 1000;

// element_id_max := the largest solid or shell element id. A solid id above kElementIdLimit
// stops the run (message 311); shell ids are not limited.
void element_id_max_set();

// ip_node_ccon1: node_total + 1 entries, cleared; ip_node_ccon2: two integers per corner of
// every solid and shell element.
void node_incidence_create();

// Repairs linear pentahedra whose fifth and sixth nodes are equal (the seventh node field
// becomes the sixth node), stops the run on an unknown corner (message 16 with the node id for
// types 1-6, 107 with the element id for types 7-9) and on a repeated corner (message 317),
// and adds every corner to its node's count in ip_node_ccon1.
void element_connectivity_check();

// Turns the corner counts of ip_node_ccon1 into the position of each node's last entry;
// entry node_total + 1 holds the number of entries.
void node_incidence_positions();

// Writes the element id of every corner incidence into ip_node_ccon2 (each node's entries from
// its last position backwards), builds ip_element_u2i (index among the first occurrences in its
// command, type, type) and ip_element_u2k (record position, input type), and stops the run when
// an element id is used twice.
void duplicate_elements_check();

// After the element tables and the shell list: ip_node_ccon1(n) the first entry of node n,
// ip_node_ccon1(n + 1) one past its last; every entry of ip_node_ccon2 the element's (family
// index, type), a shell's (shell-list index, 100).
void node_incidence_close();

// Reports (console and echo) up to ten solid elements with a node entry of 0 and stops the run
// when there is any.
void bad_element_check();

// Finds coincident elements of one family and one part and stops the run when there are any,
// reporting the pair count and the first kOverlapPairsKept pairs in the echo.
void overlapping_elements_check();

} // namespace tervane
