#include "model/sets.hpp"

#include "core/run_state.hpp"
#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/command_source.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/geometries.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "core/node_ids.hpp"
#include "model/node_tables.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tervane {

std::int32_t part_set_total = 0;
std::int32_t element_set_total = 0;
std::int32_t face_set_total = 0;

namespace {

constexpr std::int32_t kSetTitleLength = 80;
constexpr std::int32_t kLineLength = 80;  // a stored SET_PART member line
constexpr std::int32_t kSetPartWords = 8; // integers of a SET_PART record before its marker
constexpr std::int32_t kPartListSlack = 1000000;
constexpr std::int32_t kLabelWidth = 30;

constexpr std::int32_t kInvalidNodeId = 16;
constexpr std::int32_t kInvalidElementId = 9;
constexpr std::int32_t kMultiplePartSet = 51;
constexpr std::int32_t kInvalidPartRange = 58;
constexpr std::int32_t kMultipleElementSet = 225;
constexpr std::int32_t kDuplicateGeometrySet = 173;
constexpr std::int32_t kInvalidGeometryId = 5;

// The text of one list command: its title and its member lines, if any.
struct CommandText {
    std::string title;
    std::vector<std::string> lines;
};

// Titles and member lines of keyword k's instances: per instance an 80-character title, then
// 80-character lines up to the "*" that closes the instance.
std::vector<CommandText> command_texts(int k) {
    std::vector<CommandText> texts;
    const std::int64_t length = cmd::text_length(k);
    std::int64_t pos = 1;
    for (std::int32_t c = 1; c <= cmd::count(k); ++c) {
        CommandText t;
        t.title = cmd::text(k, pos, kSetTitleLength);
        pos += kSetTitleLength;
        while (pos <= length && at(sub(ip_ckey, k), pos) != '*') {
            t.lines.push_back(cmd::text(k, pos, kLineLength));
            pos += kLineLength;
        }
        ++pos;
        texts.push_back(std::move(t));
    }
    return texts;
}

// Start of each instance's integer record of a list command (positions from 1; the record
// ends before its end marker).
std::vector<std::int64_t> record_starts(int k) {
    std::vector<std::int64_t> starts;
    const std::int64_t length = cmd::int_length(k);
    std::int64_t j = 1;
    for (std::int32_t c = 1; c <= cmd::count(k) && j <= length; ++c) {
        starts.push_back(j);
        while (j <= length && cmd::int_word(k, j) != cmd::kListEnd)
            ++j;
        ++j;
    }
    return starts;
}

template <Pool P> void size_to(NamedArray<P> a, std::int64_t n) {
    const std::int64_t r = room(a);
    if (r < n) db_resize(a, 0, n - r);
}

// Room for the ids one member line of a SET_PART command expands to: every id up to the
// largest part id, while the part ids are dense; by the number of parts when they are sparse,
// so that a part id near the top of the range costs nothing.
std::int64_t part_list_room() {
    const std::int64_t dense = std::int64_t{part_total} * 8 + 65'536;
    return std::min<std::int64_t>(part_id_max, dense) + kPartListSlack;
}

// Marks per internal part of one SET_PART command: 1 member, -1 excluded, 0 not named.
void part_set_marks(std::int32_t n, const CommandText& t, std::int32_t offset,
                    std::vector<std::int32_t>& marks, std::vector<std::int32_t>& result) {
    std::fill(marks.begin(), marks.end(), 0);
    const std::int32_t title_flag = text::trim(t.title).empty() ? 0 : 1;
    const bool sparse = part_list_room() < std::int64_t{part_id_max} + kPartListSlack;
    for (std::size_t f = 0; f < t.lines.size(); ++f) {
        std::string line = t.lines[f];
        if (text::trim(line).empty()) continue;
        std::fill(result.begin(), result.end(), 0);
        const std::int32_t line_number = static_cast<std::int32_t>(f) + 2 + title_flag;
        msg_context_set(cmd::kSetPart, n, line_number, 0);
        std::int32_t expr_class = 0;
        function_compile(1, line, 1, kLineLength, expr_class);
        const auto room = static_cast<std::int32_t>(result.size());
        function_eval(1, EvalBuffer{nullptr, result.data(), room}, 1, 0, 2, 0, 0);
        // A range past the room would lose the parts named after the cut.
        if (sparse && eval_result_count >= room)
            msg_error(cmd::kSetPart, n, line_number, 0, kInvalidPartRange, 1);
        const std::int32_t values = std::min<std::int32_t>(room, std::max(eval_result_count, 0));
        for (std::int32_t k = 1; k <= std::min<std::int64_t>(part_id_max, values); ++k) {
            const std::int32_t v = result[static_cast<std::size_t>(k - 1)];
            if (v == 0) continue;
            const std::int64_t p = std::int64_t{v < 0 ? -std::int64_t{v} : v} + offset;
            if (p < 1 || p > part_id_max) continue;
            const std::int32_t index = part_u2i(static_cast<std::int32_t>(p), 0);
            if (index == 0 || !part_has_material(index)) continue;
            std::int32_t& m = marks[static_cast<std::size_t>(index)];
            if (v < 0)
                m = -1;
            else if (m == 0)
                m = 1;
        }
    }
}

// An echo label: a 30-character field beginning with two blanks.
std::string label(std::string_view s) {
    return text::field(s, kLabelWidth);
}

void echo_block_title(std::string_view title) {
    echo_title(title, 0, static_cast<std::int32_t>(title.size()), 0);
    echo_blank();
}

void log_empty_set(std::int32_t kind, std::string_view note, std::string_view key,
                   std::int32_t id) {
    attn_begin(kind);
    attn_add_string("note", note);
    attn_add_int(key, id);
    attn_end();
}

} // namespace

