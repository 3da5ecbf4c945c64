/*
 * Answers questions about a part by walking the element, face and split tables: which faces bound
 * it, which nodes it uses, how many elements and how much volume it has. A seed surface grows in
 * waves, from seed faces through the elements around their corners to further external faces, and
 * the faces reached are turned into face or node marks at the end. The queries on input commands
 * read the stored records instead, so they need no element tables. No state is kept between calls.
 * Table positions count from 1, hence the subtraction of 1 at vectors and spans.
 */
#include "model/part_boundaries.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/command_source.hpp"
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
#include "core/vector_tensor.hpp"
#include "model/part_reals.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// Element commands as read: KeywordId and the last node word (node ids from word 3 on).
struct ElementKeyword {
    int keyword;
    int last_node_word;
};
// The entry {2, 6} covers words 3 to 6, four nodes, and {34, 10} covers words 3 to 10, eight
// nodes. The order of the entries is the order in which callers meet the records, so moving one
// changes the sequence part_input_nodes reports.
constexpr ElementKeyword kElementKeywords[] = {
    {2, 6}, {3, 10}, {4, 12}, {5, 29}, {6, 22}, {7, 66}, {34, 10}, {53, 20}, {50, 42}, {26, 6},
};

// The validity marks of the evaluator's part maxima, cleared once per cycle.
constexpr PartReal kAccumulatorWords[] = {
    PartReal::largest_pressure_mark, PartReal::largest_plastic_strain_mark,
    PartReal::largest_damage_mark, PartReal::largest_strain_rate_mark};
// What part_record_value gives for selectors 0 to 3.
constexpr PartReal kSelectorWords[] = {PartReal::chemical_energy_start, PartReal::chemical_energy,
                                       PartReal::chemical_rate, PartReal::chemical_stall_time};

void mark(std::span<std::int32_t> marks, std::int32_t node, std::int32_t value = 1) {
    // Node 0 and nodes past the end of the span are dropped silently, so callers can pass raw
    // table entries. Value 0 takes a mark away.
    if (node >= 1 && static_cast<std::size_t>(node) <= marks.size())
        marks[static_cast<std::size_t>(node) - 1] = value;
}

// Calls f(node) for each node entry of solid element e of type t.
template <class F> void solid_nodes(std::int32_t t, std::int32_t e, F f) {
    // A family keeps n node entries per element in one array: with n = 8, element 3 owns entries
    // 17 to 24.
    const std::int32_t n = element_node_count(t);
    const NamedArray<Pool::i> nodes = solid_family(t).node;
    for (std::int32_t k = 1; k <= n; ++k)
        f(at(nodes, std::int64_t{e - 1} * n + k));
}

// Owner entry k (from 1) of the face tables: (element, type).
void owner(std::int32_t k, std::int32_t& e, std::int32_t& t) {
    // Each entry takes two words: entry 4 has its element in word 7 and its type in word 8.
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
    // Without a corner match the sign rests on position alone: a shared face points out of its
    // last owner and so into its first, which gives -1 for the first owner and +1 for the last or
    // a sole one.
    const std::int32_t fallback = shared && first_owner ? -1 : 1;
    if (!is_solid_type(t)) return fallback;
    for (std::int32_t j = 1; j <= element_face_count(t); ++j) {
        if (element_face_index(j, e, t) != f) continue;
        std::int32_t local[4], nodes[kMaxElementNodes] = {}, tuple[4] = {}, corners[4];
        local_face_corners(t, j, local);
        element_nodes_(e, t, nodes);
        for (int k = 0; k < 4; ++k) {
            // A zero local corner stays 0 in the tuple, so a triangle can match a face entry whose
            // fourth corner is stored as 0.
            tuple[k] = local[k] ? nodes[local[k] - 1] : 0;
            corners[k] = at(ip_face_1, 6 * std::int64_t{f - 1} + k + 1);
        }
        std::int32_t position = 0, orientation = 0;
        face_corner_index(corners, tuple, position, orientation);
        // Position 0 means the corners could not be matched; the orientation is then ignored.
        return position != 0 ? orientation : fallback;
    }
    return fallback;
}

} // namespace

