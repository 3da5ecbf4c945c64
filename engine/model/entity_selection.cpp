/*
 * Turns a selection, given as an entity type and a user id, into flags on nodes, faces or
 * elements, or into a list of parts. Set members come from the integer words of the set keywords
 * through set_lookup, or from pointer and list tables; node marks are the usual middle step, from
 * which faces and elements follow by testing their nodes. Mark spans are indexed from 0 for
 * internal index 1, and selections mostly add to them, so callers start from zeroed spans. Where
 * an id is taken by reference, a failed lookup generally sets it to -1, which has to be tested
 * before the result is used.
 */
#include "model/entity_selection.hpp"

#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/message_catalogue.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "input/keyword_table.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/logical_nodes.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/part_boundaries.hpp"
#include "model/parts.hpp"
#include "model/sets.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tervane {

namespace {

// Message numbers handed to msg_error and msg_error_entity. The 16 for a node is also what
// entity_missing_message returns for entity_node, so the two have to stay equal.
constexpr std::int32_t kInvalidElementId = 9;
constexpr std::int32_t kInvalidNodeId = 16;
constexpr std::int32_t kEmptySet = 32;
constexpr std::int32_t kPartSetMissing = 277;

} // namespace

// Writes one error line to standard output, repeats it through the echo when that is enabled, and
// leaves through program_exit_ with 1. The flush comes before the exit so that buffered text is
// not left to the way the program ends. An empty command gives the short form without a command
// name.
[[noreturn]] void not_available(std::string_view command, std::string_view what) {
    const std::string line =
        command.empty() ? "Error: " + std::string(what)
                        : "Error in command *" + std::string(command) + ": " + std::string(what);
    std::printf("\n %s\n\n", line.c_str());
    std::fflush(stdout);
    if (echo_enabled) echo_write_line(" " + line);
    program_exit_(1);
}

// Ends the run with a header naming the command and, for a nonzero instance, its place in the
// input, followed by the reason. The message context is set first because command_source is handed
// no instance, line or field of its own.
[[noreturn]] void command_stop(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                               std::int32_t field, std::string_view what) {
    msg_context_set(keyword, instance, line, field);
    const KeywordLookup key = keyword_lookup(keyword);
    std::string file;
    std::int32_t at_line = 0, at_field = 0;
    command_source(key.code, file, at_line, at_field);
    // Keywords the message catalogue leaves unnamed still have their command word.
    std::string_view name = key.name;
    // The emptiness test sits inside the loop, so a name from the catalogue is kept, and otherwise
    // the first form with this code supplies the word.
    for (const KeywordForm& form : keyword_forms())
        if (name.empty() && form.code == keyword) name = form.word;
    std::string header = "Error in command *" + std::string(name);
    if (instance != 0)
        header += " at line " + std::to_string(at_line) +
                  (at_field != 0 ? "," + std::to_string(at_field) : std::string()) + " in file " +
                  std::string(text::trim(file));
    std::printf("\n %s\n %s\n\n", header.c_str(), std::string(what).c_str());
    std::fflush(stdout);
    if (echo_enabled) {
        echo_write_line(" " + header);
        echo_write_line(" " + std::string(what));
    }
    program_exit_(1);
}

// Gives the number of the message for a missing entity of this type. A result of 0 means that the
// type has no such number here, as with materials and element sets, and must not be taken for a
// message.
std::int32_t entity_missing_message(std::int32_t type) {
    switch (type) {
    case entity_node:
        return 16;
    case entity_node_set:
        return 7;
    case entity_face_set:
        return 8;
    case entity_part:
        return 1;
    case entity_part_set:
        return 2;
    case entity_geometry_set:
        return 89;
    case entity_geometry:
        return 5;
    case entity_logical:
        return 47;
    default:
        return 0;
    }
}

