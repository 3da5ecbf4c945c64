#pragma once
// Holes drilled into parts of linear solids on the command records (*TRIM_HOLE), before any
// node table exists: elements in the cylinder are removed, the nodes that border them move onto
// the wall, tetrahedra left with every node on the wall go, hexahedra left with one edge off
// the wall become pentahedra.
//
// Stored command (KeywordId 166), one instance per command: integers command id, entity type
// (6 part, 7 part set), entity id, table id, rim mode, include index; reals diameter, length,
// padding; text the 160-character title. The table lists the holes, one row each: the entry
// point and optionally the drilling direction (3, 6 or 7 columns; else the point from columns
// 2-4 and no direction).
//
// The hole records (ip_trim_rhole, 20 reals each: entry point, unit axis into the material,
// radius) and the hole of each node's wall feed the hole projection of the mesh smoothing. The
// marks are kept per NODE record until the node tables exist (the late merge carries them),
// then installed per node. Main thread only.

#include <cstdint>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kTrimHoleKeyword = 166;
inline constexpr std::int32_t kTrimHoleRecordReals = 20;

// Every command in input order, with the "[ TRIM HOLES ]" echo; fills ip_trim_rhole and the
// record marks. Each command's records grow by exactly what it makes.
void trim_holes();

// The hole number of each NODE record's wall (0 none), in record order.
std::vector<std::int32_t>& trim_hole_record_marks();

// ip_trim_nhole per node (internal index) from the record marks, once the node tables exist.
void trim_hole_marks_install();

// No holes and no marks (a new run; tests).
void trim_holes_reset();

} // namespace tervane
