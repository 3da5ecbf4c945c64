#pragma once
// Node marks of a part, and small per-part queries. Node marks are 4-byte integers indexed by
// internal node index (marks[k - 1] for node k), 1 for marked; the routines only set entries
// (node_flags_clear_extra_materials clears them) and never clear the caller's array. A node
// entry 0 in an element's node list marks nothing. "part" is an internal part index, "part id"
// a user part id.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tervane {

// A boundary face of a part and the side the part lies on: +1 when the face's stored normal
// (its corner order in the face tables) points out of the part, -1 when it points into it.
struct BoundaryFace {
    std::int32_t face;
    std::int32_t sign;
};

// The faces of the part that separate it from the outside or from other parts, in face order.
// A face with one owner in the part is a boundary face unless, with node splitting on, the face
// across the split also belongs to the part; a face with two owners is one when exactly one of
// its first and last owner belongs to the part.
void part_boundary_faces(std::int32_t part, std::vector<BoundaryFace>& faces);

// Marks the seeded surface region: the external faces reached from the seed faces through
// neighbouring external faces whose normals stay strictly within angle degrees (45 for 0) of
// the reference direction (the given direction, normalised in place, or else each seed face's
// own normal). Mode 0: seed[0] and seed[1] are user node ids (the second may be 0) and the seed
// faces are the faces holding them that have external neighbours; mode 1: seed[0] is the seed
// face. kind 13 writes 0/1 per face into marks, 12 marks the region's nodes. Seed nodes on no
// common face stop the run (message 33, or 16 for a single seed node).
void seed_surface_flags(const std::int32_t seed[2], std::int32_t kind,
                        std::span<std::int32_t> marks, double angle, std::int32_t mode,
                        double direction[3]);

// Marks the nodes of every live solid element of the part, of every shell of the shell list
// whose part has the id (whatever its failure state) and of every rebar truss of the part.
void part_node_flags(std::int32_t part_id, std::span<std::int32_t> marks);

// The same from the element commands as read (before the element tables exist): the node ids
// of every element record whose part id word equals the id as stored; marks are indexed by node
// user id (marks[id - 1]), ids beyond the span are left out.
void part_input_node_flags(std::int32_t part_id, std::span<std::int32_t> marks);

// Calls f(node id) for every nonzero node field of the element command records of the part
// (part id word as stored), record after record, in the order of the element keywords.
void part_input_nodes(std::int32_t part_id, const std::function<void(std::int32_t)>& f);

// Calls f on every nonzero node field of every element command record (the nine solid
// commands, ELEMENT_QPRISM and ELEMENT_SHELL), so that the caller may rewrite it.
void element_input_node_fields(const std::function<void(std::int32_t&)>& f);

// Clears the marks of the nodes of solid elements whose material index lies above the
// materials of the input (their part has no material).
void node_flags_clear_extra_materials(std::span<std::int32_t> marks);

// 1 when no solid element and no shell of the shell list belongs to the part, else 0.
std::int32_t part_is_empty(std::int32_t part);

// Solid elements (codes 1..9) of the part.
std::int32_t part_element_count(std::int32_t part);

// Sum of the volumes of the part's solid elements.
double part_volume(std::int32_t part);

// The first rigid body of the part (as part_rigid_body); 0 when none.
std::int32_t part_rigid_body2(std::int32_t part);

// Position (from 1) of the first PART command whose first listed id plus its include's part
// offset is the id; 0 when none.
std::int32_t part_u2i_offset(std::int32_t part_id);

// Word 46, 45, 66 or 67 of the part's record for selector 0, 1, 2 or 3; 0 for another selector
// or an id that no part has.
double part_record_value(std::int32_t part_id, std::int32_t selector);

// Words 105, 115, 120 and 205 of every part record := 0 (once per cycle); the second form on
// part records handed over (part_total records of 1000 reals).
void part_accumulators_reset();
void part_accumulators_reset_in(double* records);

} // namespace tervane
