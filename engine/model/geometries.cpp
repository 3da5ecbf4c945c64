/*
 * Turns stored geometry commands into face lists, part grids and shape records that other code
 * selects nodes and faces with. The command words are the working store: geometry_orient rewrites
 * coordinates in place, and pass 1 of geometry_input shifts ids in place before it counts cells
 * and list entries. Pass 2 relies on those counts, fills the part grids first, then collects the
 * faces of the other kinds and writes the report. geometry_fetch translates a command record into
 * a shape record at each call, so it reflects whatever the earlier steps left there. cell_count
 * and grids_built carry the build state between the passes and the queries.
 */
#include "model/geometries.hpp"

#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/element_connectivity.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/geometry_grids.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kTitleLength = 80;
// Block length of ip_geo_idata: the id of geometry i sits at 10 * (i - 1) + 1, so geometry 3 has
// it at 21.
constexpr std::int32_t kIdataWords = 10;
constexpr std::int32_t kRdataWords = 10;
constexpr std::int32_t kLabelWidth = 30;
// Marks a value in ip_geo_rdata that must survive the per-cycle clearing; it is compared exactly,
// so it has to be stored as this very constant.
constexpr double kUnavailable = -1.0e20;

constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidCsys = 13;
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kMsgSeedInternal = 31;
constexpr std::int32_t kMsgDuplicate = 35;
constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMsgEfpR2 = 148;
constexpr std::int32_t kMsgEfpDish = 149;

// Set at the end of pass 1. Pass 2 needs it to place the closing pointer at cell_count + 1, which
// ends the last cell's range.
std::int32_t cell_count = 0;
// Cleared when pass 1 starts and set in the middle of pass 2, as soon as the part grids are
// filled, because the remaining selections of that pass already test against them.
bool grids_built = false;

// The record length is derived, not fixed: total stored words over the number of commands, so 12
// integers for 3 geometries give 4 each. This holds only while the records have equal length;
// without geometries it is 0, which avoids a division by zero.
std::int64_t ints_per_geometry() {
    const std::int32_t n = geometry_count();
    return n > 0 ? cmd::int_length(kGeometryKeyword) / n : 0;
}
std::int64_t reals_per_geometry() {
    const std::int32_t n = geometry_count();
    return n > 0 ? cmd::real_length(kGeometryKeyword) / n : 0;
}

// Integer word w (from 0) of geometry i.
std::int32_t& int_word(std::int32_t i, std::int32_t w) {
    // Geometries and array positions count from 1, words from 0: with 4 integers per geometry,
    // word 1 of geometry 3 is at 2 * 4 + 1 + 1 = 10.
    return cmd::int_word_ref(kGeometryKeyword, (i - 1) * ints_per_geometry() + w + 1);
}
// Real word w (from 0) of geometry i; words beyond the stored record read as 0.
double& real_word(std::int32_t i, std::int32_t w) {
    // One shared stand-by cell serves words past the record's end. It is zeroed at each such
    // access, so a value written there is lost, and two references to such words are the same
    // variable.
    static double beyond = 0.0;
    const std::int64_t per = reals_per_geometry();
    if (w >= per) {
        beyond = 0.0;
        return beyond;
    }
    return at(sub(ip_rkey, kGeometryKeyword), (i - 1) * per + w + 1);
}

// Titles lie end to end without separators, so geometry 2 starts at character 81.
std::string raw_title(std::int32_t i) {
    return cmd::text(kGeometryKeyword, std::int64_t{i - 1} * kTitleLength + 1, kTitleLength);
}

// Ids are kept in real words, so they are rounded rather than truncated. The clamp keeps the
// result inside the 32-bit range, where the cast would otherwise have no defined value.
std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(std::clamp(x, -2.0e9, 2.0e9)));
}

