/*
 * Cuts solid meshes along polylines at given times. Setup reads the stored commands twice through
 * trim_line_input, first to count and then to fill the ip_trim arrays, and trim_lines_update later
 * runs line_cut for each line whose time has passed. Within one cut, new positions collect in
 * ip_trim_xproj and the moved corners are marked in ip_trim_iproj, while ip_node_coord keeps the
 * uncut shape until the corner corrections are finished. Elements are then failed by quality, by
 * the flood fill from the seed, or because all their corners lie on the cut. Node and element
 * numbers are 1-based throughout; the CutWork vectors are indexed by node - 1.
 */
#include "mesh/trim_lines.hpp"

#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "core/timers.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "elements/hexc.hpp"
#include "elements/node_flags.hpp"
#include "elements/node_normals.hpp"
#include "elements/trimmed_reinit.hpp"
#include "input/field_reader.hpp"
#include "mesh/high_order_refit.hpp"
#include "mesh/trim_projection.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

// Written by both passes of trim_line_input. While it is 0, trim_lines_update returns at once and
// reads no ip_trim array.
std::int32_t trim_line_count = 0;

namespace {

constexpr std::int32_t kTypePart = 6;
constexpr std::int32_t kTypePartSet = 7;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kMsgInvalidElementType = 339;

// One command as stored: its words and where its points begin among the reals.
struct Command {
    // User ids exactly as stored. The include offsets are added later in trim_line_input, so these
    // must not be used as internal indices.
    std::int32_t type = 0, entity = 0, seed_id = 0, include = 0;
    double time = 0.0, n[3] = {0, 0, 0}, limit = 0.0;
    // The points stay in the command store and are read from there by this 1-based index, both for
    // the echo and for the fill pass.
    std::int64_t first_point = 0; // real word of the first point's x
    std::int32_t points = 0;
};

// The commands in order, walking both record arrays past each command's end marks.
std::vector<Command> commands_read() {
    std::vector<Command> list;
    // Commands have variable length, so the start of one is known only after walking the one
    // before it. With 3 points a command takes 5 + 9 + 1 = 15 reals: the first has first_point 6
    // and the second begins at word 16.
    const std::int32_t count = cmd::count(kTrimKeyword);
    std::int64_t iw = 1, rw = 1;
    const std::int64_t ints = cmd::int_length(kTrimKeyword);
    const std::int64_t reals = cmd::real_length(kTrimKeyword);
    for (std::int32_t c = 1; c <= count; ++c) {
        Command k;
        // Reading past the end yields the end mark instead of touching the array, so a shorter
        // last record still gives a defined value for each field.
        const auto int_at = [&](std::int64_t j) {
            return j <= ints ? cmd::int_word(kTrimKeyword, j) : kListEndInt;
        };
        const auto real_at = [&](std::int64_t j) {
            return j <= reals ? cmd::real_word(kTrimKeyword, j) : kListEndReal;
        };
        k.type = int_at(iw);
        k.entity = int_at(iw + 1);
        k.seed_id = int_at(iw + 2);
        k.include = int_at(iw + 3);
        // Skips whatever integers follow the four that are used, then steps over the end mark to
        // the next command.
        while (iw <= ints && int_at(iw) != kListEndInt)
            ++iw;
        ++iw;
        k.time = real_at(rw);
        for (int j = 0; j < 3; ++j)
            k.n[j] = real_at(rw + 1 + j);
        k.limit = real_at(rw + 4);
        rw += 5;
        k.first_point = rw;
        // Only the first real of each triple is compared with the end mark, so the points must
        // come as complete x, y, z triples.
        while (rw <= reals && real_at(rw) != kListEndReal) {
            ++k.points;
            rw += 3;
        }
        ++rw;
        list.push_back(k);
    }
    return list;
}

// A seed on a higher-order node moves to the first corner of the element holding it; it must
// lie in a quadratic or cubic hexahedron.
std::int32_t seed_settle(std::int32_t seed, std::int32_t c) {
    // Scans the quadratic hexahedra first, then the cubic ones. The break leaves just the node
    // loop, so later elements are compared with the seed as already replaced. Local numbers 1 to 8
    // are corners; a seed found at local node 20, for example, becomes local node 1 of that
    // element. A corner is needed because the flood fill in line_cut travels over corners only.
    bool found = false;
    for (const std::int32_t t : {kHexQuadratic, kHexCubic}) {
        const std::int32_t nodes = kSolidFamilies[t - 1].nodes;
        const NamedArray<Pool::i> node = solid_family(t).node;
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int64_t base = std::int64_t{nodes} * (e - 1);
            for (std::int32_t k = 1; k <= nodes; ++k) {
                if (at(node, base + k) != seed) continue;
                found = true;
                if (k > 8) seed = at(node, base + 1);
                break;
            }
        }
    }
    if (!found) msg_error(kTrimKeyword, c, 1, 3, kMsgInvalidElementType, 1);
    return seed;
}

// Parts of the command (user ids for a set); stops on an unknown set or entity type.
std::vector<std::int32_t> command_parts(const Command& k, std::int32_t c) {
    // A single part is returned as entered, without the include offset; the caller adds that. For
    // a set, part_set_parts reports an unknown set by turning its id argument into -1, which is
    // why a copy is passed and k.entity stays intact for the message.
    std::vector<std::int32_t> parts;
    if (k.type == kTypePart) {
        parts.push_back(k.entity);
    } else if (k.type == kTypePartSet) {
        std::int32_t set = k.entity;
        part_set_parts(parts, set, 0);
        if (set == -1)
            msg_error_entity(kTrimKeyword, c, 1, 2, kMsgInvalidPartSet, 1, k.entity, k.include, 0);
    } else {
        msg_error_entity(kTrimKeyword, c, 1, 1, kMsgInvalidEntityType, 1, k.type, 0, 0);
    }
    return parts;
}

