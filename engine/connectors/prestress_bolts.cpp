// Pre-stressed bolts (*PRESTRESS_BOLT with nuts, *PRESTRESS_BLIND_HOLE_BOLT in a blind hole):
// each bolt's end faces are pulled outwards along its axis and the nut bore or hole wall is
// pushed back with the same total force, as face-load records that the face loads apply every
// cycle.
#include "connectors/bolts.hpp"

#include "model/command_instance.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/vector_tensor.hpp"
#include "elements/node_normals.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace tervane {

// Running count shared by both kinds of bolt. bolt_setup raises it in either pass, and pass 2 uses
// it as the slot to fill in ip_bolt_idata. Nothing here sets it back, so it must be at its
// starting value again when pass 2 begins.
std::int32_t bolt_record_count = 0;

namespace {

constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidCurve = 10;
constexpr std::int32_t kNoNut = 96;
constexpr std::int32_t kMergedToOtherPart = 226;
constexpr std::int32_t kNoHole = 299;
// Limit for one list of one bolt, not for a command: the end and wall lists are cleared for each
// bolt and checked separately.
constexpr std::int32_t kFaceListMax = 10000;
// Words of a face-load record (integers and reals alike).
constexpr std::int32_t kFaceLoadWords = 10;
constexpr std::int32_t kNodeKind = 1;
// End faces lie beyond half the length from the COG; a plain prism puts them exactly there,
// so the comparison allows for the rounding of the COG.
constexpr double kEndTolerance = 1.0e-9;

// PRESTRESS_BOLT pairs over all its commands, and blind-hole pairs over theirs.
struct PassState {
    // Runs on over the commands of one call; a dropped bolt takes no number.
    std::int32_t pairs = 0;
};

// One command with its defaults applied. The two parts stay user ids, while curve is the index
// found for the user id curve_id; line is the input line that messages name.
struct Command {
    std::int32_t keyword, n;
    bool nuts;
    std::int32_t id, bolt_part, other_part, curve_id, curve, option, line;
    double scale, start, end;
};

Command command_read(std::int32_t keyword, std::int32_t k) {
    const CommandInstance c{keyword, k, 80};
    Command m{};
    m.keyword = keyword;
    m.n = k;
    m.nuts = keyword == kPrestressBoltKeyword;
    bool titled = false;
    (void)c.title(titled);
    m.line = 1 + (c.integer(1) != 0 ? 1 : 0) + (titled ? 1 : 0);
    // Without an id, a bolt with nuts takes the command number; a blind-hole command gets 0.
    m.id = m.nuts && c.integer(1) != 0 ? c.integer(1) : (m.nuts ? k : 0);
    m.bolt_part = c.integer(2);
    m.other_part = c.integer(3);
    m.curve_id = c.integer(4);
    m.option = m.nuts ? c.integer(5) : 0;
    // Zero counts as not given, here and for the end time, so a scale of zero cannot be entered.
    m.scale = c.real(1) == 0.0 ? 1.0 : c.real(1);
    m.start = c.real(2);
    m.end = c.real(3) == 0.0 ? 1.0e20 : c.real(3);
    if (part_u2i(m.bolt_part, 0) == 0) msg_error(keyword, k, m.line, 1, kInvalidPart, 1);
    if (part_u2i(m.other_part, 0) == 0) msg_error(keyword, k, m.line, 2, kInvalidPart, 1);
    // A curve id of 0 skips the lookup and ends in the same message as an id for which curve_index
    // gives 0.
    m.curve = m.curve_id != 0 ? curve_index(m.curve_id, 0) : 0;
    if (m.curve == 0) msg_error(keyword, k, m.line, 3, kInvalidCurve, 1);
    return m;
}

// User id of a node, through the split map while node splitting is active.
std::int32_t message_node(std::int32_t n) {
    // The map is used only when it has room for every node; an entry of 0 leaves n as it is.
    if (node_split_switch == 1 && room(ip_split_n2m) >= node_total) {
        const std::int32_t m = at(ip_split_n2m, n);
        if (m > 0) n = m;
    }
    return node_i2u(n);
}

// Group number of every node (0 for none).
std::vector<std::int32_t> group_marks(const BoltGroups& g) {
    std::vector<std::int32_t> marks(static_cast<std::size_t>(node_total), 0);
    for (std::int32_t k = 1; k <= g.count; ++k)
        for (std::int32_t m = g.first(k); m < g.end(k); ++m)
            marks[static_cast<std::size_t>(g.members[static_cast<std::size_t>(m - 1)] - 1)] = k;
    return marks;
}

// Copies four words whatever the shape, so c must hold four entries. A zero fourth word marks a
// triangle.
std::int32_t corners_of(std::int32_t f, std::int32_t* c) {
    const std::int32_t* w = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
    for (int j = 0; j < 4; ++j)
        c[j] = w[j];
    return w[3] != 0 ? 4 : 3;
}

// An exterior face whose corners all carry mark value g.
bool face_in(std::int32_t f, const std::vector<std::int32_t>& marks, std::int32_t g) {
    if (at(ip_face_ext, f) == 0) return false;
    std::int32_t c[4];
    const std::int32_t nc = corners_of(f, c);
    // The test for a node number below 1 comes first, because 0 would index before the start of
    // marks.
    for (std::int32_t j = 0; j < nc; ++j)
        if (c[j] < 1 || marks[static_cast<std::size_t>(c[j] - 1)] != g) return false;
    return true;
}

// Points into ip_face_norm itself, three reals per face: face 2 starts at entry 4.
const double* face_normal(std::int32_t f) {
    return &at(ip_face_norm, 3 * std::int64_t{f - 1} + 1);
}
const double* face_centre(std::int32_t f) {
    return &at(ip_face_center, 3 * std::int64_t{f - 1} + 1);
}

// Distance of point p from the line through o along unit a.
double axis_distance(const double* p, const double* o, const double* a) {
    const double d[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    const double s = vec_dot(d, a);
    // Squared distance to o less the squared part along the axis. With d = (3, 4, 12) and a along
    // z this is sqrt(169 - 144) = 5. Rounding can make the difference slightly negative for a
    // point on the axis, which max keeps out of the square root.
    return std::sqrt(std::max(vec_dot(d, d) - s * s, 0.0));
}

void list_push(std::vector<std::int32_t>& list, std::int32_t f, const Command& m,
               const char* what) {
    // Tested before the push, so a list may hold exactly 10000 faces.
    if (static_cast<std::int32_t>(list.size()) == kFaceListMax)
        command_stop(m.keyword, m.n, m.line, 1,
                     std::string("A bolt has more than ") + std::to_string(kFaceListMax) + " " +
                         what);
    list.push_back(f);
}

void echo_face_rows(const char* title, const std::vector<std::int32_t>& faces) {
    echo_blank();
    echo_write_line(title);
    for (const std::int32_t f : faces) {
        std::int32_t c[4];
        const std::int32_t nc = corners_of(f, c);
        // The fourth entry stays unset for a triangle, so only nc entries are handed on.
        std::int32_t ids[4];
        for (std::int32_t j = 0; j < nc; ++j)
            ids[j] = node_i2u(c[j]);
        echo_int_list(std::span<const std::int32_t>(ids, static_cast<std::size_t>(nc)), 1, nc, 0);
    }
}

// Fills one record, numbered from 1. All ten words are cleared first, so those not set here do not
// keep old contents. reference is 0 for an end face and the farthest end face for a nut or hole
// face.
void load_record(std::int32_t record, std::int32_t f, const Command& m, std::int32_t reference,
                 double value) {
    std::int32_t* iw = ptr(ip_load_iface) + std::int64_t{kFaceLoadWords} * (record - 1);
    double* rw = ptr(ip_load_rface) + std::int64_t{kFaceLoadWords} * (record - 1);
    for (int j = 0; j < kFaceLoadWords; ++j) {
        iw[j] = 0;
        rw[j] = 0.0;
    }
    iw[0] = f;
    iw[1] = m.curve;
    iw[2] = reference;
    rw[0] = value;
    rw[1] = m.start;
    rw[2] = m.end;
}

// Both passes walk the same commands with the same tests, so the faces counted in pass 1 are the
// ones written in pass 2. Pass 1 leaves only counts; pass 2 echoes and fills the records. faces is
// the caller's running total and is added to, not set.
void bolt_setup(std::int32_t keyword, std::int32_t records_before, std::int32_t& faces,
                std::int32_t pass, PassState& st) {
    const std::int32_t commands = cmd::count(keyword);
    const bool nuts = keyword == kPrestressBoltKeyword;
    if (pass == 2)
        echo_title(nuts ? "[ PRE-STRESSED BOLTS ]" : "[ PRE-STRESSED BLIND HOLE BOLTS ]", 0,
                   nuts ? 22 : 33, 0);
    BoltGroups bolts, others;
    std::vector<std::int32_t> ends, walls;
    for (std::int32_t k = 1; k <= commands; ++k) {
        const Command m = command_read(keyword, k);
        const std::int32_t bolt_index = part_u2i(m.bolt_part, 0);
        bolt_part_groups(m.bolt_part, bolts, keyword, k);
        const std::vector<std::int32_t> bolt_marks = group_marks(bolts);
        // Holds the group number for nuts, but a plain 1 for a hole part, which is treated as a
        // single group.
        std::vector<std::int32_t> other_marks;
        if (nuts) {
            bolt_part_groups(m.other_part, others, keyword, k);
            other_marks = group_marks(others);
        } else {
            // Hole-part faces: exterior faces with every corner on the part.
            other_marks.assign(static_cast<std::size_t>(node_total), 0);
            part_node_flags(m.other_part, other_marks);
            for (std::int32_t& v : other_marks)
                v = v != 0 ? 1 : 0;
        }
        if (pass == 2) {
            echo_title(echo_label("  BOLT PART ID"), m.bolt_part, 30, 1);
            echo_title(echo_label(nuts ? "  NUT PART ID" : "  HOLE PART ID"), m.other_part, 30, 1);
            echo_title(echo_label("  Pre-stress curve ID"), m.curve_id, 30, 1);
            echo_real(echo_label("  Curve scale factor"), m.scale, 30);
            echo_real(echo_label("  Start time"), m.start, 30);
            echo_real(echo_label("  End time"), m.end, 30);
            if (nuts) {
                echo_title(echo_label("  Number of bolts"), bolts.count, 30, 1);
                echo_title(echo_label("  Number of nuts"), others.count, 30, 1);
                echo_title(echo_label("  Number of bolt/nut pairs"),
                           CommandInstance{keyword, k, 80}.integer(6), 30, 1);
            } else {
                echo_title(echo_label("  Number of bolt/hole pairs"), bolts.count, 30, 1);
            }
            echo_blank();
        }
        std::int32_t command_pairs = 0;
        for (std::int32_t b = 1; b <= bolts.count; ++b) {
            const double* cog = bolts.cog_of(b);
            const double* axis = bolts.axis_of(b);
            const double length = bolts.length[static_cast<std::size_t>(b - 1)];
            const double mirror = bolts.mirror[static_cast<std::size_t>(b - 1)];
            // Each element at a node of a bolt with nuts has to belong to the bolt part, or the
            // node is reported. Blind-hole bolts skip this check.
            if (nuts)
                for (std::int32_t i = bolts.first(b); i < bolts.end(b); ++i) {
                    const std::int32_t node = bolts.members[static_cast<std::size_t>(i - 1)];
                    std::int64_t first = 0, end = 0;
                    node_incidence_range(node, first, end);
                    for (std::int64_t j = first; j < end; ++j) {
                        std::int32_t e = 0, t = 0;
                        node_incidence_entry(j, e, t);
                        if (element_part(e, t) != bolt_index)
                            msg_error_entity(keyword, k, m.line, 1, kMergedToOtherPart, 1,
                                             message_node(node), 0, kNodeKind);
                    }
                }
            // Words 1 to 3 stay zero for a blind-hole bolt. Words 4 and 5 take a corner node of
            // the bolt and of its nut or hole wall.
            std::int32_t record_words[kBoltRecordWords] = {};
            if (nuts) {
                record_words[0] = 1;
                record_words[1] = m.id;
                record_words[2] = b;
            }
            // End faces.
            ends.clear();
            double bolt_area = 0.0, farthest = -1.0e30;
            std::int32_t reference = 0;
            // For a length of 100 the limit is 49.99999995, so an end face that rounding leaves at
            // 49.999999999 still passes.
            const double beyond = 0.5 * length * (1.0 - kEndTolerance);
            for (std::int32_t f = 1; f <= face_total; ++f) {
                if (!face_in(f, bolt_marks, b)) continue;
                // Set before the end test, so a message can name a bolt node even when no end face
                // is found.
                record_words[3] = at(ip_face_1, 6 * std::int64_t{f - 1} + 1);
                const double* c = face_centre(f);
                const double d[3] = {c[0] - cog[0], c[1] - cog[1], c[2] - cog[2]};
                // Signed distance of the face centre along the axis. An end face must lie beyond
                // the limit and look along the axis within about 18 degrees (cosine 0.95). Faces
                // at the opposite end have a negative s and are left out.
                const double s = vec_dot(d, axis);
                if (vec_dot(face_normal(f), axis) <= 0.95 || s <= beyond) continue;
                list_push(ends, f, m, "end faces");
                double area = 0.0;
                bolt_area += face_area(f, area);
                // On a tie the first face found stays the reference.
                if (s > farthest) {
                    farthest = s;
                    reference = f;
                }
            }
            // The area is scaled before the radius is taken from it as that of a circle. Faces of
            // 157.08 with a mirror factor of 2 give an area of 314.16 and a radius of 10. Without
            // end faces the radius is 0 and no wall face is accepted.
            bolt_area *= mirror;
            const double radius = std::sqrt(bolt_area / M_PI);
            const std::int32_t bolt_node = record_words[3] != 0 ? message_node(record_words[3]) : 0;
            // Nut bore or hole wall.
            walls.clear();
            double other_area = 0.0, centre[3] = {};
            std::int32_t nut = 0;
            if (nuts) {
                double best = 1.0e20;
                for (std::int32_t g = 1; g <= others.count; ++g) {
                    const double* q = others.cog_of(g);
                    const double d[3] = {cog[0] - q[0], cog[1] - q[1], cog[2] - q[2]};
                    const double a = vec_dot(d, axis);
                    const double r2 = std::max(vec_dot(d, d) - a * a, 0.0);
                    // Distance off the axis counts far more than distance along it. A nut 50 along
                    // the axis and centred on it scores sqrt(2.5) = 1.58 and beats one level with
                    // the bolt but 5 to the side, which scores 5.
                    const double score = std::sqrt(0.001 * a * a + r2);
                    if (score < best) {
                        best = score;
                        nut = g;
                    }
                }
                // Without a nut group nut stays 0, the scan is skipped and the zero area is dealt
                // with after the search.
                for (std::int32_t f = 1; nut != 0 && f <= face_total; ++f) {
                    if (!face_in(f, other_marks, nut)) continue;
                    record_words[4] = at(ip_face_1, 6 * std::int64_t{f - 1} + 1);
                    // Keeps faces whose normal is within about 3 degrees of perpendicular to the
                    // axis, which drops the flat ends of the nut. Its outer sides can pass here
                    // and are left to the radius test.
                    if (std::fabs(vec_dot(face_normal(f), axis)) >= 0.05) continue;
                    std::int32_t c[4];
                    const std::int32_t nc = corners_of(f, c);
                    // Each corner must lie within 15 percent of the bolt radius: between 8.5 and
                    // 11.5 for a radius of 10. Starting from radius > 0 avoids a division by zero.
                    bool near = radius > 0.0;
                    for (std::int32_t j = 0; near && j < nc; ++j) {
                        const double r = axis_distance(
                            &at(ip_node_coord, 3 * std::int64_t{c[j] - 1} + 1), cog, axis);
                        near = std::fabs(r - radius) / radius < 0.15;
                    }
                    if (!near) continue;
                    list_push(walls, f, m, "nut faces");
                    double area = 0.0;
                    other_area += face_area(f, area);
                }
                // A nut brings its own mirror factor; a hole wall takes that of the bolt.
                if (nut != 0) other_area *= others.mirror[static_cast<std::size_t>(nut - 1)];
            } else {
                double weighted[3] = {};
                for (std::int32_t f = 1; f <= face_total; ++f) {
                    if (!face_in(f, other_marks, 1)) continue;
                    const std::int32_t kind = at(ip_face_1, 6 * std::int64_t{f - 1} + 5);
                    const bool triangle = kind == 1 || kind == 3 || kind == 5;
                    // Triangles may tilt about 11.5 degrees from the axis direction, other faces
                    // only about 0.06 degrees.
                    if (std::fabs(vec_dot(face_normal(f), axis)) > (triangle ? 0.2 : 0.001))
                        continue;
                    const double* c = face_centre(f);
                    const double d[3] = {c[0] - cog[0], c[1] - cog[1], c[2] - cog[2]};
                    if (std::fabs(vec_dot(d, axis)) > length) continue;
                    // Here the face centre is tested, not the corners, and the band is wider: 7 to
                    // 13 for a radius of 10.
                    if (radius <= 0.0 ||
                        std::fabs(axis_distance(c, cog, axis) / radius - 1.0) > 0.3)
                        continue;
                    record_words[4] = at(ip_face_1, 6 * std::int64_t{f - 1} + 1);
                    list_push(walls, f, m, "hole faces");
                    double area = 0.0;
                    const double a = face_area(f, area);
                    other_area += a;
                    for (int j = 0; j < 3; ++j)
                        weighted[j] += a * c[j];
                }
                // Area-weighted mean of the wall face centres, used only in the echo. It must be
                // formed before other_area is scaled by mirror, since the weighted sums are not
                // scaled.
                for (int j = 0; j < 3; ++j)
                    centre[j] = other_area != 0.0 ? weighted[j] / other_area : 0.0;
                other_area *= mirror;
            }
            if (other_area == 0.0) {
                // Leaves before the counters are raised, in both passes alike, so the counts of
                // pass 1 still match what pass 2 writes.
                if (nuts && m.option != 0) continue; // dropped: no record, no pair
                msg_error_entity(keyword, k, m.line, 1, nuts ? kNoNut : kNoHole, 1, bolt_node, 0,
                                 kNodeKind);
            }
            ++bolt_record_count;
            ++command_pairs;
            const std::int32_t pair = ++st.pairs;
            if (pass == 2) {
                std::int32_t* w =
                    ptr(ip_bolt_idata) + std::int64_t{kBoltRecordWords} * (bolt_record_count - 1);
                for (int j = 0; j < kBoltRecordWords; ++j)
                    w[j] = record_words[j];
                // The records of a bolt are contiguous, ends first. With records_before = 200,
                // faces = 30, 4 end faces and 12 wall faces, the ends take 231 to 234 and the
                // walls 235 to 246.
                std::int32_t record = records_before + faces;
                for (const std::int32_t f : ends)
                    load_record(++record, f, m, 0, -m.scale);
                // The area ratio balances the two forces: with a scale of 1, a bolt area of 300
                // and a nut area of 600, the walls get 0.5, and 600 x 0.5 equals 300 x 1.
                for (const std::int32_t f : walls)
                    load_record(++record, f, m, reference, m.scale * bolt_area / other_area);
                echo_title(echo_label(nuts ? "  BOLT/NUT PAIR ID" : "  BOLT/HOLE PAIR ID"), pair,
                           30, 1);
                echo_real(echo_label("  Bolt area"), bolt_area, 30);
                echo_real(echo_label(nuts ? "  Nut area" : "  Hole area"), other_area, 30);
                echo_real_list(echo_label("  Bolt COG"), std::span<const double>(cog, 3), 30, 3);
                echo_real_list(echo_label(nuts ? "  Nut COG" : "  Hole center"),
                               std::span<const double>(nuts ? others.cog_of(nut) : centre, 3), 30,
                               3);
                echo_face_rows("  Bolt face list:", ends);
                echo_face_rows(nuts ? "  Nut face list:" : "  Hole face list:", walls);
                echo_blank();
            }
            // Added only after the records are written, because faces is also the offset of this
            // bolt's first record.
            faces += static_cast<std::int32_t>(ends.size() + walls.size());
        }
        // Stores the pair count in integer word 6 of the command, where the echo of pass 2 reads
        // it before its own loop has counted. With 8 words per command, command 3 has it at 8 x 2
        // + 6 = 22.
        if (pass == 1 && nuts) {
            const std::int64_t w = keyword_record_sizes[static_cast<std::size_t>(keyword - 1)].ints;
            const std::int64_t p = w * (k - 1) + 6;
            if (w >= 6 && p <= cmd::int_length(keyword))
                cmd::int_word_ref(keyword, p) = command_pairs;
        }
    }
}

} // namespace

// Pass 1 has to run first, since pass 2 prints the pair counts it stored.
void prestress_bolt_setup(std::int32_t records_before, std::int32_t& faces, std::int32_t pass) {
    PassState st;
    bolt_setup(kPrestressBoltKeyword, records_before, faces, pass, st);
}

// Pair numbers start at 1 again here, as st is new in each call, while bolt_record_count is shared
// with the bolts with nuts.
void blind_hole_bolt_setup(std::int32_t records_before, std::int32_t& faces, std::int32_t pass) {
    PassState st;
    bolt_setup(kPrestressBlindHoleBoltKeyword, records_before, faces, pass, st);
}

} // namespace tervane
