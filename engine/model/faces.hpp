#pragma once
// Faces of the mesh as the model build records them, and the queries contact, loads, sets
// and output ask of them.
//
//   ip_face_1     6 per face: corner nodes 1..4 (the fourth 0 for a triangle), FaceKind, a
//                 further value
//   ip_face_2     per face the first of its owners in ip_face_3; owners of face f are entries
//                 face_2(f) .. face_2(f + 1) - 1
//   ip_face_3     (element index, type code) per owner entry
//   ip_face_7     per owner entry the local face number within that owner
//   ip_face_4/5   the higher-order nodes of face f: ip_face_5 entries face_4(f) .. face_4(f+1)-1
//   ip_face_ext   1 external, -1 external with reversed normal, 0 internal
//   ip_face_area  area of each face
//   per family    ip_<tag>_face: the element's face per local face; ip_shell_face one per shell
//
// FaceKind: 1 three-node triangle, 2 four-node quadrilateral, 3 six-node triangle, 4 nine-node
// quadrilateral, 5 ten-node triangle, 6 sixteen-node quadrilateral.
//
// Every query touches one face, one element or the elements around one node; none allocates.
// Lists without a capacity argument hold at most the documented bound; each has a bounded
// variant that takes the caller's capacity.

#include <cstdint>