// Largest edge of the axis-parallel box around the current nodes: the coordinate table once
// it exists, the node commands before that.
double node_box_edge() {
    // The box starts inside out, so the first point sets both bounds, and a box still inside out
    // afterwards shows that no point was seen.
    double lo[3] = {1.0e20, 1.0e20, 1.0e20}, hi[3] = {-1.0e20, -1.0e20, -1.0e20};
    const auto widen = [&](const double* x) {
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min(lo[d], x[d]);
            hi[d] = std::max(hi[d], x[d]);
        }
    };
    // The table counts as present only when it has room for three coordinates per node; a node
    // total alone does not prove that it has been allocated.
    if (node_total > 0 && room(ip_node_coord) >= 3 * std::int64_t{node_total}) {
        const double* x = ptr(ip_node_coord);
        for (std::int64_t n = 0; n < node_total; ++n)
            widen(x + 3 * n);
    } else {
        const std::int32_t records = cmd::count(cmd::kNode);
        const std::int64_t per = records > 0 ? cmd::real_length(cmd::kNode) / records : 0;
        // Records with fewer than three reals hold no full point and are passed over, which leaves
        // the box empty.
        for (std::int32_t r = 0; r < records && per >= 3; ++r) {
            const double x[3] = {cmd::real_word(cmd::kNode, r * per + 1),
                                 cmd::real_word(cmd::kNode, r * per + 2),
                                 cmd::real_word(cmd::kNode, r * per + 3)};
            widen(x);
        }
    }
    // Without nodes the edge is 0, not the huge negative number the starting bounds would give.
    if (lo[0] > hi[0]) return 0.0;
    return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}

// The surface flags exist once the faces are built; before that seed nodes can only be
// checked for existence.
bool surface_known() {
    return node_total > 0 && room(ip_node_ext) >= node_total;
}

// The range test comes first because k = 0 stands for an unknown node and must not index the flag
// array.
bool node_on_surface(std::int32_t k) {
    return k >= 1 && k <= node_total && at(ip_node_ext, k) == 1;
}

// Seed node checks of geometry i at fetch time.
void seed_nodes_check(std::int32_t i, const GeometryShape& s) {
    // Messages about a geometry use 3000 plus its kind as family, here 3005.
    constexpr std::int32_t family = 3000 + geo_kind::seed_node;
    const std::int32_t nid1 = nearest(s[0]);
    const std::int32_t k1 = node_u2i(nid1, 0);
    if (k1 == 0) msg_error_entity(family, i, 2, 1, kMsgInvalidNode, 1, nid1, 0, 0);
    // Whether a node lies on the surface is checked only once the flags exist, so a fetch before
    // the faces are built can pass and a later fetch of the same geometry can still report the
    // node.
    if (surface_known() && node_is_external(k1) == 0)
        msg_error_entity(family, i, 2, 1, kMsgSeedInternal, 1, nid1, 0, 0);
    const std::int32_t nid2 = nearest(s[1]);
    // The second node is optional; 0 means it was not given and is no error.
    if (nid2 == 0) return;
    const std::int32_t k2 = node_u2i(nid2, 0);
    if (k2 == 0) msg_error_entity(family, i, 2, 2, kMsgInvalidNode, 1, nid2, 0, 0);
    if (surface_known() && at(ip_node_ext, k2) == 0)
        msg_error_entity(family, i, 2, 2, kMsgSeedInternal, 1, nid2, 0, 0);
}

// A split seed node is represented by its first copy on the surface.
void seed_node_split_copy(std::int32_t i, GeometryShape& s) {
    const std::int32_t nid1 = nearest(s[0]);
    std::int32_t k = node_u2i(nid1, 0);
    // Until the surface flags exist no copy can be chosen, so s0 keeps the id from the command.
    if (!surface_known()) return;
    if (node_split_switch == 1 && k > 0 && node_split_group(k) > 0) {
        constexpr std::int32_t kCapacity = 256;
        std::int32_t copies[kCapacity];
        std::int32_t count = 0;
        node_split_copies(k, count, copies, kCapacity);
        // The reported count may exceed the buffer, hence the bound. If no copy is on the surface,
        // the loop leaves k at the last one tried, and the test below then reports the node.
        for (std::int32_t c = 0; c < std::min(count, kCapacity); ++c) {
            k = copies[c];
            if (node_on_surface(k)) break;
        }
        s[0] = node_i2u(k);
    }
    // The message carries nid1, the id from the input, since s0 may by now hold the id of a copy
    // the user never wrote.
    if (nid1 < 1 || nid1 > node_id_max || k <= 0 || !node_on_surface(k))
        msg_error_entity(3000 + geo_kind::seed_node, i, 2, 1, kMsgInvalidNode, 1, nid1, 0, 0);
}