void part_set_build(std::int32_t pass) {
    if (part_id_max == 0) {
        part_set_total = 0;
        return;
    }
    const std::vector<std::int64_t> starts = record_starts(cmd::kSetPart);
    const std::int32_t records = static_cast<std::int32_t>(starts.size());
    const auto set_id = [&](std::int32_t c) {
        return cmd::int_word(cmd::kSetPart, starts[static_cast<std::size_t>(c - 1)]);
    };
    for (std::int32_t j = 2; j <= records; ++j)
        for (std::int32_t i = 1; i < j; ++i)
            if (set_id(i) == set_id(j)) msg_error(cmd::kSetPart, j, 1, 1, kMultiplePartSet, 1);

    part_set_total = records;
    size_to(ip_part_set_id, std::max(records, 1));
    size_to(ip_part_set_ptr, records + 1);
    size_to(ip_part_set_title, std::int64_t{std::max(records, 1)} * kSetTitleLength);
    if (pass == 1)
        for (std::int32_t s = 1; s <= records + 1; ++s)
            at(ip_part_set_ptr, s) = 0;
    else
        size_to(ip_part_set_list, std::max(at(ip_part_set_ptr, records + 1), 1));

    const std::vector<CommandText> texts = command_texts(cmd::kSetPart);
    std::vector<std::int32_t> marks(static_cast<std::size_t>(part_total) + 1);
    std::vector<std::int32_t> result(static_cast<std::size_t>(part_list_room()));
    // The parts by decreasing user id: the list of a set is filled from its end.
    std::vector<std::pair<std::int32_t, std::int32_t>> by_id;
    for (std::int32_t index = 1; index <= part_total; ++index)
        by_id.emplace_back(part_i2u(index), index);
    std::sort(by_id.rbegin(), by_id.rend());
    for (std::int32_t c = 1; c <= records; ++c) {
        const std::int64_t j = starts[static_cast<std::size_t>(c - 1)];
        const CommandText& t = static_cast<std::size_t>(c) <= texts.size()
                                   ? texts[static_cast<std::size_t>(c - 1)]
                                   : CommandText{std::string(kSetTitleLength, ' '), {}};
        for (std::int32_t k = 0; k < kSetTitleLength; ++k)
            at(ip_part_set_title, std::int64_t{c - 1} * kSetTitleLength + k + 1) =
                t.title[static_cast<std::size_t>(k)];
        at(ip_part_set_id, c) = set_id(c);
        std::int32_t node = 0, element = 0, part = 0;
        include_id_offsets(node, element, part, cmd::int_word(cmd::kSetPart, j + 2));

        if (cmd::int_word(cmd::kSetPart, j + 1) != 0)
            not_available("SET_PART", "part sets selected by a geometry need the geometry "
                                      "tables, which this build does not have yet");
        part_set_marks(c, t, part, marks, result);

        if (pass == 1) {
            at(ip_part_set_ptr, c) +=
                static_cast<std::int32_t>(std::count(marks.begin(), marks.end(), 1));
        } else {
            for (const auto& [id, index] : by_id) {
                if (marks[static_cast<std::size_t>(index)] != 1) continue;
                at(ip_part_set_list, at(ip_part_set_ptr, c)) = id;
                --at(ip_part_set_ptr, c);
            }
        }
    }
    if (pass == 1) {
        for (std::int32_t k = 1; k <= records; ++k)
            at(ip_part_set_ptr, k + 1) += at(ip_part_set_ptr, k);
    } else {
        for (std::int32_t k = 1; k <= records + 1; ++k)
            ++at(ip_part_set_ptr, k);
    }
}