void part_boundary_faces(std::int32_t part, std::vector<BoundaryFace>& faces) {
    faces.clear();
    const bool split = node_split_switch == 1;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        // The owners of face f are the entries from its bound up to the one before the next bound:
        // bounds 9 and 11 give entries 9 and 10, two owners. Equal bounds mean no owner, and the
        // face is skipped. The table therefore needs one bound more than there are faces.
        const std::int32_t first = at(ip_face_2, f), last = at(ip_face_2, f + 1) - 1;
        if (last < first) continue;
        std::int32_t e1, t1, e2, t2;
        owner(first, e1, t1);
        if (last == first) {
            if (element_part(e1, t1) != part) continue;
            // Across a split, two faces with one owner each can lie opposite one another. If the
            // owner of the partner g is in the same part, the part continues there and f is no
            // boundary. The room test avoids reading a split table that does not reach f.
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
        // Two owners in the part make the face interior, none makes it foreign. For owners in
        // parts 3 and 5, a query for part 3 takes the sign from the first owner and a query for
        // part 5 from the last.
        if (a == b) continue;
        faces.push_back(
            {f, a ? outward_sign(f, e1, t1, true, true) : outward_sign(f, e2, t2, false, true)});
    }
}

namespace {

constexpr std::int32_t kSeedContext = 3005; // GEOMETRY_SEED_NODE
constexpr std::int32_t kSeedsApart = 33;
constexpr std::int32_t kInvalidNode = 16;

std::int32_t face_corner(std::int32_t f, std::int32_t k) {
    return at(ip_face_1, 6 * std::int64_t{f - 1} + k);
}

// Unit normal (P3 - P1) x (P4 - P2) of a face's corners, P4 := P3 on a triangle.
void seed_face_normal(std::int32_t f, double n[3]) {
    double p[4][3];
    for (int k = 0; k < 4; ++k) {
        std::int32_t c = face_corner(f, k + 1);
        // A triangle stores 0 as its fourth corner, which would address coordinate word -2.
        // Repeating the third corner makes the second vector P3 - P2, so the cross product is
        // still normal to the triangle.
        if (k == 3 && c == 0) c = face_corner(f, 3);
        for (int i = 0; i < 3; ++i)
            p[k][i] = at(ip_node_coord, 3 * std::int64_t{c - 1} + i + 1);
    }
    double a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = p[2][i] - p[0][i];
        b[i] = p[3][i] - p[1][i];
    }
    n[0] = a[1] * b[2] - a[2] * b[1];
    n[1] = a[2] * b[0] - a[0] * b[2];
    n[2] = a[0] * b[1] - a[1] * b[0];
    double length = 0.0;
    vec_normalize(n, length);
}

bool face_has_corner(std::int32_t f, std::int32_t node) {
    for (std::int32_t k = 1; k <= 4; ++k)
        if (face_corner(f, k) == node) return true;
    return false;
}

// Local faces a growth step visits per element type.
std::int32_t seed_local_faces(std::int32_t t) {
    switch (t) {
    case 1:
    case 3:
    case 5:
        return 4;
    case 2:
    case 4:
    case 6:
        return 6;
    case 7:
    case 8:
    case 9:
        return 5;
    // Any type outside 1 to 9 is visited through local face 1 alone.
    default:
        return 1;
    }
}