// Called in the counting pass only, so each command is echoed once although the input is walked
// twice.
void echo_command(const Command& k, std::int32_t c) {
    echo_title(echo_label("  COMMAND ID"), c, 30, 1);
    echo_string(echo_label("  Entity type"), entity_type_name(k.type), 30, 20);
    echo_title(echo_label("  Entity ID"), k.entity, 30, 1);
    echo_title(echo_label("  Seed node ID"), k.seed_id, 30, 1);
    echo_real(echo_label("  Trim time"), k.time, 30);
    echo_real(echo_label("  xn"), k.n[0], 30);
    echo_real(echo_label("  yn"), k.n[1], 30);
    echo_real(echo_label("  zn"), k.n[2], 30);
    echo_blank();
    echo_title(echo_label("  Trim line points:"), 0, 30, 0);
    if (echo_enabled == 1 && echo_muted == 0)
        for (std::int32_t p = 0; p < k.points; ++p) {
            std::string line;
            for (int j = 0; j < 3; ++j)
                line += ffmt::F(cmd::real_word(kTrimKeyword, k.first_point + 3 * p + j), 12, 4);
            echo_write_line(line);
        }
    echo_blank();
}

} // namespace

void trim_lines_reset() {
    trim_line_count = 0;
}

// Builds the part and point lists as compressed rows. Pass 1 stores counts and sums them, so each
// pointer holds the end of its row; pass 2 fills each row from its end downwards, and a final
// increment turns the pointers into row starts. With counts 2 and 3 the pointers run 2, 5, 5, then
// 0, 2, 5, then 1, 3, 6: row 1 is entries 1-2 and row 2 is 3-5. Pass 2 relies on the pointers
// exactly as pass 1 left them.
void trim_line_input(std::int32_t pass) {
    const std::vector<Command> list = commands_read();
    const auto count = static_cast<std::int32_t>(list.size());
    trim_line_count = count;
    if (pass == 1) {
        // One slot more than there are lines: the extra one starts at zero, takes the total in the
        // summing loop and finally marks the end of the last row.
        std::fill_n(ptr(ip_trim_ptr_plist), count + 1, 0);
        std::fill_n(ptr(ip_trim_ptr_line), count + 1, 0);
        constexpr std::string_view kTitle = "[ TRIM LINES ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    for (std::int32_t c = 1; c <= count; ++c) {
        const Command& k = list[static_cast<std::size_t>(c - 1)];
        std::int32_t node_offset = 0, element_offset = 0, part_offset = 0;
        include_id_offsets(node_offset, element_offset, part_offset, k.include);
        const std::int64_t r = std::int64_t{kTrimLineWords} * (c - 1);
        // Layout of a real record: trim time, then the three components of n. line_cut later
        // overwrites the time word to retire the line.
        at(ip_trim_rdata, r + 1) = k.time;
        for (int j = 0; j < 3; ++j)
            at(ip_trim_rdata, r + 2 + j) = k.n[j];
        std::int32_t seed = 0;
        if (k.seed_id != 0) {
            // Offset like the part id beside it, so that an included model keeps its own seed.
            seed = node_u2i(k.seed_id + node_offset, 0);
            if (seed == 0)
                msg_error_entity(kTrimKeyword, c, 1, 3, kMsgInvalidNode, 1, k.seed_id, k.include,
                                 1);
        }
        // Rounded half away from zero; 0 stands for 4.
        const auto limit = static_cast<std::int32_t>(std::round(k.limit));
        at(ip_trim_idata, r + 2) = limit == 0 ? 4 : limit;
        if (seed != 0) seed = seed_settle(seed, c);
        // Layout of an integer record: settled seed node (0 for none), then the corner limit used
        // by the second pass of line_cut.
        at(ip_trim_idata, r + 1) = seed;
        const std::vector<std::int32_t> parts = command_parts(k, c);
        if (pass == 1) {
            at(ip_trim_ptr_plist, c) = static_cast<std::int32_t>(parts.size());
            at(ip_trim_ptr_line, c) = k.points;
            echo_command(k, c);
            continue;
        }
        // The part id of a single-part command gets its include offset here, whereas ids coming
        // out of a set are converted as they are.
        if (k.type == kTypePart) {
            const std::int32_t part = part_u2i(k.entity + part_offset, 0);
            if (part == 0)
                msg_error_entity(kTrimKeyword, c, 1, 2, kMsgInvalidPart, 1, k.entity, k.include, 3);
            at(ip_trim_plist, at(ip_trim_ptr_plist, c)--) = part;
        } else {
            for (const std::int32_t id : parts)
                at(ip_trim_plist, at(ip_trim_ptr_plist, c)--) = part_u2i(id, kTrimKeyword);
        }
        for (std::int32_t p = 0; p < k.points; ++p) {
            // The first input point lands in the highest slot of the row, so a line is stored in
            // reverse input order. Neighbours stay neighbours, and the side to keep is taken from
            // the seed rather than from the direction of the line.
            const std::int64_t to = 3 * std::int64_t{at(ip_trim_ptr_line, c)--};
            for (int j = 0; j < 3; ++j)
                at(ip_trim_line, to - 2 + j) =
                    cmd::real_word(kTrimKeyword, k.first_point + 3 * p + j);
        }
    }
    if (pass == 1) {
        // Must run in ascending order, because each end is built on the already summed end before
        // it.
        for (std::int32_t c = 2; c <= count + 1; ++c) {
            at(ip_trim_ptr_plist, c) += at(ip_trim_ptr_plist, c - 1);
            at(ip_trim_ptr_line, c) += at(ip_trim_ptr_line, c - 1);
        }
        return;
    }
    for (std::int32_t c = 1; c <= count + 1; ++c) {
        ++at(ip_trim_ptr_plist, c);
        ++at(ip_trim_ptr_line, c);
    }
}