void element_set_build(std::int32_t pass) {
    if (element_id_max == 0) {
        element_set_total = 0;
        return;
    }
    const std::vector<std::int64_t> starts = record_starts(cmd::kSetElement);
    const std::vector<CommandText> texts = command_texts(cmd::kSetElement);
    const std::int32_t records = static_cast<std::int32_t>(starts.size());
    element_set_total = records;
    size_to(ip_element_set_id, std::max(records, 1));
    size_to(ip_element_set_ptr, records + 1);

    // Members per set, checked; the list holds two integers per member.
    std::int32_t count = 0;
    at(ip_element_set_ptr, 1) = 1;
    std::vector<std::int32_t> pairs;
    for (std::int32_t i = 1; i <= records; ++i) {
        const std::int64_t j = starts[static_cast<std::size_t>(i - 1)];
        at(ip_element_set_id, i) = cmd::int_word(cmd::kSetElement, j);
        const std::int32_t title_flag =
            static_cast<std::size_t>(i) <= texts.size() &&
                    !text::trim(texts[static_cast<std::size_t>(i - 1)].title).empty()
                ? 1
                : 0;
        std::int32_t t = 0;
        for (std::int64_t m = j + 1; m <= cmd::int_length(cmd::kSetElement) &&
                                     cmd::int_word(cmd::kSetElement, m) != cmd::kListEnd;
             ++m) {
            ++t;
            const std::int32_t e = cmd::int_word(cmd::kSetElement, m);
            if (e == 0) continue;
            std::int32_t index = 0, type = 0;
            if (e >= 1 && e <= element_id_max) element_u2i(e, index, type);
            // An id inside the range that no element has is as wrong as one outside it: its
            // pair would name no element.
            if (index == 0)
                msg_error_entity(cmd::kSetElement, i, (t - 1) / 8 + 2 + title_flag, (t - 1) % 8 + 1,
                                 kInvalidElementId, 1, e, 0, 0);
            ++count;
            if (pass == 2) {
                pairs.push_back(index);
                pairs.push_back(type);
            }
        }
        at(ip_element_set_ptr, i + 1) = count + 1;
    }
    for (std::int32_t j = 2; j <= records; ++j)
        for (std::int32_t i = 1; i < j; ++i)
            if (at(ip_element_set_id, i) == at(ip_element_set_id, j))
                msg_error_entity(cmd::kSetElement, j, 1, 1, kMultipleElementSet, 1,
                                 at(ip_element_set_id, j), 0, 0);
    if (pass == 2) {
        size_to(ip_element_set_list, std::max<std::int64_t>(pairs.size(), 2));
        for (std::size_t k = 0; k < pairs.size(); ++k)
            at(ip_element_set_list, static_cast<std::int64_t>(k) + 1) = pairs[k];
    }
}