std::string label(std::string_view text) {
    return text::field(text, kLabelWidth);
}
void echo_int(std::string_view text, std::int32_t value) {
    echo_title(label(text), value, kLabelWidth, 1);
}
void echo_value(std::string_view text, double value) {
    echo_real(label(text), value, kLabelWidth);
}
void echo_text(std::string_view text, std::string_view value) {
    echo_string(label(text), value, kLabelWidth, static_cast<std::int32_t>(value.size()));
}
// Prints consecutive words under the given names, starting at w; the order of the names must
// therefore match the stored order of the words.
void echo_reals(std::int32_t i, std::initializer_list<std::string_view> names, std::int32_t w) {
    for (std::string_view n : names)
        echo_value(n, real_word(i, w++));
}
// A box turned by its include carries -1, but it was given in global axes, so the echo shows it as
// global.
void echo_csys(std::int32_t c, bool box) {
    if (c == 0 || (box && c == -1))
        echo_text("  Coordinate system ID", "global");
    else
        echo_int("  Coordinate system ID", c);
}

// The kind's lines of the echo, after "TITLE".
void geometry_echo_kind(std::int32_t i, std::int32_t kind, std::int32_t c) {
    switch (kind) {
    case geo_kind::box:
        echo_text("  Type", "box");
        echo_csys(c, true);
        // A turned box no longer has its corners in words 5..10. Its origin is in words 17..19,
        // its edge lengths in 8..10 and its x and y axes in 11..16, as geometry_orient leaves
        // them.
        if (c == -1) {
            echo_reals(i, {"  x0", "  y0", "  z0"}, 17);
            echo_reals(i, {"  Lx", "  Ly", "  Lz"}, 8);
            echo_reals(i, {"  xn1", "  yn1", "  zn1", "  xn2", "  yn2", "  zn2"}, 11);
        } else {
            echo_reals(i, {"  x1", "  y1", "  z1", "  x2", "  y2", "  z2"}, 5);
        }
        break;
    case geo_kind::sphere:
        echo_text("  Type", "sphere");
        echo_csys(c, false);
        echo_reals(i, {"  x", "  y", "  z", "  R1", "  R2"}, 5);
        break;
    case geo_kind::pipe:
        echo_text("  Type", "pipe");
        echo_csys(c, false);
        echo_reals(i,
                   {"  x1", "  y1", "  z1", "  x2", "  y2", "  z2", "  R1", "  R2", "  R3", "  R4",
                    "  vx", "  vy", "  vz", "  alpha"},
                   5);
        break;
    case geo_kind::efp:
        echo_text("  Type", "efp");
        echo_csys(c, false);
        echo_reals(i, {"  x1", "  y1", "  z1", "  x2", "  y2", "  z2", "  R1", "  R2", "  R3"}, 5);
        break;
    case geo_kind::seed_node:
        echo_text("  Type", "seed_node");
        echo_int("  nid1", nearest(real_word(i, 5)));
        echo_int("  nid2", nearest(real_word(i, 6)));
        echo_value("  ang", real_word(i, 7));
        break;
    case geo_kind::part:
        echo_text("  Type", "part");
        echo_int("  Part ID", nearest(real_word(i, 5)));
        break;
    case geo_kind::seed_coordinate:
        echo_text("  Type", "seed_coordinate");
        echo_reals(i, {"  x", "  y", "  z", "  ang"}, 5);
        echo_int("  Part ID", nearest(real_word(i, 9)));
        echo_reals(i, {"  xn", "  yn", "  zn"}, 10);
        echo_blank();
        break;
    case geo_kind::plane:
        echo_text("  Type", "plane");
        echo_csys(c, false);
        echo_reals(i, {"  x0", "  y0", "  z0", "  xn", "  yn", "  zn"}, 5);
        break;
    case geo_kind::composite:
        echo_text("  Type", "composite");
        // Member m is in word 4 + m, so the members fill words 5..12; a negative id is echoed with
        // its sign.
        for (std::int32_t m = 1; m <= kCompositeMembers; ++m)
            echo_int("  Geometry " + std::to_string(m), nearest(real_word(i, 4 + m)));
        break;
    case geo_kind::ellipsoid:
        echo_text("  Type", "ellipsoid");
        echo_csys(c, false);
        echo_reals(i, {"  x", "  y", "  z", "  Rx", "  Ry", "  Rz"}, 5);
        break;
    default: // a specimen shows no further lines
        break;
    }
}

// Efp charges whose dish does not fit stop the run.
void efp_check(std::int32_t i, std::int32_t line) {
    // The dish is a cap of radius R1 cut from a sphere of radius R2, with depth R2 - sqrt(R2^2 -
    // R1^2). For R1 = 3 and R2 = 5 that is 5 - 4 = 1, so the axis must be at least 1 long. With R1
    // > R2 the root is NaN and the depth comparison false, which is why R1 > R2 has a check of its
    // own.
    const double r1 = real_word(i, 11), r2 = real_word(i, 12);
    double d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = real_word(i, 8 + k) - real_word(i, 5 + k);
    constexpr std::int32_t family = 3000 + geo_kind::efp;
    if (r1 > r2) msg_error(family, i, line, 8, kMsgEfpR2, 1);
    if (r2 - std::sqrt(r2 * r2 - r1 * r1) > std::sqrt(vec_dot(d, d)))
        msg_error(family, i, line, 8, kMsgEfpDish, 1);
}

