/*
 * Meshes box commands into hexahedra, passes the other component kinds to their generators and
 * holds helpers they share. components_setup runs component_definitions twice: the first run
 * checks, echoes and counts, then the records are enlarged, and the second run appends. Both runs
 * must start from the same ids and reach the same counts, which is verified before the model
 * totals change. A box goes from its reals into a Block, through block_point to local coordinates
 * and through Placement to global ones. The running ids are shared, so generators must run one
 * after another.
 */
#include "components/components.hpp"

#include "components/component_util.hpp"

#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "input/field_reader.hpp"
#include "model/command_words.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string>

namespace tervane {

using namespace component_util;

std::int32_t remesh_box_count = 0;

namespace {

constexpr std::int32_t kBox = 1;
constexpr std::int32_t kIrregularBox = 6;

constexpr std::int32_t kMsgCsysType = 151;
constexpr std::int32_t kMsgInvalidNumber = 202;

constexpr std::int32_t kCsysFixedCylindrical = 2;
constexpr std::int32_t kCsysFunction = 4;

} // namespace

namespace component_util {

// Running largest node user id of the current pass; every generated node takes the next one.
std::int32_t node_id_running = 0;

// Integer quantities given in real fields: nearest whole number, half away from zero, held to
// the 4-byte range (NaN gives 0).
std::int32_t nint(double x) {
    // NaN must be caught first: it fails both range tests below and would reach the cast, which is
    // undefined for NaN and for values out of range. 2.5 gives 3, -2.5 gives -3, and 3e9 is held
    // to 2147483647.
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    if (r >= static_cast<double>(kMaxId)) return kMaxId;
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::int32_t truncated(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::trunc(x);
    if (r >= static_cast<double>(kMaxId)) return kMaxId;
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

} // namespace component_util

namespace {

// Enlarges a by the shortfall alone, db_resize being given an increment: room for 60 and n = 100
// asks for 40 more. An array with enough room is left as it is.
template <Pool P> void room_at_least(NamedArray<P> a, std::int64_t n) {
    const std::int64_t r = room(a);
    if (r < n) db_resize(a, 0, n - r);
}

// Room for n more values behind the used end of keyword k's records.
template <Pool P> void records_room(NamedArray<P> a, std::int32_t k, std::int64_t n) {
    // Used values count against the room: with 90 used, room for 100 and n = 20, need is 10.
    const NamedArray<P> s = sub(a, k);
    const std::int64_t need = used_length(s) + n - room(s);
    if (need > 0) db_resize(a, k, need);
}

} // namespace

namespace component_util {

// The message is flushed before the exit and copied to the echo only while that is enabled.
// Callers rely on this not returning: node_append and element_append step their ids right after
// their checks.
[[noreturn]] void component_stop(std::string_view command, std::string_view what) {
    const std::string line = "Error in command *" + std::string(command) + ": " + std::string(what);
    std::printf("\n %s\n\n", line.c_str());
    std::fflush(stdout);
    if (echo_enabled) echo_write_line(" " + line);
    program_exit_(1);
    std::abort(); // program_exit_ does not return
}

// The message line of data line d: one further when the command has a title line.
std::int32_t data_line(std::int32_t d, std::int32_t blank) {
    return d + (blank != 0 ? 0 : 1);
}

// Id 0 keeps the include transformation; another id switches to that system's origin and axes, and
// Placement::place then skips the include transformation. The checks precede the read because the
// record arithmetic needs an index k of at least 1.
Placement placement_resolve(std::int32_t family, std::int32_t csys_id, std::int32_t include,
                            std::int32_t blank, std::int32_t field, bool check_kind) {
    Placement pl;
    pl.include = include;
    if (csys_id == 0) return pl;
    const std::int32_t k = csys_u2i(csys_id, 0);
    if (k == 0)
        msg_error_entity(family, -1, data_line(1, blank), field, kMsgInvalidCsys, 1, csys_id, 0, 0);
    const std::int32_t type = csys_type(k);
    if (check_kind && (type == kCsysFixedCylindrical || type == kCsysFunction))
        msg_error_entity(family, -1, data_line(1, blank), field, kMsgCsysType, 1, type, 0, 0);
    pl.csys = true;
    // Offsets 0 to 2 of the record hold the origin, offsets 72 to 80 the three axes, one after
    // another.
    const double* r = ptr(ip_csys_rdat) + std::int64_t{kCsysRecordReals} * (k - 1);
    for (int c = 0; c < 3; ++c) {
        pl.origin[c] = r[c];
        pl.axis[0][c] = r[72 + c];
        pl.axis[1][c] = r[75 + c];
        pl.axis[2][c] = r[78 + c];
    }
    return pl;
}

void node_append(const double x[3]) {
    // Tested before the increment, since stepping past kMaxId would overflow a signed integer.
    if (node_id_running == kMaxId)
        component_stop("COMPONENT", "generated node ids exceed the 4-byte id range");
    const std::int32_t id = ++node_id_running;
    const double r[kNodeReals] = {x[0], x[1], x[2], 0.0, 0.0};
    // Id and reals are appended together so that the n-th integer record and the n-th real record
    // describe the same node.
    db_append(ip_ikey, kNodeKeyword, &id, 1);
    db_append(ip_rkey, kNodeKeyword, r, kNodeReals);
}

void element_append(std::int32_t keyword, std::int32_t part_id, const std::int32_t nodes[8]) {
    if (element_id_max == kMaxId)
        component_stop("COMPONENT", "generated element ids exceed the 4-byte id range");
    std::int32_t record[kElementInts];
    // Hexahedra and pentahedra draw from this one counter, so their ids do not collide.
    record[0] = ++element_id_max;
    record[1] = part_id;
    std::copy(nodes, nodes + 8, record + 2);
    db_append(ip_ikey, keyword, record, kElementInts);
}

// Echo labels fill a 30-character field.

void echo_point(std::string_view name, const double p[3]) {
    echo_real_list(name, std::span<const double>(p, 3), 30, 3);
}

} // namespace component_util

namespace {

// ---- The block of the box generators: the 20-node hexahedron --------------------------------

// Corners 1..8 at these unit-cube points; mid-edge nodes 9..20 on these corner pairs.
constexpr int kCornerUnit[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Entry e belongs to node 9 + e: node 9 lies between corners 1 and 2, node 17 between 1 and 5.
constexpr int kEdgeCorners[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7},
                                     {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};

// Shape of one box in local coordinates, filled by box_block or irregular_block and read by
// block_point. With serendipity false only nodes 1 to 8 matter; once it is true, all twelve
// mid-edge nodes must hold a point, since block_point then weights all 20.
struct Block {
    double node[21][3] = {}; // block nodes 1..20 (index 0 unused)
    bool given[21] = {};     // mid-edge node given by the command
    bool serendipity = false;
};

// The factor of a unit coordinate u (0 or 1) at coordinate t.
double side(int u, double t) {
    return u == 1 ? t : 1.0 - t;
}

// Maps unit coordinates s to a local point as a weighted sum of the block nodes. At s = (0.5, 0,
// 0) the trilinear form gives corners 1 and 2 a weight of 0.5 each and the others 0.
void block_point(const Block& b, const double s[3], double p[3]) {
    p[0] = p[1] = p[2] = 0.0;
    for (int a = 0; a < 8; ++a) {
        const double fx = side(kCornerUnit[a][0], s[0]);
        const double fy = side(kCornerUnit[a][1], s[1]);
        const double fz = side(kCornerUnit[a][2], s[2]);
        double w = fx * fy * fz;
        // Makes room for the mid-edge nodes: at s = (0.5, 0, 0) corner 1 gets 0.5 * (1 + 2 + 2 -
        // 5) = 0, and node 9 carries the point alone with weight 1.
        if (b.serendipity) w *= 2.0 * fx + 2.0 * fy + 2.0 * fz - 5.0;
        for (int c = 0; c < 3; ++c)
            p[c] += w * b.node[a + 1][c];
    }
    if (!b.serendipity) return;
    for (int e = 0; e < 12; ++e) {
        const int* ua = kCornerUnit[kEdgeCorners[e][0] - 1];
        const int* ub = kCornerUnit[kEdgeCorners[e][1] - 1];
        double w = 1.0;
        // Along the edge's own direction, where its corners differ, the weight is a parabola: 1 at
        // the middle and 0 at both ends. The other two directions fade it out linearly.
        for (int d = 0; d < 3; ++d)
            w *= ua[d] != ub[d] ? 4.0 * s[d] * (1.0 - s[d]) : side(ua[d], s[d]);
        for (int c = 0; c < 3; ++c)
            p[c] += w * b.node[9 + e][c];
    }
}

// COMPONENT_BOX: corners from the two opposite corners in any order; a flat box stops (95).
void box_block(const double* r, std::int32_t blank, Block& b, double lower[3], double upper[3]) {
    double len[3];
    for (int c = 0; c < 3; ++c) {
        // The smaller coordinate becomes the lower one: 5 and 2 give lower 2, length 3, upper 5.
        // Lengths are thus not negative, which keeps the corner numbering right-handed.
        lower[c] = std::min(r[8 + c], r[11 + c]);
        len[c] = std::fabs(r[11 + c] - r[8 + c]);
        upper[c] = lower[c] + len[c];
    }
    // The negated comparison also catches a NaN length, which a test for <= 0 would let pass.
    if (!(len[0] * len[1] * len[2] > 0.0))
        msg_error(kFamilyBase + kBox, -1, data_line(2, blank), 0, kMsgZeroVolume, 1);
    for (int a = 0; a < 8; ++a)
        for (int c = 0; c < 3; ++c)
            b.node[a + 1][c] = lower[c] + kCornerUnit[a][c] * len[c];
}

// COMPONENT_BOX_IRREGULAR: eight corners made right-handed, then the mid-edge points up to the
// first number 0; edges without a point are straight.
void irregular_block(const double* r, std::int32_t blank, Block& b) {
    constexpr int kCornerReal[8] = {9, 12, 17, 20, 24, 27, 32, 35}; // first real of each corner
    for (int a = 0; a < 8; ++a)
        for (int c = 0; c < 3; ++c)
            b.node[a + 1][c] = r[kCornerReal[a] - 1 + c];
    const auto sum = [&b](std::initializer_list<int> plus, std::initializer_list<int> minus,
                          double v[3]) {
        for (int c = 0; c < 3; ++c) {
            v[c] = 0.0;
            for (int a : plus)
                v[c] += b.node[a][c];
            for (int a : minus)
                v[c] -= b.node[a][c];
        }
    };
    // Summed edge vectors in the three block directions. A unit cube gives (4, 0, 0), (0, 4, 0)
    // and (0, 0, 4), with triple product 64. A negative product means left-handed corners, and
    // exchanging layers 1-4 and 5-8 turns its sign.
    double ea[3], eb[3], ec[3], axb[3];
    sum({2, 3, 6, 7}, {1, 4, 5, 8}, ea);
    sum({3, 4, 7, 8}, {1, 2, 5, 6}, eb);
    sum({5, 6, 7, 8}, {1, 2, 3, 4}, ec);
    vec_cross(ea, eb, axb);
    if (vec_dot(axb, ec) < 0.0)
        for (int a = 1; a <= 4; ++a)
            for (int c = 0; c < 3; ++c)
                std::swap(b.node[a][c], b.node[a + 4][c]);

    for (int g = 0; g < 12; ++g) {
        const double* q = r + 39 + 4 * g; // reals 40.. hold (number, x, y, z) groups
        const std::int32_t number = nint(q[0]);
        if (number == 0) break;
        if (number < 9 || number > 20) {
            // Two groups per data line, from line 6 on.
            msg_error_entity(kFamilyBase + kIrregularBox, -1, data_line(6 + g / 2, blank),
                             1 + 4 * (g % 2), kMsgInvalidNumber, 1, number, 0, 0);
        }
        for (int c = 0; c < 3; ++c)
            b.node[number][c] = q[1 + c];
        b.given[number] = true;
        b.serendipity = true;
    }
    // One given point switches the whole block to the 20-node form, so the remaining mid-edge
    // nodes need positions too. Halfway between the corners keeps an edge straight and its points
    // evenly spaced.
    for (int e = 0; e < 12; ++e) {
        if (b.given[9 + e]) continue;
        const double* p1 = b.node[kEdgeCorners[e][0]];
        const double* p2 = b.node[kEdgeCorners[e][1]];
        for (int c = 0; c < 3; ++c)
            b.node[9 + e][c] = 0.5 * (p1[c] + p2[c]);
    }
}

} // namespace

// Both passes run the same checks and add the same counts; pass 1 then echoes and returns, and
// pass 2 goes on to append. Whatever changes the counts has to come before that return, or
// components_setup finds the passes in disagreement.
void component_box(std::int32_t c, std::int32_t kind, const double* r, std::int32_t include,
                   std::string_view title, std::int32_t blank, std::int32_t pass,
                   ComponentCounts& counts) {
    const std::int32_t family = kFamilyBase + kind;
    msg_context_set(family, c, 0, 0);
    const std::int32_t component_id = nint(r[0]);
    const std::int32_t part_id = nint(r[1]);
    std::int32_t n[3] = {nint(r[2]), nint(r[3]), nint(r[4])};
    const std::int32_t csys_id = nint(r[5]);
    const std::int32_t line1 = data_line(1, blank);

    // A division of 0 means one element in that direction; negative ones are kept and reported
    // further down.
    for (std::int32_t& v : n)
        if (v == 0) v = 1;
    // The product is formed in 64 bits: a wrapped product would pass the limit and size the
    // records wrongly. Two 4-byte factors always fit; the third may overflow, and then the
    // magnitude is far above the limit and only the sign decides.
    const std::int64_t nxy = std::int64_t{n[0]} * n[1];
    std::int64_t product = 0;
    const bool too_many = __builtin_mul_overflow(nxy, std::int64_t{n[2]}, &product)
                              ? (nxy > 0) == (n[2] > 0)
                              : product > kComponentBoxElementsMax;
    if (too_many) msg_error(family, -1, line1, 3, kMsgTooManyElements, 1);
    for (int d = 0; d < 3; ++d)
        if (n[d] < 1) msg_error_entity(family, -1, line1, 3 + d, kMsgDiscretization, 1, n[d], 0, 0);
    if (part_u2i(part_id, 0) == 0)
        msg_error_entity(family, -1, line1, 2, kMsgInvalidPart, 1, part_id, include, 3);

    Block block;
    double lower[3] = {}, upper[3] = {};
    if (kind == kBox)
        box_block(r, blank, block, lower, upper);
    else
        irregular_block(r, blank, block);
    const Placement placement = placement_resolve(family, csys_id, include, blank, 6, true);

    // Nodes are the grid points and elements the cells: 2 x 1 x 1 gives 3 * 2 * 2 = 12 nodes and 2
    // elements.
    const std::int64_t nodes = std::int64_t{n[0] + 1} * (n[1] + 1) * (n[2] + 1);
    const std::int64_t elements = std::int64_t{n[0]} * n[1] * n[2];
    counts.nodes += nodes;
    counts.hexahedra += elements;

    // The echo shows local coordinates before placement, with box corners already sorted and
    // irregular corners already exchanged. No ids are taken in this pass.
    if (pass == 1) {
        echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
        echo_title(echo_label("  Component ID"), component_id, 30, 1);
        echo_string(echo_label("  Component type"), kind == kBox ? "box" : "irregular box", 30, 13);
        echo_title(echo_label("  Part ID"), part_id, 30, 1);
        echo_title(echo_label("  Nx"), n[0], 30, 1);
        echo_title(echo_label("  Ny"), n[1], 30, 1);
        echo_title(echo_label("  Nz"), n[2], 30, 1);
        echo_title(echo_label("  Coordinate system ID"), csys_id, 30, 1);
        if (kind == kBox) {
            echo_real(echo_label("  x0"), lower[0], 30);
            echo_real(echo_label("  y0"), lower[1], 30);
            echo_real(echo_label("  z0"), lower[2], 30);
            echo_real(echo_label("  x1"), upper[0], 30);
            echo_real(echo_label("  y1"), upper[1], 30);
            echo_real(echo_label("  z1"), upper[2], 30);
        } else {
            for (int a = 1; a <= 20; ++a)
                if (a <= 8 || block.given[a])
                    echo_point(echo_label("  x" + std::to_string(a)), block.node[a]);
        }
        echo_blank();
        return;
    }

    const std::int32_t base = node_id_running;
    if (kind == kBox) {
        // Truncated, not rounded: 0.9 counts as 0, and a record is taken only when one of the two
        // reaches 1.
        const std::int32_t refine = truncated(r[14]);
        const std::int32_t coarsen = truncated(r[15]);
        if (refine > 0 || coarsen > 0) {
            // Records lie back to back: the third has w = 200 and fills words 201 to 207, its
            // other words staying 0.
            const std::int64_t w = std::int64_t{kRemeshBoxWords} * remesh_box_count++;
            for (std::int32_t k = 1; k <= kRemeshBoxWords; ++k)
                at(ip_remesh_box, w + k) = 0;
            at(ip_remesh_box, w + 1) = base + 1;
            at(ip_remesh_box, w + 2) = n[0];
            at(ip_remesh_box, w + 3) = n[1];
            at(ip_remesh_box, w + 4) = n[2];
            at(ip_remesh_box, w + 5) = refine;
            at(ip_remesh_box, w + 6) = coarsen;
        }
    }
    // Tests the whole mesh at once, so the 4-byte id sums in the lambda below cannot overflow.
    if (std::int64_t{base} + nodes > kMaxId)
        component_stop("COMPONENT", "generated node ids exceed the 4-byte id range");
    // i runs fastest, then j, then k; the id formula below depends on this order, as node_append
    // just hands out the next number. Divisions within the element limit are below 2^24, so floats
    // hold them exactly and the last index gives exactly 1.
    for (std::int32_t k = 0; k <= n[2]; ++k)
        for (std::int32_t j = 0; j <= n[1]; ++j)
            for (std::int32_t i = 0; i <= n[0]; ++i) {
                // Unit coordinates as 4-byte quotients, widened.
                const double s[3] = {static_cast<float>(i) / static_cast<float>(n[0]),
                                     static_cast<float>(j) / static_cast<float>(n[1]),
                                     static_cast<float>(k) / static_cast<float>(n[2])};
                double p[3];
                block_point(block, s, p);
                placement.place(p);
                node_append(p);
            }
    const std::int32_t nx = n[0] + 1;
    const std::int32_t nxy_nodes = nx * (n[1] + 1);
    // Recovers the id of a grid point from the loop order above. For 2 x 1 x 1 and base 10, nx is
    // 3 and nxy_nodes 6, so point (1, 1, 0) has id 10 + 1 + 1 + 3 = 15.
    const auto id = [&](std::int32_t i, std::int32_t j, std::int32_t k) {
        return base + 1 + i + nx * j + nxy_nodes * k;
    };
    for (std::int32_t k = 0; k < n[2]; ++k)
        for (std::int32_t j = 0; j < n[1]; ++j)
            for (std::int32_t i = 0; i < n[0]; ++i) {
                // Corner order of kCornerUnit, around the lower layer and then the upper. With the
                // numbers above, the second element is 12, 13, 16, 15, 18, 19, 22, 21.
                const std::int32_t hex[8] = {id(i, j, k),
                                             id(i + 1, j, k),
                                             id(i + 1, j + 1, k),
                                             id(i, j + 1, k),
                                             id(i, j, k + 1),
                                             id(i + 1, j, k + 1),
                                             id(i + 1, j + 1, k + 1),
                                             id(i, j + 1, k + 1)};
                element_append(kSolidKeyword, part_id, hex);
            }
}

ComponentCounts component_definitions(std::int32_t pass) {
    // Generated records must be well formed even when the deck has no such commands.
    keyword_record_sizes[kNodeKeyword - 1].ints = 1;
    keyword_record_sizes[kNodeKeyword - 1].reals = kNodeReals;
    keyword_record_sizes[kSolidKeyword - 1].ints = kElementInts;
    keyword_record_sizes[kPrismKeyword - 1].ints = kElementInts;

    ComponentCounts counts;
    // Each pass finds its start anew. components_setup raises the keyword counts only after pass
    // 2, so both passes look at the same NODE commands and begin with the same id.
    node_id_running = 0;
    for (std::int32_t i = 1; i <= cmd::count(kNodeKeyword); ++i)
        node_id_running = std::max(node_id_running, cmd::int_word(kNodeKeyword, i));
    const std::int32_t element_start = element_id_max;

    const std::int32_t commands = cmd::count(kComponentKeyword);
    for (std::int32_t c = 1; c <= commands; ++c) {
        if (pass == 1 && c == 1) {
            constexpr std::string_view kTitle = "[ COMPONENT DEFINITIONS ]";
            echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
            echo_blank();
        }
        std::int32_t has_text = 0;
        const std::string title = title_normalize(
            cmd::text(kComponentKeyword, std::int64_t{kTitleLength} * (c - 1) + 1, kTitleLength),
            kTitleLength, has_text);
        const std::int32_t blank = has_text != 0 ? 0 : 1;
        // Positions count from 1: command 3 has its kind at word 5, its include index at word 6
        // and its reals at 175 to 261.
        const std::int64_t iw = std::int64_t{kComponentInts} * (c - 1);
        const std::int32_t kind = cmd::int_word(kComponentKeyword, iw + 1);
        const std::int32_t include = cmd::int_word(kComponentKeyword, iw + 2);
        // A copy: appending may move the pool under a pointer into the records.
        std::array<double, kComponentReals> r{};
        for (std::int32_t j = 1; j <= kComponentReals; ++j)
            r[static_cast<std::size_t>(j - 1)] =
                cmd::real_word(kComponentKeyword, std::int64_t{kComponentReals} * (c - 1) + j);

        switch (kind) {
        case kBox:
        case kIrregularBox:
            component_box(c, kind, r.data(), include, title, blank, pass, counts);
            break;
        case 2:
            component_sphere(c, kFamilyBase + kind, r.data(), include, title, blank, pass, counts);
            break;
        case 3:
            component_bolt(c, r.data(), include, title, blank, pass, counts);
            break;
        case 4:
            component_pipe(c, r.data(), include, title, blank, pass, counts);
            break;
        case 5:
            component_cylinder(c, r.data(), include, title, blank, pass, counts);
            break;
        case 7:
            component_sphere_prepacked(c, r.data(), include, title, blank, pass, counts);
            break;
        default:
            break; // no such kind: nothing to generate
        }
    }
    // Pass 2 numbers its elements from the same start.
    if (pass == 1) element_id_max = element_start;
    return counts;
}

// The order matters: work arrays get room, pass 1 counts, the records grow, pass 2 writes, the
// results are compared, and only then do the model totals change.
void components_setup() {
    const std::int32_t commands = cmd::count(kComponentKeyword);
    if (commands == 0) return;
    const std::int64_t per_command = std::int64_t{100} * commands;
    room_at_least(ip_efc_idata, per_command);
    room_at_least(ip_efc_rdata, per_command);
    room_at_least(ip_efc_ptr, 1001);
    room_at_least(ip_efc_buk, std::max(cmd::count(kNodeKeyword), 1));
    room_at_least(ip_remesh_box, std::int64_t{kRemeshBoxWords} * commands);
    remesh_box_count = 0;
    rigid_shape_count = 0;

    const std::int64_t nodes_before = used_length(sub(ip_ikey, kNodeKeyword));
    const std::int64_t node_reals_before = used_length(sub(ip_rkey, kNodeKeyword));
    const std::int64_t hex_before = used_length(sub(ip_ikey, kSolidKeyword));
    const std::int64_t prism_before = used_length(sub(ip_ikey, kPrismKeyword));

    const ComponentCounts counted = component_definitions(1);
    // Adds in 64 bits, as the sum itself may pass the 4-byte range. Both element shapes share one
    // id sequence, so their sum is also tested against element_id_max.
    const auto fits = [](std::int32_t have, std::int64_t add) {
        return std::int64_t{have} + add <= kMaxId;
    };
    if (!fits(cmd::count(kNodeKeyword), counted.nodes) ||
        !fits(cmd::count(kSolidKeyword), counted.hexahedra) ||
        !fits(cmd::count(kPrismKeyword), counted.pentahedra) ||
        !fits(element_id_max, counted.hexahedra + counted.pentahedra))
        component_stop("COMPONENT", "the generated meshes exceed the 4-byte record and id range");
    records_room(ip_ikey, kNodeKeyword, counted.nodes);
    records_room(ip_rkey, kNodeKeyword, kNodeReals * counted.nodes);
    records_room(ip_ikey, kSolidKeyword, kElementInts * counted.hexahedra);
    records_room(ip_ikey, kPrismKeyword, kElementInts * counted.pentahedra);

    const ComponentCounts written = component_definitions(2);
    // Compares the reported counts and also the actual growth of the records, which catches a
    // generator that counts one number and appends another.
    const bool agree =
        written.nodes == counted.nodes && written.hexahedra == counted.hexahedra &&
        written.pentahedra == counted.pentahedra &&
        used_length(sub(ip_ikey, kNodeKeyword)) == nodes_before + counted.nodes &&
        used_length(sub(ip_rkey, kNodeKeyword)) == node_reals_before + kNodeReals * counted.nodes &&
        used_length(sub(ip_ikey, kSolidKeyword)) == hex_before + kElementInts * counted.hexahedra &&
        used_length(sub(ip_ikey, kPrismKeyword)) ==
            prism_before + kElementInts * counted.pentahedra;
    if (!agree)
        component_stop("COMPONENT",
                       "the generated records differ from the counted ones (internal error)");

    // The casts lose nothing, fits having held each sum to kMaxId. From here on the generated
    // records count as commands of their keywords.
    keyword_counts[kNodeKeyword - 1] += static_cast<std::int32_t>(counted.nodes);
    keyword_counts[kSolidKeyword - 1] += static_cast<std::int32_t>(counted.hexahedra);
    keyword_counts[kPrismKeyword - 1] += static_cast<std::int32_t>(counted.pentahedra);
    node_total += static_cast<std::int32_t>(counted.nodes);
    // After pass 2 the running id is the last generated one, or the largest read one if no node
    // was made.
    node_id_max = std::max(node_id_max, node_id_running);
    element_counts.solid[1] += static_cast<std::int32_t>(counted.hexahedra);
    element_counts.solid[6] += static_cast<std::int32_t>(counted.pentahedra);
}

void components_reset() {
    remesh_box_count = 0;
    rigid_shape_count = 0;
    node_id_running = 0;
}

} // namespace tervane
