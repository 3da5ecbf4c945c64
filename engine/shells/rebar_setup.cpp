// Rebar records: counting, generation from ELEMENT_REBAR and COMPONENT_REBAR, the truss
// set-up, node merging and initial states.

#include "shells/rebar_setup.hpp"

#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/title_tables.hpp"
#include "materials/material_blocks.hpp"
#include "model/command_instance.hpp"
#include "model/curves.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/part_id_change.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "shells/rebar_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

namespace tervane {

// Turns ELEMENT_REBAR and COMPONENT_REBAR commands into rebar part, node and truss records, and
// edits finished records by merging nodes, loading initial states and changing parts. rebar_size
// counts, rebar_arrays_create sizes the arrays from those counts, and component_rebar_input resets
// the counts and fills the records, so counting and generation must agree exactly. Trusses from
// both commands end in rebar_truss_init, which stores the lengths and lets rebar_truss_section
// derive section, stiffness and critical step from the values rebar_material_values read. Parts,
// nodes and trusses are numbered from 1; a lookup that yields 0 found nothing.
std::int32_t rebar_node_count = 0;
// The large start value is neutral for the minimum that rebar_truss_section takes truss by truss.
double rebar_dt_min = 1.0e20;

void rebar_state_reset() {
    rebar_node_count = 0;
    rebar_dt_min = 1.0e20;
}

namespace {

constexpr std::int32_t kMergeDuplicatedKeyword = 93;
constexpr std::int32_t kPartKeyword = 10;
constexpr std::int32_t kMaterialKeyword = 9;
// Reals per PART command: the diameter of command c is word 8 * (c - 1) + 1, so command 3 reads
// word 17.
constexpr std::int32_t kPartCommandReals = 8;

constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidMaterialType = 4;
constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMsgInvalidElement = 9;
constexpr std::int32_t kMsgInvalidCurve = 10;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidCsys = 13;
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kMsgInvalidDiscretisation = 94;
constexpr std::int32_t kMsgRebarDiameter = 206;

// Entity type codes accepted in fields 1 and 3 of a merge command; another value raises message
// 11.
constexpr std::int32_t kTypePart = 6;
constexpr std::int32_t kTypePartSet = 7;
constexpr std::int32_t kTypeAllParts = 100;

constexpr double kQuarterPi = 0.785398; // the section constant of the trusses

CommandInstance element_rebar(std::int32_t r) {
    return CommandInstance{kElementRebarKeyword, r};
}
CommandInstance component_rebar(std::int32_t c) {
    return CommandInstance{kComponentRebarKeyword, c};
}

// Node numbers start at 1. The offset is formed in 64 bits because 3 * (n - 1) can exceed a 32-bit
// integer in a large model.
double* node_xyz(std::int32_t n) {
    return ptr(ip_node_coord) + 3 * std::int64_t{n - 1};
}

// One COMPONENT_REBAR grid: corners ordered, counts, the intermediate nodes per interval.
struct Grid {
    // lo is the lower corner after sorting, so length is not negative whichever way round the two
    // corners were given.
    double lo[3] = {}, length[3] = {};
    std::int32_t count[3] = {};   // E, F, G
    // A negative count still divides the direction and places grid nodes there, but puts no bars,
    // and so no intermediate nodes or trusses, along it.
    bool bars[3] = {};            // bars along the direction (positive count)
    std::int32_t between[3] = {}; // intermediate nodes per interval
    // Target length of a truss; the pieces actually made are equal within an interval and, apart
    // from a tiny tolerance, no longer than this.
    double h = 0.0;

