#pragma once
// The model-wide face and edge tables of the solid and shell mesh, built once at set-up from the
// element node lists and the node-to-element incidence (ip_node_ccon1/2), then completed with
// the higher-order nodes shared between elements.
//
//   ip_face_1   6 per face: corners 1..4 (node indices, the fourth 0 on a triangle), word 5 the
//               highest FaceKind among the owners, word 6 the lowest
//   ip_face_2   face count + 1 pointers into the owner pairs; ip_face_2(1) = 1
//   ip_face_3   (element index, type code) per owner entry; the creating element first
//   ip_face_4   face count + 1 pointers into ip_face_5 (filled by faces_edges_complete)
//   ip_face_5   the higher-order nodes of the faces, face by face
//   ip_edge_1   6 per edge: end nodes, interior nodes (two for a cubic edge), highest and
//               lowest polynomial order among the owners
//   ip_edge_2/3 edge owner pointers and (element, type) pairs, as for faces
//   ip_<family>_face / _edge, ip_shell_face / _edge: global index per local face or edge
//
// A face or edge is created by the sharing element with the smallest (type code, index) pair,
// families visited for faces in the order 1 2 7 3 4 8 5 6 9 and then the shells, for edges in
// the order 1..9 and then the shells. A quadratic and a cubic element never share a record.
// Shells count as elements of code 100 and order 1; a shell never shares a face with a solid.
//
// The caller sizes every array before the calls (capacities below) and trims afterwards; the
// build and the completion allocate nothing.

#include <cstdint>

namespace tervane {

// Most elements other than the element itself that one node's incidence list may hold.
inline constexpr std::int32_t kFaceCandidateLimit = 2000;

// Largest possible face and edge counts of the current element counts: 4, 6, 5 faces and 6, 12,
// 9 edges per tetrahedron, hexahedron, pentahedron; one face and four edges per shell.
std::int64_t face_count_estimate();
std::int64_t edge_count_estimate();

// Local corners a, b of local edge l (from 1) of code t (solids 1..9, shell list 100); 0, 0
// outside the type's edges.
void local_edge_corners(std::int32_t t, std::int32_t l, std::int32_t& a, std::int32_t& b);

// FaceKind of local face j of a solid type (1..6), 0 outside its faces.
std::int32_t local_face_kind(std::int32_t t, std::int32_t j);

// Higher-order nodes a face of the kind carries beyond its corners: 0, 0, 3, 5, 7, 12.
std::int32_t face_kind_extra_nodes(std::int32_t kind);

// Polynomial order used by the face and edge ownership: 1..3 for solids, 1 for the shell list.
std::int32_t element_build_order(std::int32_t t);

// The element's local face whose corner set equals the tuple (len 3 or 4) as a set; 0 when none
// or for a shell. Tetrahedra compare 3-node tuples, hexahedra 4-node tuples, pentahedra 4-node
// tuples with faces 1-3 and 3-node tuples with faces 4-5.
std::int32_t element_face_match(std::int32_t e, std::int32_t t, const std::int32_t* tuple,
                                std::int32_t len);

// 1 when the unordered pair is one of the element's corner edges (a shell's fourth corner
// standing in by its third when 0; only pairs of two different nodes count); else 0.
std::int32_t element_edge_match(std::int32_t e, std::int32_t t, std::int32_t a, std::int32_t b);

// Face pass of one family (code t, 1..9 or 100) over its count elements, appending to the face
// arrays; faces and owners are the running face count and owner-entry count.
void faces_build_family(std::int32_t t, std::int32_t count, std::int32_t& faces,
                        std::int64_t& owners);
// Edge pass of one family, appending to the edge arrays.
void edges_build_family(std::int32_t t, std::int32_t count, std::int32_t& edges,
                        std::int64_t& owners);

// Builds the face and edge records and owner lists of all families with elements (counts of
// element_counts); returns the face count, the edge count and the total number of higher-order
// face nodes n5 (by word 5 of every face). Stops the run with message 240 when a node joins more
// than kFaceCandidateLimit other elements, and with message 107 for a hexahedron edge that joins
// a node to itself.
void faces_edges_build(std::int32_t& faces, std::int32_t& edges, std::int64_t& n5);

// Completes the tables built above for faces faces and edges edges: unified or newly numbered
// interior edge, face and element nodes (nodes is the node count, raised by one per new
// node), the per-element face and edge indices, the final face corner order, ip_face_4 and
// ip_face_5. Connectivity errors end the run with exit code 1 after their lines on the screen
// (and, mostly, in the echo file).
void faces_edges_complete(std::int32_t faces, std::int32_t edges, std::int32_t& nodes);

// The two lines naming the element and its corner nodes by user id, then exit code 1.
[[noreturn]] void element_connectivity_error(std::int32_t e, std::int32_t t);

} // namespace tervane
