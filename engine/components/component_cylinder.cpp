// COMPONENT_CYLINDER: an O-grid of a cylinder or truncated cone (full, half or quarter) built in
// a unit frame from twelve blocks, or an analytic rigid cylinder when both divisions are 0; and
// COMPONENT_PIPE: a tube or solid rod over the full circle or a sector, meshed ring by ring.

#include "components/block_mesh.hpp"
#include "components/component_util.hpp"
#include "components/components.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tervane {

using namespace component_util;

// Meshes a cylinder, cone or pipe, or records an analytic rigid cylinder. component_cylinder
// shapes up to twelve blocks in a unit section, merges the points they share, and only then
// applies the radii, the length and the placement; the merge decides the node count, so the mesh
// is worked out in both passes. component_pipe has its counts in closed form and returns early
// from pass 1. In both, elements refer to node_id_running as it stood before the first
// node_append, so numbering and append order have to match. rigid_shape_count numbers the records
// of cylinder_rigid_shape_add.
std::int32_t rigid_shape_count = 0;

namespace {

constexpr std::int32_t kCylinderKind = 5;
constexpr std::int32_t kPipeKind = 4;
constexpr std::int32_t kRigidShapeWords = 100;
constexpr std::int32_t kAxialMax = 1000;
constexpr std::int32_t kSectionMax = 350;
// Seeds are laid out in hundredths of the unit section (0.01 as a 4-byte real).
constexpr double kSeedScale = static_cast<double>(0.01f);
// Applied to unit-frame positions, so it does not grow or shrink with the radii or length of the
// model.
constexpr float kCylinderMergeTolerance = 0.001f;
constexpr double kOrigin[3] = {0.0, 0.0, 0.0};

// Unit vector of b - a, its length, and two unit cross directions with (e1, e2, a) right-handed.
struct Axis {
    double a[3], e1[3], e2[3];
    double length;
};

// A patch of the section that starts at (xs, ys) with extent (dx, dy). A zero extent seeds the
// patch flat on a line, and the two face fits pull it apart: the block at (1, 0) gets one side on
// the core arc, at x = 0.5 for y = 0, and the other on the outer circle, at x = 1.
struct CylinderBlock {
    double xs, ys, dx, dy;
    // Fitted faces in face order: face code and the centre of its target circle of radius 1
    // in the unit section (the outer circle about (0, 0), the core's arcs about (cx, cy)).
    std::int32_t faces[2];
    double centres[2][2];
    std::int32_t symmetry; // the highest symmetry code in which the block is part of the mesh
};

// The first four blocks are the core, one per quadrant, and the other eight the shell around it.
// Symmetry 0 keeps all twelve, 1 the six with x >= 0, and 2 the three with x and y >= 0. Face
// codes 1 and 2 are the low and high x sides, 3 and 4 the low and high y sides.
constexpr CylinderBlock kCylinderBlocks[12] = {
    {0, 0, 1, 1, {2, 4}, {{-0.5, 0}, {0, -0.5}}, 2},
    {-1, 0, 1, 1, {1, 4}, {{0.5, 0}, {0, -0.5}}, 0},
    {-1, -1, 1, 1, {1, 3}, {{0.5, 0}, {0, 0.5}}, 0},
    {0, -1, 1, 1, {2, 3}, {{-0.5, 0}, {0, 0.5}}, 1},
    {1, 0, 0, 1, {1, 2}, {{-0.5, 0}, {0, 0}}, 2},
    {0, 1, 1, 0, {3, 4}, {{0, -0.5}, {0, 0}}, 2},
    {-1, 1, 1, 0, {3, 4}, {{0, -0.5}, {0, 0}}, 0},
    {-1, 0, 0, 1, {1, 2}, {{0, 0}, {0.5, 0}}, 0},
    {-1, -1, 0, 1, {1, 2}, {{0, 0}, {0.5, 0}}, 0},
    {-1, -1, 1, 0, {3, 4}, {{0, 0}, {0, 0.5}}, 0},
    {0, -1, 1, 0, {3, 4}, {{0, 0}, {0, 0.5}}, 1},
    {1, -1, 0, 1, {1, 2}, {{-0.5, 0}, {0, 0}}, 1},
};

} // namespace

