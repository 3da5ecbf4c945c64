#pragma once
// Logical node expressions (entity type 10): an id whose 80-character text combines parts
// ("P5"), part sets ("PS2") and geometries ("G3") by intersection ("&&"), union ("||" or "|"),
// addition ("+") and removal ("-"), with brackets, into one node selection. A bracket is
// evaluated before its surroundings; within one, "&&" and "||" group from the left first, then
// "+" and "-" apply from the left (a "-" removes every following list until a "+"). Lists
// without an operator between them add up. Other tokens (numbers, node references) are read
// and ignored.
//
// The expressions are the *RIGID_BODY_INERTIA commands (KeywordId 67): the id is the first
// integer of each instance, the text its 80 characters in ip_logical_string.
//
// Set-up code only, main thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace tervane {

inline constexpr std::int32_t kLogicalExpressionKeyword = 67;
inline constexpr std::int32_t kLogicalTextLength = 80;

// Evaluates the expression with the id into marks (marks[k - 1] for node k): on return they
// hold exactly the selection. An id that no expression has stops the run with message 47 in
// the context of the calling command (keyword); errors inside the expression name the
// expression's own command.
void logical_node_flags(std::int32_t id, std::span<std::int32_t> marks, std::int32_t keyword);

// The combination proper, on an expression text (the first 80 characters count). The node
// lists it builds may hold four times the node count in all; beyond that the run stops with
// message 48.
void logical_nodes_combine(std::string_view text, std::span<std::int32_t> marks);

} // namespace tervane
