#pragma once
// Mesh refinement on the command records (*REFINE): the linear tetrahedra, pentahedra and
// hexahedra of parts, part sets, element sets or the whole model, optionally only those whose
// centroid lies in a geometry, are split into finer hexahedra (shorter pentahedra where a
// pentahedron's cross-section stays whole). New nodes are appended to the NODE records, new
// elements to ELEMENT_SOLID and ELEMENT_LPRISM; a refined hexahedron's record goes to one of its
// sub-elements, refined tetrahedra and pentahedra leave their records. Coincident new nodes
// made by neighbouring elements become one node. Where a refined element meets a less finely
// divided neighbour, the nodes and faces of both sides are listed for the ties of the interface.
//
// Stored command (KeywordId 90), one instance per command: integers entity type (5 element
// set, 6 part, 7 part set, 100 everything), entity id, level n, geometry id, thick layers m,
// direction code (0 none, 1 X, 2 Y, 3 Z, 4 XY, 5 YZ, 6 ZX, 7 XYZ); reals minimum size, angle
// limit in degrees.
//
// Main thread only, during the model build before any node table exists.

#include <array>
#include <cstdint>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kRefineKeyword = 90;

// What one pass of refine_mesh leaves. Lists hold node user ids.
struct RefineResult {
    std::int32_t nodes = 0;                 // N: NODE records added
    std::int32_t hexahedra = 0;             // H: ELEMENT_SOLID records appended
    std::int32_t pentahedra = 0;            // P: ELEMENT_LPRISM records appended
    std::vector<std::int32_t> fine;         // new nodes on the fine side of the interfaces
    std::vector<std::int32_t> coarse;       // 4 corners per interface, then coarse-side nodes
    std::vector<std::int32_t> coarse_faces; // 4 corners per interface (a triangle repeats)
};

// One pass: pass 1 does all the work and writes nothing (node_id_max and element_id_max as
// they were), pass 2 writes the records, compacts ELEMENT_LTET and ELEMENT_LPRISM and updates
// the counters. Both fill result the same way.
void refine_mesh(std::int32_t pass, RefineResult& result);

// Every *REFINE command: pass 1, room for what it counted, pass 2, a check that pass 2 wrote
// exactly that; the fine-side and coarse-side node lists go to the interface merge
// (merge_interface), the coarse faces to refine_coarse_faces(). Nothing when no command adds a
// node.
void refine_mesh_run();

// Four node user ids per coarse face of a refinement interface, from the last run.
std::vector<std::int32_t>& refine_coarse_faces();

void refine_mesh_reset();

// ---- Face table of one pass (1-based numbering everywhere) ----------------------------------
//
//   list       face, corner (4): NODE record numbers; a triangle repeats its third corner;
//              negated for faces of elements that are not refined
//   group      face: part id of its element
//   state      face: 1 outer face of its group, 0 shared by two elements of the group
//   divisions  face, 2: divisions of the face in its two directions, smaller first
//   interface  face, 2: coarse-side flag, fine-side flag
//   pointer    node record + 1: faces pointer[i] .. pointer[i + 1] - 1 have node i as their
//              smallest corner
//   incidence_pointer / incidence  node record + 1, and per node the faces it is a corner of
struct RefineFaceTable {
    std::int32_t faces = 0;
    std::vector<std::int32_t> list, group, state, divisions, interface;
    std::vector<std::int32_t> pointer, incidence_pointer, incidence;

    std::int32_t corner(std::int32_t f, int j) const {
        return list[4 * static_cast<std::size_t>(f - 1) + static_cast<std::size_t>(j)];
    }
};

// 1 when the face occurs once among the faces of its group, 0 twice, -1 otherwise (also when
// no face has its smallest corner). face is rewritten to absolute values, a fourth entry of 0
// by the third.
std::int32_t refine_face_state(std::array<std::int32_t, 4>& face, std::int32_t group,
                               const RefineFaceTable& t);
// The other copy of stored face f (same corners, another order or element), 0 when none.
std::int32_t refine_face_partner(std::int32_t f, const RefineFaceTable& t);
// The stored face with the same four corners in the same order, 0 when none.
std::int32_t refine_face_find(std::array<std::int32_t, 4> face, const RefineFaceTable& t);
// The first stored face that contains every corner of the query, 0 when none.
std::int32_t refine_face_find_set(std::array<std::int32_t, 4> face, const RefineFaceTable& t);

} // namespace tervane