// The record holds eight reals, two end points and two radii, and may be written to: a zero second
// radius is replaced by the first.
void cylinder_rigid_shape_add(double* record, const double origin[3], const double e1[3],
                              const double e2[3], const double e3[3], std::int32_t kind,
                              std::int32_t part_index) {
    // The count goes up before the kind is tested, so a shape of another kind still uses up a
    // record number although nothing is stored for it here.
    const std::int32_t n = ++rigid_shape_count;
    if (kind != kCylinderKind) return;
    if (record[7] == 0.0) record[7] = record[6];
    const std::int64_t w = std::int64_t{kRigidShapeWords} * (n - 1);
    if (room(ip_efc_idata) < w + kRigidShapeWords)
        db_resize(ip_efc_idata, 0, w + kRigidShapeWords - room(ip_efc_idata));
    if (room(ip_efc_rdata) < w + kRigidShapeWords)
        db_resize(ip_efc_rdata, 0, w + kRigidShapeWords - room(ip_efc_rdata));
    at(ip_efc_idata, w + 1) = kCylinderKind;
    at(ip_efc_idata, w + 2) = part_index;
    for (int end = 0; end < 2; ++end) {
        const double* p = record + 3 * end;
        const double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
        for (int c = 0; c < 3; ++c)
            at(ip_efc_rdata, w + 1 + 3 * end + c) =
                origin[c] + d[0] * e1[c] + d[1] * e2[c] + d[2] * e3[c];
    }
    at(ip_efc_rdata, w + 7) = record[6];
    at(ip_efc_rdata, w + 8) = record[7];
}