// A type without a case, entity_logical among them, keeps an empty name but still passes through
// text::field, so the result has the same form for known and unknown types.
std::string entity_type_name(std::int32_t type) {
    std::string_view name;
    switch (type) {
    case entity_node:
        name = "Node";
        break;
    case entity_node_set:
        name = "Node set";
        break;
    case entity_material:
        name = "Material";
        break;
    case entity_face_set:
        name = "Face set";
        break;
    case entity_element:
        name = "Element";
        break;
    case entity_element_set:
        name = "Element set";
        break;
    case entity_part:
        name = "Part";
        break;
    case entity_part_set:
        name = "Part set";
        break;
    case entity_geometry_set:
        name = "Geometry set";
        break;
    case entity_geometry:
        name = "Geometry";
        break;
    case entity_all:
        name = "ALL";
        break;
    case entity_discrete_particle:
        name = "Discrete particle";
        break;
    case entity_sph:
        name = "SPH";
        break;
    case entity_cfd:
        name = "CFD";
        break;
    case entity_path:
        name = "Path";
        break;
    default:
        break;
    }
    return text::field(name, 20);
}

// Finds the record of a set in the keyword's integer words, where each record is an id, its
// members and kListEnd. With the words 5 11 12 END 8 20 END, a search for 8 reads id 5 at word 1,
// finds its end at word 4, goes on at word 5 and returns first = last = 6. If an id occurs twice,
// the first record wins.
void set_lookup(std::int32_t& id, std::int32_t keyword, std::int64_t& first, std::int64_t& last) {
    const std::int64_t length = cmd::int_length(keyword);
    std::int32_t k = 0;
    for (std::int64_t j = 1; j <= length;) {
        ++k;
        const std::int32_t record_id = cmd::int_word(keyword, j);
        std::int64_t end = j + 1;
        // The length test comes first so that a last record without its end mark stops at length +
        // 1 and no word past the end is read.
        while (end <= length && cmd::int_word(keyword, end) != cmd::kListEnd)
            ++end;
        if (record_id == id) {
            first = j + 1;
            last = end - 1;
            // Only node sets have their contents checked here. k is the record's position among
            // the sets of the keyword, which lets the message point at the right instance; an
            // empty record gives last < first, since its end mark follows the id directly.
            if (keyword == cmd::kSetNode) {
                if (last < first) msg_error(cmd::kSetNode, k, 0, 0, kEmptySet, 1);
                for (std::int64_t m = first; m <= last; ++m) {
                    const std::int32_t node = cmd::int_word(keyword, m);
                    // Zero words are fillers in a member list, not node ids, so they are passed
                    // over before the lookup.
                    if (node == 0) continue;
                    if (node_u2i(node, 0) == 0)
                        msg_error_entity(cmd::kSetNode, k, 1, 1, kInvalidNodeId, 1, node, 0, 0);
                }
            }
            return;
        }
        j = end + 1;
    }
    // The range 0 to 0 is not an empty one for a loop that runs while m <= last, so callers must
    // test id for -1 before they walk it.
    id = -1;
    first = last = 0;
}

// The meaning of out depends on the keyword: node and face sets put a 1 at the index of each
// member, while element sets write a packed list of (index, type) pairs. Another keyword returns
// with id and out unchanged; an id that is not found becomes -1 and leaves out as it was.
void set_member_flags(std::int32_t& id, std::int32_t keyword, std::span<std::int32_t> out) {
    if (keyword != cmd::kSetNode && keyword != cmd::kSetFace && keyword != cmd::kSetElement) return;
    std::int64_t first = 0, last = 0;
    set_lookup(id, keyword, first, last);
    if (id == -1) return;
    // The step is one group of four words, and m + 3 <= last drops an incomplete group at the end.
    // For words 6 to 14 the groups start at 6 and 10, and word 14 is ignored.
    if (keyword == cmd::kSetFace) {
        // Four node ids per face; a group that names no face marks nothing.
        for (std::int64_t m = first; m + 3 <= last; m += 4) {
            std::int32_t tuple[4];
            for (int k = 0; k < 4; ++k) {
                const std::int32_t node = cmd::int_word(keyword, m + k);
                // A 0 word is passed on as 0 instead of being looked up, so it is not treated as a
                // user id.
                tuple[k] = node == 0 ? 0 : node_u2i(node, 0);
            }
            const std::int32_t f = face_find_by_nodes(tuple, 0);
            if (f >= 1 && static_cast<std::size_t>(f) <= out.size())
                out[static_cast<std::size_t>(f) - 1] = 1;
        }
        return;
    }
    // Next free slot of out for an element set. It moves by two per member, so skipped zero words
    // leave no gaps in the list.
    std::size_t pair = 0;
    for (std::int64_t m = first; m <= last; ++m) {
        const std::int32_t member = cmd::int_word(keyword, m);
        if (member == 0) continue;
        if (keyword == cmd::kSetNode) {
            const std::int32_t k = node_u2i(member, 0);
            if (k == 0) msg_error_entity(cmd::kSetNode, 0, 0, 0, kInvalidNodeId, 1, member, 0, 0);
            if (static_cast<std::size_t>(k) <= out.size()) out[static_cast<std::size_t>(k) - 1] = 1;
            continue;
        }
        std::int32_t index = 0, type = 0;
        element_u2i(member, index, type);
        if (index == 0)
            msg_error_entity(cmd::kSetElement, 0, 0, 0, kInvalidElementId, 1, member, 0, 0);
        // A pair is written whole or not at all: with room for 5 values, two pairs are stored and
        // the third member ends the fill.
        if (pair + 2 > out.size()) return;
        out[pair++] = index;
        out[pair++] = type;
    }
}