// The growth: every face that waves of neighbours reach within the angle gets flag 1.
void seed_surface_grow(std::vector<std::int32_t>& flags, std::vector<std::int32_t> seeds,
                       const double* direction, double direction_length, double limit) {
    // A flag has three states: 0 not reached, -1 reached in the current wave, 1 taken into the
    // region. Only a face at 0 is tested, so meeting it through several corners does no harm, and
    // a face refused from one seed face can still be accepted from another.
    const auto consider = [&](std::int32_t n_face, std::int32_t from, const double* reference) {
        if (n_face <= 0 || flags[static_cast<std::size_t>(n_face - 1)] != 0 || n_face == from ||
            at(ip_face_ext, n_face) == 0)
            return;
        double n[3];
        seed_face_normal(n_face, n);
        // Rounding can push the product of two equal unit normals just past 1, where acos gives
        // NaN and the comparison fails. The clamp keeps such coplanar faces in the region.
        const double c =
            std::clamp(reference[0] * n[0] + reference[1] * n[1] + reference[2] * n[2], -1.0, 1.0);
        if (std::acos(c) < limit) flags[static_cast<std::size_t>(n_face - 1)] = -1;
    };
    // Each pass expands one wave. The loop ends because a face's flag moves from 0 to -1 to 1 and
    // never back, so a face joins the next wave at most once.
    while (!seeds.empty()) {
        for (std::int32_t f : seeds) {
            double own[3];
            seed_face_normal(f, own);
            // A given direction limits the whole region against one fixed normal. Without one the
            // reference moves along with the faces, so the surface may turn by more than the limit
            // in total: at 45 degrees, steps of 30 degrees can lead right round a cylinder.
            const double* reference = direction_length > 0.0 ? direction : own;
            for (std::int32_t k = 1; k <= 4; ++k) {
                std::int32_t node = face_corner(f, k);
                if (k == 4 && node == 0) node = face_corner(f, 3);
                std::int64_t first = 0, end = 0;
                node_incidence_range(node, first, end);
                for (std::int64_t j = first; j < end; ++j) {
                    std::int32_t e = 0, t = 0;
                    node_incidence_entry(j, e, t);
                    for (std::int32_t l = 1; l <= seed_local_faces(t); ++l) {
                        const std::int32_t n_face = element_face_index(l, e, t);
                        if (n_face > 0 && face_has_corner(n_face, node))
                            consider(n_face, f, reference);
                    }
                }
                // Elements on other nodes of the split group may be missing from this node's
                // incidence, so the group's list is walked as well. Its records have 12 words,
                // with the element in word 4 and the type in word 5. Here a corner in the same
                // group, not the same node number, makes a face a neighbour.
                const std::int32_t g = node_split_group(node);
                if (g <= 0) continue;
                for (std::int32_t j = at(ip_split_ptr, g); j < at(ip_split_ptr, g + 1); ++j) {
                    const std::int64_t base = 12 * std::int64_t{j - 1};
                    const std::int32_t e = at(ip_split_list, base + 4),
                                       t = at(ip_split_list, base + 5);
                    for (std::int32_t l = 1; l <= seed_local_faces(t); ++l) {
                        const std::int32_t n_face = element_face_index(l, e, t);
                        if (n_face <= 0) continue;
                        bool in_group = false;
                        for (std::int32_t c = 1; c <= 4 && !in_group; ++c) {
                            const std::int32_t corner = face_corner(n_face, c);
                            in_group = corner != 0 && node_split_group(corner) == g;
                        }
                        if (in_group) consider(n_face, f, reference);
                    }
                }
            }
        }
        // The -1 faces become seeds only after the whole wave is done, because the loop above is
        // still reading the vector. The scan runs by face number, so the next wave does not depend
        // on the order in which faces were met.
        seeds.clear();
        for (std::size_t q = 0; q < flags.size(); ++q) {
            if (flags[q] != -1) continue;
            flags[q] = 1;
            seeds.push_back(static_cast<std::int32_t>(q) + 1);
        }
    }
}

} // namespace