// Faces selected by geometry i (entity type 9), in decreasing face index.
std::vector<std::int32_t> selected_faces(std::int32_t id) {
    // Face f is marked at index f - 1; the max keeps a negative total from turning into a huge
    // size.
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(face_total, 0)), 0);
    entity_face_flags(marks, entity_geometry, id, kGeometryKeyword);
    std::vector<std::int32_t> faces;
    for (std::int32_t f = face_total; f >= 1; --f)
        if (marks[static_cast<std::size_t>(f - 1)] != 0) faces.push_back(f);
    return faces;
}

// The ids in the real words of seed and part geometries read under an include become global
// user ids. Done once, before anything fetches the geometry for its nodes or faces.
void geometry_id_offsets(std::int32_t i, std::int32_t kind, std::int32_t include) {
    std::int32_t node = 0, element = 0, part = 0;
    include_id_offsets(node, element, part, include);
    // A zero word means the id was not given and must stay zero: with a node offset of 1000, nid1
    // = 7 becomes 1007 while an absent nid2 remains 0.
    const auto shift = [&](std::int32_t w, std::int32_t offset) {
        double& v = real_word(i, w);
        if (v != 0.0 && offset != 0) v += offset;
    };
    if (kind == geo_kind::seed_node) {
        shift(5, node);
        shift(6, node);
    } else if (kind == geo_kind::part) {
        shift(5, part);
    } else if (kind == geo_kind::seed_coordinate) {
        shift(9, part);
    }
}

// A pointer holds the position in ip_geo_list where the cell starts. The cell ends just before the
// next cell's pointer, so an empty cell has the same pointer as its successor.
void cell_pointer_set(std::int64_t cell, std::int64_t position) {
    at(ip_geo_list_ptr, cell) = static_cast<std::int32_t>(position);
}