// Needs node_total, since four of the arrays hold per-node data. The point and part arrays can be
// sized only between the two passes, when the last pointer holds the totals. Without commands it
// returns before trim_line_count is written, so clearing an older count is left to
// trim_lines_reset.
void trim_lines_setup() {
    const std::int32_t count = cmd::count(kTrimKeyword);
    if (count == 0) return;
    // Grows an array to the wanted size and never shrinks it, so a repeated setup reuses the room
    // already there.
    const auto ensure = [](auto array, std::int64_t words) {
        if (room(array) < words) db_resize(array, 0, words - room(array));
    };
    ensure(ip_trim_rdata, std::int64_t{kTrimLineWords} * count);
    ensure(ip_trim_idata, std::int64_t{kTrimLineWords} * count);
    ensure(ip_trim_ptr_plist, std::int64_t{count} + 1);
    ensure(ip_trim_ptr_line, std::int64_t{count} + 1);
    ensure(ip_trim_xproj, 3 * std::int64_t{node_total});
    ensure(ip_trim_iproj, node_total);
    ensure(ip_trim_keep, node_total);
    ensure(ip_trim_tmp, node_total);
    trim_line_input(1);
    ensure(ip_trim_plist, at(ip_trim_ptr_plist, count + 1));
    ensure(ip_trim_line, 3 * std::int64_t{at(ip_trim_ptr_line, count + 1)});
    trim_line_input(2);
}