namespace {

// Ignores indices outside 1 to marks.size(), which lets callers pass a 0 from a failed lookup or
// an unused node slot without a test of their own.
void mark_node(std::span<std::int32_t> marks, std::int32_t node) {
    if (node >= 1 && static_cast<std::size_t>(node) <= marks.size())
        marks[static_cast<std::size_t>(node) - 1] = 1;
}

// An index out of range, 0 included, counts as unmarked. Code that tests a face or element with
// unused node slots must therefore deal with the 0 before asking.
bool marked(std::span<const std::int32_t> marks, std::int32_t node) {
    return node >= 1 && static_cast<std::size_t>(node) <= marks.size() &&
           marks[static_cast<std::size_t>(node) - 1] != 0;
}

// Marks every node of element (e, t) up to the first 0 of its node list.
void mark_element_nodes(std::span<std::int32_t> marks, std::int32_t e, std::int32_t t) {
    // The zero fill supplies the end mark for types with fewer than 64 nodes. A 64-node element
    // fills the buffer, and there the end of the array stops the loop.
    std::int32_t nodes[kMaxElementNodes] = {};
    element_nodes_(e, t, nodes);
    for (std::int32_t n : nodes) {
        if (n == 0) break;
        mark_node(marks, n);
    }
}

// The members of set s are the entries from its pointer up to the pointer of s + 1, so the pointer
// table needs one entry more than there are sets. Each entry is an (index, type) pair: k = 3 reads
// words 5 and 6.
void mark_element_set(std::span<std::int32_t> marks, std::int32_t s) {
    for (std::int32_t k = at(ip_element_set_ptr, s); k < at(ip_element_set_ptr, s + 1); ++k)
        mark_element_nodes(marks, at(ip_element_set_list, 2 * std::int64_t{k} - 1),
                           at(ip_element_set_list, 2 * std::int64_t{k}));
}

// Resolves the set, or the special id for all parts with a material, to user part ids and marks
// the nodes of each. If id comes back as -1, nothing is marked.
void mark_part_set(std::span<std::int32_t> marks, std::int32_t& id, std::int32_t keyword) {
    std::vector<std::int32_t> parts;
    part_set_parts(parts, id, keyword);
    if (id == -1) return;
    for (std::int32_t p : parts)
        part_node_flags(p, marks);
}

// Nodes of the elements whose part's material has the user id, failed ones included.
void mark_material(std::span<std::int32_t> marks, std::int32_t id) {
    // The range test has to come before mat_i2u, so that an element with no valid material index
    // is skipped rather than used as a subscript.
    const auto of_material = [id](std::int32_t e, std::int32_t t) {
        const std::int32_t m = element_mat(e, t);
        return m >= 1 && m <= material_total && mat_i2u(m) == id;
    };
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            if (of_material(e, t)) mark_element_nodes(marks, e, t);
    // Shells are taken from the shell list, not from families 91 and 92, so one loop covers both
    // shapes. A 0 in the fourth node slot falls away in mark_node.
    for (std::int32_t s = 1; s <= element_counts.shell; ++s) {
        if (!of_material(s, kShellList)) continue;
        for (std::int32_t k = 1; k <= 4; ++k)
            mark_node(marks, at(ip_shell_node, 4 * std::int64_t{s - 1} + k));
    }
}

constexpr std::int32_t kInvalidEntityType = 123;

// Union and difference of a geometry set's members in order: a subtracted member keeps the
// nodes marked so far that lie outside it.
void geometry_set_node_flags(std::span<std::int32_t> marks, std::int32_t& id,
                             std::int32_t keyword) {
    // Marks must come in as 0 or 1, because the subtraction below gives the value 2 a meaning of
    // its own. The order of the members matters: adding 7 and then subtracting 9 differs from
    // subtracting 9 first.
    std::int64_t first = 0, last = 0;
    set_lookup(id, cmd::kSetGeometry, first, last);
    if (id == -1) return;
    for (std::int64_t j = first; j <= last; ++j) {
        const std::int32_t m = cmd::int_word(cmd::kSetGeometry, j);
        if (m == 0) continue;
        std::int32_t g = std::abs(m);
        if (m > 0) {
            geometry_node_flags(g, marks, keyword);
            continue;
        }
        // Doubling sets the earlier marks apart from those the subtracted geometry writes as 1.
        // Marks 1 1 0 0 with a geometry over nodes 2 and 3 become 2 2 0 0, then 2 1 1 0, and end
        // as 1 0 0 0, since only an untouched 2 survives.
        for (std::int32_t& k : marks)
            k *= 2;
        geometry_node_flags(g, marks, keyword);
        for (std::int32_t& k : marks)
            k = k == 2 ? 1 : 0;
    }
}

// Tests the centre with zero tolerance. Each face has three consecutive coordinates, so face 4
// starts at word 10, and geometry_contains gets the address of the first.
bool face_centre_inside(std::int32_t f, const GeometryShape& shape, std::int32_t kind) {
    std::int32_t inside = 0;
    geometry_contains(&at(ip_face_center, 3 * std::int64_t{f - 1} + 1), shape, kind, inside, 0.0);
    return inside == 1;
}

// Faces by a list of signed geometry ids (a geometry set, a composite): each member marks
// (added) or clears (subtracted) the faces it covers, so later members win face by face.
void geometry_member_face_flags(std::span<std::int32_t> face_marks,
                                const std::vector<std::int32_t>& members, std::int32_t keyword) {
    // The loops stop at the smaller of the face count and the caller's span, so a short span
    // limits the faces that are tested.
    const std::int32_t faces = std::min(face_total, static_cast<std::int32_t>(face_marks.size()));
    std::vector<std::int32_t> node_marks;
    for (const std::int32_t m : members) {
        if (m == 0) continue;
        std::int32_t g = std::abs(m), kind = 0;
        GeometryShape shape{};
        geometry_fetch(g, kind, shape, keyword);
        // A member that names no geometry covers nothing.
        if (g == -1) continue;
        const std::int32_t value = m > 0 ? 1 : 0;
        // Seed surfaces are found through marked nodes, not by a point test. The node marks are
        // reset for each such member, as leftovers from an earlier one would let faces pass that
        // this member does not cover.
        if (kind == geo_kind::seed_node || kind == geo_kind::seed_coordinate) {
            node_marks.assign(static_cast<std::size_t>(std::max(node_total, 0)), 0);
            geometry_node_flags(g, node_marks, keyword);
            for (std::int32_t f = 1; f <= faces; ++f)
                if (face_corners_marked(node_marks, f))
                    face_marks[static_cast<std::size_t>(f) - 1] = value;
            continue;
        }
        for (std::int32_t f = 1; f <= faces; ++f)
            if (face_centre_inside(f, shape, kind))
                face_marks[static_cast<std::size_t>(f) - 1] = value;
    }
}

// Faces of one geometry: seed surfaces by their nodes, a part geometry by its corners (with a
// margin of 1e-4 face sizes), any other geometry by the face centre.
void geometry_face_flags(std::span<std::int32_t> face_marks, std::int32_t& id,
                         std::int32_t keyword) {
    std::int32_t kind = 0;
    GeometryShape shape{};
    geometry_fetch(id, kind, shape, keyword);
    if (id == -1) return;
    const std::int32_t faces = std::min(face_total, static_cast<std::int32_t>(face_marks.size()));
    switch (kind) {
    case geo_kind::composite: {
        std::vector<std::int32_t> members;
        // A composite keeps the signed ids of its members in the shape values as real numbers.
        // Rounding to the nearest integer keeps the sign and avoids truncation, so 11.9999 gives
        // 12 and -7.0 gives -7. The first 0 ends the list.
        for (std::size_t k = 0; k < kCompositeMembers; ++k) {
            const std::int32_t m = static_cast<std::int32_t>(std::lround(shape[k]));
            if (m == 0) break;
            members.push_back(m);
        }
        geometry_member_face_flags(face_marks, members, keyword);
        return;
    }
    case geo_kind::seed_node:
    case geo_kind::seed_coordinate: {
        std::vector<std::int32_t> node_marks(static_cast<std::size_t>(std::max(node_total, 0)));
        std::int32_t g = id;
        geometry_node_flags(g, node_marks, keyword);
        for (std::int32_t f = 1; f <= faces; ++f)
            if (face_corners_marked(node_marks, f)) face_marks[static_cast<std::size_t>(f) - 1] = 1;
        return;
    }
    case geo_kind::part:
        for (std::int32_t f = 1; f <= faces; ++f) {
            // The margin grows with the face, so it works at any mesh scale: a face of size 20
            // allows 0.002.
            const double tolerance = 1.0e-4 * at(ip_face_size, f);
            bool all = true;
            for (std::int32_t k = 1; k <= 4 && all; ++k) {
                std::int32_t node = at(ip_face_1, 6 * std::int64_t{f - 1} + k);
                // A three-cornered face has 0 as its fourth corner. Testing corner 3 again leaves
                // the result unchanged, whereas node 0 would address coordinate word -2.
                if (k == 4 && node == 0) node = at(ip_face_1, 6 * std::int64_t{f - 1} + 3);
                std::int32_t inside = 0;
                geometry_contains(&at(ip_node_coord, 3 * std::int64_t{node - 1} + 1), shape, kind,
                                  inside, tolerance);
                all = inside == 1;
            }
            if (all) face_marks[static_cast<std::size_t>(f) - 1] = 1;
        }
        return;
    default:
        for (std::int32_t f = 1; f <= faces; ++f)
            if (face_centre_inside(f, shape, kind)) face_marks[static_cast<std::size_t>(f) - 1] = 1;
        return;
    }
}

} // namespace

