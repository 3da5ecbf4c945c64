#pragma once
// *PETRIFY: parts held rigid between an activation and a deactivation (times or functions).
// While a set is active its nodes form connected rigid groups, each moving as one body under
// the forces on its nodes, and the solid elements wholly inside a group leave the time step.
//
//   ip_petrify_idata / _rdata  100 per command (words in petrify_word)
//   ip_petrify_node   (commands + 1) columns of node_total: column k marks the nodes of
//                     command k; column 0 lists the nodes of the current groups, group after
//                     group, each in decreasing node order, 0 after the last
//   ip_petrify_ptr    node_total: start positions (1-based) of the groups in column 0; the
//                     starts end at the first entry not larger than the one before
//   ip_petrify_coord  3 per position of column 0: the nodes' target coordinates of the step
//   ip_petrify_solid  per solid family 1..9, element count + 1: 1 for a petrified element
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kPetrifyKeyword = 187;
inline constexpr std::int32_t kPetrifyWords = 100;
// Target of a listed node that the rigid motion of the step did not move (its first
// coordinate holds this): the node keeps the coordinates of its own update.
inline constexpr double kPetrifyNoTarget = 1.0e20;

namespace petrify_word {
inline constexpr std::int32_t id = 1, entity_type = 2, entity_id = 3, activation_function = 4,
                              deactivation_function = 5, state = 7, changes = 8, request = 9;
inline constexpr std::int32_t activation_time = 1, deactivation_time = 2, saved_step = 3;
} // namespace petrify_word

// 1 in a cycle in which some set changed state, else 0.
extern std::int32_t petrify_changed;

// Reads the commands into the records and node columns (the arrays sized before) and writes
// "[ PETRIFY ]". An unknown function stops the run (143), as does an unknown part (1) or part
// set (277); an entity type other than part or part set is reported (277) and ends the run
// before the first cycle.
void petrify_input();

// State changes and regrouping, then the rigid motion of the groups; nothing without sets.
void petrify_update();

// 1 when element e (from 1) of solid family t is petrified, else 0.
std::int32_t petrify_element_flag(std::int32_t e, std::int32_t t);

// The flags of family t when some group exists, else nullptr (element e at [e - 1]).
const std::int32_t* petrify_solid_flags(std::int32_t t);

// The target coordinates of the listed nodes into ip_node_coord.
void petrify_coordinates_copy();

void petrify_reset();

} // namespace tervane