namespace {

// Work of one update, per node (index n - 1).
struct CutWork {
    // Set for every corner of a cut element, moved or not, and cleared for each line. Zero
    // therefore means that no cut element of this line touches the node, which corner_hexahedra
    // depends on.
    std::vector<std::int32_t> segment; // nearest segment of a cut element's corner (0 none)
    std::vector<std::int32_t> side;    // +1 on the seed's side, -1 else
    // Not cleared between lines; corner_hexahedra reads it only at moved corners, which the second
    // pass of the current line has written.
    std::vector<double> normal;        // 3: trim-surface normal c of the nearest segment
    std::vector<double> working;       // 3: working normal
};

// Points straight into the array, with k counted over the points of all lines together. Segment k
// runs from point k to point k + 1.
const double* line_point(std::int32_t k) {
    return &at(ip_trim_line, 3 * std::int64_t{k} - 2);
}

double* xproj(std::int32_t n) {
    return &at(ip_trim_xproj, 3 * std::int64_t{n} - 2);
}

void unit_vector(double* v) {
    double length = 0.0;
    vec_normalize(v, length);
}

// The defaults describe a line with fewer than two points: no segment, and a distance so large
// that cut_elements never reports a cut.
struct Nearest {
    double distance = 1.0e20;
    double b = 0.0; // component along c
    double foot[3] = {0, 0, 0};
    double c[3] = {0, 0, 0};
    std::int32_t segment = 0;
};

// The segment of line i nearest to the node (distance rule), with the node's working normal w.
Nearest nearest_segment(std::int32_t i, std::int32_t node, const double* w, const double* n) {
    // For each segment the trim surface is the plane spanned by its direction t and by n, with
    // normal c = t x n, so n must not be parallel to a segment. The result depends only on the
    // node, its coordinates and w, so elements sharing a node get the same answer.
    Nearest best;
    const double* x = &at(ip_node_coord, 3 * std::int64_t{node} - 2);
    const bool outer = at(ip_node_ext, node) == 1;
    for (std::int32_t k = at(ip_trim_ptr_line, i); k + 1 < at(ip_trim_ptr_line, i + 1); ++k) {
        const double* p = line_point(k);
        const double* q = line_point(k + 1);
        double t[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        double length = 0.0;
        vec_normalize(t, length);
        double c[3];
        vec_cross(t, n, c);
        unit_vector(c);
        double m[3] = {t[0], t[1], t[2]};
        // On an outer node the sideways move follows m, which is perpendicular to both the working
        // normal and c. The node then slides along the outer surface instead of leaving it; inner
        // nodes simply move along t.
        if (outer) {
            vec_cross(w, c, m);
            unit_vector(m);
        }
        // Solves d = a n + b c + g t. The inverse is used because n may be slanted against t, in
        // which case plain dot products would not give the components.
        const double columns[9] = {n[0], n[1], n[2], c[0], c[1], c[2], t[0], t[1], t[2]};
        double inverse[9], det = 0.0;
        mat3_inverse(columns, inverse, det);
        const double d[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
        double abg[3];
        vec_transform(d, abg, inverse, 0);
        const double b = abg[1], g = abg[2];
        // Within the span, give or take 0.1 percent of the length, the distance is |b|. Beyond an
        // end the overshoot counts with factor 6, which favours the segment that really faces the
        // node. With b = 3, length 10 and g = 12 the overshoot is 2 and the distance is sqrt(9 +
        // 24) = 5.74, against 3.61 for the true one.
        double distance = std::abs(b), shift = 0.0;
        if (g < -0.001 * length) {
            distance = std::sqrt(b * b + 6.0 * g * g);
            shift = g;
        } else if (g > 1.001 * length) {
            distance = std::sqrt(b * b + 6.0 * (g - length) * (g - length));
            shift = g - length;
        }
        // Strictly smaller, so at equal distance the earlier segment stays.
        if (!(distance < best.distance)) continue;
        best.distance = distance;
        best.b = b;
        best.segment = k;
        std::copy_n(c, 3, best.c);
        const double tm = vec_dot(t, m);
        for (int j = 0; j < 3; ++j) {
            best.foot[j] = x[j] - b * c[j];
            // Dividing by t.m makes the step along m undo exactly the overshoot measured along t:
            // for a shift of 2 and t.m = 0.5 the foot moves back 4 along m. If m has no part along
            // t, the overshoot is left in place.
            if (shift != 0.0 && tm != 0.0) best.foot[j] -= shift / tm * m[j];
        }
    }
    return best;
}

// Corner numbers are 1-based: the ring 1-4, the ring 5-8, then the four edges joining them. The
// rows of kFixedEdge follow this order, so the two tables must be changed together.
constexpr int kCornerEdges[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7},
                                     {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
// Corner hexahedra: candidate edges in order, and the edge diagonally opposite each.
constexpr int kBendEdges[12][2] = {{4, 8}, {3, 7}, {2, 6}, {1, 5}, {5, 8}, {7, 8},
                                   {6, 7}, {5, 6}, {1, 4}, {3, 4}, {2, 3}, {1, 2}};
// Row by row partner of kBendEdges: edge 4-8 in the first row faces 2-6 across the hexahedron, and
// 5-8 in the fifth row faces 2-3.
constexpr int kBendOpposite[12][2] = {{2, 6}, {1, 5}, {4, 8}, {3, 7}, {2, 3}, {1, 2},
                                      {4, 1}, {3, 4}, {6, 7}, {5, 6}, {8, 5}, {7, 8}};
// Two fixed corners on edge k (kCornerEdges order): corners a, b, c, d, e, f.
constexpr int kFixedEdge[12][6] = {{7, 3, 6, 8, 4, 5}, {8, 4, 7, 5, 1, 6}, {5, 1, 8, 6, 2, 7},
                                   {6, 2, 5, 7, 3, 8}, {3, 2, 7, 4, 1, 8}, {4, 3, 8, 1, 2, 5},
                                   {1, 4, 5, 2, 3, 6}, {2, 1, 6, 3, 4, 7}, {3, 2, 4, 7, 6, 8},
                                   {4, 1, 3, 8, 5, 7}, {1, 2, 4, 5, 6, 8}, {2, 1, 3, 6, 5, 7}};

// One line gathered from the ip_trim arrays. The parts are internal indices, as they are compared
// with element_part, and index is the 1-based row in those arrays.
struct TrimLine {
    std::int32_t index;
    std::int32_t seed, limit;
    double n[3];
    std::vector<std::int32_t> parts;
};

std::int32_t element_node(std::int32_t e, std::int32_t t, std::int32_t k) {
    return at(solid_family(t).node, std::int64_t{kSolidFamilies[t - 1].nodes} * (e - 1) + k);
}

// One pass over the cubic hexahedra, then the cubic pentahedra, of the line's parts (step 7).
template <class F> void cut_elements(const TrimLine& line, const CutWork& w, double s, F f) {
    // The callback runs for uncut elements too and has to test cut itself. It may move corners
    // freely, because distances come from ip_node_coord and the moves go to ip_trim_xproj.
    for (const std::int32_t t : {kHexCubic, kPrismCubic})
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (std::find(line.parts.begin(), line.parts.end(), element_part(e, t)) ==
                line.parts.end())
                continue;
            const std::int32_t corners = kSolidFamilies[t - 1].corners;
            Nearest near[8];
            double signed_distance[8];
            double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
            double largest = 0.0, smallest_negative = 1.0;
            bool any_negative = false;
            for (std::int32_t k = 0; k < corners; ++k) {
                const std::int32_t node = element_node(e, t, k + 1);
                near[k] = nearest_segment(
                    line.index, node, &w.working[3 * static_cast<std::size_t>(node - 1)], line.n);
                // The factor s orients the sign so that positive means the seed's side, whichever
                // way the line was drawn.
                signed_distance[k] = (near[k].b >= 0.0 ? near[k].distance : -near[k].distance) * s;
                largest = std::max(largest, signed_distance[k]);
                // The start value 1.0 survives only if no corner is at or below zero, and then the
                // test smallest_negative <= 0 below fails: an element wholly on the positive side
                // is not cut.
                if (signed_distance[k] <= 0.0) {
                    smallest_negative = any_negative
                                            ? std::min(smallest_negative, signed_distance[k])
                                            : signed_distance[k];
                    any_negative = true;
                }
                const double* x = &at(ip_node_coord, 3 * std::int64_t{node} - 2);
                for (int j = 0; j < 3; ++j) {
                    lo[j] = std::min(lo[j], x[j]);
                    hi[j] = std::max(hi[j], x[j]);
                }
            }
            const double diagonal =
                std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                          (hi[2] - lo[2]) * (hi[2] - lo[2]));
            // A cut needs corners on both sides, each less than two box diagonals away. The
            // weighted overshoot makes this stop the cut beyond the ends of an open line: a corner
            // one diagonal past the end already has a distance of at least sqrt(6) = 2.45
            // diagonals.
            const bool cut = largest < 2.0 * diagonal &&
                             std::max(-smallest_negative, 0.0) < 2.0 * diagonal &&
                             smallest_negative <= 0.0 && largest > 0.0;
            f(e, t, corners, near, signed_distance, cut, largest, diagonal);
        }
}

// The foot is passed through trim_node_snap before it is stored. The mark set here is what moved()
// reports and what later blocks the flood fill.
void corner_move(const Nearest& near, std::int32_t node, const double* n) {
    double p[3] = {near.foot[0], near.foot[1], near.foot[2]};
    trim_node_snap(p, node, n);
    std::copy_n(p, 3, xproj(node));
    at(ip_trim_iproj, node) = 1;
}

bool moved(std::int32_t node) {
    return at(ip_trim_iproj, node) == 1;
}

// Moves the corner along unit direction t into the plane through q perpendicular to t.
void onto_plane(std::int32_t node, const double* q, const double* t) {
    // t must be a unit vector. With y = (3, 1, 0), q = (5, 0, 0) and t along x the corner goes to
    // (5, 1, 0): only its position along t changes.
    double* y = xproj(node);
    const double d[3] = {q[0] - y[0], q[1] - y[1], q[2] - y[2]};
    const double along = vec_dot(d, t);
    for (int j = 0; j < 3; ++j)
        y[j] += along * t[j];
}

void segment_direction(std::int32_t k, double* t) {
    const double* p = line_point(k);
    const double* q = line_point(k + 1);
    for (int j = 0; j < 3; ++j)
        t[j] = q[j] - p[j];
    unit_vector(t);
}

// Handles a hexahedron wedged into a bend of the line: six corners moved, onto surfaces whose
// normals differ by more than 60 degrees (cosine below 0.5), on the same or adjacent segments. Its
// two remaining corners must have segment 0, so the hexahedron itself is not cut and its
// neighbours moved the other six.
void corner_hexahedra(const CutWork& w) {
    for (std::int32_t e = 1; e <= element_count(kHexCubic); ++e) {
        std::int32_t node[8];
        for (int k = 0; k < 8; ++k)
            node[k] = element_node(e, kHexCubic, k + 1);
        int count = 0;
        std::int32_t lowest = 0, highest = 0;
        double dmin = 1e300;
        for (int k = 0; k < 8; ++k) {
            if (!moved(node[k])) continue;
            ++count;
            const std::int32_t sk = w.segment[static_cast<std::size_t>(node[k] - 1)];
            lowest = count == 1 ? sk : std::min(lowest, sk);
            highest = count == 1 ? sk : std::max(highest, sk);
            for (int j = 0; j < k; ++j)
                if (moved(node[j]))
                    dmin = std::min(dmin,
                                    vec_dot(&w.normal[3 * static_cast<std::size_t>(node[k] - 1)],
                                            &w.normal[3 * static_cast<std::size_t>(node[j] - 1)]));
        }
        if (count != 6 || !(dmin < 0.5) || highest - lowest >= 2) continue;
        const auto segment_of = [&](int corner) {
            return w.segment[static_cast<std::size_t>(node[corner - 1] - 1)];
        };
        for (int k = 0; k < 12; ++k) {
            // Looks for the edge that is clear of the cut. The two corners diagonally opposite are
            // the ones nearest the bend, and only these are shifted.
            if (segment_of(kBendEdges[k][0]) != 0 || segment_of(kBendEdges[k][1]) != 0) continue;
            for (const int corner : kBendOpposite[k]) {
                double t[3];
                const std::int32_t sk = segment_of(corner);
                // Adjacent segments share the point numbered highest: segments 4 and 5 meet in
                // point 5. Sliding each corner along its own segment up to that point puts it on
                // the bend.
                if (highest == lowest + 1) {
                    segment_direction(sk == lowest ? lowest : highest, t);
                    onto_plane(node[corner - 1], line_point(highest), t);
                } else {
                    segment_direction(lowest, t);
                    onto_plane(node[corner - 1], line_point(sk == lowest ? lowest : lowest + 1), t);
                }
            }
            break;
        }
    }
}

// Treats hexahedra with exactly two unmoved corners that share an edge and more than three corners
// on the seed's side. Three pairs of corners then lie on the cut, and the middle pair can end up
// in line with the outer ones or folded past them.
void two_fixed_corners(const CutWork& w) {
    for (std::int32_t e = 1; e <= element_count(kHexCubic); ++e) {
        std::int32_t node[8];
        int fixed = 0, kept = 0;
        for (int k = 0; k < 8; ++k) {
            node[k] = element_node(e, kHexCubic, k + 1);
            fixed += moved(node[k]) ? 0 : 1;
            kept += w.side[static_cast<std::size_t>(node[k] - 1)] == 1 ? 1 : 0;
        }
        if (fixed != 2 || kept <= 3) continue;
        for (int k = 0; k < 12; ++k) {
            if (moved(node[kCornerEdges[k][0] - 1]) || moved(node[kCornerEdges[k][1] - 1]))
                continue;
            // For the first row the unmoved edge is 1-2: if 3, 7 and 6 lie nearly on one line
            // (cosine 0.9 or more, in either sense), corner 7 goes midway between 3 and 6, and
            // corner 8 midway between 4 and 5.
            const int* c = kFixedEdge[k];
            const auto x = [&](int corner) { return xproj(node[corner - 1]); };
            double u1[3], u2[3];
            for (int j = 0; j < 3; ++j) {
                u1[j] = x(c[0])[j] - x(c[1])[j];
                u2[j] = x(c[2])[j] - x(c[0])[j];
            }
            unit_vector(u1);
            unit_vector(u2);
            if (std::abs(vec_dot(u1, u2)) >= 0.9)
                for (int j = 0; j < 3; ++j) {
                    x(c[0])[j] = 0.5 * (x(c[1])[j] + x(c[2])[j]);
                    x(c[3])[j] = 0.5 * (x(c[4])[j] + x(c[5])[j]);
                }
            break;
        }
    }
}

// Pulls node back along the hexahedron edges at it that point along r.
void pull_back(std::int32_t node, std::int32_t other, const double* r, const double* n) {
    // Visits the hexahedra around node except those that also hold other, the far end of the edge
    // just merged by folded_faces.
    std::int64_t first = 0, end = 0;
    node_incidence_range(node, first, end);
    for (std::int64_t j = first; j < end; ++j) {
        std::int32_t e = 0, t = 0;
        node_incidence_entry(j, e, t);
        if (t != kHexLinear && t != kHexQuadratic && t != kHexCubic) continue;
        int corner = 0;
        bool has_other = false;
        for (int k = 1; k <= 8; ++k) {
            const std::int32_t m = element_node(e, t, k);
            if (m == node) corner = k;
            has_other = has_other || m == other;
        }
        if (corner == 0 || has_other) continue;
        for (const auto& edge : kCornerEdges) {
            if (edge[0] != corner && edge[1] != corner) continue;
            const std::int32_t end_node = element_node(e, t, edge[0] == corner ? edge[1] : edge[0]);
            double g[3];
            for (int k = 0; k < 3; ++k)
                g[k] = xproj(node)[k] - xproj(end_node)[k];
            double length = 0.0;
            vec_normalize(g, length);
            // Edges running mostly along n are left out, as are those whose far end has not moved,
            // so the shift follows edges between corners on the cut.
            if (std::abs(vec_dot(g, n)) > 0.8 || !moved(end_node)) continue;
            // Each matching edge takes back a tenth of its current length, 0.2 for a length of 2.
            // The position is read again for every edge, so several shifts add up.
            if (vec_dot(r, g) > 0.1)
                for (int k = 0; k < 3; ++k)
                    xproj(node)[k] -= 0.1 * length * g[k];
        }
    }
}

// Finds faces where exactly the edge p-q was moved and its ends have passed each other, so that
// the outline s-p-q-r doubles back. With s = (0, 0), p = (3, 1), q = (1, 1) and r = (0, 2) the
// cosines are -0.95 and 0.71: a fold, and both corners meet at (2, 1).
void folded_faces(const double* n) {
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (face_kind(f) % 2 != 0) continue;
        std::int32_t c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = at(ip_face_1, 6 * std::int64_t{f - 1} + 1 + k);
        for (int k = 0; k < 4; ++k) {
            const std::int32_t s = c[(k + 3) % 4], p = c[k], q = c[(k + 1) % 4], r = c[(k + 2) % 4];
            // Corner entries below 1 are empty slots and must be skipped before they are used as
            // node numbers.
            if (p < 1 || q < 1 || r < 1 || s < 1) continue;
            if (!moved(p) || !moved(q) || moved(r) || moved(s)) continue;
            double fv[3], v[3], ev[3];
            for (int j = 0; j < 3; ++j) {
                fv[j] = xproj(p)[j] - xproj(s)[j];
                v[j] = xproj(q)[j] - xproj(p)[j];
                ev[j] = xproj(r)[j] - xproj(q)[j];
            }
            unit_vector(fv);
            unit_vector(v);
            unit_vector(ev);
            const double a = vec_dot(fv, v), b = vec_dot(v, ev);
            if (!(std::min(a, b) < -0.8 && std::max(a, b) > 0.5)) continue;
            for (int j = 0; j < 3; ++j)
                xproj(p)[j] = xproj(q)[j] = 0.5 * (xproj(p)[j] + xproj(q)[j]);
            const double back[3] = {-ev[0], -ev[1], -ev[2]};
            // Each corner is pulled back against the direction in which it was reached from its
            // own unmoved neighbour, s for p and r for q. The directions were taken before the
            // merge.
            pull_back(p, q, fv, n);
            pull_back(q, p, back, n);
        }
    }
}

void line_cut(const TrimLine& line, CutWork& w) {
    const std::int32_t nodes = node_total;
    std::fill_n(ptr(ip_trim_iproj), nodes, 0);
    std::fill_n(ptr(ip_trim_keep), nodes, 0);
    std::copy_n(ptr(ip_node_coord), 3 * std::int64_t{nodes}, ptr(ip_trim_xproj));
    // Retires the line: the due test in trim_lines_update compares this word with the current
    // time, so the line is cut once.
    at(ip_trim_rdata, std::int64_t{kTrimLineWords} * (line.index - 1) + 1) = 1.0e20;
    std::fill(w.segment.begin(), w.segment.end(), 0);
    // The first pass has only the nodal normals to work with; they are replaced below, once the
    // cut elements are known.
    std::copy_n(ptr(ip_node_norm), 3 * std::int64_t{nodes}, w.working.begin());

    // Without a seed the sign has no effect on what is kept, since the second pass then removes
    // every cut element.
    double s = 1.0;
    if (line.seed != 0) {
        const Nearest near = nearest_segment(
            line.index, line.seed, &w.working[3 * static_cast<std::size_t>(line.seed - 1)], line.n);
        s = near.b >= 0.0 ? 1.0 : -1.0;
    }
    const auto keep_normal = [&](std::int32_t node, const Nearest& near) {
        std::copy_n(near.c, 3, &w.normal[3 * static_cast<std::size_t>(node - 1)]);
    };

    // First pass: the segments of the cut elements' corners.
    cut_elements(line, w, s,
                 [&](std::int32_t e, std::int32_t t, std::int32_t corners, const Nearest* near,
                     const double*, bool cut, double, double) {
                     for (std::int32_t k = 0; k < corners; ++k) {
                         const std::int32_t node = element_node(e, t, k + 1);
                         keep_normal(node, near[k]);
                         if (cut) w.segment[static_cast<std::size_t>(node - 1)] = near[k].segment;
                     }
                 });

    // Working normals from the faces whose corners all lie at the cut.
    std::fill(w.working.begin(), w.working.end(), 0.0);
    // Near the cut, only faces lying wholly at cut elements contribute, so other faces meeting at
    // the same node do not tilt the direction in which outer corners slide. Segment 0 at any
    // corner rules the face out; an empty corner slot does not.
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t* c = &at(ip_face_1, 6 * std::int64_t{f - 1} + 1);
        bool all = true;
        for (int k = 0; k < 4; ++k)
            all = all && (c[k] == 0 || w.segment[static_cast<std::size_t>(c[k] - 1)] != 0);
        if (!all) continue;
        const double* fn = &at(ip_face_norm, 3 * std::int64_t{f} - 2);
        for (int k = 0; k < 4; ++k)
            if (c[k] != 0)
                for (int j = 0; j < 3; ++j)
                    w.working[3 * static_cast<std::size_t>(c[k] - 1) + j] += fn[j];
    }
    for (std::int32_t node = 1; node <= nodes; ++node) {
        double* v = &w.working[3 * static_cast<std::size_t>(node - 1)];
        double length = 0.0;
        vec_normalize(v, length);
        // Nodes that received no face normal still hold exact zeros and fall back to their nodal
        // normal.
        if (length == 0.0) std::copy_n(&at(ip_node_norm, 3 * std::int64_t{node} - 2), 3, v);
    }

