#pragma once
// Elements around nodes and the nodes of elements.
//
//   ip_node_ccon1  per node n the first entry of its incidence list; entry ccon1(n + 1) is one
//                  past its last (node count + 1 values)
//   ip_node_ccon2  (element index, type code) per entry, in the order the set-up entered them
//   ip_split_n2g   2 per node; word 2 the node's split group (0 or below: none)
//   ip_split_ptr   per split group g its copy entries ptr(g) .. ptr(g + 1) - 1
//   ip_split_list  12 per copy entry: word 1 the copy's node, words 4 and 5 the (element, type)
//                  that uses the copy
//
// Node splitting is active only while node_split_switch is 1; until then every node is in no
// group. All queries are local (one element, or the elements around one node) and allocate
// nothing.

#include <cstdint>

namespace tervane {

// 1 while node splitting is active (set by the node-splitting set-up).
extern std::int32_t node_split_switch;
// Node splitting off.
void element_connectivity_reset();

// Incidence-list entries of node n: first and one past the last.
void node_incidence_range(std::int32_t n, std::int64_t& first, std::int64_t& end);
// (element, type) of incidence entry j.
void node_incidence_entry(std::int64_t j, std::int32_t& element, std::int32_t& type);

// The element's corner nodes: 4, 8, 4, 8, 4, 8, 6, 6, 6 for codes 1..9, 3 for 91, 4 for 92 and
// 100, 2 for 101 and 200; nothing written for another code.
void element_corner_nodes(std::int32_t e, std::int32_t t, std::int32_t* nodes);

// Split group of the node; 0 while node splitting is off or when the node has none.
std::int32_t node_split_group(std::int32_t n);
// Nodes of all copies of the node's split group (count 0 when it has none). Reads the split
// arrays without consulting the switch. At most capacity nodes are written; the count is the
// number of copies.
void node_split_copies(std::int32_t n, std::int32_t& count, std::int32_t* nodes,
                       std::int32_t capacity);
// As node_split_copies, but a node without a group yields itself with count 1.
void node_split_members(std::int32_t n, std::int32_t* nodes, std::int32_t& count,
                        std::int32_t capacity);

// Corner nodes of a solid element that no other element uses and that are in no split group;
// 0 for codes other than 1..9.
std::int32_t element_lone_corner_count(std::int32_t e, std::int32_t t);

// The first solid element around the node that contains the point, with the point's natural
// coordinates in it (element, type and coordinates 0 when none). A tetrahedron is
// taken when its smallest volume coordinate exceeds 1e-4, a hexahedron when its largest
// |coordinate| is below 1.0001; pentahedra are never taken. At most 1000 candidates.
void element_find_at_node(const double* point, std::int32_t n, double* natural,
                          std::int32_t& element, std::int32_t& type);

} // namespace tervane