void seed_surface_flags(const std::int32_t seed[2], std::int32_t kind,
                        std::span<std::int32_t> marks, double angle, std::int32_t mode,
                        double direction[3]) {
    // The caller's vector is overwritten with its normalised form. A length of 0 makes the growth
    // use each face's own normal.
    double direction_length = 0.0;
    vec_normalize(direction, direction_length);
    std::vector<std::int32_t> flags(static_cast<std::size_t>(std::max(face_total, 0)), 0);
    std::vector<std::int32_t> seeds;
    if (mode == 1) {
        // A face number out of range gives no seed, and the region stays empty without a message.
        if (seed[0] >= 1 && seed[0] <= face_total) {
            flags[static_cast<std::size_t>(seed[0] - 1)] = 1;
            seeds.push_back(seed[0]);
        }
    } else {
        const std::int32_t n1 = node_u2i(seed[0], 0);
        const std::int32_t n2 = seed[1] != 0 ? node_u2i(seed[1], 0) : 0;
        for (std::int32_t f = 1; f <= face_total; ++f) {
            std::int32_t nodes[kFaceNodesMax];
            face_nodes(f, nodes);
            // Index 0 never counts as held, so a seed id that resolves to 0 finds no face and ends
            // in the messages below.
            const auto holds = [&](std::int32_t n) {
                return n != 0 &&
                       std::find(nodes, nodes + kFaceNodesMax, n) != nodes + kFaceNodesMax;
            };
            if (!holds(n1) || (seed[1] != 0 && !holds(n2))) continue;
            bool neighbours = false;
            for (std::int32_t k = 1; k <= 4; ++k)
                neighbours = neighbours || at(ip_face_6, 4 * std::int64_t{f - 1} + k) != 0;
            if (!neighbours) continue;
            flags[static_cast<std::size_t>(f - 1)] = 1;
            seeds.push_back(f);
        }
        if (seeds.empty()) {
            if (seed[1] != 0) msg_error(kSeedContext, -1, 2, 0, kSeedsApart, 1);
            msg_error_entity(kSeedContext, -1, 2, 0, kInvalidNode, 1, seed[0], 0, 0);
        }
    }
    // The factors are pi/180 and pi/4: an angle of 30 becomes about 0.524 radians.
    const double limit = angle != 0.0 ? angle * 0.017453292519943295 : 0.7853981633974483;
    seed_surface_grow(flags, seeds, direction, direction_length, limit);

    if (kind == 13) {
        // After the growth no -1 is left, so the flags can be copied as they are. This also
        // overwrites earlier marks with 0, whereas the node form below only adds marks.
        for (std::size_t q = 0; q < flags.size() && q < marks.size(); ++q)
            marks[q] = flags[q];
        return;
    }
    if (kind != 12) return;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (flags[static_cast<std::size_t>(f - 1)] != 1) continue;
        for (std::int32_t k = 1; k <= 4; ++k)
            mark(marks, face_corner(f, k));
        // The face's own node list supplies nodes beyond the corners. For a split node, word 1 of
        // each record in its group is marked too, so its counterparts across the split carry the
        // mark.
        for (std::int32_t k = at(ip_face_4, f); k < at(ip_face_4, f + 1); ++k) {
            const std::int32_t node = at(ip_face_5, k);
            mark(marks, node);
            const std::int32_t g = node_split_group(node);
            if (g <= 0) continue;
            for (std::int32_t j = at(ip_split_ptr, g); j < at(ip_split_ptr, g + 1); ++j)
                mark(marks, at(ip_split_list, 12 * std::int64_t{j - 1} + 1));
        }
    }
}

void part_node_flags(std::int32_t part_id, std::span<std::int32_t> marks) {
    for (std::int32_t t = 1; t <= 9; ++t) {
        const SolidFamilyArrays& fam = solid_family(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            // The element table holds internal part indices, so each goes through part_i2u before
            // it is compared with the user id.
            if (at(fam.fail, e) != 0 || part_i2u(at(fam.pid, e)) != part_id) continue;
            solid_nodes(t, e, [&](std::int32_t n) { mark(marks, n); });
        }
    }
    for (std::int32_t s = 1; s <= element_counts.shell; ++s) {
        if (part_i2u(at(ip_shell_pid, s)) != part_id) continue;
        for (std::int32_t k = 1; k <= 4; ++k)
            mark(marks, at(ip_shell_node, 4 * std::int64_t{s - 1} + k));
    }
    // Rebar records carry the user part id itself, which is why no conversion is made here.
    for (std::int32_t r = 1; r <= element_counts.rebar; ++r) {
        const std::int64_t base = std::int64_t{r - 1} * kRebarTrussRecordSize;
        if (at(ip_rebar_itruss, base + kRebarWordPartId) != part_id) continue;
        mark(marks, at(ip_rebar_itruss, base + kRebarWordNode1));
        mark(marks, at(ip_rebar_itruss, base + kRebarWordNode2));
    }
}

