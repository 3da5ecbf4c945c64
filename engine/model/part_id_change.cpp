/*
 * Rewrites the part word of element records command by command, so a later command sees the parts
 * an earlier one assigned. A record must pass the source part, surface and geometry tests of a
 * command before it changes. The outcome of each command is kept in one shared list, which
 * part_id_change fills, part_id_change_rebar_count completes and part_id_change_echo prints and
 * empties. They have to run in that order, since a count that arrives when the list is empty is
 * dropped.
 */
#include "model/part_id_change.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"

#include <array>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kFields = 5;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMaxCorners = 8;

struct ChangeResult {
    std::int32_t command = 0, from = 0, to = 0, geometry = 0, converted = 0, rebar = 0;
    std::string title;
};

// Entry l - 1 belongs to command l. The list lives from part_id_change until the echo or the
// reset.
std::vector<ChangeResult> results;

// The families in the order the commands visit them, with the corners their centre takes.
constexpr std::int32_t kFamilies[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, kShellList};
// Higher orders use their corners only, so type 6 gives 8 like type 2. Slot 0 is a filler that
// lets the type code index the table directly.
constexpr std::int32_t corner_count(std::int32_t t) {
    constexpr std::int32_t corners[10] = {0, 4, 8, 4, 8, 4, 8, 6, 6, 6};
    return t == kShellList ? 4 : corners[t];
}

// Internal indices of the element record's corners; false when one of them names no node.
bool record_corners(std::int32_t t, std::int32_t j, std::int32_t* nodes, std::int32_t& count) {
    count = corner_count(t);
    if (t == kShellList) {
        const std::int32_t n3 = element_record_word(t, j, 5), n4 = element_record_word(t, j, 6);
        // A shell whose fourth node is 0 or repeats the third is a triangle. Counting 3 corners
        // keeps the third from weighing twice in the centre and keeps a 0 from failing the node
        // lookup.
        if (n4 == 0 || n4 == n3) count = 3;
    }
    for (std::int32_t k = 0; k < count; ++k) {
        nodes[k] = node_u2i(element_record_word(t, j, 3 + k), 0);
        if (nodes[k] == 0) return false;
    }
    return true;
}

const double* coordinates(std::int32_t node) {
    // Three words per node: node 3 starts at word 7. The node must be at least 1.
    return &at(ip_node_coord, 3 * std::int64_t{node - 1} + 1);
}

// The outward unit normals of a mesh's element faces add up to zero at interior nodes: a node
// whose sum stays short of 0.1 lies inside, any other on the surface. From the linear
// tetrahedra and hexahedra only.
std::vector<std::uint8_t> surface_nodes() {
    std::vector<std::array<double, 3>> sum(static_cast<std::size_t>(node_total),
                                           std::array<double, 3>{});
    constexpr std::int32_t tet_faces[4][3] = {{1, 3, 2}, {1, 2, 4}, {3, 4, 2}, {1, 4, 3}};
    constexpr std::int32_t hex_faces[6][4] = {{1, 5, 8, 4}, {2, 3, 7, 6}, {1, 2, 6, 5},
                                              {4, 8, 7, 3}, {1, 4, 3, 2}, {5, 6, 7, 8}};
    const auto add = [&](std::int32_t node, const double* n) {
        for (int d = 0; d < 3; ++d)
            sum[static_cast<std::size_t>(node - 1)][static_cast<std::size_t>(d)] += n[d];
    };
    for (std::int32_t j = 1; j <= element_record_count(1); ++j) {
        std::int32_t c[kMaxCorners], count = 0;
        if (!record_corners(1, j, c, count)) continue;
        for (const auto& f : tet_faces) {
            const double *a = coordinates(c[f[0] - 1]), *b = coordinates(c[f[1] - 1]),
                         *e = coordinates(c[f[2] - 1]);
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double v[3] = {e[0] - b[0], e[1] - b[1], e[2] - b[2]};
            double n[3], length = 0.0;
            // Two successive edges of the face give its normal, and the corner order in tet_faces
            // decides which way it points. Normalising gives large and small faces the same
            // weight, as the cancelling of opposite normals requires.
            vec_cross(u, v, n);
            vec_normalize(n, length);
            for (int k = 0; k < 3; ++k)
                add(c[f[k] - 1], n);
        }
    }
    for (std::int32_t j = 1; j <= element_record_count(2); ++j) {
        std::int32_t c[kMaxCorners], count = 0;
        if (!record_corners(2, j, c, count)) continue;
        for (const auto& f : hex_faces) {
            const double *a = coordinates(c[f[0] - 1]), *b = coordinates(c[f[1] - 1]),
                         *e = coordinates(c[f[2] - 1]), *g = coordinates(c[f[3] - 1]);
            // The cross product of the two diagonals uses all four corners, so it also gives a
            // normal for a warped face.
            const double u[3] = {e[0] - a[0], e[1] - a[1], e[2] - a[2]};
            const double v[3] = {g[0] - b[0], g[1] - b[1], g[2] - b[2]};
            double n[3], length = 0.0;
            vec_cross(u, v, n);
            vec_normalize(n, length);
            for (int k = 0; k < 4; ++k)
                add(c[f[k] - 1], n);
        }
    }
    std::vector<std::uint8_t> surface(sum.size(), 0);
    for (std::size_t k = 0; k < sum.size(); ++k) {
        const double* s = sum[k].data();
        // The squared length is compared with 0.1 squared. The corner of a single cube collects
        // three perpendicular unit normals, a squared length of 3, and is on the surface; a node
        // in no linear element keeps 0 and is not.
        surface[k] = vec_dot(s, s) < 0.01 ? 0 : 1;
    }
    return surface;
}

} // namespace