// Adds the nodes of one entity to marks and reports failure through its reference arguments: id
// becomes -1 where a lookup fails, type becomes -1 where the type has no case. Materials and
// element sets are passed on by value, so for these an id without a match shows only as no new
// marks.
void entity_node_flags(std::span<std::int32_t> marks, std::int32_t& type, std::int32_t& id,
                       std::int32_t keyword) {
    switch (type) {
    case entity_node: {
        const std::int32_t k = node_u2i(id, keyword);
        if (k == 0)
            id = -1;
        else
            mark_node(marks, k);
        return;
    }
    case entity_node_set:
        set_member_flags(id, cmd::kSetNode, marks);
        return;
    case entity_material:
        mark_material(marks, id);
        return;
    case entity_element_set:
        element_set_node_flags(id, marks);
        return;
    case entity_part:
        if (part_u2i(id, keyword) == 0)
            id = -1;
        else
            part_node_flags(id, marks);
        return;
    case entity_part_set:
        mark_part_set(marks, id, keyword);
        return;
    case entity_geometry_set:
        geometry_set_node_flags(marks, id, keyword);
        return;
    case entity_geometry:
        geometry_node_flags(id, marks, keyword);
        return;
    case entity_logical:
        logical_node_flags(id, marks, keyword);
        return;
    case entity_all:
        for (std::int32_t k = 1; k <= node_total; ++k)
            mark_node(marks, k);
        return;
    default:
        // The message depends on a nonzero keyword, but type is set to -1 either way, so a silent
        // caller can still tell an unsupported type from a missing id.
        if (keyword != 0) msg_error(keyword, 0, 0, 0, kInvalidEntityType, 1);
        type = -1;
        return;
    }
}