    // Second pass: corners onto the cut, elements too badly cut removed.
    cut_elements(line, w, s,
                 [&](std::int32_t e, std::int32_t t, std::int32_t corners, const Nearest* near,
                     const double* sd, bool cut, double largest, double diagonal) {
                     std::int32_t positive = 0;
                     for (std::int32_t k = 0; k < corners; ++k) {
                         const std::int32_t node = element_node(e, t, k + 1);
                         keep_normal(node, near[k]);
                         w.side[static_cast<std::size_t>(node - 1)] = sd[k] > 0.0 ? 1 : -1;
                         positive += sd[k] > 0.0 ? 1 : 0;
                     }
                     if (!cut) return;
                     // The limit is the number of corners that may lie off the seed's side. With
                     // the default 4 a hexahedron needs at least 8 - 4 = 4 positive corners and a
                     // pentahedron 6 - 4 = 2; the farthest must also be more than 0.4 diagonals
                     // away, or only a sliver would be left.
                     const bool keeps = line.seed != 0 && positive >= corners - line.limit &&
                                        largest > 0.4 * diagonal;
                     // A kept element moves just its negative corners. A removed one moves all of
                     // them, so that the neighbours on the kept side are stretched to the cut and
                     // close the gap it leaves.
                     for (std::int32_t k = 0; k < corners; ++k)
                         if (!keeps || sd[k] < 0.0)
                             corner_move(near[k], element_node(e, t, k + 1), line.n);
                     if (!keeps) element_fail_set(e, t, 1);
                 });

