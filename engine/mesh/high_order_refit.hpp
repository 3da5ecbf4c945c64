#pragma once
// Re-placement of the higher-order nodes of quadratic and cubic solids after a run-time cut has
// moved nodes: the straight positions of one cubic hexahedron, and the displacement values of
// edge-, face- and element-interior nodes recomputed from their change of position and the
// values of the lower-order nodes (edges first, then faces, then element interiors).
//
// Node arrays hold 3 reals per node, node k (from 1) at [3 (k - 1)]. d_k = x_k - x0_k is the
// change of position of node k and u_k its displacement value; only u is written. Every rule
// maps a rigid translation (d = u = t at all nodes) to t. No state, no allocation.

#include <cstdint>

namespace tervane {

// One cubic hexahedron: nodes holds its 64 indices into positions (local order); flags, one per
// local node, come in with the moved corners set to 1. Edge and face nodes next to a flagged
// corner and the eight interior nodes are put on their trilinear places and flagged.
void hexc_straighten_nodes(const std::int32_t* nodes, double* positions, std::int32_t* flags);

// Every edge of edges (6 integers per edge: ends a and d, interior nodes c and g, order).
void edge_interior_nodes_refit(const std::int32_t* edges, std::int32_t edge_count, const double* x,
                               const double* x0, double* u);

// Every face of faces (6 integers per face, the FaceKind in word 5); face f's higher-order nodes
// are list[ptr[f - 1] - 1] .. list[ptr[f] - 2] (the 1-based pointers of ip_face_4/5).
void face_interior_nodes_refit(const std::int32_t* faces, std::int32_t face_count,
                               const std::int32_t* face_ptr, const std::int32_t* face_list,
                               const double* x, const double* x0, double* u);

// Every cubic hexahedron of hexc_nodes (64 per element). The coupling list of node n is entries
// icon1[n - 1] .. icon1[n] - 1 (from 1) of icon2 (nodes) and rcon2 (weights at node n).
void hexc_interior_nodes_refit(const std::int32_t* hexc_nodes, std::int32_t count, const double* x,
                               const double* x0, double* u, const std::int32_t* icon1,
                               const std::int32_t* icon2, const double* rcon2);

// All three over the model's edges, faces and cubic hexahedra, on ip_node_coord,
// ip_node_ini_coord and ip_node_disp.
void mesh_high_order_nodes_refit();

} // namespace tervane
