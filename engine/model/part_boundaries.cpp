#include "model/part_boundaries.hpp"

#include "core/named_arrays.hpp"
#include "input/command_source.hpp"
#include "input/field_reader.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

namespace tervane {

namespace {

// Element commands as read: KeywordId and the last node word (node ids from word 3 on).
struct ElementKeyword {
    int keyword;
    int last_node_word;
};
constexpr ElementKeyword kElementKeywords[] = {
    {2, 6}, {3, 10}, {4, 12}, {5, 29}, {6, 22}, {7, 66}, {34, 10}, {53, 20}, {50, 42}, {26, 6},
};

// Words of a part record cleared once per cycle.
constexpr std::int32_t kAccumulatorWords[] = {105, 115, 120, 205};
constexpr std::int32_t kSelectorWords[] = {46, 45, 66, 67};

void mark(std::span<std::int32_t> marks, std::int32_t node, std::int32_t value = 1) {
    if (node >= 1 && static_cast<std::size_t>(node) <= marks.size())
        marks[static_cast<std::size_t>(node) - 1] = value;
}

// Calls f(node) for each node entry of solid element e of type t.
template <class F> void solid_nodes(std::int32_t t, std::int32_t e, F f) {
    const std::int32_t n = element_node_count(t);
    const NamedArray<Pool::i> nodes = solid_family(t).node;
    for (std::int32_t k = 1; k <= n; ++k)
        f(at(nodes, std::int64_t{e - 1} * n + k));
}

// Owner entry k (from 1) of the face tables: (element, type).
void owner(std::int32_t k, std::int32_t& e, std::int32_t& t) {
    e = at(ip_face_3, 2 * std::int64_t{k} - 1);
    t = at(ip_face_3, 2 * std::int64_t{k});
}

// +1 when face f's stored corners run in the order of the owner's own face corners (the face
// tables store every face with the corner order of one owner's outward face, so its normal
// points out of that owner), -1 when they run the other way. A shell or an owner whose face
// entry is not found falls back on the owner's position: the corner order of a shared face is
// the one of its last owner.
std::int32_t outward_sign(std::int32_t f, std::int32_t e, std::int32_t t, bool first_owner,
                          bool shared) {
    const std::int32_t fallback = shared && first_owner ? -1 : 1;
    if (!is_solid_type(t)) return fallback;
    for (std::int32_t j = 1; j <= element_face_count(t); ++j) {
        if (element_face_index(j, e, t) != f) continue;
        std::int32_t local[4], nodes[kMaxElementNodes] = {}, tuple[4] = {}, corners[4];
        local_face_corners(t, j, local);
        element_nodes_(e, t, nodes);
        for (int k = 0; k < 4; ++k) {
            tuple[k] = local[k] ? nodes[local[k] - 1] : 0;
            corners[k] = at(ip_face_1, 6 * std::int64_t{f - 1} + k + 1);
        }
        std::int32_t position = 0, orientation = 0;
        face_corner_index(corners, tuple, position, orientation);
        return position != 0 ? orientation : fallback;
    }
    return fallback;
}

} // namespace

void part_boundary_faces(std::int32_t part, std::vector<BoundaryFace>& faces) {
    faces.clear();
    const bool split = node_split_switch == 1;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t first = at(ip_face_2, f), last = at(ip_face_2, f + 1) - 1;
        if (last < first) continue;
        std::int32_t e1, t1, e2, t2;
        owner(first, e1, t1);
        if (last == first) {
            if (element_part(e1, t1) != part) continue;
            if (split && room(ip_split_face_neigh) >= f) {
                const std::int32_t g = at(ip_split_face_neigh, f);
                if (g > 0) {
                    std::int32_t eg, tg;
                    owner(at(ip_face_2, g), eg, tg);
                    if (element_part(eg, tg) == part) continue;
                }
            }
            faces.push_back({f, outward_sign(f, e1, t1, true, false)});
            continue;
        }
        owner(last, e2, t2);
        const bool a = element_part(e1, t1) == part;
        const bool b = element_part(e2, t2) == part;
        if (a == b) continue;
        faces.push_back(
            {f, a ? outward_sign(f, e1, t1, true, true) : outward_sign(f, e2, t2, false, true)});
    }
}