void node_set_input() {
    const std::int32_t n = cmd::count(cmd::kSetNode);
    if (n == 0) return;
    echo_block_title("[ NODE SETS ]");
    const std::vector<std::int64_t> starts = record_starts(cmd::kSetNode);
    const std::vector<CommandText> texts = command_texts(cmd::kSetNode);
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(node_total, 0)));
    std::vector<std::int32_t> ids;
    for (std::size_t c = 0; c < starts.size(); ++c) {
        std::int32_t flag = 0;
        const std::string title = title_normalize(c < texts.size() ? texts[c].title : std::string(),
                                                  kSetTitleLength, flag);
        std::fill(marks.begin(), marks.end(), 0);
        std::int32_t id = cmd::int_word(cmd::kSetNode, starts[c]);
        const std::int32_t set_id = id;
        set_member_flags(id, cmd::kSetNode, marks);
        ids.clear();
        for (std::int32_t k = 1; k <= node_total; ++k)
            if (marks[static_cast<std::size_t>(k - 1)] != 0) ids.push_back(node_i2u(k));
        const std::int32_t count = static_cast<std::int32_t>(ids.size());
        if (count > 0) bnfo_write_ints(2001, set_id, ids, count);
        echo_title(label("  SET ID"), set_id, kLabelWidth, 1);
        echo_string(label("  TITLE"), title, kLabelWidth, kSetTitleLength);
        echo_title(label("  Number of nodes"), count, kLabelWidth, 1);
        echo_blank();
        if (count == 0) log_empty_set(22, "Empty node set", "node_set_id", set_id);
    }
}

void element_set_input() {
    const std::int32_t n = cmd::count(cmd::kSetElement);
    if (n == 0) return;
    echo_block_title("[ ELEMENT SETS ]");
    const std::vector<std::int64_t> starts = record_starts(cmd::kSetElement);
    const std::vector<CommandText> texts = command_texts(cmd::kSetElement);
    std::vector<std::int32_t> ids;
    for (std::size_t c = 0; c < starts.size(); ++c) {
        const std::int32_t d = static_cast<std::int32_t>(c) + 1;
        std::int32_t flag = 0;
        const std::string title = title_normalize(c < texts.size() ? texts[c].title : std::string(),
                                                  kSetTitleLength, flag);
        std::int32_t id = cmd::int_word(cmd::kSetElement, starts[c]);
        const std::int32_t set_id = id;
        std::int64_t first = 0, last = 0;
        set_lookup(id, cmd::kSetElement, first, last);
        ids.clear();
        for (std::int64_t m = first; id != -1 && m <= last; ++m) {
            const std::int32_t t = static_cast<std::int32_t>(m - first) + 1;
            const std::int32_t e = cmd::int_word(cmd::kSetElement, m);
            if (e == 0) continue;
            if (e < 1 || e > element_id_max)
                msg_error_entity(cmd::kSetElement, d, (t - 1) / 8 + 2 + flag, (t - 1) % 8 + 1,
                                 kInvalidElementId, 1, e, 0, 0);
            ids.push_back(e);
        }
        const std::int32_t count = static_cast<std::int32_t>(ids.size());
        if (count > 0) bnfo_write_ints(2003, set_id, ids, count);
        echo_title(label("  SET ID"), set_id, kLabelWidth, 1);
        echo_string(label("  TITLE"), title, kLabelWidth, kSetTitleLength);
        echo_title(label("  Number of elements"), count, kLabelWidth, 1);
        echo_blank();
        if (count == 0) log_empty_set(21, "Empty element set", "element_set_id", set_id);
    }
}

} // namespace tervane