    // The corner corrections build on each other's positions in ip_trim_xproj and must be finished
    // before the placing calls below and the copy into ip_node_coord; a later change would not
    // reach the mesh.
    corner_hexahedra(w);
    for (std::int32_t e = 1; e <= element_count(kHexCubic); ++e) {
        bool any = false;
        for (int k = 1; k <= 8; ++k)
            any = any || moved(element_node(e, kHexCubic, k));
        if (any && hexc_quality(e) < 0.1) element_fail_set(e, kHexCubic, 1);
    }
    two_fixed_corners(w);
    folded_faces(line.n);
    for (std::int32_t e = 1; e <= element_count(kHexCubic); ++e)
        trim_hexc_nodes_place(e, line.n);
    for (std::int32_t e = 1; e <= element_count(kPrismCubic); ++e)
        trim_pric_nodes_place(e, line.n);

    // ip_trim_xproj began as a copy of the coordinates, so untouched nodes come through unchanged.
    // The displacement is recomputed with them to keep coordinate = initial coordinate +
    // displacement.
    for (std::int64_t k = 1; k <= 3 * std::int64_t{nodes}; ++k) {
        at(ip_node_coord, k) = at(ip_trim_xproj, k);
        at(ip_node_disp, k) = at(ip_node_coord, k) - at(ip_node_ini_coord, k);
    }
    for (const std::int32_t t : {kHexCubic, kPrismCubic})
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            bool any = false;
            for (std::int32_t k = 1; k <= kSolidFamilies[t - 1].corners; ++k)
                any = any || moved(element_node(e, t, k));
            if (!any) continue;
            // Only elements with a moved corner are reinitialised, after the new coordinates are
            // in place. The ratio handed back decides whether the reshaped element survives.
            double ratio = 1.0;
            trimmed_elements_reinit(e, t, ratio);
            if (ratio < 0.1) element_fail_set(e, t, 1);
        }
    mesh_high_order_nodes_refit();

    // The kept side: a flood fill from the seed over corners not on the cut.
    if (line.seed != 0) {
        // Marks in ip_trim_keep: 0 not reached, -1 waiting, 1 done. A node leaves 0 only once, so
        // the queue in ip_trim_tmp never needs more than node_total entries.
        at(ip_trim_keep, line.seed) = -1;
        std::int32_t queued = 1;
        at(ip_trim_tmp, 1) = line.seed;
        while (queued > 0) {
            for (std::int32_t q = 1; q <= queued; ++q) {
                const std::int32_t node = at(ip_trim_tmp, q);
                std::int64_t first = 0, end = 0;
                node_incidence_range(node, first, end);
                for (std::int64_t j = first; j < end; ++j) {
                    std::int32_t e = 0, t = 0;
                    node_incidence_entry(j, e, t);
                    if (t != kHexCubic && t != kPrismCubic) continue;
                    for (std::int32_t k = 1; k <= kSolidFamilies[t - 1].corners; ++k) {
                        const std::int32_t m = element_node(e, t, k);
                        // Moved corners are not entered, which makes the cut a barrier. Elements
                        // removed by the second pass have all corners moved, so the fill cannot
                        // pass through them either.
                        if (at(ip_trim_keep, m) == 0 && !moved(m)) at(ip_trim_keep, m) = -1;
                    }
                }
                at(ip_trim_keep, node) = 1;
            }
            queued = 0;
            // The next wave is collected after the current one is done, so the queue is not
            // overwritten while it is being read.
            for (std::int32_t node = 1; node <= nodes; ++node)
                if (at(ip_trim_keep, node) == -1) at(ip_trim_tmp, ++queued) = node;
        }
        // Corners on the cut belong to both sides. Marking them kept lets elements that border the
        // cut on the seed's side pass the test below.
        for (std::int32_t node = 1; node <= nodes; ++node)
            if (moved(node)) at(ip_trim_keep, node) = 1;
    } else {
        std::fill_n(ptr(ip_trim_keep), nodes, 1);
    }

    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (std::find(line.parts.begin(), line.parts.end(), element_part(e, t)) ==
                line.parts.end())
                continue;
            // A hexahedron with four corners on the cut stays if the other four were reached and
            // goes if any was not. One with all corners on the cut goes in either case, and
            // without a seed this is the only test that can remove an element here.
            bool outside = false, all_moved = true;
            for (std::int32_t k = 1; k <= kSolidFamilies[t - 1].corners; ++k) {
                const std::int32_t m = element_node(e, t, k);
                outside = outside || at(ip_trim_keep, m) == 0;
                all_moved = all_moved && moved(m);
            }
            if (outside || all_moved) element_fail_set(e, t, 1);
        }
}

} // namespace

