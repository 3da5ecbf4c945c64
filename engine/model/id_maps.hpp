#pragma once
// User ids and internal indices of the numbered model entities. The model build fills the maps
// (named arrays) and the counts below; these routines only look up. A miss gives 0 and the
// caller decides; node_u2i, part_u2i and csys_u2i stop the run with a numbered message naming
// the command (the "keyword", a KeywordId used only as message context) and showing the user
// id, when the keyword is not 0.
//
//   ip_node_u2i     direct map by user node id 1..largest node id (0: no node has the id)
//   ip_node_i2u     user id of each internal node (node_i2u, core/node_ids.hpp)
//   ip_element_u2i  3 per user element id: internal index, type as read, current type
//   ip_element_u2k  2 per user element id: position among the input records of its kind, kind
//   ip_part_i2u, ip_mat_i2u, ip_eos_i2u   user id by internal index
//   ip_csys_idat (20 per record), ip_field_idata (10), ip_table_idata (100): first word the id
//   ip_lc_idat (10 per curve): first word the curve's user id
//   ip_lc3d_u2i     direct map by user path id
//
// The node lookup is one array access and serves per-cycle loops; the part, material,
// coordinate-system, field and table lookups scan their few records.

#include "model/model_counts.hpp"
#include "core/node_ids.hpp"

#include <cstdint>

namespace tervane {

// Counts of the tables searched below that have no place in model/model_counts.hpp; set by
// the builders of each table. The node, part, material and equation-of-state lookups read
// node_id_max, part_total, material_total and eos_total from there.
extern std::int32_t csys_total;
extern std::int32_t field_total;
extern std::int32_t table_total;

// Start values of the counts above and of element_counts (a new run; tests).
void id_map_counts_reset();

// Record widths of the tables searched by their first word.
inline constexpr std::int32_t kCsysRecordInts = 20;
inline constexpr std::int32_t kCsysRecordReals = 100;
inline constexpr std::int32_t kCurveRecordInts = 10;
inline constexpr std::int32_t kFieldRecordInts = 10;
inline constexpr std::int32_t kTableRecordInts = 100;

// Internal index of a user node id; 0 for an id below 1, above the largest node id or held
// by no node, after message 16 " Invalid node ID" (which ends the run) when keyword is not 0.
std::int32_t node_u2i(std::int32_t id, std::int32_t keyword);

// Position (from 1) of the id among the node records of the command files (keyword 1), by
// linear search; 0 when absent. For callers that run before the node maps exist.
std::int32_t node_input_index(std::int32_t id);

// For codes 1..9 and 100: the input position and kind of the element's user id
// (ip_element_u2k); 0 and 0 for any other code.
void element_input_index(std::int32_t index, std::int32_t type, std::int32_t& position,
                         std::int32_t& kind);

std::int32_t mat_i2u(std::int32_t index);
std::int32_t mat_u2i(std::int32_t id); // 0 when absent, silently
std::int32_t eos_i2u(std::int32_t index);
std::int32_t part_i2u(std::int32_t index);
// 0 when absent, after message 1 " Invalid part ID" (ends the run) when keyword is not 0.
std::int32_t part_u2i(std::int32_t id, std::int32_t keyword);
// First record whose id matches; 0 when absent, after message 13 " Invalid coordinate system
// ID" (ends the run) when keyword is not 0.
std::int32_t csys_u2i(std::int32_t id, std::int32_t keyword);
// Kind of coordinate system index (word 2 of its record).
std::int32_t csys_type(std::int32_t index);
std::int32_t curve_i2u(std::int32_t index);
std::int32_t field_u2i(std::int32_t id); // 0 when absent, silently
std::int32_t path_u2i(std::int32_t id);  // 0 for an id outside the map
std::int32_t table_u2i(std::int32_t id); // 0 when absent, silently

// Position (from 1) of the first entry equal to value among list[0..length-1]; 0 when absent
// or when length is 0 or less.
std::int32_t int_list_find(std::int32_t value, const std::int32_t* list, std::int32_t length);

// Concealed flag of a command instance: word 3 of its position record in ip_ipos; 0 for an
// instance that has no record.
std::int32_t command_is_concealed(std::int32_t keyword, std::int32_t instance);

} // namespace tervane