namespace tervane {

namespace {

// The split-group face nearest the centroid of a face line's corners: the faces (words 7, 8
// and 9) of the node copies of every corner's split group. 0 when no corner is in a group.
std::int32_t split_face_nearest(const std::int32_t* corners, std::int32_t n) {
    double centroid[3] = {};
    for (std::int32_t k = 0; k < n; ++k)
        for (int c = 0; c < 3; ++c)
            centroid[c] += at(ip_node_coord, 3 * std::int64_t{corners[k] - 1} + c + 1) / n;
    std::int32_t best = 0;
    double best_d = 0.0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t g = node_split_group(corners[k]);
        if (g <= 0) continue;
        for (std::int32_t j = at(ip_split_ptr, g); j < at(ip_split_ptr, g + 1); ++j) {
            for (std::int32_t w = 7; w <= 9; ++w) {
                const std::int32_t f = at(ip_split_list, 12 * std::int64_t{j - 1} + w);
                if (f <= 0) continue;
                double d = 0.0;
                for (int c = 0; c < 3; ++c) {
                    const double x =
                        at(ip_face_center, 3 * std::int64_t{f - 1} + c + 1) - centroid[c];
                    d += x * x;
                }
                if (best == 0 || d < best_d) {
                    best = f;
                    best_d = d;
                }
            }
        }
    }
    return best;
}

[[noreturn]] void invalid_face(const std::int32_t* ids, std::int32_t n) {
    std::string nodes;
    for (std::int32_t k = 0; k < n; ++k)
        nodes += " " + std::to_string(ids[k]);
    const std::string block = "Error in command *SET_FACE\nInvalid face with nodes:" + nodes + "\n";
    std::fputs(block.c_str(), stdout);
    std::fflush(stdout);
    if (echo_enabled) {
        echo_write_line("Error in command *SET_FACE");
        echo_write_line("Invalid face with nodes:" + nodes);
    }
    program_exit_(1);
}

} // namespace

