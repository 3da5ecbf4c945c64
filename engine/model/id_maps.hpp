#pragma once
// User ids and internal indices of the numbered model entities. The model build fills the maps
// (named arrays) and the counts below; these routines only look up. A miss gives 0 and the
// caller decides; node_u2i, part_u2i and csys_u2i stop the run with a numbered message naming
// the command (the "keyword", a KeywordId used only as message context) and showing the user
// id, when the keyword is not 0.
//
//   ip_node_u2i     user node id -> internal node (an IdMap, node_u2i_map)
//   ip_node_u2k     user node id -> position of its NODE record (node_u2k_map)
//   ip_node_i2u     user id of each internal node (node_i2u, core/node_ids.hpp)
//   ip_element_u2i  3 per user element id: internal index, type as read, current type
//                   (element_u2i_map)
//   ip_element_u2k  2 per user element id: position among the input records of its kind, kind
//                   (element_u2k_map)
//   ip_part_i2u, ip_mat_i2u, ip_eos_i2u   user id by internal index
//   ip_csys_idat (20 per record), ip_field_idata (10), ip_table_idata (100): first word the id
//   ip_lc_idat (10 per curve): first word the curve's user id
//   ip_lc_u2i       user curve or function id -> curve-table index (curve_u2i_map)
//   ip_lc3d_u2i     user path id -> path index (path_u2i_map)
//
// The node lookup of a model with dense ids is one array access and serves per-cycle loops;
// the part, material, coordinate-system, field and table lookups scan their few records.

#include "model/model_counts.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"

#include <cstdint>
#include <span>

namespace tervane {

// A map from user ids to `width` integers per id, held in a named array of 4-byte integers in
// one of two layouts that the array itself tells apart:
//   direct  the words of id d at (d - 1) x width + 1 .. d x width, for every d the room holds
//           (an id that no entity has reads 0);
//   sorted  word 1 kIdMapSorted, word 2 the number of entries n, then n entries of the id and
//           its words, in increasing id order, found by bisection.
// build lays a map out direct while its largest id is at most 8 x ids + 65,536, else sorted:
// so any id the reader accepts costs room and time by the number of entities, not by its size,
// while models with dense numbering keep their one-load lookups. Callers address entries by
// slot (the id itself when direct) and walk every entry by slot in increasing id order.
inline constexpr std::int32_t kIdMapSorted = -2147483647 - 1;

struct IdMap {
    NamedArray<Pool::i> array;
    std::int32_t width;

    // Lays the array out for these ids (increasing, distinct, each 1 or more) with every word
    // 0.
    void build(std::span<const std::int32_t> ids) const;
    // Slot of an id; 0 when the map holds no entry for it.
    std::int64_t slot(std::int32_t id) const;
    // Number of slots: of the room when direct, of the entries when sorted.
    std::int64_t slots() const;
    // The id of a slot from 1 to slots().
    std::int32_t slot_id(std::int64_t s) const;
    // Word k (1..width) of slot s.
    std::int32_t& word(std::int64_t s, std::int32_t k) const;
    // Word k of the entry of id; 0 when there is none.
    std::int32_t value(std::int32_t id, std::int32_t k = 1) const;
    // A new entry for an id above every id held (the nodes the build adds), with its words 0.
    // Returns its slot.
    std::int64_t append(std::int32_t id) const;
    // Room for n more appended entries in one resize.
    void reserve_more(std::int64_t n) const;
    bool sorted() const;
};

// Words that build gives a map of this width for count ids up to largest (for the pool
// reservations made before the map exists).
std::int64_t id_map_words(std::int32_t largest, std::int64_t count, std::int32_t width);

inline constexpr IdMap node_u2i_map{ip_node_u2i, 1};
inline constexpr IdMap node_u2k_map{ip_node_u2k, 1};
inline constexpr IdMap element_u2i_map{ip_element_u2i, 3};
inline constexpr IdMap element_u2k_map{ip_element_u2k, 2};
inline constexpr IdMap curve_u2i_map{ip_lc_u2i, 1};
inline constexpr IdMap path_u2i_map{ip_lc3d_u2i, 1};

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