void part_node_flags(std::int32_t part_id, std::span<std::int32_t> marks) {
    for (std::int32_t t = 1; t <= 9; ++t) {
        const SolidFamilyArrays& fam = solid_family(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (at(fam.fail, e) != 0 || part_i2u(at(fam.pid, e)) != part_id) continue;
            solid_nodes(t, e, [&](std::int32_t n) { mark(marks, n); });
        }
    }
    for (std::int32_t s = 1; s <= element_counts.shell; ++s) {
        if (part_i2u(at(ip_shell_pid, s)) != part_id) continue;
        for (std::int32_t k = 1; k <= 4; ++k)
            mark(marks, at(ip_shell_node, 4 * std::int64_t{s - 1} + k));
    }
    for (std::int32_t r = 1; r <= element_counts.rebar; ++r) {
        const std::int64_t base = std::int64_t{r - 1} * kRebarTrussRecordSize;
        if (at(ip_rebar_itruss, base + kRebarWordPartId) != part_id) continue;
        mark(marks, at(ip_rebar_itruss, base + kRebarWordNode1));
        mark(marks, at(ip_rebar_itruss, base + kRebarWordNode2));
    }
}

void part_input_node_flags(std::int32_t part_id, std::span<std::int32_t> marks) {
    for (const ElementKeyword& k : kElementKeywords) {
        const std::int32_t records = cmd::count(k.keyword);
        const std::int64_t width =
            keyword_record_sizes[static_cast<std::size_t>(k.keyword - 1)].ints;
        if (records == 0 || width < k.last_node_word) continue;
        for (std::int32_t r = 1; r <= records; ++r) {
            const std::int64_t base = std::int64_t{r - 1} * width;
            if (base + k.last_node_word > cmd::int_length(k.keyword)) break;
            if (cmd::int_word(k.keyword, base + 2) != part_id) continue;
            for (std::int32_t w = 3; w <= k.last_node_word; ++w) {
                const std::int32_t id = cmd::int_word(k.keyword, base + w);
                if (id != 0) mark(marks, node_u2i(id, 0));
            }
        }
    }
}

void node_flags_clear_extra_materials(std::span<std::int32_t> marks) {
    for (std::int32_t t = 1; t <= 9; ++t) {
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (element_mat(e, t) <= material_total) continue;
            solid_nodes(t, e, [&](std::int32_t n) { mark(marks, n, 0); });
        }
    }
}

std::int32_t part_is_empty(std::int32_t part) {
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            if (at(solid_family(t).pid, e) == part) return 0;
    for (std::int32_t s = 1; s <= element_counts.shell; ++s)
        if (at(ip_shell_pid, s) == part) return 0;
    return 1;
}

std::int32_t part_element_count(std::int32_t part) {
    std::int32_t count = 0;
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            if (at(solid_family(t).pid, e) == part) ++count;
    return count;
}

double part_volume(std::int32_t part) {
    double volume = 0.0;
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            if (at(solid_family(t).pid, e) == part) volume += element_volume(e, t);
    return volume;
}

std::int32_t part_rigid_body2(std::int32_t part) {
    return part_rigid_body(part);
}

std::int32_t part_u2i_offset(std::int32_t part_id) {
    const std::int64_t length = cmd::int_length(cmd::kPart);
    std::int64_t j = 1;
    for (std::int32_t c = 1; c <= cmd::count(cmd::kPart) && j <= length; ++c) {
        const std::int32_t n = std::max(0, cmd::int_word(cmd::kPart, j));
        if (j + n + 3 > length) break;
        std::int32_t node = 0, element = 0, part = 0;
        include_id_offsets(node, element, part, cmd::int_word(cmd::kPart, j + n + 3));
        if (n > 0 && cmd::int_word(cmd::kPart, j + 1) + part == part_id) return c;
        j += n + 4;
    }
    return 0;
}

double part_record_value(std::int32_t part_id, std::int32_t selector) {
    if (selector < 0 || selector > 3) return 0.0;
    for (std::int32_t p = 1; p <= part_total; ++p)
        if (at(ip_part_i2u, p) == part_id)
            return at(ip_part_rdata,
                      std::int64_t{p - 1} * kPartRealWords + kSelectorWords[selector]);
    return 0.0;
}

void part_accumulators_reset() {
    if (part_total > 0) part_accumulators_reset_in(&at(ip_part_rdata, 1));
}

void part_accumulators_reset_in(double* records) {
    for (std::int32_t p = 0; p < part_total; ++p)
        for (std::int32_t w : kAccumulatorWords)
            records[std::int64_t{p} * kPartRealWords + w - 1] = 0.0;
}

} // namespace tervane