namespace tervane {

// Number of faces of the model (set by the face extraction).
extern std::int32_t face_total;
// No face extracted.
void faces_reset();

// Nodes of a face of each kind (index = kind; 0 for no kind).
inline constexpr std::int32_t kFaceKindNodes[7] = {0, 3, 4, 6, 9, 10, 16};
inline constexpr std::int32_t kFaceNodesMax = 16;

// Local corners (local node numbers from 1) of local face j (from 1) of a solid type; the
// fourth is 0 on a triangle. All zero outside the type's faces.
void local_face_corners(std::int32_t t, std::int32_t j, std::int32_t* corners);

// Global face of local face j of the element (1..9); code 100: the shell's face; 0 otherwise.
std::int32_t element_face_index(std::int32_t j, std::int32_t e, std::int32_t t);
// Corners of a solid element (1..9) that lie on one of its faces marked external in
// ip_face_ext (faces in a symmetry plane and split faces with a neighbour are not); 0 for
// other codes.
std::int32_t element_outer_corner_count(std::int32_t e, std::int32_t t);
// Global edge of local edge j (1..9; code 100: one of the shell's 4 edges); 0 otherwise.
std::int32_t element_edge_index(std::int32_t j, std::int32_t e, std::int32_t t);
// Unit normal of local face j of the element in the current configuration (codes 91, 92 and
// 100: the shell's own face).
void element_face_normal(std::int32_t e, std::int32_t t, std::int32_t j, double* normal);

// Corners, then higher-order nodes, zero-filled to 16.
void face_nodes(std::int32_t f, std::int32_t* nodes);
std::int32_t face_kind(std::int32_t f);
void face_kind_info(std::int32_t f, std::int32_t& a, std::int32_t& b); // a word 6, b word 5
// Part of an owner: the only owner, the first when the face is flipped (ip_face_ext -1), else
// the last. Also written to part.
std::int32_t face_part(std::int32_t f, std::int32_t& part);
// Part of owner entry j of ip_face_3.
std::int32_t face_owner_part(std::int64_t j);
// Part of the owner on the free side of an external face; 0 for an internal face.
std::int32_t face_ext_part(std::int32_t f);
// Mean of the corners' initial coordinates.
void face_ini_center(std::int32_t f, double* point);

// Cyclic match of a node tuple against a face's four corners: position (1..4) of the tuple's
// first node among the corners and orientation 1 (the other tuple nodes follow in the face's
// cyclic order) or -1 (in reverse); position 0 when neither holds.
void face_corner_index(const std::int32_t* corners, const std::int32_t* tuple,
                       std::int32_t& position, std::int32_t& orientation);

// The face whose corners match the tuple (4 nodes, the fourth 0 for a triangle) in either
// cyclic direction, searched among the faces of the elements around the tuple's first node
// (or its split copies). order_filter 0 takes every element, 1 linear elements and shells,
// 2 and 3 only elements of that polynomial order. 0 when none matches.
std::int32_t face_find_by_nodes(const std::int32_t* tuple, std::int32_t order_filter);

// Faces that have the node as one of their corners, each once.
inline constexpr std::int32_t kNodeFaceListBound = 256;
void node_faces(std::int32_t n, std::int32_t* faces, std::int32_t& count);
// As node_faces writing at most capacity faces; false when more exist (count = capacity).
bool node_faces_bounded(std::int32_t n, std::int32_t* faces, std::int32_t capacity,
                        std::int32_t& count);
// Faces of the element with that user id that hold the node among their nodes (at most its
// six faces).
void element_faces_with_node(std::int32_t n, std::int32_t user_id, std::int32_t* faces,
                             std::int32_t& count);

// Natural coordinates of a node in the face (area coordinates for triangles, (xi, eta, 0) for
// quadrilaterals); (0, 0, 0) when the node is not among the nodes listed for the kind.
void face_node_local_coord(std::int32_t f, std::int32_t n, double* xi);

// Unit normal of the face at a local point (a, b, c) of a triangle or (xi, eta) of a
// quadrilateral, current configuration; negated for a flipped face (ip_face_ext -1). On a
// quadrilateral whose tangents there are nearly parallel (|t1 . t2| > 0.99) the point is
// drawn towards the centre by 0.95 at a time, at most 100 times, in the caller's array.
void face_normal_at(std::int32_t f, double* local, double* normal);
// Current global position of a local point of the face (a triangle's third coordinate is
// written into local[2]).
void face_point_coord(std::int32_t f, double* local, double* point);

// External faces next to integration point q of a hexahedron (2, 4, 6) or cubic pentahedron
// (9), one candidate per direction, with the share of each face's area the point carries; a
// direction without an external face gives face 0 and share 0. All 0 for other codes.
void ip_external_faces(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t* faces,
                       double* shares);

// The element's faces in local order (6 entries cleared first): 4, 6 or 5 for solids, 1 for
// the shell list; count 0 for other codes.
void element_faces(std::int32_t e, std::int32_t t, std::int32_t* faces, std::int32_t& count);
// Centroid from the corners (quadrilaterals weighted by the areas of their two triangles);
// returns the FaceKind.
std::int32_t face_centroid(std::int32_t f, double* point);
// Box over the face's nodes in the current configuration.
void face_bbox(std::int32_t f, double* lower, double* upper);
// Integration points of a solid element (1..9) next to its local face j, in the families'
// point numbering; count 0 (nothing written) for other codes and faces.
void face_integration_points(std::int32_t t, std::int32_t j, std::int32_t* points,
                             std::int32_t& count);
// Integration points of the owner next to the face (first owner of an external face, else
// the second), zero-filled to 16.
void face_owner_points(std::int32_t f, std::int32_t* points);
// User id of the owner seen from outside (the second owner of a flipped face, else the first).
std::int32_t face_element_user_id(std::int32_t f);
// Shell-list index of the face's first owner when that is a shell; else 0.
std::int32_t face_shell_index(std::int32_t f);
// Code 91 and triangle index or 92 and quadrilateral index of shell s of the shell list;
// both left as they are for neither.
void shell_family_of(std::int32_t& code, std::int32_t& s);
// +k when b follows a (the shell's k-th corner) in its node cycle, -k when b precedes it, 0
// when they are not adjacent corners.
std::int32_t shell_edge_position(std::int32_t s, std::int32_t a, std::int32_t b);
// Axis sets 0 none, 1 x, 2 y, 3 z, 4 xy, 5 yz, 6 xz, 7 xyz: 3 when both hold z, else 2 when
// both hold y, else 1 when both hold x, else 0.
std::int32_t axis_code_common(std::int32_t p, std::int32_t q);
// Distinct parts of the owners of the faces listed for the node (ip_node_face_ptr/list);
// at most capacity parts are written.
void node_parts(std::int32_t n, std::int32_t& count, std::int32_t* parts, std::int32_t capacity);
// 1 when the node lies on the outer surface (for a split node: when any copy of its
// sub-group does).
std::int32_t node_is_external(std::int32_t n);
// Fills ip_cnorm_ptr (node count + 1 running totals of corner incidences on faces with one
// owner) and returns the total.
std::int32_t cnorm_ptr_build();

// For each local face of the element the last other owner that has not failed; (0, 0) where
// there is none. pairs holds 6 (element, type) pairs.
void element_face_neighbours(std::int32_t e, std::int32_t t, std::int32_t* pairs);

} // namespace tervane
