#pragma once
// Incidence tables derived from the finished face and edge tables (model/faces_edges.hpp), and
// the bucket grid of the external faces. All are built once at set-up; each list is a counting
// sort in two passes with the caller's allocation between them (pass 1 counts and returns the
// entry count, pass 2 fills).
//
//   ip_node_face_ptr/list  faces of each node (every node of face_nodes), increasing per node
//   ip_edge_fptr/face      faces of an edge's owners that hold both end nodes, edge by edge
//   ip_face_7              per owner entry of ip_face_3 the owner's local face (1 for a shell)
//   ip_face_6              4 per face: the free face across each face edge (free faces only)
//   ip_face_neigh          4 per face: the external face across each face edge
//   ip_face_ext_bound      6 reals: widened box x, y, z min, then max
//   ip_face_ext_nbuk       3 bucket counts; bucket of cell (ix, iy, iz) is
//                          ix + nx (iy - 1) + nx ny (iz - 1)
//   ip_face_ext_ptr/buk    bucket b's faces at ptr(b) .. ptr(b + 1) - 1, increasing per bucket
//
// Face edge i joins corner i and corner i + 1 (the last back to corner 1). Nodes are compared
// through their split master while node splitting is on.

#include <cstdint>

namespace tervane {

// Faces of every node; pointers for node_total nodes.
void node_face_lists(std::int32_t& total, std::int32_t pass);

// Faces of every edge (edge_total edges).
void edge_face_lists(std::int32_t& total, std::int32_t pass);
void edge_face_lists_fill(std::int32_t& total, std::int32_t pass);

// Local face of every owner entry of every face.
void face_owner_local_faces();

// The free face across each edge of every free face (one owner, no split neighbour): the
// first one found. ip_scratch_1 receives the free-face flags.
void free_face_neighbours();

// The external face across each edge of every external face: the last one found.
void external_face_neighbours();

// Bucket grid of the external faces over the node box; total receives the entry count.
void external_face_buckets(std::int32_t& total, std::int32_t pass);

} // namespace tervane
