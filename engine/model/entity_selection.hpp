#pragma once
// Entity selection: the (entity type, entity id) pair by which commands name a region of the
// model, resolved into marks on nodes, faces or the elements of one type, or into a list of
// user part ids. Marks are 4-byte integers, 1 for selected; the routines add marks and never
// clear the caller's array unless said. "keyword" is the KeywordId of the calling command for
// messages; with keyword 0 nothing is reported and an unresolved selection comes back with
// the id (or, where said, the type) set to -1.
//
// Set records in the command data (SET_NODE 12, SET_FACE 13, SET_ELEMENT 14, SET_GEOMETRY 91):
// per command the set id, for geometry sets a second integer, the members (eight per line,
// four node ids per face for face sets, 0 for a blank field) and the end marker -14378.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

enum EntityType : std::int32_t {
    entity_node = 0,
    entity_node_set = 1,
    entity_material = 2,
    entity_face_set = 3,
    entity_element = 4,
    entity_element_set = 5,
    entity_part = 6,
    entity_part_set = 7,
    entity_geometry_set = 8,
    entity_geometry = 9,
    entity_logical = 10,
    entity_all = 100,
    entity_discrete_particle = -7,
    entity_sph = -9,
    entity_cfd = -10,
    entity_path = -11,
};

// Part set id standing for every part that has a material.
inline constexpr std::int32_t kAllPartsWithMaterial = -100;

// The 20-character display name of an entity type ("Node set"); 20 blanks for an unlisted code
// and for the logical expression.
std::string entity_type_name(std::int32_t type);

// The message number for an entity id of that type that names nothing ("Invalid node set ID"
// and so on); 0 for a type that has none.
std::int32_t entity_missing_message(std::int32_t type);

// Positions (from 1, within the keyword's integer data) of the first and last member of the
// first set record with that id; last = first - 1 for a set without members. An absent set
// gives id -1 and first = last = 0. For node sets (keyword 12) a record without member words
// stops the run with message 32, and a nonzero member that is no node's id with message 16.
void set_lookup(std::int32_t& id, std::int32_t keyword, std::int64_t& first, std::int64_t& last);

// Members of a set: keyword 12 marks its nodes (marks[k - 1] for node k), 13 its faces (needs
// the face tables), 14 appends (internal index, type code) pairs of its elements in member
// order (the caller clears the array; a zero pair ends the list). Members that are no node or
// element stop the run (messages 16 and 9). An absent set gives id -1 and marks nothing.
void set_member_flags(std::int32_t& id, std::int32_t keyword, std::span<std::int32_t> out);

// Marks the nodes an entity selection names (see EntityType). An id that names nothing comes
// back -1 (a node or part id under keyword 0; an absent node, element or part set); a type that
// selects no nodes (face set, element, ...) stops the run with message 123 under a nonzero
// keyword and comes back -1 under keyword 0. A geometry set marks its members' nodes in order,
// a subtracted member keeping the nodes marked so far that lie outside it; a geometry its
// nodes inside; a logical expression sets the marks to exactly its selection.
void entity_node_flags(std::span<std::int32_t> marks, std::int32_t& type, std::int32_t& id,
                       std::int32_t keyword);

// Marks the nodes of a node (0), node set (1, completed with its higher-order nodes), element
// set (5, every set with the id), part (6) or part set (7); other types mark nothing.
void entity_node_flags_complete(std::int32_t type, std::int32_t id, std::span<std::int32_t> marks,
                                std::int32_t keyword);

// Higher-order completion of node marks: the inner nodes of every edge whose two end nodes are
// marked, then the higher-order nodes of every face whose corners are all marked.
void node_flags_complete(std::span<std::int32_t> marks);

// Element marks of type t (1..9 or 100): 1 for each element all of whose nonzero nodes the
// selection (completed) names, 0 for the others; the whole array of the type is written. Other
// types leave the marks as they came.
void entity_element_flags(std::int32_t type, std::int32_t id, std::int32_t t,
                          std::span<std::int32_t> element_marks, std::int32_t keyword);

// The same rule on a connectivity table of count elements of n nodes each.
void elements_fully_flagged(std::span<const std::int32_t> node_marks,
                            std::span<std::int32_t> element_marks, const std::int32_t* nodes,
                            std::int32_t count, std::int32_t n);

// Marks the faces a selection names: a node set (1), part (6) or part set (7) marks every face
// whose corners it all names; a face set (3) its faces; a geometry (9) the faces whose centre
// lies inside (seed surfaces: whose corners are on the surface patch; part geometries: whose
// corners lie inside); a geometry set (8) and a composite take their members in order, each
// marking or, subtracted, clearing the faces it covers. Other types mark nothing. A model
// without faces marks nothing.
void entity_face_flags(std::span<std::int32_t> face_marks, std::int32_t type, std::int32_t& id,
                       std::int32_t keyword);

// Face corner rule: true when corners 1..4 of face f are all marked, the third standing in
// for a missing fourth.
bool face_corners_marked(std::span<const std::int32_t> marks, std::int32_t f);

// Marks every node of every element of the first element set with the id; an absent set
// leaves the marks as they are.
void element_set_node_flags(std::int32_t id, std::span<std::int32_t> marks);

// User part ids of a part (type 6, taken as it is) or of a part set (any other type).
void entity_part_list(std::vector<std::int32_t>& parts, std::int32_t type, std::int32_t id,
                      std::int32_t keyword);

// Members of a set: keyword 12 marks its nodes (marks[k - 1] for node k), 13 its faces (needs
// the face tables), 14 appends (internal index, type code) pairs of its elements in member
// order (the caller clears the array; a zero pair ends the list). Members that are no node or
// element stop the run (messages 16 and 9). An absent set gives id -1 and marks nothing.
void set_member_flags(std::int32_t& id, std::int32_t keyword, std::span<std::int32_t> out);

// User part ids of a part set in stored order; -100 gives every part with a material. A set
// that does not exist gives id -1 and no parts, or stops the run with message 277 under a
// nonzero keyword.
void part_set_parts(std::vector<std::int32_t>& parts, std::int32_t& id, std::int32_t keyword);

// Ends the run for a selection or set kind that needs model tables this build does not have:
// "Error in command *<command>: <what>" on the console and in the echo file, exit code 1.
[[noreturn]] void not_available(std::string_view command, std::string_view what);

// Ends the run for a command whose data cannot be used as given, where no numbered message
// says why: "Error in command *<command> at line <line>,<field> in file <file>" and the text,
// on the console and in the echo file, exit code 1. The position is that of the message
// context (keyword, instance, line within the command, field).
[[noreturn]] void command_stop(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                               std::int32_t field, std::string_view what);

} // namespace tervane