// Variant that also brings in the nodes lying between the corners for a node set. It takes type
// and id by value, so the caller learns nothing of a failed lookup, and a type outside the five
// cases leaves marks unchanged.
void entity_node_flags_complete(std::int32_t type, std::int32_t id, std::span<std::int32_t> marks,
                                std::int32_t keyword) {
    switch (type) {
    case entity_node:
        mark_node(marks, node_u2i(id, keyword));
        return;
    case entity_node_set:
        set_member_flags(id, cmd::kSetNode, marks);
        // A node set may name corners only; this step adds the nodes on edges and faces whose
        // corners are all in the set. Without it, higher-order elements would fail the test that
        // needs each of their nodes marked.
        node_flags_complete(marks);
        return;
    case entity_element_set:
        // The loop goes on after a match, so sets sharing an id are all marked, whereas
        // element_set_node_flags stops at the first.
        for (std::int32_t s = 1; s <= element_set_total; ++s)
            if (at(ip_element_set_id, s) == id) mark_element_set(marks, s);
        return;
    case entity_part:
        part_u2i(id, keyword);
        part_node_flags(id, marks);
        return;
    case entity_part_set:
        mark_part_set(marks, id, keyword);
        return;
    default:
        return;
    }
}

// Works in place on marks that already hold the corners. An edge record has six words: the end
// nodes in 1 and 2, which must both be marked, and further nodes in 3 and 4, where a 0 is ignored
// by mark_node. A face adds its list from ip_face_5 once its corners are marked.
void node_flags_complete(std::span<std::int32_t> marks) {
    for (std::int32_t g = 1; g <= edge_total; ++g) {
        const std::int64_t base = 6 * std::int64_t{g - 1};
        if (!marked(marks, at(ip_edge_1, base + 1)) || !marked(marks, at(ip_edge_1, base + 2)))
            continue;
        mark_node(marks, at(ip_edge_1, base + 3));
        mark_node(marks, at(ip_edge_1, base + 4));
    }
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (!face_corners_marked(marks, f)) continue;
        for (std::int32_t k = at(ip_face_4, f); k < at(ip_face_4, f + 1); ++k)
            mark_node(marks, at(ip_face_5, k));
    }
}