void component_cylinder(std::int32_t c, const double* r, std::int32_t include,
                        std::string_view title, std::int32_t blank, std::int32_t pass,
                        ComponentCounts& counts) {
    constexpr std::int32_t kFamily = kFamilyBase + kCylinderKind;
    msg_context_set(kFamily, c, 0, 0);
    const std::int32_t line1 = data_line(1, blank);
    const std::int32_t line2 = data_line(2, blank);
    const std::int32_t component_id = nint(r[0]);
    const std::int32_t part_id = nint(r[1]);
    const std::int32_t n1 = nint(r[2]);
    std::int32_t n2 = nint(r[3]);
    const std::int32_t csys_id = nint(r[4]);
    std::int32_t symmetry = nint(r[5]);
    if (symmetry < 0 || symmetry > 2) symmetry = 0;
    // The section needs an even n2, because each block takes h = n2/2 divisions: 7 becomes 8.
    // kMaxId is left alone so that the increment cannot leave the id range.
    if (n2 % 2 != 0 && n2 != kMaxId) n2 += n2 % 2;
    const std::int32_t h = n2 / 2;
    double ends[8];
    std::copy(r + 8, r + 16, ends);
    // A zero second radius means a straight cylinder, so it cannot be used to bring a cone to a
    // point.
    if (ends[7] == 0.0) ends[7] = ends[6];
    const double* x0 = ends;
    const double* x1 = ends + 3;

    if (part_u2i(part_id, 0) == 0)
        msg_error_entity(kFamily, -1, line1, 2, kMsgInvalidPart, 1, part_id, include, 3);
    // Negative divisions would pass the range checks and mesh nothing sensible.
    if (n1 < 0 || (n1 < 1 && n2 > 0) || n1 > kAxialMax)
        msg_error(kFamily, -1, line1, 3, kMsgDiscretization, 1);
    // Both divisions zero pass this check and the one before, since that pair asks for the rigid
    // shape; a single zero does not.
    if (n2 < 0 || (n2 < 1 && n1 > 0) || n2 > kSectionMax)
        msg_error(kFamily, -1, line1, 4, kMsgDiscretization, 1);
    // Twelve blocks of h * h cells make 3 * n2 * n2 per layer, 192 for n2 = 8. The product is
    // taken in double so that it cannot overflow, and symmetry does not reduce it.
    if (3.0 * n2 * n2 * static_cast<double>(n1) > static_cast<double>(kComponentBoxElementsMax))
        msg_error(kFamily, -1, line1, 3, kMsgTooManyElements, 1);
    if (!(ends[6] > 0.0)) msg_error(kFamily, -1, line2, 7, kMsgZeroVolume, 1);
    if (ends[7] < 0.0) msg_error(kFamily, -1, line2, 8, kMsgZeroVolume, 1);
    Axis ax{};
    for (int d = 0; d < 3; ++d)
        ax.a[d] = x1[d] - x0[d];
    vec_normalize(ax.a, ax.length);
    if (!(ax.length > 0.0)) msg_error(kFamily, -1, line2, 0, kMsgZeroVolume, 1);

    if (pass == 1) {
        echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
        echo_title(echo_label("  Component ID"), component_id, 30, 1);
        echo_string(echo_label("  Component type"), "cylinder", 30, 8);
        echo_title(echo_label("  Part ID"), part_id, 30, 1);
        echo_title(echo_label("  N1"), n1, 30, 1);
        echo_title(echo_label("  N2"), n2, 30, 1);
        echo_title(echo_label("  Symmetry"), symmetry, 30, 1);
        echo_real(echo_label("  x0"), x0[0], 30);
        echo_real(echo_label("  y0"), x0[1], 30);
        echo_real(echo_label("  z0"), x0[2], 30);
        echo_real(echo_label("  x1"), x1[0], 30);
        echo_real(echo_label("  y1"), x1[1], 30);
        echo_real(echo_label("  z1"), x1[2], 30);
        echo_real(echo_label("  Radius 1"), ends[6], 30);
        echo_real(echo_label("  Radius 2"), ends[7], 30);
        echo_real(echo_label("  Length"), ax.length, 30);
        echo_title(echo_label("  Coordinate system ID"), csys_id, 30, 1);
        echo_blank();
    }

    // Cross directions: from the axis component of largest magnitude (ties x, y, z).
    const double m[3] = {std::fabs(ax.a[0]), std::fabs(ax.a[1]), std::fabs(ax.a[2])};
    // Going by the largest component keeps e1 from vanishing. An axis along z gives e1 = x and e2
    // = y; one along x gives e1 = y and e2 = z. These directions also decide which half or quarter
    // a symmetric mesh covers.
    if (m[0] >= m[1] && m[0] >= m[2]) {
        ax.e1[0] = -ax.a[1], ax.e1[1] = ax.a[0], ax.e1[2] = 0.0;
    } else if (m[1] >= m[2]) {
        ax.e1[0] = 0.0, ax.e1[1] = -ax.a[2], ax.e1[2] = ax.a[1];
    } else {
        ax.e1[0] = ax.a[2], ax.e1[1] = 0.0, ax.e1[2] = -ax.a[0];
    }
    double len = 0.0;
    vec_normalize(ax.e1, len);
    vec_cross(ax.a, ax.e1, ax.e2);

    const Placement placement = placement_resolve(kFamily, csys_id, include, blank, 5, true);

    if (n1 == 0 && n2 == 0) {
        // Pass 1 alone records the shape, so it is stored once; the mesh counts stay unchanged.
        if (pass == 1)
            cylinder_rigid_shape_add(ends, placement.origin, placement.axis[0], placement.axis[1],
                                     placement.axis[2], kCylinderKind, part_u2i(part_id, 0));
        return;
    }

    // Blocks: storage (n2, n2, n1), active (h, h, n1); positions block, k, j, i, component.
    const std::int64_t ni = n2 + 1, nij = ni * (n2 + 1);
    const std::int64_t points = nij * (n1 + 1);
    std::vector<double> pos(static_cast<std::size_t>(3 * points * 12), 0.0);
    std::vector<double> work(pos.size(), 0.0);
    std::vector<std::int32_t> ids(static_cast<std::size_t>(points * 12), 0);
    std::vector<std::int64_t> seeded(1, -1); // stored point of each running number
    const auto at_point = [&](std::int32_t b, std::int32_t i, std::int32_t j, std::int32_t k) {
        return points * b + i + ni * j + nij * k;
    };
    std::int32_t blocks_active[12];
    std::int32_t nb = 0;
    for (std::int32_t b = 0; b < 12; ++b)
        if (symmetry <= kCylinderBlocks[b].symmetry) blocks_active[nb++] = b;

    std::int32_t running = 0;
    for (std::int32_t q = 0; q < nb; ++q) {
        const std::int32_t b = blocks_active[q];
        const CylinderBlock& s = kCylinderBlocks[b];
        for (std::int32_t k = 0; k <= n1; ++k)
            for (std::int32_t j = 0; j <= h; ++j)
                for (std::int32_t i = 0; i <= h; ++i) {
                    const std::int64_t w = at_point(b, i, j, k);
                    double* p = pos.data() + 3 * w;
                    // In the first block, i = 2 with h = 4 seeds x = 0.005; the fits below then
                    // bring the listed faces to their circles. The third coordinate runs from 0 to
                    // 1 over the length.
                    p[0] = kSeedScale * s.xs + kSeedScale * s.dx * i / h;
                    p[1] = kSeedScale * s.ys + kSeedScale * s.dy * j / h;
                    p[2] = static_cast<double>(k) / n1;
                    ids[static_cast<std::size_t>(w)] = ++running;
                    seeded.push_back(w);
                }
        // The second fit starts from the positions the first has left. The target gives the
        // circle's centre at both ends of the unit length, then its radius.
        for (int f = 0; f < 2; ++f) {
            const double cx = s.centres[f][0], cy = s.centres[f][1];
            const double target[7] = {cx, cy, 0.0, cx, cy, 1.0, 1.0};
            block_face_fit(pos.data() + 3 * points * b, work.data() + 3 * points * b, n2, n2, n1, h,
                           h, n1, s.faces[f], 1, kOrigin, block_fit::cylinder, target);
        }
    }
    // A core block and its shell neighbour meet only once both are fitted, so merging waits for
    // all blocks. Every pair is tried, 66 for the full circle. A merged point carries a negative
    // id, which names the running number of its master.
    for (std::int32_t qa = 0; qa < nb; ++qa)
        for (std::int32_t qb = qa + 1; qb < nb; ++qb) {
            const std::int32_t a = blocks_active[qa], b = blocks_active[qb];
            block_node_merge(pos.data() + 3 * points * a, pos.data() + 3 * points * b,
                             ids.data() + points * a, ids.data() + points * b, n2, n2, n2, n2, h, h,
                             n1, h, h, n1, kCylinderMergeTolerance);
        }
    // A duplicate whose master was marked later points on to the kept node.
    for (std::int32_t& v : ids)
        for (std::int32_t step = 0; v < 0 && step < running; ++step) {
            // If point 40 holds -25, point 25 holds -9 and point 9 is kept, point 40 ends as -9.
            // The step limit ends the walk even if ids pointed in a ring.
            const std::int32_t next =
                ids[static_cast<std::size_t>(seeded[static_cast<std::size_t>(-v)])];
            if (next > 0) break;
            v = next;
        }

    std::vector<std::int32_t> number(static_cast<std::size_t>(running) + 1, 0);
    std::int32_t numbered = 0;
    const std::int32_t base = node_id_running;
    if (pass == 2 && std::int64_t{base} + running > kMaxId)
        component_stop("COMPONENT_CYLINDER", "generated node ids exceed the 4-byte id range");
    for (std::int32_t q = 0; q < nb; ++q) {
        const std::int32_t b = blocks_active[q];
        for (std::int32_t k = 0; k <= n1; ++k)
            for (std::int32_t j = 0; j <= h; ++j)
                for (std::int32_t i = 0; i <= h; ++i) {
                    const std::int64_t w = at_point(b, i, j, k);
                    const std::int32_t v = ids[static_cast<std::size_t>(w)];
                    // Only kept points get a number and a node. Numbers rise in the order of the
                    // node_append calls, which is what lets base + number serve as the node id
                    // below.
                    if (v <= 0) continue;
                    number[static_cast<std::size_t>(v)] = ++numbered;
                    if (pass != 2) continue;
                    const double* u = pos.data() + 3 * w;
                    // The radius varies linearly along the axis: end radii 2 and 1 give 1.5 at
                    // u[2] = 0.5. The outer circle of the unit section has radius 1, so this
                    // factor is the whole scaling.
                    const double radius = ends[6] + (ends[7] - ends[6]) * u[2];
                    double p[3];
                    for (int d = 0; d < 3; ++d)
                        p[d] = x0[d] + u[2] * ax.length * ax.a[d] + u[0] * radius * ax.e1[d] +
                               u[1] * radius * ax.e2[d];
                    placement.place(p);
                    node_append(p);
                }
    }
    std::int64_t hexahedra = 0;
    for (std::int32_t q = 0; q < nb && h > 0; ++q) {
        const std::int32_t b = blocks_active[q];
        for (std::int32_t k = 0; k < n1; ++k)
            for (std::int32_t j = 0; j < h; ++j)
                for (std::int32_t i = 0; i < h; ++i) {
                    // The lower face comes first, counter-clockwise about the axis, then the upper
                    // one; with (e1, e2, a) right-handed this gives positive volume.
                    const std::int64_t corner[8] = {at_point(b, i, j, k),
                                                    at_point(b, i + 1, j, k),
                                                    at_point(b, i + 1, j + 1, k),
                                                    at_point(b, i, j + 1, k),
                                                    at_point(b, i, j, k + 1),
                                                    at_point(b, i + 1, j, k + 1),
                                                    at_point(b, i + 1, j + 1, k + 1),
                                                    at_point(b, i, j + 1, k + 1)};
                    std::int32_t nodes[8];
                    // The absolute value serves kept and merged points alike, since after the walk
                    // above both name a kept running number.
                    for (int e = 0; e < 8; ++e)
                        nodes[e] = base + number[static_cast<std::size_t>(
                                              std::abs(ids[static_cast<std::size_t>(corner[e])]))];
                    ++hexahedra;
                    if (pass == 2) element_append(kSolidKeyword, part_id, nodes);
                }
    }
    counts.nodes += numbered;
    counts.hexahedra += hexahedra;
}

