#pragma once
// Per-family element tables: from the element command records to the arrays the solid kernels
// run on.
//
// Element commands store one instance per element, back to back with a fixed width:
//   field 1 user element id, field 2 user part id, fields 3.. user node ids in node order
//   type  command          width      type  command          width
//   1     ELEMENT_LTET       6        6     ELEMENT_CHEX      66
//   2     ELEMENT_SOLID     10        7     ELEMENT_LPRISM    10 (room for eight nodes)
//   3     ELEMENT_QTET      12        8     ELEMENT_QPRISM    20
//   4     ELEMENT_QHEX      29        9     ELEMENT_CPRISM    42
//   5     ELEMENT_CTET      22        -     ELEMENT_SHELL      6
//
// Arrays filled here, per family (element index from 1 within the family):
//   ip_<family>_i2u     user id            ip_<family>_node  internal nodes (element, node)
//   ip_<family>_pid     internal part      ip_<family>_lochis first history word, 0 for none
//   ip_solid_group      10 per row: row g, column t = first element of group g of family t
// Within a family the elements stand in part order and, within a part, by increasing user id.
//
// Set-up code only, main thread.

#include "core/named_arrays.hpp"

#include <array>
#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kElementShellCommand = 26;
inline constexpr std::int32_t kElementShellWidth = 6;

// KeywordId of the element command of solid type t (1..9); 0 otherwise.
constexpr std::int32_t element_command(std::int32_t t) {
    constexpr std::int32_t codes[10] = {0, 2, 3, 4, 5, 6, 7, 34, 53, 50};
    return t >= 1 && t <= 9 ? codes[t] : 0;
}
// Integers per record of the element command of solid type t.
constexpr std::int32_t element_record_width(std::int32_t t) {
    constexpr std::int32_t widths[10] = {0, 6, 10, 12, 29, 22, 66, 10, 20, 42};
    return t >= 1 && t <= 9 ? widths[t] : 0;
}
// Records read of the element command of type t (1..9, or 100 for the shells).
std::int32_t element_record_count(std::int32_t t);
// Field f (from 1) of record j (from 1) of the command of type t (1..9, or 100).
std::int32_t& element_record_word(std::int32_t t, std::int32_t j, std::int32_t f);

// 1 when some material needs the per-element damage arrays (sized with the elements); set by
// the material set-up.
extern std::int32_t damage_array_request;
// Check-mode fallback: 2 once an unknown part was tolerated; every element then takes part 1.
extern std::int32_t element_part_fallback;
// Largest user part id among the solid elements (element_tables_build).
extern std::int32_t element_part_id_max;
// History words of each family (type t at [t - 1]), published for the material set-up.
extern std::array<std::int64_t, 9> solid_history_size;
// Groups (runs of one part) of each family.
extern std::array<std::int32_t, 9> solid_group_counts;
// Integration points of all solid elements.
extern std::int64_t solid_point_total;

// Start values of the module values above (a new run; tests).
void element_tables_reset();

// The ElementCountTable of the solid types from the command counts (before any order change).
void element_counts_from_commands();

// Moves each element's count from its type (word 2 of ip_element_u2i) to its type after the
// order change (word 3); ids of type 0 or 100 are skipped.
void element_type_counts_update();

// Creates the arrays of every solid family in their final sizes, in three steps of the
// connectivity phase: 1 the element data up to the point strains (the damage blocks
// ip_<family>_dmgb only on the material set-up's damage_array_request), 2 histories (from
// solid_history_size), energies, flags, equation-of-state data and size factors, 3 cluster ids.
void solid_family_arrays_create(std::int32_t step);

// Numbers the elements of every family in part order and fills i2u, node, pid and lochis;
// ip_element_u2i words 1 and 2 become (family index, type). Returns the history words of each
// family and the largest part id. An unknown part stops the run (message 1, in check mode it
// goes on with part 1); an unknown node among the nodes kept stops it (message 16). A node
// field of 0 beyond the corners stays 0: the higher-order node placement numbers such nodes.
void element_tables_build(std::array<std::int64_t, 9>& history_totals,
                          std::int32_t& part_id_largest);

// Pass 1 counts the groups of every family (solid_group_counts); pass 2 fills ip_solid_group,
// which the caller sizes to 10 x (largest group count + 1) between the passes.
void solid_groups_build(std::int32_t pass);

// Identity start values of the per-point tensors of every family with elements: the diagonal
// of 6-component symmetric tensors (components 1-3) and of 3x3 matrices (components 1, 5, 9).
void point_stretch_identity_init(const std::array<NamedArray<Pool::r>, 9>& arrays);
void point_matrix_identity_init(const std::array<NamedArray<Pool::r>, 9>& arrays);
// The umat/uinv and ini_fmat/rmat arrays of the nine families, in type order.
const std::array<NamedArray<Pool::r>, 9>& family_umat_arrays();
const std::array<NamedArray<Pool::r>, 9>& family_uinv_arrays();
const std::array<NamedArray<Pool::r>, 9>& family_ini_fmat_arrays();
const std::array<NamedArray<Pool::r>, 9>& family_rmat_arrays();

// Record p (position in its command) of type t: element id, part id and the family's node
// count of node ids. A linear pentahedron whose fifth and sixth nodes are equal returns its
// seventh node field as sixth node (the record is not changed).
void element_record_get(std::int32_t p, std::int32_t t, std::int32_t& id, std::int32_t& part,
                        std::int32_t* nodes);
void element_record_set(std::int32_t p, std::int32_t t, std::int32_t id, std::int32_t part,
                        const std::int32_t* nodes);

// Caps the last size scale factor of solid element (e, t) at v; a stored 0 counts as 1.
void element_size_sf_limit(std::int32_t e, std::int32_t t, double v);

// Every solid element's size cap: 0.75 when more than 2 (tetrahedra), 4 (hexahedra) or 3
// (linear and cubic pentahedra) of its corners belong to no other element, else 1.0; the
// quadratic pentahedron always 1.0.
void element_size_factors_limit();
// The cap 0.75 also for every linear hexahedron whose corners all lie on its external faces
// (ip_face_ext as the face set-up leaves it): a mesh one element thick, whose highest
// frequency the step of a thicker mesh would exceed.
void element_size_factors_thin_limit();

} // namespace tervane