void part_id_change() {
    const std::int32_t n = cmd::count(kChangePartIdKeyword);
    // Assigned before the early return, so results of a former run vanish even when there are no
    // commands.
    results.assign(static_cast<std::size_t>(std::max(n, 0)), ChangeResult{});
    if (n <= 0) return;
    const std::int64_t width = cmd::int_length(kChangePartIdKeyword) / n;
    // One evaluation serves all commands, because changing part words moves no node and alters no
    // connectivity.
    const std::vector<std::uint8_t> surface = surface_nodes();

    for (std::int32_t l = 1; l <= n; ++l) {
        ChangeResult& r = results[static_cast<std::size_t>(l - 1)];
        const std::int64_t base = (l - 1) * width;
        const auto field = [&](std::int32_t f) {
            // A field beyond the record width reads as 0: with a width of 4 the surface option is
            // off.
            return f <= width ? cmd::int_word(kChangePartIdKeyword, base + f) : 0;
        };
        r.command = field(1);
        r.from = field(2);
        r.to = field(3);
        r.geometry = field(4);
        const std::int32_t surface_option = field(5);
        std::int32_t titled = 0;
        r.title = title_normalize(
            cmd::text(kChangePartIdKeyword, std::int64_t{l - 1} * kTitleLength + 1, kTitleLength),
            kTitleLength, titled);
        const std::int32_t line = 2 + titled;

        // Only the target part must exist. An unknown source id is not reported, it simply matches
        // no record.
        if (part_u2i(r.to, 0) == 0)
            msg_error_entity(kChangePartIdKeyword, l, line, 2, kMsgInvalidPart, 1, r.to, 0, 0);
        std::int32_t kind = 0;
        GeometryShape shape{};
        if (r.geometry != 0) {
            // The fetch works on a copy because it signals failure by setting the id to -1, while
            // the message needs the number from the input.
            std::int32_t id = r.geometry;
            geometry_fetch(id, kind, shape, 0);
            if (id == -1)
                msg_error_entity(kChangePartIdKeyword, l, line, 3, kMsgInvalidGeometry, 1,
                                 r.geometry, 0, 0);
            // The surface of a part is known only once the faces are built, long after the
            // element records have been given their parts.
            if (geometry_uses_part_grid(r.geometry))
                command_stop(kChangePartIdKeyword, l, line, 3,
                             "Geometry " + std::to_string(r.geometry) +
                                 " is a part geometry or holds one: part surfaces do not exist "
                                 "yet when part ids are changed");
        }

        for (std::int32_t t : kFamilies) {
            for (std::int32_t j = 1; j <= element_record_count(t); ++j) {
                std::int32_t& part = element_record_word(t, j, 2);
                // A source of 0 accepts every part. The comparison uses the part word as it stands
                // now, so after a change from 1 to 2, a command from 2 to 3 moves those elements
                // on as well.
                if (r.from != 0 && part != r.from) continue;
                std::int32_t c[kMaxCorners], count = 0;
                // Unknown nodes are reported by the connectivity check that follows.
                if (!record_corners(t, j, c, count)) continue;
                // The surface option filters just the linear tetrahedra and hexahedra, the types
                // surface_nodes is built from. One surface corner is enough to pass; other
                // families go on to the geometry test unfiltered.
                if ((t == 1 || t == 2) && surface_option != 0) {
                    bool touches = false;
                    for (std::int32_t k = 0; k < count; ++k)
                        touches = touches || surface[static_cast<std::size_t>(c[k] - 1)] != 0;
                    if (!touches) continue;
                }
                if (r.geometry != 0) {
                    double centre[3] = {0.0, 0.0, 0.0};
                    // The centre is the mean of the corners, each adding 1/count of its
                    // coordinates: 1/8 for a hexahedron, 1/3 for a triangular shell.
                    for (std::int32_t k = 0; k < count; ++k)
                        for (int d = 0; d < 3; ++d)
                            centre[d] += coordinates(c[k])[d] / count;
                    std::int32_t inside = 0;
                    geometry_contains(centre, shape, kind, inside, 0.0);
                    if (inside != 1) continue;
                }
                // The write goes through the reference into the record itself. With a source of 0,
                // a record that already has the target part is counted as converted too.
                part = r.to;
                ++r.converted;
            }
        }
    }
}

void part_id_change_echo() {
    if (results.empty()) return;
    const auto line = [](std::string_view label, std::int32_t value) {
        echo_title(text::field(label, 30), value, 30, 1);
    };
    echo_title("[ CHANGE PART ID ]", 0, 18, 0);
    echo_blank();
    for (const ChangeResult& r : results) {
        std::int32_t titled = 0;
        echo_string(text::field("  TITLE", 30), title_normalize(r.title, kTitleLength, titled), 30,
                    kTitleLength);
        line("  Command ID", r.command);
        line("  Part from", r.from);
        line("  Part to", r.to);
        line("  Geometry ID", r.geometry);
        line("  Converted solid elements", r.converted);
        line("  Converted rebar elements", r.rebar);
        echo_blank();
    }
    // Emptying the list makes a second call print nothing.
    results = {};
}

void part_id_change_rebar_count(std::int32_t l, std::int32_t count) {
    // A command number outside the list is ignored, and a repeated call replaces the earlier count
    // instead of adding to it.
    if (l >= 1 && static_cast<std::size_t>(l) <= results.size())
        results[static_cast<std::size_t>(l - 1)].rebar = count;
}

void part_id_change_reset() {
    results = {};
}

} // namespace tervane