// Pass 2 proper. Part grids first, packed in instance order, so that the selections of the
// other geometries (a composite may hold a part geometry of any instance) can test points
// against them; then the other geometries' faces go in between, moving the part grids up.
void geometry_lists_fill() {
    const std::int32_t n = geometry_count();
    // ip_geo_buk0 holds the number of cells before geometry i. A sphere, a part with 8 cells and a
    // plane give 0, 1, 9 and a closing 10, so their first cells are 1, 2 and 10.
    const auto first_cell = [](std::int32_t i) { return std::int64_t{at(ip_geo_buk0, i)} + 1; };
    // Start of geometry i in the temporary layout that holds part grids only; the entry at n + 1
    // is the first free position after them.
    std::vector<std::int64_t> packed(static_cast<std::size_t>(n) + 2, 0);
    std::int64_t position = 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        packed[static_cast<std::size_t>(i)] = position;
        if (int_word(i, 2) == geo_kind::part) {
            std::int32_t tf = 0;
            title_normalize(raw_title(i), kTitleLength, tf);
            const std::int32_t id = nearest(real_word(i, 5));
            const std::int32_t p = part_u2i(id, 0);
            if (p == 0)
                msg_error_entity(3000 + geo_kind::part, i, 2 + tf, 1, kMsgInvalidPart, 1, id, 0, 0);
            // The returned position is the first one after this grid and becomes the start of the
            // next.
            position = part_grid_fill(i, p, position);
        } else {
            // Kinds without a grid get an empty cell for now. The pointer is still needed, because
            // it ends the last cell of a part grid that comes directly before.
            cell_pointer_set(first_cell(i), position);
        }
    }
    packed[static_cast<std::size_t>(n) + 1] = position;
    cell_pointer_set(std::int64_t{cell_count} + 1, position);
    // Has to be set before the selections below, which may ask whether part grids can be used.
    grids_built = true;

    std::vector<std::vector<std::int32_t>> lists(static_cast<std::size_t>(n) + 1);
    std::int64_t total = position - 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (int_word(i, 2) == geo_kind::part) continue;
        msg_context_set(kGeometryKeyword, i, 0, 0);
        lists[static_cast<std::size_t>(i)] = selected_faces(int_word(i, 0));
        total += static_cast<std::int64_t>(lists[static_cast<std::size_t>(i)].size());
    }
    // Pass 1 left out the faces of geometries that need part grids, so the list can be too short
    // here. One entry beyond the total is kept, as in the length required before this pass.
    if (room(ip_geo_list) < total + 1) db_resize(ip_geo_list, 0, total + 1 - room(ip_geo_list));

    // Final positions in instance order; a part grid never moves down, so moving from the last
    // geometry backwards overwrites nothing that is still to be moved.
    std::vector<std::int64_t> final_start(static_cast<std::size_t>(n) + 2, 0);
    final_start[1] = 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        const std::int64_t count = int_word(i, 2) == geo_kind::part
                                       ? packed[u + 1] - packed[u]
                                       : static_cast<std::int64_t>(lists[u].size());
        final_start[u + 1] = final_start[u] + count;
    }
    // Example: a sphere with 3 faces, a part with 4 entries and a plane with 2 faces. Packed, the
    // part starts at 1; the final starts are 1, 4 and 8 with end 10. The part moves up by 3, from
    // 1..4 to 4..7, before the sphere's faces are written over 1..3.
    for (std::int32_t i = n; i >= 1; --i) {
        const std::size_t u = static_cast<std::size_t>(i);
        if (int_word(i, 2) == geo_kind::part) {
            const std::int64_t shift = final_start[u] - packed[u];
            const std::int64_t count = packed[u + 1] - packed[u];
            // The old and new ranges can overlap, so the highest entry moves first; copying
            // upwards would overwrite entries not yet moved.
            for (std::int64_t q = count - 1; q >= 0 && shift != 0; --q)
                at(ip_geo_list, final_start[u] + q) = at(ip_geo_list, packed[u] + q);
            // The grid's contents keep their order, so its cell pointers need just the same shift
            // as its entries.
            for (std::int64_t c = first_cell(i); c <= at(ip_geo_buk0, i + 1); ++c)
                at(ip_geo_list_ptr, c) += static_cast<std::int32_t>(shift);
        } else {
            for (std::size_t q = 0; q < lists[u].size(); ++q)
                at(ip_geo_list, final_start[u] + static_cast<std::int64_t>(q)) = lists[u][q];
            cell_pointer_set(first_cell(i), final_start[u]);
        }
    }
    // The closing pointer set earlier described the packed layout and must be replaced, or the
    // last geometry's range would end in the wrong place.
    cell_pointer_set(std::int64_t{cell_count} + 1, final_start[static_cast<std::size_t>(n) + 1]);
}

// The echo block of geometry i, its checks, and the binary info records of the nodes and faces
// inside it.
void geometry_report(std::int32_t i) {
    msg_context_set(kGeometryKeyword, i, 0, 0);
    std::int32_t id = int_word(i, 0);
    const std::int32_t c = int_word(i, 1), kind = int_word(i, 2);
    std::int32_t tf = 0;
    const std::string title = title_normalize(raw_title(i), kTitleLength, tf);
    if (i == 1) {
        echo_title("[ GEOMETRIES ]", 0, 14, 0);
        echo_blank();
    }
    echo_int("  GEOMETRY ID", id);
    echo_string(label("  TITLE"), title, kLabelWidth, 40);
    // The dish is checked here, once per geometry in pass 2, and not at each fetch. tf moves the
    // reported line number by the title line, where there is one.
    if (kind == geo_kind::efp) efp_check(i, 2 + tf);
    geometry_echo_kind(i, kind, c);

    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(node_total, 0)), 0);
    geometry_node_flags(id, marks, kGeometryKeyword);
    std::vector<std::int32_t> nodes, faces;
    for (std::int32_t k = 1; k <= node_total; ++k)
        if (marks[static_cast<std::size_t>(k - 1)] != 0) nodes.push_back(node_i2u(k));
    // These faces follow from the marked nodes, not from the list built by selected_faces, so
    // their number need not equal the length of the stored list.
    for (std::int32_t f = 1; f <= face_total; ++f)
        if (face_corners_marked(marks, f)) faces.push_back(f);
    // A composite shows no counts in the echo, but its info records are still written below.
    if (kind != geo_kind::composite) {
        echo_int("  Number of nodes", static_cast<std::int32_t>(nodes.size()));
        echo_int("  Number of faces", static_cast<std::int32_t>(faces.size()));
    }
    echo_blank();
    const std::int32_t gid = int_word(i, 0);
    // Nodes are written as user ids, faces as internal indices, and an empty set writes no record.
    if (!nodes.empty()) bnfo_write_ints(3001, gid, nodes, static_cast<std::int32_t>(nodes.size()));
    if (!faces.empty()) bnfo_write_ints(3002, gid, faces, static_cast<std::int32_t>(faces.size()));
}