// Meant to be called repeatedly as time advances; it does nothing until some trim time lies
// strictly before the current time. Several due lines are cut in input order, each starting from
// the coordinates left by the one before.
void trim_lines_update() {
    if (trim_line_count == 0) return;
    const double now = time_data[kCurrentTime];
    bool due = false;
    for (std::int32_t i = 1; i <= trim_line_count && !due; ++i)
        due = at(ip_trim_rdata, std::int64_t{kTrimLineWords} * (i - 1) + 1) < now;
    if (!due) return;
    // Trimming may erode elements: the material work is added first.
    smp_side_task_finish();
    timer_start_(kTimerGeometry);
    const auto nodes = static_cast<std::size_t>(node_total);
    // Allocated only when a line is due and shared by all lines of this update.
    CutWork w;
    w.segment.assign(nodes, 0);
    w.side.assign(nodes, 0);
    w.normal.assign(3 * nodes, 0.0);
    w.working.assign(3 * nodes, 0.0);
    for (std::int32_t i = 1; i <= trim_line_count; ++i) {
        const std::int64_t r = std::int64_t{kTrimLineWords} * (i - 1);
        if (!(at(ip_trim_rdata, r + 1) < now)) continue;
        TrimLine line;
        line.index = i;
        line.seed = at(ip_trim_idata, r + 1);
        line.limit = at(ip_trim_idata, r + 2);
        for (int j = 0; j < 3; ++j)
            line.n[j] = at(ip_trim_rdata, r + 2 + j);
        for (std::int32_t k = at(ip_trim_ptr_plist, i); k < at(ip_trim_ptr_plist, i + 1); ++k)
            line.parts.push_back(at(ip_trim_plist, k));
        line_cut(line, w);
    }
    // Node classes, normals and contact surfaces follow the cut mesh.
    mesh_changed = 1;
    contact_update_request = 1;
    node_flags_update();
    node_normals_refresh();
    timer_stop_(kTimerGeometry);
}

} // namespace tervane