// Flags the elements of type t whose nodes all belong to the entity. Only solid types and the
// shell list are served; codes 91 and 92 return with element_marks unchanged, so shells have to be
// requested by code 100.
void entity_element_flags(std::int32_t type, std::int32_t id, std::int32_t t,
                          std::span<std::int32_t> element_marks, std::int32_t keyword) {
    if (!is_solid_type(t) && t != kShellList) return;
    std::vector<std::int32_t> node_marks(static_cast<std::size_t>(std::max(node_total, 0)));
    entity_node_flags_complete(type, id, node_marks, keyword);
    if (t == kShellList) {
        // With no shells the node array may have no first entry to take the address of, so a null
        // pointer is passed; the count of 0 keeps it from being read.
        elements_fully_flagged(node_marks, element_marks,
                               element_counts.shell > 0 ? &at(ip_shell_node, 1) : nullptr,
                               element_counts.shell, 4);
        return;
    }
    const std::int32_t count = element_count(t);
    elements_fully_flagged(node_marks, element_marks,
                           count > 0 ? &at(solid_family(t).node, 1) : nullptr, count,
                           element_node_count(t));
}

// Reads nodes as a flat table with n entries per element, so element i = 2 with n = 4 uses entries
// 8 to 11. Zero entries are skipped, which lets a triangle pass in a four-node table. Each result
// is written as 1 or 0, so earlier element marks within the range are replaced, not added to.
void elements_fully_flagged(std::span<const std::int32_t> node_marks,
                            std::span<std::int32_t> element_marks, const std::int32_t* nodes,
                            std::int32_t count, std::int32_t n) {
    for (std::int32_t i = 0; i < count && static_cast<std::size_t>(i) < element_marks.size(); ++i) {
        std::int32_t all = 1;
        for (std::int32_t k = 0; k < n && all; ++k) {
            const std::int32_t node = nodes[std::int64_t{i} * n + k];
            if (node != 0 && !marked(node_marks, node)) all = 0;
        }
        element_marks[static_cast<std::size_t>(i)] = all;
    }
}

// Marks the first set with this id and stops. An unknown id changes nothing and is not reported.
void element_set_node_flags(std::int32_t id, std::span<std::int32_t> marks) {
    for (std::int32_t s = 1; s <= element_set_total; ++s) {
        if (at(ip_element_set_id, s) != id) continue;
        mark_element_set(marks, s);
        return;
    }
}

