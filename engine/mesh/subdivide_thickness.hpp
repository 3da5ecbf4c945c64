#pragma once
// Thickness subdivision of thin parts on the command records (*SUBDIVIDE_PART_THICKNESS): a
// part one linear hexahedron or pentahedron thick is split into the layers of a five-column
// table (part, thickness, sub-layers, shared-interface flag, unused), counted from the surface
// nearest a given point. New nodes and elements are appended to the NODE, ELEMENT_SOLID and
// ELEMENT_LPRISM records; the last sub-layer takes over each element's own record.
//
// Stored command (KeywordId 163), one instance per command: integers command id, part id,
// table id, thickness mode (1 lengths, else fractions), two unused, include index; reals the
// point; text the 160-character title.
//
// Each command is counted on the mesh the commands before it left, then written; the records
// grow by exactly what was counted. Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kSubdivideKeyword = 163;

// Every command in input order, with the "[ SUBDIVIDE PART THICKNESS ]" echo.
void subdivide_part_thickness();

} // namespace tervane
