#pragma once
// Node tables built from the NODE commands, the id checks of node and face sets, and small
// lookups by user id or per element that features all over the solver core use.
//
// Stored NODE command (KeywordId 1), one instance per node: one integer (the node id) and five
// reals (x, y, z, constraint code, include index; the last two rounded where used).
// Tables filled:
//   ip_node_coord  3 reals per node         ip_node_bc   constraint code per node
//   ip_node_i2u    user id per node         ip_node_u2i  direct map user id -> node (0: none)
//   ip_node_u2k    direct map user id -> position of its node record

#include <cstdint>
#include <span>
#include <string>

namespace tervane {

// Moves the coordinates of every node record read from an include into place with the
// include's transformation (records of include index 0 stay as they are).
void node_table_transform();

// Checks every node id (message 16 for 0 or below) and sets node_id_max and node_total.
void node_id_check();

// Numbers the nodes by increasing user id and fills the node tables. A node id given twice
// stops the run with message 29, shown for both records with their include offsets.
void node_table_build();

// Stops the run (message 19) when two set records of keyword (12 SET_NODE, 13 SET_FACE) share
// an id, naming the later one.
void set_id_unique_check(std::int32_t keyword);

// Current coordinates / velocity of a node by user id; an id that no node has stops the run
// (message 16, as a FUNCTION operand).
void node_coord_by_id(std::int32_t id, double out[3]);
void node_velo_by_id(std::int32_t id, double out[3]);

// The coordinates of the node command with this id among those read so far (before the node
// tables exist); false, and zeros, when none has it.
bool node_record_coords(std::int32_t id, double out[3]);

// Internal index and current element type of a user element id; 0 and 0 when none.
void element_u2i(std::int32_t id, std::int32_t& index, std::int32_t& type);

// Through-thickness measure and time step of solid element (e, t), codes 1..9; 0 (and no
// store) for any other code.
void element_thick_set(std::int32_t e, std::int32_t t, float value);
float element_thick(std::int32_t e, std::int32_t t);
float element_dt(std::int32_t e, std::int32_t t);

// Abscissa type of a curve: word 5 of its record in ip_lc_idat (10 integers per curve).
std::int32_t curve_abscissa_type(std::int32_t curve);

// ip_element_mapping of solid element (e, t): one integer per solid element, family after
// family in code order (position e plus the elements of all codes below t).
std::int32_t element_mapping_get(std::int32_t e, std::int32_t t);
void element_mapping_set(std::int32_t e, std::int32_t t, std::int32_t value);

// First position (from 1) whose value occurs again later in the list; 0 when all differ.
std::int32_t list_first_duplicate(std::span<const std::int32_t> values);

// Clears flag when any a(i) differs from b(i), i < n (a NaN always differs); leaves it else.
void real_arrays_equal(const double* a, const double* b, std::int32_t n, std::int32_t& flag);
void int_arrays_equal(const std::int32_t* a, const std::int32_t* b, std::int32_t n,
                      std::int32_t& flag);

} // namespace tervane