void face_set_input(std::int32_t pass) {
    const std::int32_t n = cmd::count(cmd::kSetFace);
    if (n == 0) {
        face_set_total = 0;
        return;
    }
    if (pass == 2) echo_block_title("[ FACE SETS ]");
    const std::vector<std::int64_t> starts = record_starts(cmd::kSetFace);
    const std::vector<CommandText> texts = command_texts(cmd::kSetFace);
    const std::int32_t records = static_cast<std::int32_t>(starts.size());
    face_set_total = records;
    size_to(ip_face_set_id, std::max(records, 1));
    size_to(ip_face_set_ptr, records + 1);
    std::int32_t count = 0;
    at(ip_face_set_ptr, 1) = 1;
    std::vector<std::int32_t> faces;
    for (std::int32_t d = 1; d <= records; ++d) {
        const std::int64_t j = starts[static_cast<std::size_t>(d - 1)];
        const std::int32_t set_id = cmd::int_word(cmd::kSetFace, j);
        at(ip_face_set_id, d) = set_id;
        std::int32_t flag = 0;
        const std::string title = title_normalize(static_cast<std::size_t>(d) <= texts.size()
                                                      ? texts[static_cast<std::size_t>(d - 1)].title
                                                      : std::string(),
                                                  kSetTitleLength, flag);
        std::int64_t end = j + 1;
        while (end <= cmd::int_length(cmd::kSetFace) &&
               cmd::int_word(cmd::kSetFace, end) != cmd::kListEnd)
            ++end;
        const std::int32_t first_face = count;
        std::int32_t line = 0;
        for (std::int64_t m = j + 1; m + 3 < end; m += 4) {
            ++line;
            ++count;
            if (pass != 2) continue;
            std::int32_t ids[4], corners[4];
            for (int k = 0; k < 4; ++k) {
                ids[k] = cmd::int_word(cmd::kSetFace, m + k);
                corners[k] = ids[k] == 0 ? 0 : node_u2i(ids[k], 0);
                if (corners[k] != 0 || (k == 3 && ids[k] == 0)) continue;
                if (ids[k] == 0)
                    msg_error(cmd::kSetFace, d, line + 1 + flag, k + 1, kInvalidNodeId, 1);
                msg_error_entity(cmd::kSetFace, d, line + 1 + flag, k + 1, kInvalidNodeId, 1,
                                 ids[k], 0, 0);
            }
            const std::int32_t corner_count = corners[3] == 0 ? 3 : 4;
            if (node_split_switch == 1) {
                // A face line on split nodes names the copy whose face lies nearest.
                if (const std::int32_t f = split_face_nearest(corners, corner_count); f != 0) {
                    for (int k = 0; k < 4; ++k) {
                        corners[k] = at(ip_face_1, 6 * std::int64_t{f - 1} + k + 1);
                        ids[k] = corners[k] == 0 ? 0 : node_i2u(corners[k]);
                        cmd::int_word_ref(cmd::kSetFace, m + k) = ids[k];
                    }
                }
            }
            const std::int32_t f = face_find_by_nodes(corners, 0);
            if (f == 0) invalid_face(ids, corners[3] == 0 ? 3 : 4);
            faces.push_back(f);
        }
        at(ip_face_set_ptr, d + 1) = count + 1;
        if (pass == 2) {
            const std::int32_t in_set = count - first_face;
            echo_title(label("  FACE SET ID"), set_id, kLabelWidth, 1);
            echo_string(label("  TITLE"), title, kLabelWidth, kSetTitleLength);
            echo_title(label("  Number of faces in set"), in_set, kLabelWidth, 1);
            echo_blank();
            if (in_set > 0)
                bnfo_write_ints(2002, set_id,
                                std::span<const std::int32_t>(faces).subspan(
                                    static_cast<std::size_t>(first_face)),
                                in_set);
        }
    }
    if (pass == 2) {
        size_to(ip_face_set_list, std::max<std::int64_t>(faces.size(), 1));
        for (std::size_t k = 0; k < faces.size(); ++k)
            at(ip_face_set_list, static_cast<std::int64_t>(k) + 1) = faces[k];
    }
}

void node_set_node_flags(std::int32_t& id, std::int32_t keyword, std::span<std::int32_t> flags) {
    if (keyword != cmd::kSetFace) {
        set_member_flags(id, keyword, flags);
        return;
    }
    for (std::int32_t d = 1; d <= face_set_total; ++d) {
        if (at(ip_face_set_id, d) != id) continue;
        for (std::int64_t j = at(ip_face_set_ptr, d); j < at(ip_face_set_ptr, d + 1); ++j) {
            const std::int32_t f = at(ip_face_set_list, j);
            if (f >= 1 && static_cast<std::size_t>(f) <= flags.size())
                flags[static_cast<std::size_t>(f) - 1] = 1;
        }
        return;
    }
    id = -1;
}