    // Grid points plus the intermediate nodes on the bars. With counts 2, 1, 0, bars along x only
    // and 4 nodes between, the grid has 3 * 2 * 1 = 6 points and the bars add 2 * 4 * 2 * 1 = 16,
    // giving 22. A count of 0 still contributes one layer. component_generate must create exactly
    // this many, since the arrays are sized from it.
    std::int64_t nodes() const {
        const std::int64_t e = count[0] + 1, f = count[1] + 1, g = count[2] + 1;
        std::int64_t n = e * f * g;
        if (bars[0]) n += std::int64_t{count[0]} * between[0] * f * g;
        if (bars[1]) n += std::int64_t{count[1]} * between[1] * e * g;
        if (bars[2]) n += std::int64_t{count[2]} * between[2] * e * f;
        return n;
    }
    // An interval with b intermediate nodes makes b + 1 trusses. The example of counts 2, 1, 0
    // with 4 nodes between gives 2 * 5 * 2 * 1 = 20.
    std::int64_t trusses() const {
        const std::int64_t e = count[0] + 1, f = count[1] + 1, g = count[2] + 1;
        std::int64_t n = 0;
        if (bars[0]) n += std::int64_t{count[0]} * (between[0] + 1) * f * g;
        if (bars[1]) n += std::int64_t{count[1]} * (between[1] + 1) * e * g;
        if (bars[2]) n += std::int64_t{count[2]} * (between[2] + 1) * e * f;
        return n;
    }
};

// Data line of a component: line 2 after a title.
std::int32_t component_line(const CommandInstance& k) {
    return k.line(1);
}

// The grid of component c after the discretisation checks (message 94 against field 3, 4 or 5
// of the integer line; a grid too large to number against h on the real line).
Grid component_grid(std::int32_t c) {
    // Called by both rebar_size and component_generate, so the sizes and the generated records
    // rest on the same grid. A change to the subdivision belongs here and not in one of the
    // callers.
    const CommandInstance k = component_rebar(c);
    Grid g;
    double d[3];
    for (int j = 0; j < 3; ++j) {
        const double a = k.real(1 + j), b = k.real(4 + j);
        g.lo[j] = std::min(a, b);
        g.length[j] = std::max(a, b) - g.lo[j];
        // The difference of the corners as given serves only to tell a flat direction from an
        // extended one.
        d[j] = b - a;
    }
    const std::int32_t line = component_line(k);
    std::int32_t n[3];
    for (int j = 0; j < 3; ++j)
        n[j] = k.integer(3 + j);
    // A flat direction must have count 0, otherwise its bars would have zero length and several
    // grid nodes would coincide.
    for (int j = 0; j < 3; ++j)
        if (d[j] == 0.0 && n[j] != 0)
            msg_error(kComponentRebarKeyword, c, line, 3 + j, kMsgInvalidDiscretisation, 1);
    // The reverse case: an extended direction needs a count, or its length would be dropped
    // without notice.
    for (int j = 0; j < 3; ++j)
        if (d[j] != 0.0 && n[j] == 0)
            msg_error(kComponentRebarKeyword, c, line, 3 + j, kMsgInvalidDiscretisation, 1);
    g.h = k.real(7);
    // Without h the longest edge is used, so no interval is longer than h and none is subdivided.
    // If the three lengths are zero h stays 0, which does no harm because the counts are then 0
    // and the division below is skipped.
    if (g.h == 0.0) g.h = std::max({g.length[0], g.length[1], g.length[2]});
    for (int j = 0; j < 3; ++j) {
        // The most negative integer has no positive counterpart, so std::abs on it would overflow;
        // it is taken as 0.
        g.count[j] = n[j] == std::numeric_limits<std::int32_t>::min() ? 0 : std::abs(n[j]);
        g.bars[j] = n[j] > 0;
        if (g.count[j] == 0) continue;
        // A negative or tiny h would give no or more pieces than can be numbered.
        const double pieces = g.length[j] / (g.count[j] * g.h) - 1.0e-6;
        // Written as a negated comparison so that a NaN is caught too, before the conversion to an
        // integer, which is undefined for values out of range.
        if (!(pieces < 1.0e8))
            msg_error(kComponentRebarKeyword, c, line + 1, 7, kMsgInvalidDiscretisation, 1);
        // Truncation gives the nodes between, one fewer than the pieces. Length 1.0, count 2 and h
        // 0.15 give 3.33, so 3 nodes and 4 pieces of 0.125. With h 0.1 the quotient is 5; the
        // 1.0e-6 taken off makes it 4.999999, so 4 nodes and 5 pieces of exactly 0.1 instead of a
        // needless sixth.
        g.between[j] = std::max(0, static_cast<std::int32_t>(std::trunc(pieces)));
    }
    // The quarter of the 32-bit range leaves headroom for adding this grid's numbers to those
    // already in use.
    if (g.nodes() + g.trusses() > std::numeric_limits<std::int32_t>::max() / 4)
        msg_error(kComponentRebarKeyword, c, line, 3, kMsgInvalidDiscretisation, 1);
    return g;
}

// The rebar part table that opens rebar.out: one row per rebar part by increasing user id.
void rebar_part_table() {
    title_table_open(OutputFile::RebarOut, 42);
    const int unit = output_file_unit(OutputFile::RebarOut);
    std::vector<std::pair<std::int32_t, std::int32_t>> rows; // user id, part
    for (std::int32_t b = 1; b <= rebar_part_count; ++b) {
        const std::int32_t id = at(ip_rebar_iglob, rebar_word(b, 1));
        rows.emplace_back(id, part_u2i(id, 0));
    }
    std::sort(rows.begin(), rows.end());
    for (const auto& [id, p] : rows)
        title_table_row(unit, title_label(title_copy(p), id, 160), 40, id);
    title_table_close(unit);
}

// The last number handed out in each series. Numbers are incremented before use, so a series
// starts from 0 or from the last number already taken, and one object passes through the
// components in turn to keep the numbers continuous.
struct Generation {
    std::int32_t node = 0;       // last model node
    std::int32_t id = 0;         // last node user id
    std::int32_t rebar_node = 0; // last rebar node
    std::int32_t truss = 0;      // last truss
    std::int32_t element_id = 0; // last element id
};

// One COMPONENT_REBAR grid: its nodes, then its trusses.
void component_generate(std::int32_t c, const std::vector<std::int32_t>& rebar_part_of,
                        Generation& gen) {
    const CommandInstance k = component_rebar(c);
    const std::int32_t line = component_line(k);
    const std::int32_t part_id = k.integer(2);
    const std::int32_t p = part_u2i(part_id, 0);
    // Read once for the whole grid, as its trusses share one part. A part whose material is not of
    // the rebar type is reported against this command, not against the material.
    RebarMaterialValues v;
    if (!rebar_material_values(p, v))
        msg_error(kComponentRebarKeyword, c, line, 2, kMsgInvalidMaterialType, 1);
    // Origin followed by the three axis vectors; the default is the identity, so without a
    // coordinate system local and global coordinates agree.
    double frame[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (const std::int32_t cs = k.integer(6); cs != 0) {
        const std::int32_t s = csys_u2i(cs, 0);
        if (s == 0) msg_error(kComponentRebarKeyword, c, line, 6, kMsgInvalidCsys, 1);
        for (int j = 0; j < 12; ++j)
            frame[j] = at(ip_csys_rdat, std::int64_t{s - 1} * kCsysRecordReals + 1 + j);
    }
    const Grid g = component_grid(c);
    const std::int32_t include = k.integer(8);
    const std::int32_t rebar_part = rebar_part_of[static_cast<std::size_t>(p - 1)];
    const std::int32_t e = g.count[0], f = g.count[1], gz = g.count[2];
    // Where two or more directions have a count, grid nodes can join bars of different directions
    // and are flagged as junctions. Intermediate nodes get flag 0 because they lie on a single
    // bar.
    const std::int32_t junction =
        (g.count[0] != 0) + (g.count[1] != 0) + (g.count[2] != 0) >= 2 ? 1 : 0;
    // The interval and the truss length along each direction. The std::max with 1 avoids a
    // division by zero in a flat direction, where the length is 0 and so is the step.
    double grid_step[3], piece[3];
    for (int j = 0; j < 3; ++j) {
        grid_step[j] = g.length[j] / std::max(g.count[j], 1);
        piece[j] = g.length[j] / (std::max(g.count[j], 1) * (g.between[j] + 1.0));
    }

    // Appends one node to both the model nodes and the rebar nodes. Word 2 of the rebar node is
    // its model node, word 5 the junction flag and word 7 its rebar part.
    const auto add_node = [&](const double* local, std::int32_t junction_flag) {
        ++gen.node;
        ++gen.id;
        ++gen.rebar_node;
        double x[3];
        for (int j = 0; j < 3; ++j)
            x[j] = frame[j] + local[0] * frame[3 + j] + local[1] * frame[6 + j] +
                   local[2] * frame[9 + j];
        // Applied after the local frame has been resolved, so the include transform acts on global
        // coordinates.
        include_point_transform(x, include);
        std::copy_n(x, 3, node_xyz(gen.node));
        at(ip_node_i2u, gen.node) = gen.id;
        rebar_inode(gen.rebar_node, 2) = gen.node;
        rebar_inode(gen.rebar_node, 5) = junction_flag;
        rebar_inode(gen.rebar_node, 7) = rebar_part;
    };

    // Grid nodes, then the intermediate nodes of the x, y and z bars.
    const std::int32_t grid_base = gen.rebar_node;
    // x runs fastest, then y, then z. grid_node inverts this order, so the two must change
    // together.
    for (std::int32_t iz = 0; iz <= gz; ++iz)
        for (std::int32_t iy = 0; iy <= f; ++iy)
            for (std::int32_t ix = 0; ix <= e; ++ix) {
                const double x[3] = {g.lo[0] + ix * grid_step[0], g.lo[1] + iy * grid_step[1],
                                     g.lo[2] + iz * grid_step[2]};
                add_node(x, junction);
            }
    // With counts 2 and 1 in x and y, the point (1, 1, 0) is grid_base + 1 + 1 + 3 * 1 = grid_base
    // + 5, the fifth node created above.
    const auto grid_node = [&](std::int32_t ix, std::int32_t iy, std::int32_t iz) {
        return grid_base + 1 + ix + (e + 1) * (iy + (f + 1) * iz);
    };
    // Direction j's intermediate nodes: lines over the two other indices (a slower, b faster).
    std::int32_t base[3] = {0, 0, 0};
    // (slow, fast) index directions of the lines of each bar direction.
    constexpr int kSlow[3] = {2, 0, 1}, kFast[3] = {1, 2, 0};
    for (int j = 0; j < 3; ++j) {
        // Remembers the last rebar node before this direction's block. The trusses further down
        // compute their intermediate nodes from it, because no table of node numbers is kept.
        base[j] = gen.rebar_node;
        if (!g.bars[j]) continue;
        const int a = kSlow[j], b = kFast[j];
        for (std::int32_t ia = 0; ia <= g.count[a]; ++ia)
            for (std::int32_t ib = 0; ib <= g.count[b]; ++ib)
                for (std::int32_t i = 1; i <= g.count[j]; ++i)
                    for (std::int32_t q = 1; q <= g.between[j]; ++q) {
                        double x[3];
                        x[a] = g.lo[a] + ia * grid_step[a];
                        x[b] = g.lo[b] + ib * grid_step[b];
                        // Measured from the start of the interval, so rounding does not accumulate
                        // along the bar.
                        x[j] = g.lo[j] + (i - 1) * grid_step[j] + q * piece[j];
                        add_node(x, 0);
                    }
    }

    // Words 1 and 2 hold the rebar nodes, words 7 and 8 the model nodes behind them. Words 7 and 8
    // must be set before rebar_truss_init, which reads the end coordinates and adds mass through
    // them.
    const auto add_truss = [&](std::int32_t r1, std::int32_t r2) {
        const std::int32_t t = ++gen.truss;
        rebar_itruss(t, 1) = r1;
        rebar_itruss(t, 2) = r2;
        rebar_itruss(t, 6) = rebar_part;
        rebar_itruss(t, 7) = rebar_inode(r1, 2);
        rebar_itruss(t, 8) = rebar_inode(r2, 2);
        rebar_itruss(t, 10) = part_id;
        rebar_itruss(t, 13) = static_cast<std::int32_t>(std::lround(k.real(8)));
        rebar_truss_init(t, v, ++gen.element_id);
    };
    for (int j = 0; j < 3; ++j) {
        if (!g.bars[j]) continue;
        const int a = kSlow[j], b = kFast[j];
        const std::int32_t h = g.between[j];
        for (std::int32_t ia = 0; ia <= g.count[a]; ++ia)
            for (std::int32_t ib = 0; ib <= g.count[b]; ++ib)
                for (std::int32_t i = 1; i <= g.count[j]; ++i) {
                    std::int32_t lower[3], upper[3];
                    lower[a] = upper[a] = ia;
                    lower[b] = upper[b] = ib;
                    lower[j] = i - 1;
                    upper[j] = i;
                    // Number before the interval's first intermediate node, in the loop order used
                    // to create them. With 2 lines in the fast index, 2 intervals and 4 nodes
                    // between, line ib = 1 and interval i = 2 give (1 * 2 + 1) * 4 = 12, so the
                    // nodes are base + 13 to base + 16.
                    const std::int32_t first =
                        base[j] + ((ia * (g.count[b] + 1) + ib) * g.count[j] + (i - 1)) * h;
                    std::int32_t prev = grid_node(lower[0], lower[1], lower[2]);
                    for (std::int32_t q = 1; q <= h; ++q) {
                        add_truss(prev, first + q);
                        prev = first + q;
                    }
                    // Closes the interval at its upper grid node. Without intermediate nodes this
                    // is the only truss of the interval.
                    add_truss(prev, grid_node(upper[0], upper[1], upper[2]));
                }
    }

    // Echo.
    bool titled = false;
    const std::string title = k.title(titled);
    const auto label = [](std::string_view s) { return echo_label(s); };
    echo_string(label("  TITLE"), title.substr(0, 30), 30, 30);
    echo_title(label("  Component ID"), k.integer(1), 30, 1);
    echo_title(label("  Part ID"), part_id, 30, 1);
    echo_title(label("  Coordinate system ID"), k.integer(6), 30, 1);
    echo_title(label("  N1"), e, 30, 1);
    echo_title(label("  N2"), f, 30, 1);
    echo_title(label("  N3"), gz, 30, 1);
    static constexpr std::string_view kLower[3] = {"  x1", "  y1", "  z1"};
    static constexpr std::string_view kUpper[3] = {"  x2", "  y2", "  z2"};
    // The corners are echoed sorted and h with its default filled in, so they can differ from the
    // input. They are in the component's local system, before the frame and the include transform.
    for (int j = 0; j < 3; ++j)
        echo_real(label(kLower[j]), g.lo[j], 30);
    for (int j = 0; j < 3; ++j)
        echo_real(label(kUpper[j]), g.lo[j] + g.length[j], 30);
    echo_real(label("  h"), g.h, 30);
    echo_title(label("  penalty"), static_cast<std::int32_t>(std::lround(k.real(8))), 30, 1);
    echo_blank();
}

// Rebar node numbers of the parts of one selection (A or B) of a merge command; 0 elsewhere.
void merge_selection(const CommandInstance& k, int side, std::vector<std::int32_t>& value) {
    const std::int32_t type = k.integer(1 + 2 * side);
    std::int32_t id = k.integer(2 + 2 * side);
    std::vector<std::int32_t> parts;
    if (type == kTypeAllParts) {
        std::int32_t all = kAllPartsWithMaterial;
        part_set_parts(parts, all, 0);
    } else if (type == kTypePart) {
        if (part_u2i(id, 0) == 0)
            msg_error_entity(kMergeDuplicatedKeyword, k.n, 1, 2 + 2 * side, kMsgInvalidPart, 1, id,
                             0, 3);
        parts.push_back(id);
    } else if (type == kTypePartSet) {
        // The id is passed as a variable because the call reports an unknown set by changing it to
        // -1.
        part_set_parts(parts, id, 0);
        if (id == -1)
            msg_error(kMergeDuplicatedKeyword, k.n, 1, 2 + 2 * side, kMsgInvalidPartSet, 1);
    } else {
        msg_error(kMergeDuplicatedKeyword, k.n, 1, 1 + 2 * side, kMsgInvalidEntityType, 1);
    }
    std::fill(value.begin(), value.end(), 0);
    for (std::int32_t r = 1; r <= rebar_node_count; ++r) {
        // Selection goes by the rebar part stored with the node, compared by user id. A node
        // shared by trusses of several parts carries only one of them, so it is found through that
        // part alone.
        const std::int32_t part_id = at(ip_rebar_iglob, rebar_word(rebar_inode(r, 7), 1));
        if (std::find(parts.begin(), parts.end(), part_id) != parts.end())
            value[static_cast<std::size_t>(r)] = r;
    }
}

} // namespace

// Checks the references and returns how many model nodes the components will add. The totals it
// leaves in rebar_node_count, element_counts.rebar and rebar_part_count serve to size the arrays;
// component_rebar_input counts them again while generating.
std::int32_t rebar_size() {
    const std::int32_t records = cmd::count(kElementRebarKeyword);
    const std::int32_t components = cmd::count(kComponentRebarKeyword);
    rebar_part_count = 0;
    rebar_node_count = 0;
    element_counts.rebar = records;
    if (records == 0 && components == 0) return 0;

    // Flags rather than counters, so a part or node used by many records is counted once.
    std::vector<char> part_flag(static_cast<std::size_t>(part_total) + 1, 0);
    std::vector<char> node_flag(static_cast<std::size_t>(node_total) + 1, 0);
    for (std::int32_t r = 1; r <= records; ++r) {
        const CommandInstance k = element_rebar(r);
        const std::int32_t p = part_u2i(k.integer(2), 0);
        if (p == 0)
            msg_error_entity(kElementRebarKeyword, r, 1, 2, kMsgInvalidPart, 1, k.integer(2), 0, 3);
        std::int32_t n[2];
        for (int j = 0; j < 2; ++j) {
            n[j] = node_u2i(k.integer(3 + j), 0);
            if (n[j] == 0)
                msg_error_entity(kElementRebarKeyword, r, 1, 3 + j, kMsgInvalidNode, 1,
                                 k.integer(3 + j), 0, 1);
        }
        part_flag[static_cast<std::size_t>(p)] = 1;
        node_flag[static_cast<std::size_t>(n[0])] = node_flag[static_cast<std::size_t>(n[1])] = 1;
    }
    rebar_node_count = static_cast<std::int32_t>(std::count(node_flag.begin(), node_flag.end(), 1));

    // Summed in 64 bits, so that several grids which are each within the limit can't overflow the
    // total before it is checked.
    std::int64_t added = 0, trusses = records, rebar_nodes = rebar_node_count;
    for (std::int32_t c = 1; c <= components; ++c) {
        // An unknown part is passed over here and reported by component_rebar_input, so the flag
        // array is not indexed with 0.
        if (const std::int32_t p = part_u2i(component_rebar(c).integer(2), 0); p != 0)
            part_flag[static_cast<std::size_t>(p)] = 1;
        const Grid g = component_grid(c);
        added += g.nodes();
        rebar_nodes += g.nodes();
        trusses += g.trusses();
    }
    if (std::max({added + node_total, trusses, rebar_nodes}) >
        std::numeric_limits<std::int32_t>::max() / 4)
        msg_error(kComponentRebarKeyword, components, 1, 3, kMsgInvalidDiscretisation, 1);
    rebar_node_count = static_cast<std::int32_t>(rebar_nodes);
    element_counts.rebar = static_cast<std::int32_t>(trusses);
    rebar_part_count = static_cast<std::int32_t>(std::count(part_flag.begin(), part_flag.end(), 1));
    return static_cast<std::int32_t>(added);
}

// Must follow rebar_size, whose totals give the lengths. Parts, nodes and trusses use the same
// record length, which lets rebar_word address any of them.
void rebar_arrays_create() {
    if (rebar_part_count <= 0) return;
    rebar_node_lines_reset(); // new records
    const std::int64_t parts = kRebarTrussRecordSize * std::int64_t{rebar_part_count};
    const std::int64_t nodes = kRebarTrussRecordSize * std::int64_t{rebar_node_count};
    const std::int64_t trusses = kRebarTrussRecordSize * std::int64_t{element_counts.rebar};
    db_resize(ip_rebar_iglob, 0, parts);
    db_resize(ip_rebar_rglob, 0, parts);
    db_resize(ip_rebar_inode, 0, nodes);
    db_resize(ip_rebar_rnode, 0, nodes);
    db_resize(ip_rebar_itruss, 0, trusses);
    db_resize(ip_rebar_rtruss, 0, trusses);
    db_resize(ip_rebar_sph_ptr, 0, std::int64_t{rebar_node_count} + 1);
    db_resize(ip_rebar_sph_list, 0, rebar_node_count);
    db_resize(ip_rebar_sph_conn, 0, nodes);
    db_resize(ip_rebar_sph_sfun, 0, nodes);
}

// Returns false when the part's material is absent or of another type, leaving the message to the
// caller, which knows the command and field to blame. A missing diameter or hardening curve is
// reported here against the PART or material command.
bool rebar_material_values(std::int32_t p, RebarMaterialValues& v) {
    const std::int32_t m = at(ip_part_matid, p);
    if (m < 1 || m > material_total || at(ip_mat_type, m) != kRebarMaterialType) return false;
    // The diameter as the PART command gives it: the part record holds a default in its place.
    const std::int32_t c = part_u2i_offset(part_i2u(p));
    const std::int64_t word = std::int64_t{kPartCommandReals} * (c - 1) + 1;
    // The length check covers a part without a PART command entry or with too few reals; the
    // diameter then becomes 0 and raises the message.
    v.diameter =
        c > 0 && word <= cmd::real_length(kPartKeyword) ? cmd::real_word(kPartKeyword, word) : 0.0;
    if (v.diameter == 0.0) msg_error(kPartKeyword, c, 1, 0, kMsgRebarDiameter, 1);
    const double* P = ptr(ip_mat_parm) + std::int64_t{m - 1} * kMaterialSlots;
    // Curve numbers and switches are stored as reals; rounding keeps a value such as 6.9999999
    // from being cut to 6.
    const auto whole = [P](std::int32_t k) {
        return static_cast<std::int32_t>(std::lround(slot_of(P, k)));
    };
    v.density = slot_of(P, 1);
    v.young = slot_of(P, 2);
    v.curve = whole(7);
    // Without a hardening curve the truss forces would read curve 0.
    if (v.curve == 0) msg_error(kMaterialKeyword, m, 2, 1, kMsgInvalidCurve, 1);
    v.c = slot_of(P, 8);
    v.eps0 = slot_of(P, 9);
    v.wc = slot_of(P, 10);
    v.tauf_curve = whole(14);
    // A curve takes precedence over the constant strength, and its value at 0 is the starting
    // strength.
    v.tauf = v.tauf_curve != 0 ? curve_value(v.tauf_curve, 0.0) : slot_of(P, 11);
    v.bend = whole(12);
    v.regularisation = slot_of(P, 13);
    return true;
}

// Share of a bar's section that belongs to the model when it lies in symmetry planes. Both ends
// must be within the tolerance of an active plane, so a bar that merely crosses or touches it
// keeps factor 1. A bar along the line where two active planes meet gets 0.5 * 0.5 = 0.25.
double rebar_symmetry_factor(const double* x1, const double* x2) {
    double f = 1.0;
    const double tolerance = time_data[kSymmetryTolerance];
    for (int j = 0; j < 3; ++j)
        if (symmetry_switches[static_cast<std::size_t>(j)] != 0 &&
            std::max(std::fabs(x1[j]), std::fabs(x2[j])) <= tolerance)
            f *= 0.5;
    return f;
}

// Writes the words that depend on part and material, and leaves the node masses and the length
// words alone. That lets rebar_geometry_assign call it again for an existing truss without adding
// nodal mass twice. Words 7 and 8 of the truss must already hold its model nodes.
void rebar_truss_section(std::int32_t t, const RebarMaterialValues& v, double length) {
    const double f =
        rebar_symmetry_factor(node_xyz(rebar_itruss(t, 7)), node_xyz(rebar_itruss(t, 8)));
    const double d = v.diameter;
    const double area = kQuarterPi * d * d;
    rebar_itruss(t, 3) = v.curve;
    rebar_itruss(t, 11) = v.bend;
    // The mass takes the full section; stiffness and bond surface the mirrored half.
    rebar_rtruss(t, 1) = v.density * area * length;
    rebar_rtruss(t, 2) = v.young;
    rebar_rtruss(t, 3) = area * f;
    // Diameter of a bar with the reduced area: scaling by the square root of f makes its square
    // scale by f, in line with word 3.
    rebar_rtruss(t, 4) = d * std::sqrt(f);
    rebar_rtruss(t, 7) = v.wc;
    // Neither a curve nor a strength means unlimited bond, stored as a value too large to be
    // reached, since a plain 0 would mean no bond at all.
    rebar_rtruss(t, 10) = v.tauf_curve == 0 && v.tauf == 0.0 ? 1.0e20 : v.tauf;
    rebar_rtruss(t, 13) = d * std::sqrt(f);
    rebar_rtruss(t, 14) = v.c;
    rebar_rtruss(t, 15) = v.eps0;
    rebar_rtruss(t, 19) = v.curve > 0 ? curve_scan_threshold(v.curve) : 1.0e20;
    rebar_rtruss(t, 20) = v.regularisation;
    rebar_rtruss(t, 21) = v.tauf_curve;

    // Time a bar wave needs per unit of length, so length times this is the axial critical step.
    const double slowness = std::sqrt(v.density / v.young);
    const double axial = length * slowness;
    double bending = 1.0e20;
    // Bending adds a step that falls faster than the axial one as trusses get shorter. For a
    // length equal to the diameter it is about 1.11 times the axial step, for half the diameter
    // about 0.68 times, so short thick pieces are governed by bending.
    if (v.bend == 1) {
        const double lb = 1.3 * length;
        bending = lb * lb * slowness *
                  std::sqrt((16.0 * lb * lb + 12.0 * d * d) / (48.0 * lb * lb + 9.0 * d * d)) / d;
    }
    // This minimum can only fall here; changing a truss to a stiffer or denser part lowers it, but
    // a change the other way does not raise it.
    rebar_dt_min = std::min({rebar_dt_min, axial, bending});
}

// Completes a new truss whose node words are set. Call it once per truss, because it adds to the
// node masses instead of setting them.
void rebar_truss_init(std::int32_t t, const RebarMaterialValues& v, std::int32_t element_id) {
    const std::int32_t n1 = rebar_itruss(t, 7), n2 = rebar_itruss(t, 8);
    const double* x1 = node_xyz(n1);
    const double* x2 = node_xyz(n2);
    const double length =
        std::sqrt((x2[0] - x1[0]) * (x2[0] - x1[0]) + (x2[1] - x1[1]) * (x2[1] - x1[1]) +
                  (x2[2] - x1[2]) * (x2[2] - x1[2]));
    rebar_itruss(t, 12) = element_id;
    // Both length words start equal; rebar_initial_state may later replace word 5 alone.
    rebar_rtruss(t, 5) = length;
    rebar_rtruss(t, 6) = length;
    rebar_rtruss(t, 17) = 1.0e20;
    rebar_truss_section(t, v, length);
    const double mass = rebar_rtruss(t, 1);
    // Half the mass goes to each end, added up because a node usually belongs to more than one
    // truss.
    at(ip_node_mass, n1) += 0.5 * mass;
    at(ip_node_mass, n2) += 0.5 * mass;
}

// Numbers the rebar parts, then the nodes and trusses of ELEMENT_REBAR, then those of the
// components. last_node and last_id are the last model node and user node id in use; generated
// nodes continue from them. Arrays must already have the size found by rebar_size.
void component_rebar_input(std::int32_t last_node, std::int32_t last_id) {
    if (rebar_part_count <= 0) return;
    const std::int32_t records = cmd::count(kElementRebarKeyword);
    const std::int32_t components = cmd::count(kComponentRebarKeyword);
    rebar_node_count = 0;
    element_counts.rebar = 0;

    std::vector<char> part_flag(static_cast<std::size_t>(part_total) + 1, 0);
    std::vector<std::int32_t> node_uses(static_cast<std::size_t>(node_total) + 1, 0);
    std::vector<std::int32_t> node_part(static_cast<std::size_t>(node_total) + 1, 0);
    for (std::int32_t r = 1; r <= records; ++r) {
        const CommandInstance k = element_rebar(r);
        if (k.integer(1) < 1)
            msg_error_entity(kElementRebarKeyword, r, 1, 1, kMsgInvalidElement, 1, k.integer(1), 0,
                             2);
        const std::int32_t p = part_u2i(k.integer(2), 0);
        if (p == 0)
            msg_error_entity(kElementRebarKeyword, r, 1, 2, kMsgInvalidPart, 1, k.integer(2), 0, 3);
        part_real(p, PartReal::rebar_step_marker) = 1.0;
        part_flag[static_cast<std::size_t>(p)] = 1;
        for (int j = 0; j < 2; ++j) {
            // Used as an index without a test for 0, relying on rebar_size having checked the same
            // node fields.
            const std::size_t n = static_cast<std::size_t>(node_u2i(k.integer(3 + j), 0));
            ++node_uses[n];
            // The last record that names a node decides which part the node counts to in
            // selections and output.
            node_part[n] = p;
        }
    }
    for (std::int32_t c = 1; c <= components; ++c) {
        const CommandInstance k = component_rebar(c);
        const std::int32_t p = part_u2i(k.integer(2), 0);
        if (p == 0)
            msg_error_entity(kComponentRebarKeyword, c, component_line(k), 2, kMsgInvalidPart, 1,
                             k.integer(2), 0, 3);
        part_flag[static_cast<std::size_t>(p)] = 1;
    }

    // Rebar part numbers follow the internal part index.
    std::vector<std::int32_t> rebar_part_of(static_cast<std::size_t>(part_total), 0);
    std::int32_t parts = 0;
    for (std::int32_t p = 1; p <= part_total; ++p)
        if (part_flag[static_cast<std::size_t>(p)] != 0) {
            rebar_part_of[static_cast<std::size_t>(p - 1)] = ++parts;
            at(ip_rebar_iglob, rebar_word(parts, 1)) = part_i2u(p);
        }
    rebar_part_count = parts;
    // The table reads rebar_part_count and the user ids written by the loop above, so it can't be
    // opened earlier.
    if (echo_enabled != 0) rebar_part_table();

    std::vector<std::int32_t> rebar_node_of(static_cast<std::size_t>(node_total) + 1, 0);
    Generation gen;
    for (std::int32_t n = 1; n <= node_total; ++n) {
        const std::size_t q = static_cast<std::size_t>(n);
        if (node_uses[q] == 0) continue;
        // Rebar nodes are numbered by ascending model node, not by order of the records, so
        // reordering the commands leaves the node numbers unchanged.
        rebar_node_of[q] = ++gen.rebar_node;
        rebar_inode(gen.rebar_node, 2) = n;
        rebar_inode(gen.rebar_node, 7) = rebar_part_of[static_cast<std::size_t>(node_part[q] - 1)];
        // An inner node of a single bar is named by two records, so more than two means that bars
        // meet there.
        rebar_inode(gen.rebar_node, 5) = node_uses[q] > 2 ? 1 : 0;
    }

    for (std::int32_t r = 1; r <= records; ++r) {
        const CommandInstance k = element_rebar(r);
        const std::int32_t t = ++gen.truss;
        const std::int32_t p = part_u2i(k.integer(2), 0);
        const std::int32_t n1 = node_u2i(k.integer(3), 0), n2 = node_u2i(k.integer(4), 0);
        rebar_itruss(t, 1) = rebar_node_of[static_cast<std::size_t>(n1)];
        rebar_itruss(t, 2) = rebar_node_of[static_cast<std::size_t>(n2)];
        rebar_itruss(t, 6) = rebar_part_of[static_cast<std::size_t>(p - 1)];
        rebar_itruss(t, 7) = n1;
        rebar_itruss(t, 8) = n2;
        rebar_itruss(t, 10) = k.integer(2);
        rebar_itruss(t, 13) = k.integer(5);
        RebarMaterialValues v;
        if (!rebar_material_values(p, v))
            msg_error(kElementRebarKeyword, r, 1, 2, kMsgInvalidMaterialType, 1);
        rebar_truss_init(t, v, k.integer(1));
        // Keeps the highest id given, so component trusses continue above it. With records 5, 900
        // and 17 the first generated truss gets 901.
        gen.element_id = std::max(gen.element_id, k.integer(1));
    }

    echo_title("[ COMPONENT REBAR ]", 0, 19, 0);
    echo_blank();
    gen.node = last_node;
    gen.id = last_id;
    for (std::int32_t c = 1; c <= components; ++c)
        component_generate(c, rebar_part_of, gen);
    // The counts are set from the numbers really handed out, replacing the zeros set on entry.
    rebar_node_count = gen.rebar_node;
    element_counts.rebar = gen.truss;

    // Part masses are summed only now, when trusses of both kinds exist. Word 6 gives the rebar
    // part, while word 10 holds a user part id and has to be looked up for the model's part mass.
    for (std::int32_t t = 1; t <= element_counts.rebar; ++t) {
        const double mass = rebar_rtruss(t, 1);
        at(ip_rebar_rglob, rebar_word(rebar_itruss(t, 6), 1)) += mass;
        part_real(part_u2i(rebar_itruss(t, 10), 0), PartReal::mass) += mass;
    }
}

// Redirects truss ends from nodes of selection A to nearby nodes of selection B. In a, 0 means not
// selected, the node's own number means selected, and another number is the node it goes into.
// Coordinates do not change and no node record is removed; a merged node simply has no truss left
// that refers to it.
void rebar_node_merge() {
    const std::int32_t commands = cmd::count(kMergeDuplicatedKeyword);
    if (commands == 0 || rebar_node_count == 0) return;
    const std::size_t n = static_cast<std::size_t>(rebar_node_count) + 1;
    std::vector<std::int32_t> a(n), b(n);
    // Rebar nodes by x: the pairs closer than the tolerance lie in a window of this order.
    std::vector<std::int32_t> by_x(static_cast<std::size_t>(rebar_node_count));
    for (std::int32_t r = 1; r <= rebar_node_count; ++r)
        by_x[static_cast<std::size_t>(r - 1)] = r;
    const auto x_of = [](std::int32_t r) { return node_xyz(rebar_inode(r, 2))[0]; };
    // Sorted once for all commands, which holds because merging moves no node. The stable sort
    // keeps nodes of equal x in number order.
    std::stable_sort(by_x.begin(), by_x.end(),
                     [&](std::int32_t p, std::int32_t q) { return x_of(p) < x_of(q); });
    std::vector<std::int32_t> near;
    for (std::int32_t c = 1; c <= commands; ++c) {
        const CommandInstance k{kMergeDuplicatedKeyword, c, 160};
        const double tolerance = k.real(1);
        merge_selection(k, 0, a);
        merge_selection(k, 1, b);
        // A tolerance of zero or less merges nothing, as the loop is not entered.
        for (std::int32_t j = 1; j <= rebar_node_count && tolerance > 0.0; ++j) {
            if (a[static_cast<std::size_t>(j)] == 0) continue;
            // With j in both selections the pairing is made one-way. If nodes 5 and 8 are close
            // and both are in A and B, j = 5 passes over 8, and j = 8 later goes into 5; without
            // the rule each would point to the other.
            const bool j_in_b = b[static_cast<std::size_t>(j)] != 0;
            const double* xj = node_xyz(rebar_inode(j, 2));
            // Candidates in ascending node number, as the pairing takes them.
            near.clear();
            // The window on x alone is a cheap filter: two nodes closer than the tolerance can't
            // differ by more in x. The full distance is tested below.
            auto it = std::lower_bound(by_x.begin(), by_x.end(), xj[0] - tolerance,
                                       [&](std::int32_t r, double x) { return x_of(r) < x; });
            for (; it != by_x.end() && x_of(*it) <= xj[0] + tolerance; ++it)
                near.push_back(*it);
            std::sort(near.begin(), near.end());
            bool moved = false;
            for (const std::int32_t q : near) {
                if (q == j || b[static_cast<std::size_t>(q)] == 0) continue;
                // A node in both selections only goes into a node of lower number.
                if (j_in_b && a[static_cast<std::size_t>(q)] != 0 && j < q) continue;
                const double* xq = node_xyz(rebar_inode(q, 2));
                const double d = std::sqrt((xq[0] - xj[0]) * (xq[0] - xj[0]) +
                                           (xq[1] - xj[1]) * (xq[1] - xj[1]) +
                                           (xq[2] - xj[2]) * (xq[2] - xj[2]));
                // Strict, so nodes exactly one tolerance apart stay separate; the negated form
                // also rejects a NaN distance.
                if (!(d < tolerance)) continue;
                a[static_cast<std::size_t>(j)] = q;
                if (!moved) {
                    double& mj = at(ip_node_mass, rebar_inode(j, 2));
                    at(ip_node_mass, rebar_inode(q, 2)) += mj;
                    mj = 0.0;
                    moved = true;
                }
            }
        }
        // Unselected nodes are made to point to themselves, so that final_of can follow any node
        // and stops at once on these.
        for (std::int32_t j = 1; j <= rebar_node_count; ++j)
            if (a[static_cast<std::size_t>(j)] == 0) a[static_cast<std::size_t>(j)] = j;
        // Chains end at a node that maps to itself; a cycle (not reachable with the order
        // rule) would be cut after every node was visited once.
        const auto final_of = [&](std::int32_t r) {
            for (std::int32_t steps = 0; steps < rebar_node_count; ++steps) {
                const std::int32_t next = a[static_cast<std::size_t>(r)];
                if (next == r) break;
                r = next;
            }
            return r;
        };
        // Following the chain to its end matters when a target is itself merged: with 9 into 7 and
        // 7 into 4, a truss end at 9 must become 4. The rebar node and the model node words are
        // changed together, since other routines read either.
        for (std::int32_t t = 1; t <= element_counts.rebar; ++t)
            for (int e = 0; e < 2; ++e) {
                const std::int32_t r = final_of(rebar_itruss(t, 1 + e));
                rebar_itruss(t, 1 + e) = r;
                rebar_itruss(t, 7 + e) = rebar_inode(r, 2);
            }
    }
}

// Overwrites part of the state of trusses that have a record, matched by element id; the others
// keep their values. It has to run after the truss set-up, which writes words 4 and 5 itself.
// rebar_geometry_assign computes word 4 anew and reads the length from word 5, so the order of
// those two matters as well.
void rebar_initial_state() {
    const std::int32_t records = cmd::count(kInitialStateRebarKeyword);
    if (records == 0 || element_counts.rebar == 0) return;
    std::unordered_map<std::int32_t, std::int32_t> record_of;
    // If an element id occurs in several records, the last one counts.
    for (std::int32_t r = 1; r <= records; ++r)
        record_of[CommandInstance{kInitialStateRebarKeyword, r, 160}.integer(1)] = r;
    // Truss word for each real of the record in order: real 1 goes to word 4, real 3 to the damage
    // in word 8, real 5 to the stress in word 11.
    static constexpr std::int32_t kWords[5] = {4, 5, 8, 9, 11};
    for (std::int32_t t = 1; t <= element_counts.rebar; ++t) {
        const auto it = record_of.find(rebar_itruss(t, 12));
        if (it == record_of.end()) continue;
        const CommandInstance k{kInitialStateRebarKeyword, it->second, 160};
        for (int j = 0; j < 5; ++j)
            rebar_rtruss(t, kWords[j]) = k.real(1 + j);
    }
}

} // namespace tervane

namespace tervane {

// Gives trusses of one part the properties of another, for the whole part or only inside a
// geometry. Commands act in order on the current part id, so after a change from 1 to 2 a later
// command from 2 to 3 also takes those trusses.
void rebar_geometry_assign() {
    const std::int32_t commands = cmd::count(kChangePartIdKeyword);
    if (commands == 0 || element_counts.rebar == 0) return;
    for (std::int32_t c = 1; c <= commands; ++c) {
        const CommandInstance k{kChangePartIdKeyword, c, 160};
        const std::int32_t line = k.line(1);
        const std::int32_t from = k.integer(2), to = k.integer(3);
        const std::int32_t p = part_u2i(to, 0);
        if (p == 0)
            msg_error_entity(kChangePartIdKeyword, c, line, 2, kMsgInvalidPart, 1, to, 0, 3);
        // Geometry 0 means no restriction. The number is handed over as a variable because
        // geometry_fetch reports a failure by setting it to -1, which is why the message reads the
        // id from the command again.
        std::int32_t geometry = k.integer(4), kind = 0;
        GeometryShape shape{};
        if (geometry != 0) {
            geometry_fetch(geometry, kind, shape, 0);
            if (geometry == -1)
                msg_error_entity(kChangePartIdKeyword, c, line, 3, kMsgInvalidGeometry, 1,
                                 k.integer(4), 0, 5);
        }
        std::int32_t converted = 0;
        RebarMaterialValues v;
        for (std::int32_t t = 1; t <= element_counts.rebar; ++t) {
            if (rebar_itruss(t, 10) != from) continue;
            if (geometry != 0) {
                const double* a = node_xyz(rebar_inode(rebar_itruss(t, 1), 2));
                const double* b = node_xyz(rebar_inode(rebar_itruss(t, 2), 2));
                // The midpoint decides for the whole truss, so one that crosses the boundary is
                // converted or left as a unit.
                const double mid[3] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]),
                                       0.5 * (a[2] + b[2])};
                std::int32_t inside = 0;
                geometry_contains(mid, shape, kind, inside, 0.0);
                if (inside == 0) continue;
            }
            // The new part's material is read at the first truss found and reused for the rest. A
            // command that matches no truss therefore doesn't require its target to have a rebar
            // material.
            if (converted == 0 && !rebar_material_values(p, v))
                msg_error(kChangePartIdKeyword, c, line, 3, kMsgInvalidMaterialType, 1);
            ++converted;
            rebar_itruss(t, 10) = to;
            // Uses the stored length in word 5 and leaves the length words as they are.
            rebar_truss_section(t, v, rebar_rtruss(t, 5));
        }
        // Reported for every command that gets here, also with a count of 0.
        part_id_change_rebar_count(c, converted);
    }
}

} // namespace tervane
