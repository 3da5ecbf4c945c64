#pragma once
// Slabs cut off while the run goes on (*TRIM_SLAB): when a slab's function first turns
// positive, the material of its parts on the positive side of a plane (through the origin of a
// coordinate system, normal along its first axis) is removed and a cut face is left on the
// plane. Removed elements are failed by flag only (no erosion record); the nodes left on the cut
// move onto the plane (or slide along the outer surface), nearby nodes are smoothed, the state
// of a one-part slab is carried over from the old mesh, reshaped elements are re-based and
// sensors whose element went are moved to a surviving one.
//
// Stored command (KeywordId 177, 6 integers per instance): command id, entity type (6 part, 7
// part set, 100 all parts), entity id, coordinate system id, function id, one unused integer;
// 4 unused reals; a 160-character title.
//
//   ip_trim_islab   100 integers per slab: 1 command id while armed, -1 once cut; 2 the
//                   coordinate system index; 3 the function index; 4 the number of parts (0 =
//                   all parts); 11..100 the user ids of the parts
//   ip_trim_rslab   100 reals per slab, reserved
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kTrimSlabKeyword = 177;
inline constexpr std::int32_t kTrimSlabWords = 100;
inline constexpr std::int32_t kTrimSlabMaxParts = 90;

// Number of slabs (0 until the input has run).
extern std::int32_t trim_slab_count;

// Every command in input order, with the "[ TRIM SLAB ]" echo, into ip_trim_islab (sized by the
// caller). Stops the run on an unknown coordinate system, function, part, part set or entity
// type, a part set of more than 90 parts, and on parts holding elements the cut cannot re-base
// (tetrahedra, quadratic hexahedra and pentahedra).
void trim_slab_input();

// Cuts every armed slab whose function is positive at the current time, in command order; one
// function value per armed slab otherwise. Raises mesh_changed and contact_update_request after
// a cut.
void trim_slab_update();

// Cut of slab s (1-based) now.
void trim_slab_apply(std::int32_t s);

// No slabs (a new run; tests).
void trim_slab_reset();

} // namespace tervane
