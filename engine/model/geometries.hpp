#pragma once
// Geometries: regions and surface patches with an id (*GEOMETRY_..., KeywordId 54) by which
// commands select nodes and faces or test points. This file reads, orients, checks and echoes
// them and hands one out as a shape record; the queries on a shape record are in
// model/geometry_queries.hpp, the face lists and part grids in model/geometry_grids.hpp.
//
// Stored GEOMETRY command, one instance per command:
//   integers  id, coordinate system id (0 global, > 0 a local system, -1 the box's own axes,
//             which only geometry_orient writes), GeometryKind, include index
//   reals     words 0..4 unused, the kind's values from word 5 on (see GeometryKind)
//   text      80-character title
//
// GeometryShape: s0..s15 as geometry_fetch hands a geometry to the queries. s15 is the frame:
// 0 global axes, -1 own axes (s6..s8 x axis, s9..s11 y axis, s12..s14 origin), k >= 1 local
// coordinate system k. By kind: box s0..s2 minimum, s3..s5 maximum corner (an axis whose
// corners were both 0 is open, -1e20..1e20), or in own axes 0..L; sphere s0..s2 centre,
// s3, s4 radii; pipe s0..s5 axis points, s6..s9 radii R1..R4, s10..s12 sector reference,
// s13 sector angle; efp s0..s5 axis points, s6..s8 R1..R3; seed node s0, s1 node ids, s2 angle,
// s5..s7 direction; part s0 part id, s1 the geometry's instance; specimen s0..s5 axis points,
// s6 grip, s7 gauge radius; seed coordinate s0..s2 point, s3 angle, s4 part id, s5..s7
// direction; plane s0..s2 point, s3..s5 outward normal, s6 tolerance; composite s0..s7 member
// ids (negative: subtracted); ellipsoid s0..s2 centre, s3..s5 semi-axes.
//
// Run-time arrays, one block per geometry in instance order: ip_geo_idata (10 integers, word 1
// the id) and ip_geo_rdata (10 reals: word 1 a cached reference value, word 2 a per-cycle
// value, -1e20 marking either as permanently unavailable). Main thread only.

#include <array>
#include <cstdint>

namespace tervane {

namespace geo_kind {
inline constexpr std::int32_t none = 0, box = 1, sphere = 2, pipe = 3, efp = 4, seed_node = 5,
                              part = 6, specimen = 7, seed_coordinate = 8, plane = 9,
                              composite = 10, ellipsoid = 11;
} // namespace geo_kind

inline constexpr std::int32_t kGeometryKeyword = 54;
inline constexpr std::int32_t kGeometryShapeSize = 16;
inline constexpr std::int32_t kCompositeMembers = 8;

using GeometryShape = std::array<double, kGeometryShapeSize>;

// Number of geometry commands.
std::int32_t geometry_count();

// Geometries read under an include transformation, in global terms: points transformed,
// directions rotated, radii scaled; a box that the include turns becomes a box in its own
// axes (origin, edge lengths, axes), with non-negative edge lengths. Once, early in the build.
void geometry_orient();

// Pass 1 sizes the face lists and part grids and returns their entry count in list_length;
// pass 2 fills them, checks the geometries, writes "[ GEOMETRIES ]" and binary info records
// 3001 (user ids of the nodes inside) and 3002 (faces). ip_geo_buk0, ip_geo_list_nbuk,
// ip_geo_list_bbuk, ip_geo_idata and ip_geo_rdata exist before pass 1, ip_geo_list
// (list_length + 1 entries) and ip_geo_list_ptr (geometry_cell_total() + 1) before pass 2.
void geometry_input(std::int32_t pass, std::int32_t& list_length);

// Cells of all face lists (one per geometry, a grid for a part geometry) after pass 1.
std::int32_t geometry_cell_total();

// True once pass 2 has built the face lists and grids that part geometries are tested with.
bool geometry_grids_ready();

// Kind and shape record of the geometry with the id. Every call checks the whole table for a
// second geometry with the id (message 35). An id no geometry has comes back -1 with kind 0
// and a zero record under keyword 0; otherwise the run stops with message 5 (context keyword
// = keyword). A positive coordinate system id that names no system stops with message 13;
// seed node geometries check their nodes (messages 16 and 31).
void geometry_fetch(std::int32_t& id, std::int32_t& kind, GeometryShape& shape,
                    std::int32_t keyword);

// Include index of the first geometry with the id; 0 when none has it.
std::int32_t geometry_transform_id(std::int32_t id);

// Positions in ip_geo_list of the first cell of the first geometry with the id (its whole
// face list for any kind but part); 0, 0 when none has it.
void geometry_face_range(std::int32_t id, std::int32_t& first, std::int32_t& last);

// Clears the per-cycle value of every geometry (word 2 of its ip_geo_rdata block) unless it
// is marked unavailable. Once per cycle.
void geometry_step_reset();

// True when testing a point against the geometry needs the part grids: a part geometry, or a
// composite with a part geometry among its members. Unknown ids give false.
bool geometry_uses_part_grid(std::int32_t id);

// The module's start state (no geometry read).
void geometries_reset();

} // namespace tervane
