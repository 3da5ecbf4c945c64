#pragma once
// Higher-order nodes that the face and edge completion numbered above the old node count get
// their user ids, positions and constraint codes here; then every node is classified by its
// place in the higher-order elements.
//
//   ip_node_type   1 ordinary node or corner, 2 edge, 3 face, 4 interior node
//   ip_node_type2  node class 1..13 by family and place (per-class factors elsewhere)
//   ip_node_bc     constraint code: 0 none, 1 x, 2 y, 3 z, 4 xy, 5 yz, 6 zx, 7 xyz
//
// Every new node is placed from the element's corner nodes only (edge nodes at thirds or
// midpoints, face and interior nodes at the bilinear or trilinear points of the corners), and
// holds a constraint component only when all of those corners hold it.

#include <cstdint>

namespace tervane {

// Constraint code of the components that both codes hold.
std::int32_t bc_code_common(std::int32_t a, std::int32_t b);

// Gives the nodes n_old + 1 .. n the user ids u + 1 .. (raising u), places the new nodes of
// the six higher-order families and copies all n positions into ip_node_ini_coord. The node
// arrays must be sized for n nodes and the raised u.
void high_order_nodes_place(std::int32_t n_old, std::int32_t n, std::int32_t& u);

// Writes ip_node_type and ip_node_type2 of all n nodes.
void high_order_node_flags(std::int32_t n);

} // namespace tervane