namespace {

// Calls f(word) for each node field of every element command record whose part word passes
// keep.
template <class Keep, class F> void element_input_fields(Keep keep, F f) {
    for (const ElementKeyword& k : kElementKeywords) {
        const std::int32_t records = cmd::count(k.keyword);
        const std::int64_t width =
            keyword_record_sizes[static_cast<std::size_t>(k.keyword - 1)].ints;
        // A command whose records are too narrow for its last node word is skipped whole. The
        // break below stops at a record that the stored words do not hold completely.
        if (records == 0 || width < k.last_node_word) continue;
        for (std::int32_t r = 1; r <= records; ++r) {
            const std::int64_t base = std::int64_t{r - 1} * width;
            if (base + k.last_node_word > cmd::int_length(k.keyword)) break;
            if (!keep(cmd::int_word(k.keyword, base + 2))) continue;
            for (std::int32_t w = 3; w <= k.last_node_word; ++w) {
                // This reference points into the stored command, so element_input_node_fields lets
                // its caller renumber the input in place; part_input_nodes hands on a plain value.
                std::int32_t& id = cmd::int_word_ref(k.keyword, base + w);
                if (id != 0) f(id);
            }
        }
    }
}

} // namespace

void part_input_nodes(std::int32_t part_id, const std::function<void(std::int32_t)>& f) {
    element_input_fields([part_id](std::int32_t p) { return p == part_id; },
                         [&f](std::int32_t& id) { f(id); });
}

void part_input_node_flags(std::int32_t part_id, std::span<std::int32_t> marks) {
    part_input_nodes(part_id, [marks](std::int32_t id) { mark(marks, id); });
}

void element_input_node_fields(const std::function<void(std::int32_t&)>& f) {
    element_input_fields([](std::int32_t) { return true; }, f);
}

void node_flags_clear_extra_materials(std::span<std::int32_t> marks) {
    for (std::int32_t t = 1; t <= 9; ++t) {
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            // Clearing goes element by element, so a node shared with an element of an input
            // material loses its mark too. Marks set after this call are not affected, so the
            // marking has to come first.
            if (element_mat(e, t) <= material_total) continue;
            solid_nodes(t, e, [&](std::int32_t n) { mark(marks, n, 0); });
        }
    }
}

std::int32_t part_is_empty(std::int32_t part) {
    // No failure flag is read, so a part whose elements have all failed still counts as not empty.
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            if (at(solid_family(t).pid, e) == part) return 0;
    for (std::int32_t s = 1; s <= element_counts.shell; ++s)
        if (at(ip_shell_pid, s) == part) return 0;
    return 1;
}

std::int32_t part_element_count(std::int32_t part) {
    std::int32_t count = 0;
    // Failed elements are counted and shells are not: a part made of shells alone gives 0 here
    // although part_is_empty also gives 0 for it.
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
        // A record takes n + 4 words: n, the n listed ids and three more, the last naming the
        // include. With n = 2 at j = 1 the include is word 6 and the next record starts at word 7.
        // A negative n is read as 0, so j still advances.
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
    // This test must come first because the selector indexes a table of four entries.
    if (selector < 0 || selector > 3) return 0.0;
    for (std::int32_t p = 1; p <= part_total; ++p)
        if (at(ip_part_i2u, p) == part_id) return part_real(p, kSelectorWords[selector]);
    return 0.0;
}

void part_accumulators_reset() {
    if (part_total > 0) part_accumulators_reset_in(ptr(ip_part_rdata));
}

void part_accumulators_reset_in(double* records) {
    // Only the four marks are zeroed; the other words of each record keep their values.
    for (std::int32_t p = 0; p < part_total; ++p)
        for (PartReal w : kAccumulatorWords)
            part_reals(records, p + 1)[w] = 0.0;
}

} // namespace tervane