void part_set_input() {
    if (part_set_total == 0) return;
    echo_block_title("[ PART SETS ]");
    std::vector<std::int32_t> marks;
    for (std::int32_t f = 1; f <= part_set_total; ++f) {
        const std::int32_t set_id = at(ip_part_set_id, f);
        std::string title(kSetTitleLength, ' ');
        for (std::int32_t k = 0; k < kSetTitleLength; ++k)
            title[static_cast<std::size_t>(k)] =
                at(ip_part_set_title, std::int64_t{f - 1} * kSetTitleLength + k + 1);
        if (text::trim(title).empty()) title = "-no title-";

        double mass = 0.0, moment[3] = {};
        for (std::int32_t t : {1, 2, 3, 4, 5, 6, 7, 8, 9, kShellList}) {
            const std::int32_t count = element_count(t);
            if (count == 0) continue;
            marks.assign(static_cast<std::size_t>(count), 0);
            entity_element_flags(entity_part_set, set_id, t, marks, cmd::kSetPart);
            for (std::int32_t e = 1; e <= count; ++e) {
                if (marks[static_cast<std::size_t>(e - 1)] == 0) continue;
                const double m = element_mass(e, t);
                double c[3];
                element_center(e, t, c);
                mass += m;
                for (int k = 0; k < 3; ++k)
                    moment[k] += m * c[k];
            }
        }
        double centre[3] = {};
        if (mass > 0.0)
            for (int k = 0; k < 3; ++k)
                centre[k] = moment[k] / mass;
        const double largest =
            std::max({std::fabs(centre[0]), std::fabs(centre[1]), std::fabs(centre[2])});
        for (double& c : centre)
            if (std::fabs(c) < 1.0e-4 * largest) c = 0.0;

        const std::int32_t first = at(ip_part_set_ptr, f), last = at(ip_part_set_ptr, f + 1) - 1;
        std::vector<std::int32_t> members;
        for (std::int32_t k = first; k <= last; ++k)
            members.push_back(at(ip_part_set_list, k));

        echo_title(label("  SET ID"), set_id, kLabelWidth, 1);
        echo_string(label("  TITLE"), title, kLabelWidth, kSetTitleLength);
        echo_real(label("  Mass"), mass, kLabelWidth);
        echo_real(label("  x-center of gravity"), centre[0], kLabelWidth);
        echo_real(label("  y-center of gravity"), centre[1], kLabelWidth);
        echo_real(label("  z-center of gravity"), centre[2], kLabelWidth);
        echo_blank();
        echo_title("  Parts in set:", 0, 15, 0);
        if (!members.empty())
            echo_int_list(members, 1, static_cast<std::int32_t>(members.size()), 0);
        echo_blank();
        bnfo_write_ints(2004, set_id, members, static_cast<std::int32_t>(members.size()));
        if (members.empty()) log_empty_set(23, "Empty part set", "part_set_id", set_id);
    }
}

void part_element_list_build() {
    std::int64_t elements = element_counts.shell;
    for (std::int32_t t = 1; t <= 9; ++t)
        elements += element_count(t);
    if (elements == 0) return;
    size_to(ip_part_eptr, part_total + 1);
    size_to(ip_part_elist, 2 * elements);
    for (std::int32_t p = 1; p <= part_total + 1; ++p)
        at(ip_part_eptr, p) = 0;
    const auto each_element = [](auto f) {
        for (std::int32_t t : {1, 2, 3, 4, 5, 6, 7, 8, 9, kShellList})
            for (std::int32_t e = 1; e <= element_count(t); ++e)
                f(e, t);
    };
    // Counts, then running sums: entry p is the end of part p's range; the range is then
    // filled from its end downwards, leaving entry p one before its start.
    each_element([](std::int32_t e, std::int32_t t) {
        const std::int32_t p = element_part(e, t);
        if (p >= 1 && p <= part_total) ++at(ip_part_eptr, p);
    });
    for (std::int32_t p = 2; p <= part_total; ++p)
        at(ip_part_eptr, p) += at(ip_part_eptr, p - 1);
    at(ip_part_eptr, part_total + 1) = part_total > 0 ? at(ip_part_eptr, part_total) : 0;
    each_element([](std::int32_t e, std::int32_t t) {
        const std::int32_t p = element_part(e, t);
        if (p < 1 || p > part_total) return;
        const std::int32_t k = at(ip_part_eptr, p)--;
        at(ip_part_elist, 2 * std::int64_t{k} - 1) = e;
        at(ip_part_elist, 2 * std::int64_t{k}) = t;
    });
    for (std::int32_t p = 1; p <= part_total + 1; ++p)
        ++at(ip_part_eptr, p);
}