// Composite members reached from geometry i (itself for any other kind).
bool uses_part_grid(std::int32_t id, std::int32_t depth) {
    // The fetch overwrites the id with -1 when it finds nothing, so it works on a copy; keyword 0
    // makes an unknown id an answer instead of a stop.
    std::int32_t probe = id, kind = 0;
    GeometryShape s{};
    geometry_fetch(probe, kind, s, 0);
    if (probe == -1) return false;
    if (kind == geo_kind::part) return true;
    // Members are followed one level down only. A composite inside a composite gives false, which
    // also ends the recursion if composites name each other.
    if (kind != geo_kind::composite || depth > 0) return false;
    for (std::int32_t m = 0; m < kCompositeMembers; ++m) {
        const std::int32_t member = nearest(s[static_cast<std::size_t>(m)]);
        // A subtracted member has a negative id but needs its grid just as much: -7 is looked up
        // as geometry 7.
        if (member != 0 && uses_part_grid(std::abs(member), depth + 1)) return true;
    }
    return false;
}

} // namespace

std::int32_t geometry_count() {
    return cmd::count(kGeometryKeyword);
}

// Transforms the stored words themselves, so a second call would move the geometries again. Points
// are rotated and shifted, directions only rotated.
void geometry_orient() {
    const std::int32_t n = geometry_count();
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t t = int_word(i, 3);
        if (t == 0) continue;
        const std::int32_t kind = int_word(i, 2);
        const auto point = [&](std::int32_t w) {
            double p[3] = {real_word(i, w), real_word(i, w + 1), real_word(i, w + 2)};
            include_point_transform(p, t);
            for (int k = 0; k < 3; ++k)
                real_word(i, w + k) = p[k];
        };
        const auto vector = [&](std::int32_t w) {
            double v[3] = {real_word(i, w), real_word(i, w + 1), real_word(i, w + 2)};
            include_vector_rotate(v, t);
            for (int k = 0; k < 3; ++k)
                real_word(i, w + k) = v[k];
        };
        const auto length = [&](std::int32_t w) { include_length_scale(real_word(i, w), t); };
        switch (kind) {
        case geo_kind::box: {
            // A box in a local system follows that system.
            if (int_word(i, 1) != 0) break;
            point(5);
            point(8);
            // The images of the global x and y axes show whether the include turns anything.
            double ex[3] = {1.0, 0.0, 0.0}, ey[3] = {0.0, 1.0, 0.0};
            include_vector_rotate(ex, t);
            include_vector_rotate(ey, t);
            for (int k = 0; k < 3; ++k) {
                real_word(i, 11 + k) = ex[k];
                real_word(i, 14 + k) = ey[k];
            }
            // Unit vectors still exactly on their axes mean no rotation. The transformed corners
            // then describe the box fully, and it stays a global one.
            if (ex[0] == 1.0 && ey[1] == 1.0) break;
            // Turned: a box in its own axes from corner 1 with signed edge lengths...
            int_word(i, 1) = -1;
            double origin[3], d[3], ez[3];
            for (int k = 0; k < 3; ++k) {
                origin[k] = real_word(i, 5 + k);
                d[k] = real_word(i, 8 + k) - origin[k];
            }
            vec_cross(ex, ey, ez);
            // The diagonal projected on the turned axes gives the edge lengths, signed by the
            // order of the corners.
            double edge[3] = {vec_dot(ex, d), vec_dot(ey, d), vec_dot(ez, d)};
            // ... where a corner order that decreases along an axis would give a negative
            // edge and a box that contains nothing: the origin moves to the other side.
            const double* axes[3] = {ex, ey, ez};
            // If corner 1 has x = 4 and corner 2 has x = 1, the edge is -3: the origin moves 3
            // back along the turned x axis and the edge becomes 3.
            for (int a = 0; a < 3; ++a) {
                if (edge[a] >= 0.0) continue;
                for (int k = 0; k < 3; ++k)
                    origin[k] += edge[a] * axes[a][k];
                edge[a] = -edge[a];
            }
            // In its own axes the box runs from 0 to the edge lengths, so words 5..10 still read
            // as minimum and maximum corner. The corners had to be read out before this, since
            // their words are reused.
            for (int k = 0; k < 3; ++k) {
                real_word(i, 17 + k) = origin[k];
                real_word(i, 8 + k) = edge[k];
                real_word(i, 5 + k) = 0.0;
            }
            break;
        }
        case geo_kind::sphere:
            point(5);
            length(8);
            length(9);
            break;
        case geo_kind::pipe:
        case geo_kind::efp:
            point(5);
            point(8);
            length(11);
            length(12);
            break;
        case geo_kind::seed_coordinate:
            point(5);
            vector(10);
            break;
        case geo_kind::plane:
            point(5);
            vector(8);
            break;
        default:
            break;
        }
    }
}