void component_pipe(std::int32_t c, const double* r, std::int32_t include, std::string_view title,
                    std::int32_t blank, std::int32_t pass, ComponentCounts& counts) {
    constexpr std::int32_t kFamily = kFamilyBase + kPipeKind;
    msg_context_set(kFamily, c, 0, 0);
    const std::int32_t line1 = data_line(1, blank);
    const std::int32_t line2 = data_line(2, blank);
    const std::int32_t line3 = data_line(3, blank);
    const std::int32_t component_id = nint(r[0]);
    const std::int32_t part_id = nint(r[1]);
    const std::int32_t n1 = nint(r[2]);
    const std::int32_t n2 = nint(r[3]);
    const std::int32_t n3 = nint(r[4]);
    const std::int32_t csys_id = nint(r[5]);
    double sector = r[6];
    const double start = r[7];
    const double* x0 = r + 8;
    const double* x1 = r + 11;
    double r1 = std::min(r[14], r[15]), r2 = std::max(r[14], r[15]);
    double r3 = std::min(r[16], r[17]), r4 = std::max(r[16], r[17]);
    // No radii at the second end means a straight pipe. Further down, r3 = 0 alone takes r1, so
    // radii 3, 5, 0, 6 give an inner radius of 3 at both ends.
    if (r4 == 0.0) r3 = r1, r4 = r2;
    if (sector == 0.0) sector = 360.0;
    const bool closed = sector == 360.0;
    // An open sector needs a closing column of nodes, while a full ring reuses its first. With n2
    // = 8 that is 9 columns against 8.
    const std::int32_t around = closed ? n2 : n2 + 1;

    if (part_u2i(part_id, 0) == 0)
        msg_error_entity(kFamily, -1, line1, 2, kMsgInvalidPart, 1, part_id, include, 3);
    if (closed && n2 < 4) msg_error(kFamily, -1, line1, 4, kMsgCircumference, 1);
    if (n1 < 1) msg_error(kFamily, -1, line1, 3, kMsgDiscretization, 1);
    if (n2 < 1) msg_error(kFamily, -1, line1, 4, kMsgDiscretization, 1);
    if (n3 < 1) msg_error(kFamily, -1, line1, 5, kMsgDiscretization, 1);
    double a[3] = {x1[0] - x0[0], x1[1] - x0[1], x1[2] - x0[2]};
    double length = 0.0;
    vec_normalize(a, length);
    if (r1 >= r2 || !(length > 0.0)) msg_error(kFamily, -1, line2, 0, kMsgZeroVolume, 1);
    for (int f = 0; f < 4; ++f) // a negative radius crosses the axis: cells inside out
        if (r[14 + f] < 0.0)
            msg_error(kFamily, -1, f < 2 ? line2 : line3, f < 2 ? 7 + f : f - 1, kMsgZeroVolume, 1);
    // A core solid at the first end but hollow at the second has no consistent numbering.
    if (r1 == 0.0 && r3 > 0.0) msg_error(kFamily, -1, line3, 1, kMsgZeroVolume, 1);
    const double elements = static_cast<double>(n1) * n2 * n3;
    if (elements > static_cast<double>(kComponentBoxElementsMax))
        msg_error(kFamily, -1, line1, 3, kMsgTooManyElements, 1);
    if (r3 == 0.0) r3 = r1;
    if (r4 == 0.0) r4 = r2;

    if (pass == 1) {
        echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
        echo_title(echo_label("  Component ID"), component_id, 30, 1);
        echo_string(echo_label("  Component type"), "pipe", 30, 4);
        echo_title(echo_label("  Part ID"), part_id, 30, 1);
        echo_title(echo_label("  N1"), n1, 30, 1);
        echo_title(echo_label("  N2"), n2, 30, 1);
        echo_title(echo_label("  N3"), n3, 30, 1);
        echo_real(echo_label("  x0"), x0[0], 30);
        echo_real(echo_label("  y0"), x0[1], 30);
        echo_real(echo_label("  z0"), x0[2], 30);
        echo_real(echo_label("  x1"), x1[0], 30);
        echo_real(echo_label("  y1"), x1[1], 30);
        echo_real(echo_label("  z1"), x1[2], 30);
        echo_real(echo_label("  R1"), r1, 30);
        echo_real(echo_label("  R2"), r2, 30);
        echo_real(echo_label("  R3"), r3, 30);
        echo_real(echo_label("  R4"), r4, 30);
        echo_title(echo_label("  Coordinate system ID"), csys_id, 30, 1);
        echo_real(echo_label("  Sector angle"), sector, 30);
        echo_real(echo_label("  Start angle"), start, 30);
        echo_blank();
    }
    const Placement placement = placement_resolve(kFamily, csys_id, include, blank, 6, true);

    // Reference direction: from x or y when either is the largest axis component (ties too).
    double e1[3], e2[3];
    const double m[3] = {std::fabs(a[0]), std::fabs(a[1]), std::fabs(a[2])};
    // An axis along x gives e1 = -y here, the opposite of component_cylinder. The start angle is
    // measured from e1 towards e2, so another choice would rotate partial pipes.
    if (std::max(m[0], m[1]) >= m[2]) {
        e1[0] = a[1], e1[1] = -a[0], e1[2] = 0.0;
    } else {
        e1[0] = a[2], e1[1] = 0.0, e1[2] = -a[0];
    }
    double len = 0.0;
    vec_normalize(e1, len);
    vec_cross(a, e1, e2);

    const bool solid = r1 == 0.0;
    // A solid rod has one axis node per layer instead of an inner ring, and prisms as its
    // innermost cells. For n1 = 2, n2 = 8, n3 = 3 over the full circle it has 3 * 25 = 75 nodes,
    // 32 hexahedra and 16 prisms; a tube has 96 nodes and 48 hexahedra.
    const std::int64_t nodes = solid ? std::int64_t{n1 + 1} * (1 + std::int64_t{around} * n3)
                                     : std::int64_t{n1 + 1} * around * (n3 + 1);
    counts.nodes += nodes;
    counts.hexahedra += std::int64_t{n1} * n2 * (solid ? n3 - 1 : n3);
    counts.pentahedra += solid ? std::int64_t{n1} * n2 : 0;
    const std::int32_t base = node_id_running;
    if (pass == 1) return; // ids are handed out as pass 2 appends
    if (std::int64_t{base} + nodes > kMaxId)
        component_stop("COMPONENT_PIPE", "generated node ids exceed the 4-byte id range");

    const double phi = sector * (2.0 * 3.141592653589793 / 360.0);
    const double theta0 = start * 0.017453292519943295;
    for (std::int32_t k = 1; k <= n1 + 1; ++k) {
        // The fraction is formed in 4-byte reals, so 1/3 enters as 0.33333334; the first and last
        // layers are still exactly 0 and 1.
        const double zeta = static_cast<double>(static_cast<float>(k - 1) / static_cast<float>(n1));
        const double s = length * zeta;
        const double r_in = (r3 - r1) * zeta + r1;
        const double r_out = (r4 - r2) * zeta + r2;
        for (std::int32_t i = 1; i <= around; ++i) {
            // Dividing by n2, not by around, puts the last column of an open sector at its full
            // angle and leaves that of a full ring one division short.
            const double theta =
                theta0 +
                static_cast<double>(static_cast<float>(i - 1) / static_cast<float>(n2)) * phi;
            const double cs = std::cos(theta), sn = std::sin(theta);
            for (std::int32_t j = 0; j <= n3; ++j) {
                // The axis node of a solid layer is shared by all columns and appended once, with
                // the first.
                if (solid && j == 0 && i > 1) continue;
                const double rho = (r_out - r_in) * static_cast<double>(static_cast<float>(j) /
                                                                        static_cast<float>(n3)) +
                                   r_in;
                double p[3];
                for (int d = 0; d < 3; ++d)
                    p[d] = x0[d] + s * a[d] + rho * cs * e1[d] + rho * sn * e2[d];
                placement.place(p);
                node_append(p);
            }
        }
    }
    // Reproduces the append order above, so the two must change together. In the solid case j = 0
    // is valid only with i = 1. With n3 = 3 and eight columns, node(2, 2, 1) of a rod is base +
    // 30: 25 for the first layer, 4 for the axis and first column, then one more.
    const auto node = [&](std::int32_t k, std::int32_t i, std::int32_t j) {
        if (i > around) i = 1; // the closing division of a full ring
        if (solid) return base + 1 + (k - 1) * (1 + around * n3) + (i - 1) * n3 + j;
        return base + 1 + j + (n3 + 1) * (i - 1) + (n3 + 1) * around * (k - 1);
    };
    for (std::int32_t k = 1; k <= n1; ++k)
        for (std::int32_t i = 1; i <= n2; ++i) {
            if (solid) {
                const std::int32_t axis0 = node(k, 1, 0), axis1 = node(k + 1, 1, 0);
                // The prism is passed in eight-node form: the quadrilateral on the first ring,
                // then the axis edge with both of its nodes repeated.
                const std::int32_t prism[8] = {node(k, i + 1, 1),
                                               node(k, i, 1),
                                               node(k + 1, i, 1),
                                               node(k + 1, i + 1, 1),
                                               axis0,
                                               axis0,
                                               axis1,
                                               axis1};
                element_append(kPrismKeyword, part_id, prism);
            } else {
                const std::int32_t hex[8] = {node(k, i, 0),         node(k, i, 1),
                                             node(k, i + 1, 1),     node(k, i + 1, 0),
                                             node(k + 1, i, 0),     node(k + 1, i, 1),
                                             node(k + 1, i + 1, 1), node(k + 1, i + 1, 0)};
                element_append(kSolidKeyword, part_id, hex);
            }
            // The innermost ring is done above, so this starts at 2 and adds nothing when n3 is 1.
            for (std::int32_t j = 2; j <= n3; ++j) {
                const std::int32_t hex[8] = {node(k, i, j - 1),     node(k, i, j),
                                             node(k, i + 1, j),     node(k, i + 1, j - 1),
                                             node(k + 1, i, j - 1), node(k + 1, i, j),
                                             node(k + 1, i + 1, j), node(k + 1, i + 1, j - 1)};
                element_append(kSolidKeyword, part_id, hex);
            }
        }
}

} // namespace tervane