// Looks at the corners only, not at nodes between them. For a triangle the third corner stands in
// for the missing fourth, because marked would answer false for node 0 and reject the face.
bool face_corners_marked(std::span<const std::int32_t> marks, std::int32_t f) {
    const std::int64_t base = 6 * std::int64_t{f - 1};
    const std::int32_t c3 = at(ip_face_1, base + 3);
    std::int32_t c4 = at(ip_face_1, base + 4);
    if (c4 == 0) c4 = c3;
    return marked(marks, at(ip_face_1, base + 1)) && marked(marks, at(ip_face_1, base + 2)) &&
           marked(marks, c3) && marked(marks, c4);
}

// Takes one of two routes. Node sets, parts and part sets mark nodes first and then flag faces by
// their corners at the end; face sets and geometries flag faces directly and return early. With no
// faces in the model it returns before any lookup, so a wrong id is then not turned into -1.
void entity_face_flags(std::span<std::int32_t> face_marks, std::int32_t type, std::int32_t& id,
                       std::int32_t keyword) {
    if (face_total == 0) return;
    std::vector<std::int32_t> node_marks(static_cast<std::size_t>(std::max(node_total, 0)));
    switch (type) {
    case entity_node_set:
        set_member_flags(id, cmd::kSetNode, node_marks);
        break;
    case entity_face_set: {
        std::vector<std::int32_t> faces(static_cast<std::size_t>(face_total));
        set_member_flags(id, cmd::kSetFace, faces);
        for (std::size_t f = 0; f < faces.size() && f < face_marks.size(); ++f)
            if (faces[f] != 0) face_marks[f] = 1;
        return;
    }
    case entity_part:
        part_node_flags(id, node_marks);
        break;
    case entity_part_set:
        mark_part_set(node_marks, id, keyword);
        break;
    case entity_geometry_set: {
        std::int64_t first = 0, last = 0;
        set_lookup(id, cmd::kSetGeometry, first, last);
        if (id == -1) return;
        std::vector<std::int32_t> members;
        // The signed ids are copied as they stand, zeros included, since the member routine skips
        // zeros and reads the sign as add or subtract.
        for (std::int64_t m = first; m <= last; ++m)
            members.push_back(cmd::int_word(cmd::kSetGeometry, m));
        geometry_member_face_flags(face_marks, members, keyword);
        return;
    }
    case entity_geometry:
        geometry_face_flags(face_marks, id, keyword);
        return;
    default:
        return;
    }
    // Shared end of the node-based cases. When a set was not found, node_marks is still all zero
    // and no face passes the test.
    for (std::int32_t f = 1; f <= face_total && static_cast<std::size_t>(f) <= face_marks.size();
         ++f)
        if (face_corners_marked(node_marks, f)) face_marks[static_cast<std::size_t>(f) - 1] = 1;
}

// A type other than entity_part is treated as a part set. A single part id is returned without a
// check that it exists, and since id is a copy, a missing set shows up as an empty list rather
// than as -1.
void entity_part_list(std::vector<std::int32_t>& parts, std::int32_t type, std::int32_t id,
                      std::int32_t keyword) {
    if (type == entity_part) {
        parts.assign(1, id);
        return;
    }
    part_set_parts(parts, id, keyword);
}

// Replaces the contents of parts with user ids, not internal indices, which is why the branch for
// all parts converts p through ip_part_i2u. The first set with a matching id is used, and its
// members run from its pointer up to the next set's pointer.
void part_set_parts(std::vector<std::int32_t>& parts, std::int32_t& id, std::int32_t keyword) {
    parts.clear();
    if (id == kAllPartsWithMaterial) {
        for (std::int32_t p = 1; p <= part_total; ++p)
            if (part_has_material(p)) parts.push_back(at(ip_part_i2u, p));
        return;
    }
    for (std::int32_t s = 1; s <= part_set_total; ++s) {
        if (at(ip_part_set_id, s) != id) continue;
        for (std::int32_t k = at(ip_part_set_ptr, s); k < at(ip_part_set_ptr, s + 1); ++k)
            parts.push_back(at(ip_part_set_list, k));
        return;
    }
    // Keyword 0 asks for a quiet lookup, where the failure is told through id = -1. With a keyword
    // the message is raised instead and id keeps its value here.
    if (keyword == 0) {
        id = -1;
        return;
    }
    msg_error_entity(keyword, 0, 0, 0, kPartSetMissing, 1, id, 0, 0);
}

} // namespace tervane