void geometry_input(std::int32_t pass, std::int32_t& list_length) {
    const std::int32_t n = geometry_count();
    if (n == 0) return;
    if (pass == 1) {
        std::int64_t entries = 0;
        std::int32_t cells = 0;
        // Lists of an earlier build must not pass as ready while the sizes are counted again.
        grids_built = false;
        for (std::int32_t i = 1; i <= n; ++i) {
            msg_context_set(kGeometryKeyword, i, 0, 0);
            const std::int32_t kind = int_word(i, 2);
            std::int32_t tf = 0;
            title_normalize(raw_title(i), kTitleLength, tf);
            // geometry_face_range finds geometries by this copy of the id, not by the command.
            at(ip_geo_idata, kIdataWords * std::int64_t{i - 1} + 1) = int_word(i, 0);
            // Must come before the part lookup and the face selection below, which read the
            // shifted ids. Pass 2 must not repeat it, as the words already hold global ids by
            // then.
            geometry_id_offsets(i, kind, int_word(i, 3));
            at(ip_geo_buk0, i) = cells;
            if (kind == geo_kind::part) {
                const std::int32_t id = nearest(real_word(i, 5));
                const std::int32_t p = part_u2i(id, 0);
                if (p == 0)
                    msg_error_entity(3000 + geo_kind::part, i, 2 + tf, 1, kMsgInvalidPart, 1, id, 0,
                                     0);
                std::int32_t part_cells = 0;
                entries += part_grid_size(i, p, 2 + tf, part_cells);
                // The shape record of a part geometry carries its instance as s1; word 6 is where
                // geometry_fetch takes it from.
                real_word(i, 6) = i;
                cells += part_cells;
            } else {
                // Selections that test points against part grids are counted in pass 2, once
                // the grids exist; the list grows then.
                if (!uses_part_grid(int_word(i, 0), 0))
                    entries += static_cast<std::int64_t>(selected_faces(int_word(i, 0)).size());
                cells += 1;
            }
        }
        // The extra entry closes the last geometry's cell range and lets geometry_grids_ready
        // learn the cell total from the arrays alone.
        at(ip_geo_buk0, std::int64_t{n} + 1) = cells;
        cell_count = cells;
        // Capped so that a larger sum does not wrap to a negative length in 32 bits.
        list_length = static_cast<std::int32_t>(std::min<std::int64_t>(entries, 2000000000));
        return;
    }
    // The lists come before the reports, since finding the nodes inside a part geometry, or a
    // composite holding one, needs the finished grids.
    geometry_lists_fill();
    for (std::int32_t i = 1; i <= n; ++i)
        geometry_report(i);
}

std::int32_t geometry_cell_total() {
    return cell_count;
}

bool geometry_grids_ready() {
    if (grids_built) return true;
    // Lists brought back with the model (a continued run) count once their last cell pointer
    // is set: pass 2 writes it last, and before that it is 0.
    const std::int32_t n = geometry_count();
    // The room is tested before the read, because these arrays may not be allocated yet.
    if (n <= 0 || room(ip_geo_buk0) < std::int64_t{n} + 1) return false;
    const std::int64_t cells = at(ip_geo_buk0, std::int64_t{n} + 1);
    // Positions start at 1, so the closing pointer is at least 1 even when no geometry selected a
    // face; 0 can only mean that it was not written.
    return cells >= 1 && room(ip_geo_list_ptr) >= cells + 1 && at(ip_geo_list_ptr, cells + 1) >= 1;
}