void geometry_set_input() {
    const std::vector<std::int64_t> starts = record_starts(cmd::kSetGeometry);
    if (starts.empty()) return;
    const std::vector<CommandText> texts = command_texts(cmd::kSetGeometry);
    const auto title_flag = [&](std::size_t c) {
        return c < texts.size() && !text::trim(texts[c].title).empty() ? 1 : 0;
    };
    for (std::size_t j = 1; j < starts.size(); ++j)
        for (std::size_t i = 0; i < j; ++i)
            if (cmd::int_word(cmd::kSetGeometry, starts[i]) ==
                cmd::int_word(cmd::kSetGeometry, starts[j]))
                msg_error(cmd::kSetGeometry, static_cast<std::int32_t>(j) + 1, title_flag(j) + 1, 1,
                          kDuplicateGeometrySet, 1);

    // Members name geometries by id, a negative one subtracting.
    const std::int32_t geometries = geometry_count();
    const auto known = [&](std::int32_t id) {
        for (std::int32_t g = 1; g <= geometries; ++g)
            if (at(ip_geo_idata, 10 * std::int64_t{g - 1} + 1) == id) return true;
        return false;
    };
    const std::int64_t length = cmd::int_length(cmd::kSetGeometry);
    const auto members_of = [&](std::size_t c) {
        std::vector<std::int32_t> members;
        for (std::int64_t j = starts[c] + 2;
             j <= length && cmd::int_word(cmd::kSetGeometry, j) != cmd::kListEnd; ++j)
            members.push_back(cmd::int_word(cmd::kSetGeometry, j));
        return members;
    };
    for (std::size_t c = 0; c < starts.size(); ++c) {
        const std::vector<std::int32_t> members = members_of(c);
        for (std::size_t m = 0; m < members.size(); ++m) {
            const std::int32_t g = members[m];
            if (g == 0 || known(std::abs(g))) continue;
            msg_error_entity(cmd::kSetGeometry, static_cast<std::int32_t>(c) + 1,
                             title_flag(c) + 2 + static_cast<std::int32_t>(m / 8),
                             static_cast<std::int32_t>(m % 8) + 1, kInvalidGeometryId, 1, g, 0, 0);
        }
    }

    echo_block_title("[ GEOMETRY SETS ]");
    for (std::size_t c = 0; c < starts.size(); ++c) {
        std::int32_t flag = 0;
        const std::string title = title_normalize(c < texts.size() ? texts[c].title : std::string(),
                                                  kSetTitleLength, flag);
        std::vector<std::int32_t> members = members_of(c);
        // Shown up to the last added member.
        while (!members.empty() && members.back() <= 0)
            members.pop_back();
        echo_title(label("  SET ID"), cmd::int_word(cmd::kSetGeometry, starts[c]), kLabelWidth, 1);
        echo_string(label("  TITLE"), title, kLabelWidth, kSetTitleLength);
        echo_blank();
        echo_title("  Geometries in set:", 0, 20, 0);
        if (!members.empty())
            echo_int_list(members, 1, static_cast<std::int32_t>(members.size()), 0);
        echo_blank();
    }
}

void face_list_bnfo_write() {
    if (face_total == 0) return;
    std::vector<std::int32_t> ids(4 * static_cast<std::size_t>(face_total));
    for (std::int32_t f = 1; f <= face_total; ++f)
        for (int k = 0; k < 4; ++k)
            ids[4 * static_cast<std::size_t>(f - 1) + k] =
                node_i2u(at(ip_face_1, 6 * std::int64_t{f - 1} + k + 1));
    bnfo_write_ints(1001, 0, ids, static_cast<std::int32_t>(ids.size()));
}

void sets_reset() {
    part_set_total = 0;
    element_set_total = 0;
    face_set_total = 0;
}

} // namespace tervane