// The loop does not stop at the first match, so that a second geometry with the id is noticed. The
// stored words are not changed; sorting, defaults and the split node copy affect the shape alone.
void geometry_fetch(std::int32_t& id, std::int32_t& kind, GeometryShape& shape,
                    std::int32_t keyword) {
    shape.fill(0.0);
    kind = 0;
    const std::int32_t n = geometry_count();
    std::int32_t found = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (int_word(i, 0) != id) continue;
        if (found != 0) msg_error(kGeometryKeyword, i, 1, 1, kMsgDuplicate, 1);
        found = i;
        kind = int_word(i, 2);
        const std::int32_t c = int_word(i, 1);
        if (c > 0) {
            std::int32_t system = 0;
            for (std::int32_t k = 1; k <= csys_total; ++k)
                if (at(ip_csys_idat, std::int64_t{kCsysRecordInts} * (k - 1) + 1) == c) system = k;
            if (system == 0) msg_error(kGeometryKeyword, i, 1, 2, kMsgInvalidCsys, 1);
            // The shape holds the system's index in the table, not its user id, so queries need no
            // further search.
            shape[15] = system;
        } else if (c == -1) {
            shape[15] = -1.0;
        }
        // Words 5..19 become s0..s14 unchanged; the kinds below then adjust what they need.
        for (std::int32_t w = 0; w < 15; ++w)
            shape[static_cast<std::size_t>(w)] = real_word(i, 5 + w);
        // A turned box is left out: its words already run from 0 to non-negative edges, and a zero
        // edge there must not open the axis.
        if (kind == geo_kind::box && c >= 0) {
            for (int a = 0; a < 3; ++a) {
                const double p = real_word(i, 5 + a), q = real_word(i, 8 + a);
                // Corners may come in any order: 4 and 1 on an axis give minimum 1 and maximum 4.
                shape[static_cast<std::size_t>(a)] = std::min(p, q);
                shape[static_cast<std::size_t>(a) + 3] = std::max(p, q);
                if (p == 0.0 && q == 0.0) {
                    shape[static_cast<std::size_t>(a)] = -1.0e20;
                    shape[static_cast<std::size_t>(a) + 3] = 1.0e20;
                }
            }
        } else if (kind == geo_kind::seed_node) {
            seed_nodes_check(i, shape);
        } else if (kind == geo_kind::plane) {
            // A plane uses s0..s6, so whatever the record holds behind them is cleared.
            for (std::int32_t w = 7; w < 15; ++w)
                shape[static_cast<std::size_t>(w)] = 0.0;
            // Without a given tolerance it scales with the model: a largest edge of 2000 gives
            // 0.002. With no nodes yet it stays 0.
            if (shape[6] == 0.0) shape[6] = 1.0e-6 * node_box_edge();
        }
    }
    if (found == 0) {
        if (keyword == 0) {
            id = -1;
            return;
        }
        msg_error_entity(keyword, -1, -1, -1, kMsgInvalidGeometry, 1, id, 0, 0);
    }
    // Comes after the scan because it may replace s0 by a copy's id, while the checks inside the
    // loop apply to the id from the input.
    if (kind == geo_kind::seed_node) seed_node_split_copy(found, shape);
}

std::int32_t geometry_transform_id(std::int32_t id) {
    for (std::int32_t i = 1; i <= geometry_count(); ++i)
        if (int_word(i, 0) == id) return int_word(i, 3);
    return 0;
}

// The end is one before the next cell's start: pointers 4 and 8 give 4..7. A geometry with an
// empty list gives last = first - 1, which differs from the 0, 0 of an unknown id or of lists not
// built yet.
void geometry_face_range(std::int32_t id, std::int32_t& first, std::int32_t& last) {
    first = last = 0;
    if (!geometry_grids_ready()) return;
    for (std::int32_t i = 1; i <= geometry_count(); ++i) {
        if (at(ip_geo_idata, kIdataWords * std::int64_t{i - 1} + 1) != id) continue;
        const std::int64_t c = std::int64_t{at(ip_geo_buk0, i)} + 1;
        first = at(ip_geo_list_ptr, c);
        last = at(ip_geo_list_ptr, c + 1) - 1;
        return;
    }
}

void geometry_step_reset() {
    const std::int32_t n = geometry_count();
    // The cycle values may not be allocated yet, in which case there is nothing to clear.
    if (room(ip_geo_rdata) < kRdataWords * std::int64_t{n}) return;
    for (std::int32_t i = 1; i <= n; ++i) {
        double& value = at(ip_geo_rdata, kRdataWords * std::int64_t{i - 1} + 2);
        if (value != kUnavailable) value = 0.0;
    }
}

bool geometry_uses_part_grid(std::int32_t id) {
    return uses_part_grid(id, 0);
}

// Clears the state held in this module and passes the reset on to the grids; the command records
// are not touched here.
void geometries_reset() {
    cell_count = 0;
    grids_built = false;
    geometry_grids_reset();
}

} // namespace tervane
