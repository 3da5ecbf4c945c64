// COMPONENT_SPHERE: a ball, a hollow shell, the lower hemisphere or a quarter of either, or a
// sector swept about the y axis, all built in a unit frame (outer radius 1, centre at the
// origin) from structured blocks whose faces are fitted onto spheres and circles and whose
// coincident nodes are then merged; only then are the nodes scaled, moved and placed.
// COMPONENT_SPHERE_PREPACKED fills a geometry with such spheres at the centres of a periodic
// random packing.

#include "components/block_mesh.hpp"
#include "components/component_util.hpp"
#include "components/components.hpp"
#include "components/prepacked_centres.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tervane {

using namespace component_util;

namespace {

constexpr double kDegree = 0.017453292519943295;
constexpr double kAngleTolerance = 1.0e-6;
// Coincident nodes of neighbouring blocks, in units of the outer radius (4-byte reals).
constexpr float kMergeTolerance = 1.0e-4f;
// A cell is cut away when its centroid lies beyond the plane by more than this.
constexpr double kCutTolerance = 1.0e-12;
constexpr double kOrigin[3] = {0.0, 0.0, 0.0};

// The blocks of one layout: all of one storage shape, each with its active extents.
// positions: block, k, j, i, component; ids: block, k, j, i.
struct Blocks {
    std::int32_t e[3] = {0, 0, 0};
    std::int64_t points = 0; // stored points per block
    std::vector<double> positions, work;
    std::vector<std::int32_t> ids;
    std::vector<std::array<std::int32_t, 3>> active;
    std::int32_t running = 0;         // running numbers handed out by seeding
    std::vector<std::int64_t> seeded; // stored point of each running number (index 0 unused)

    Blocks(std::int32_t e1, std::int32_t e2, std::int32_t e3, std::size_t count) : e{e1, e2, e3} {
        points = std::int64_t{e1 + 1} * (e2 + 1) * (e3 + 1);
        positions.assign(static_cast<std::size_t>(3 * points) * count, 0.0);
        work.assign(positions.size(), 0.0);
        ids.assign(static_cast<std::size_t>(points) * count, 0);
        active.resize(count);
        seeded.push_back(-1);
    }
    std::int32_t count() const { return static_cast<std::int32_t>(active.size()); }
    std::int64_t index(std::int32_t b, std::int32_t i, std::int32_t j, std::int32_t k) const {
        return points * b + i + std::int64_t{e[0] + 1} * (j + std::int64_t{e[1] + 1} * k);
    }
    double* pos(std::int32_t b) { return positions.data() + 3 * points * b; }
    double* scratch(std::int32_t b) { return work.data() + 3 * points * b; }
    std::int32_t* id(std::int32_t b) { return ids.data() + points * b; }

    // Seeds the active region of block b in k, j, i order: coordinate c of point (i, j, k) is
    // start[c] + span[c] * index[c] / steps[c].
    void seed(std::int32_t b, std::array<std::int32_t, 3> extents, const double start[3],
              const double span[3], const double steps[3]) {
        active[static_cast<std::size_t>(b)] = extents;
        for (std::int32_t k = 0; k <= extents[2]; ++k)
            for (std::int32_t j = 0; j <= extents[1]; ++j)
                for (std::int32_t i = 0; i <= extents[0]; ++i) {
                    const std::int64_t w = index(b, i, j, k);
                    const std::int32_t idx[3] = {i, j, k};
                    for (int c = 0; c < 3; ++c)
                        positions[static_cast<std::size_t>(3 * w + c)] =
                            start[c] + (steps[c] > 0.0 ? span[c] * idx[c] / steps[c] : 0.0);
                    ids[static_cast<std::size_t>(w)] = ++running;
                    seeded.push_back(w);
                }
    }
    void fit(std::int32_t b, std::int32_t face, std::int32_t mode, const double* target) {
        const auto& a = active[static_cast<std::size_t>(b)];
        block_face_fit(pos(b), scratch(b), e[0], e[1], e[2], a[0], a[1], a[2], face, 1, kOrigin,
                       mode, target);
    }
    void merge(std::int32_t a, std::int32_t b, float tolerance) {
        const auto& ea = active[static_cast<std::size_t>(a)];
        const auto& eb = active[static_cast<std::size_t>(b)];
        block_node_merge(pos(a), pos(b), id(a), id(b), e[0], e[1], e[0], e[1], ea[0], ea[1], ea[2],
                         eb[0], eb[1], eb[2], tolerance);
    }
};

struct SphereInput {
    std::int32_t part_id = 0;
    std::int32_t n = 0;
    std::int32_t nc = 0;
    double centre[3] = {};
    double outer = 0.0;
    double inner = 0.0;
    bool hemisphere = false;
    bool quarter = false;
    bool closed_sweep = false; // a full turn swept in layers: its seam must be merged
    double theta = 0.0;
};

// A duplicate whose master was marked by a later merge points on to that master's master, so
// that every duplicate names a point that is kept.
void masters_resolve(Blocks& bl) {
    for (std::int32_t& v : bl.ids)
        for (std::int32_t step = 0; v < 0 && step < bl.running; ++step) {
            const std::int32_t next =
                bl.ids[static_cast<std::size_t>(bl.seeded[static_cast<std::size_t>(-v)])];
            if (next > 0) break;
            v = next;
        }
}

// The corners of cell (i, j, k) of block b in hexahedron order.
std::array<std::int64_t, 8> cell_corners(const Blocks& bl, std::int32_t b, std::int32_t i,
                                         std::int32_t j, std::int32_t k) {
    return {bl.index(b, i, j, k),
            bl.index(b, i + 1, j, k),
            bl.index(b, i + 1, j + 1, k),
            bl.index(b, i, j + 1, k),
            bl.index(b, i, j, k + 1),
            bl.index(b, i + 1, j, k + 1),
            bl.index(b, i + 1, j + 1, k + 1),
            bl.index(b, i, j + 1, k + 1)};
}

// Cells kept by the hemisphere (z <= 0) and quarter (also x >= 0) cuts, from unit positions.
bool cell_kept(const Blocks& bl, const SphereInput& in, const std::array<std::int64_t, 8>& c) {
    if (!in.hemisphere) return true;
    double mean[3] = {0.0, 0.0, 0.0};
    for (const std::int64_t w : c)
        for (int d = 0; d < 3; ++d)
            mean[d] += bl.positions[static_cast<std::size_t>(3 * w + d)];
    for (double& m : mean)
        m /= 8.0;
    return mean[2] <= kCutTolerance && (!in.quarter || mean[0] >= -kCutTolerance);
}

// Numbers the kept masters, then (pass 2) appends nodes and cells block by block; counts both
// passes alike from the same loops, so that what pass 2 writes is what pass 1 counted.
void sphere_output(Blocks& bl, const SphereInput& in, const Placement& placement, bool sweep,
                   std::int32_t pass, ComponentCounts& counts) {
    masters_resolve(bl);
    std::vector<std::int32_t> map(static_cast<std::size_t>(bl.running) + 1, 0);
    const auto master = [&bl](std::int64_t w) {
        return std::abs(bl.ids[static_cast<std::size_t>(w)]);
    };
    if (in.hemisphere) {
        for (std::int32_t b = 0; b < bl.count(); ++b) {
            const auto& a = bl.active[static_cast<std::size_t>(b)];
            for (std::int32_t k = 0; k < a[2]; ++k)
                for (std::int32_t j = 0; j < a[1]; ++j)
                    for (std::int32_t i = 0; i < a[0]; ++i) {
                        const auto c = cell_corners(bl, b, i, j, k);
                        if (!cell_kept(bl, in, c)) continue;
                        for (const std::int64_t w : c)
                            map[static_cast<std::size_t>(master(w))] = 1;
                    }
        }
    }
    // The grids hold block, k, j, i in the seeding order; points outside the active regions
    // have id 0 and get no number.
    std::int32_t numbered = 0;
    for (std::int32_t v : bl.ids)
        if (v > 0 && (!in.hemisphere || map[static_cast<std::size_t>(v)] != 0))
            map[static_cast<std::size_t>(v)] = ++numbered;

    const std::int32_t base = node_id_running;
    if (pass == 2 && std::int64_t{base} + numbered > kMaxId)
        component_stop("COMPONENT_SPHERE", "generated node ids exceed the 4-byte id range");
    std::int64_t hexahedra = 0, prisms = 0;
    for (std::int32_t b = 0; b < bl.count(); ++b) {
        const auto& a = bl.active[static_cast<std::size_t>(b)];
        if (pass == 2) {
            for (std::int32_t k = 0; k <= a[2]; ++k)
                for (std::int32_t j = 0; j <= a[1]; ++j)
                    for (std::int32_t i = 0; i <= a[0]; ++i) {
                        const std::int64_t w = bl.index(b, i, j, k);
                        const std::int32_t v = bl.ids[static_cast<std::size_t>(w)];
                        if (v <= 0 || map[static_cast<std::size_t>(v)] == 0) continue;
                        const double* u = bl.positions.data() + 3 * w;
                        double p[3];
                        for (int c = 0; c < 3; ++c)
                            p[c] = in.centre[c] + in.outer * u[c];
                        placement.place(p);
                        node_append(p);
                    }
        }
        if (sweep && in.nc == 0) continue;
        for (std::int32_t k = 0; k < a[2]; ++k)
            for (std::int32_t j = 0; j < a[1]; ++j)
                for (std::int32_t i = 0; i < a[0]; ++i) {
                    const auto c = cell_corners(bl, b, i, j, k);
                    if (!cell_kept(bl, in, c)) continue;
                    std::int32_t nodes[8];
                    for (int q = 0; q < 8; ++q)
                        nodes[q] = base + map[static_cast<std::size_t>(master(c[q]))];
                    const bool prism = sweep && hexa_collapse_to_prism(nodes) == 1;
                    (prism ? prisms : hexahedra) += 1;
                    if (pass == 2)
                        element_append(prism ? kPrismKeyword : kSolidKeyword, in.part_id, nodes);
                }
    }
    counts.nodes += numbered;
    counts.hexahedra += hexahedra;
    counts.pentahedra += prisms;
}

// Solid ball: a cube of N^3 cells and six blocks between its faces and the sphere.
void ball_blocks(Blocks& bl, std::int32_t n) {
    // x0, dx, y0, dy, z0, dz of each block, and its fitted face
    static constexpr double kSeeds[7][6] = {
        {-0.3, 0.6, -0.3, 0.6, -0.3, 0.6}, {-0.3, 0.0, -0.3, 0.6, -0.3, 0.6},
        {0.3, 0.0, -0.3, 0.6, -0.3, 0.6},  {-0.3, 0.6, -0.3, 0.0, -0.3, 0.6},
        {-0.3, 0.6, 0.3, 0.0, -0.3, 0.6},  {-0.3, 0.6, -0.3, 0.6, -0.3, 0.0},
        {-0.3, 0.6, -0.3, 0.6, 0.3, 0.0}};
    const double steps[3] = {static_cast<double>(n), static_cast<double>(n),
                             static_cast<double>(n)};
    for (std::int32_t b = 0; b < 7; ++b) {
        const double start[3] = {kSeeds[b][0], kSeeds[b][2], kSeeds[b][4]};
        const double span[3] = {kSeeds[b][1], kSeeds[b][3], kSeeds[b][5]};
        bl.seed(b, {n, n, n}, start, span, steps);
    }
    constexpr double kUnitSphere[4] = {0.0, 0.0, 0.0, 1.0};
    for (std::int32_t b = 1; b < 7; ++b)
        block_face_sphere_fit(bl.pos(b), bl.scratch(b), n, n, n, n, n, n, b, kUnitSphere);
    for (std::int32_t a = 0; a < 7; ++a)
        for (std::int32_t b = a + 1; b < 7; ++b)
            bl.merge(a, b, kMergeTolerance);
}

// Hollow shell: six blocks of one cell through the wall, seeded on the cube faces.
void shell_blocks(Blocks& bl, std::int32_t n, double inner) {
    struct Layout {
        std::int32_t ball_block; // seeded as this block of the ball (from 1)
        std::int32_t extents[3];
        std::int32_t outer_face, inner_face;
    };
    const Layout kLayout[6] = {{2, {1, n, n}, 1, 2}, {3, {1, n, n}, 2, 1}, {4, {n, 1, n}, 3, 4},
                               {5, {n, 1, n}, 4, 3}, {6, {n, n, 1}, 5, 6}, {7, {n, n, 1}, 6, 5}};
    static constexpr double kSeeds[7][6] = {
        {-0.3, 0.6, -0.3, 0.6, -0.3, 0.6}, {-0.3, 0.0, -0.3, 0.6, -0.3, 0.6},
        {0.3, 0.0, -0.3, 0.6, -0.3, 0.6},  {-0.3, 0.6, -0.3, 0.0, -0.3, 0.6},
        {-0.3, 0.6, 0.3, 0.0, -0.3, 0.6},  {-0.3, 0.6, -0.3, 0.6, -0.3, 0.0},
        {-0.3, 0.6, -0.3, 0.6, 0.3, 0.0}};
    const double steps[3] = {static_cast<double>(n), static_cast<double>(n),
                             static_cast<double>(n)};
    const double outer_sphere[4] = {0.0, 0.0, 0.0, 1.0};
    const double inner_sphere[4] = {0.0, 0.0, 0.0, inner};
    for (std::int32_t b = 0; b < 6; ++b) {
        const Layout& l = kLayout[b];
        const double* s = kSeeds[l.ball_block - 1];
        const double start[3] = {s[0], s[2], s[4]};
        const double span[3] = {s[1], s[3], s[5]};
        bl.seed(b, {l.extents[0], l.extents[1], l.extents[2]}, start, span, steps);
        block_face_sphere_fit(bl.pos(b), bl.scratch(b), n, n, n, l.extents[0], l.extents[1],
                              l.extents[2], l.outer_face, outer_sphere);
        block_face_sphere_fit(bl.pos(b), bl.scratch(b), n, n, n, l.extents[0], l.extents[1],
                              l.extents[2], l.inner_face, inner_sphere);
    }
    for (std::int32_t a = 0; a < 6; ++a)
        for (std::int32_t b = a + 1; b < 6; ++b)
            bl.merge(a, b, kMergeTolerance);
}

// A circle of radius r about (x, y) in the x-y plane, as a cylinder target.
std::array<double, 7> circle(double x, double y, double r) {
    return {x, y, 0.0, x, y, 1.0, r};
}

// Solid sector: the half disc x >= 0 of the cross-section in core, bottom, top and outer
// blocks, swept in nc layers from -theta to 0 about the y axis.
void solid_sector_blocks(Blocks& bl, std::int32_t n, std::int32_t nc, double theta, bool seam) {
    const std::int32_t n2 = 2 * n;
    struct Seed {
        std::int32_t g, h;
        double x0, dx, y0, dy;
    };
    const Seed kSeeds[4] = {{n, n2, 0.0, 0.1, -0.1, 0.2},
                            {n, n2, 0.0, 0.1, -0.100001, 1.0e-6},
                            {n, n2, 0.0, 0.1, 0.1, 1.0e-6},
                            {n2, n2, 0.1, 1.0e-6, -0.1, 0.2}};
    for (std::int32_t b = 0; b < 4; ++b) {
        const Seed& s = kSeeds[b];
        const double start[3] = {s.x0, s.y0, 0.0};
        const double span[3] = {s.dx, s.dy, 1.0};
        const double steps[3] = {static_cast<double>(s.g), static_cast<double>(s.h),
                                 static_cast<double>(nc)};
        bl.seed(b, {s.g, s.h, nc}, start, span, steps);
    }
    const auto unit = circle(0.0, 0.0, 1.0);
    const auto side = circle(-0.6, 0.0, 1.0);
    const auto lower = circle(0.0, 0.6, 1.0);
    const auto upper = circle(0.0, -0.6, 1.0);
    bl.fit(1, 3, block_fit::cylinder, unit.data());
    bl.fit(2, 4, block_fit::cylinder, unit.data());
    bl.fit(3, 2, block_fit::cylinder, unit.data());
    bl.fit(0, 2, block_fit::cylinder, side.data());
    bl.fit(3, 1, block_fit::cylinder, side.data());
    bl.fit(0, 3, block_fit::cylinder, lower.data());
    bl.fit(1, 4, block_fit::cylinder, lower.data());
    bl.fit(0, 4, block_fit::cylinder, upper.data());
    bl.fit(2, 3, block_fit::cylinder, upper.data());
    for (std::int32_t b = 0; b < 4; ++b)
        bl.fit(b, 0, block_fit::wrap, &theta);
    for (std::int32_t b = 0; b < 3; ++b)
        bl.merge(b, b, -kMergeTolerance);
    if (seam) bl.merge(3, 3, -kMergeTolerance);
    constexpr std::int32_t kPairs[5][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
    for (const auto& p : kPairs)
        bl.merge(p[0], p[1], kMergeTolerance);
}

// Hollow sector: bottom, outer and top blocks of one cell through the wall, swept likewise.
void hollow_sector_blocks(Blocks& bl, std::int32_t n, std::int32_t nc, double theta, double inner,
                          bool seam) {
    const std::int32_t n2 = 2 * n;
    struct Seed {
        std::int32_t g, h;
        double x0, dx, y0, dy;
    };
    const Seed kSeeds[3] = {{n, 1, 0.0, 0.1, -0.100001, 1.0e-6},
                            {1, n2, 0.1, 1.0e-6, -0.1, 0.2},
                            {n, 1, 0.0, 0.1, 0.1, 1.0e-6}};
    for (std::int32_t b = 0; b < 3; ++b) {
        const Seed& s = kSeeds[b];
        const double start[3] = {s.x0, s.y0, 0.0};
        const double span[3] = {s.dx, s.dy, 1.0};
        const double steps[3] = {static_cast<double>(s.g), static_cast<double>(s.h),
                                 static_cast<double>(nc)};
        bl.seed(b, {s.g, s.h, nc}, start, span, steps);
    }
    const auto outside = circle(0.0, 0.0, 1.0);
    const auto inside = circle(0.0, 0.0, inner);
    bl.fit(0, 4, block_fit::cylinder, inside.data());
    bl.fit(0, 3, block_fit::cylinder, outside.data());
    bl.fit(1, 1, block_fit::cylinder, inside.data());
    bl.fit(1, 2, block_fit::cylinder, outside.data());
    bl.fit(2, 3, block_fit::cylinder, inside.data());
    bl.fit(2, 4, block_fit::cylinder, outside.data());
    bl.fit(0, 0, block_fit::wrap, &theta);
    bl.fit(1, 0, block_fit::wrap, &theta);
    block_angular_wrap(bl.pos(2), bl.scratch(2), n2, n2, nc, n, nc, theta);
    bl.merge(0, 0, -kMergeTolerance);
    bl.merge(2, 2, -kMergeTolerance);
    if (seam) bl.merge(1, 1, -kMergeTolerance);
    bl.merge(0, 1, kMergeTolerance);
    bl.merge(2, 1, kMergeTolerance);
}

bool near(double a, double b) {
    return std::fabs(a - b) < kAngleTolerance;
}

} // namespace

void component_sphere(std::int32_t c, std::int32_t family, const double* r, std::int32_t include,
                      std::string_view title, std::int32_t blank, std::int32_t pass,
                      ComponentCounts& counts) {
    msg_context_set(family, c, 0, 0);
    SphereInput in;
    const std::int32_t component_id = nint(r[0]);
    in.part_id = nint(r[1]);
    in.n = nint(r[2]);
    in.nc = nint(r[3]);
    const std::int32_t csys_id = nint(r[4]);
    const double angle = r[5];
    for (int d = 0; d < 3; ++d)
        in.centre[d] = r[8 + d];
    const double r1 = r[11], r2 = r[12];
    const std::int32_t line1 = data_line(1, blank);
    const std::int32_t line2 = data_line(2, blank);

    if (part_u2i(in.part_id, 0) == 0)
        msg_error_entity(family, -1, line1, 2, kMsgInvalidPart, 1, in.part_id, include, 3);
    if (in.n < 1) msg_error_entity(family, -1, line1, 3, kMsgDiscretization, 1, in.n, 0, 0);
    // A negative layer count would sweep inverted cells with negative extents.
    if (in.nc < 0) msg_error_entity(family, -1, line1, 4, kMsgDiscretization, 1, in.nc, 0, 0);
    in.outer = std::max(r1, r2);
    in.inner = std::min(r1, r2);
    // A negative radius turns cells inside out; two equal radii leave a wall of no thickness.
    if (r1 < 0.0 || !(in.outer > 0.0)) msg_error(family, -1, line2, 4, kMsgZeroVolume, 1);
    if (r2 < 0.0 || (in.inner > 0.0 && in.inner == in.outer))
        msg_error(family, -1, line2, 5, kMsgZeroVolume, 1);
    // A negative angle sweeps inside out, more than a full turn overlaps itself.
    if (!(angle >= 0.0) || angle > 360.0 + kAngleTolerance)
        msg_error(family, -1, line1, 6, kMsgInvalidValue, 1);
    in.hemisphere = in.nc == 0 && (near(angle, 180.0) || near(angle, 90.0));
    in.quarter = in.nc == 0 && near(angle, 90.0);
    in.theta = angle * kDegree;
    if (in.nc == 0 && near(angle, 360.0)) in.theta = 0.0;
    const bool sweep = in.theta != 0.0 && !in.hemisphere;
    // Without layers a sweep has no angle step.
    if (sweep && in.nc == 0) msg_error(family, -1, line1, 4, kMsgDiscretization, 1);
    in.closed_sweep = sweep && near(angle, 360.0);
    if (in.hemisphere) in.n += in.n % 2;

    // Cells of the layout, bounded as a box's are (the grids grow with them).
    const std::int32_t half = std::max(
        static_cast<std::int32_t>(static_cast<double>(static_cast<float>(in.n)) * 0.5 + 0.1), 1);
    const double cells = sweep ? (in.inner > 0.0 ? 4.0 : 10.0 * half) * half * in.nc
                               : (in.inner > 0.0 ? 6.0 : 7.0 * in.n) * in.n * in.n;
    if (cells > static_cast<double>(kComponentBoxElementsMax))
        msg_error(family, -1, line1, 3, kMsgTooManyElements, 1);

    if (pass == 1) {
        echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
        echo_title(echo_label("  Component ID"), component_id, 30, 1);
        echo_string(echo_label("  Component type"), "sphere", 30, 6);
        echo_title(echo_label("  Part ID"), in.part_id, 30, 1);
        echo_title(echo_label("  N"), in.n, 30, 1);
        echo_title(echo_label("  Nc"), in.nc, 30, 1);
        echo_title(echo_label("  Coordinate system ID"), csys_id, 30, 1);
        echo_real(echo_label("  x0"), in.centre[0], 30);
        echo_real(echo_label("  y0"), in.centre[1], 30);
        echo_real(echo_label("  z0"), in.centre[2], 30);
        echo_real(echo_label("  R"), in.outer, 30);
        echo_blank();
    }
    const Placement placement = placement_resolve(family, csys_id, include, blank, 5, false);

    const double inner = in.inner / in.outer;
    if (sweep) {
        const std::int32_t n2 = 2 * half;
        Blocks bl(n2, n2, in.nc, in.inner > 0.0 ? 3 : 4);
        if (in.inner > 0.0)
            hollow_sector_blocks(bl, half, in.nc, in.theta, inner, in.closed_sweep);
        else
            solid_sector_blocks(bl, half, in.nc, in.theta, in.closed_sweep);
        sphere_output(bl, in, placement, true, pass, counts);
    } else {
        Blocks bl(in.n, in.n, in.n, in.inner > 0.0 ? 6 : 7);
        if (in.inner > 0.0)
            shell_blocks(bl, in.n, inner);
        else
            ball_blocks(bl, in.n);
        sphere_output(bl, in, placement, false, pass, counts);
    }
}

} // namespace tervane

namespace tervane {

using namespace component_util;

void component_sphere_prepacked(std::int32_t c, const double* r, std::int32_t include,
                                std::string_view title, std::int32_t blank, std::int32_t pass,
                                ComponentCounts& counts) {
    constexpr std::int32_t kFamily = kFamilyBase + 7;
    constexpr std::string_view kCommand = "COMPONENT_SPHERE_PREPACKED";
    // Far more cells than any packing could be meshed in: an open or huge geometry.
    constexpr double kCellsMax = 1.0e6;
    msg_context_set(kFamily, c, 0, 0);
    const std::int32_t line1 = data_line(1, blank);
    const std::int32_t line2 = data_line(2, blank);
    const std::int32_t part_id = nint(r[1]);
    if (part_u2i(part_id, 0) == 0)
        msg_error_entity(kFamily, -1, line1, 2, kMsgInvalidPart, 1, part_id, include, 3);
    const std::int32_t geometry = nint(r[8]);
    const double radius = r[9];
    const double inset = r[10] == 0.0 ? radius : r[10];
    // A radius of 0 makes the cell size 0.
    if (!(radius > 0.0)) msg_error(kFamily, -1, line2, 2, kMsgZeroVolume, 1);

    // An unknown id would come back as "everywhere", filling every cell with spheres.
    std::int32_t id = geometry;
    std::int32_t kind = 0;
    GeometryShape shape{};
    geometry_fetch(id, kind, shape, 0);
    if (id == -1) msg_error_entity(kFamily, -1, line2, 1, kMsgInvalidGeometry, 1, geometry, 0, 0);
    if (geometry_uses_part_grid(geometry))
        component_stop(kCommand, "a geometry made of parts cannot be filled before the "
                                 "elements exist; give the region as a box, sphere, pipe or "
                                 "ellipsoid");

    float lower[3] = {}, upper[3] = {};
    geometry_bounding_box(shape, kind, lower, upper, 0);
    const double cell = radius * (1.0 / kPrepackedRadius);
    double cells_per_axis[3];
    for (int d = 0; d < 3; ++d)
        cells_per_axis[d] =
            std::floor(static_cast<double>(upper[d] - lower[d]) * (1.0 / cell)) + 1.0;
    if (cells_per_axis[0] < 1.0) return; // an empty box: nothing to fill
    const double cells =
        cells_per_axis[0] * std::max(cells_per_axis[1], 0.0) * std::max(cells_per_axis[2], 0.0);
    if (!(cells <= kCellsMax)) msg_error(kFamily, -1, line2, 2, kMsgTooManyElements, 1);

    std::vector<std::array<double, 3>> centres;
    const auto n = [&](int d) { return static_cast<std::int32_t>(cells_per_axis[d]); };
    for (std::int32_t i = 0; i < n(0); ++i)
        for (std::int32_t j = 0; j < n(1); ++j)
            for (std::int32_t k = 0; k < n(2); ++k) {
                const double origin[3] = {lower[0] + cell * i, lower[1] + cell * j,
                                          lower[2] + cell * k};
                for (const auto& p : prepacked_sphere_centres) {
                    const double centre[3] = {origin[0] + cell * static_cast<double>(p[0]),
                                              origin[1] + cell * static_cast<double>(p[1]),
                                              origin[2] + cell * static_cast<double>(p[2])};
                    std::int32_t inside = 0;
                    geometry_contains(centre, shape, kind, inside, -inset);
                    if (inside == 1) centres.push_back({centre[0], centre[1], centre[2]});
                    if (centres.size() > static_cast<std::size_t>(kComponentBoxElementsMax))
                        msg_error(kFamily, -1, line1, 3, kMsgTooManyElements, 1);
                }
            }

    std::array<double, kComponentReals> copy{};
    std::copy(r, r + kComponentReals, copy.begin());
    copy[11] = radius;
    for (std::size_t s = 0; s < centres.size(); ++s) {
        std::copy(centres[s].begin(), centres[s].end(), copy.begin() + 8);
        const std::int64_t before = counts.hexahedra + counts.pentahedra;
        component_sphere(c, kFamily, copy.data(), include, title, blank, pass, counts);
        // Every sphere has the same mesh: the first one tells what the whole command adds.
        const double each = static_cast<double>(counts.hexahedra + counts.pentahedra - before);
        if (s == 0 && each * static_cast<double>(centres.size()) >
                          static_cast<double>(kComponentBoxElementsMax))
            msg_error(kFamily, -1, line1, 3, kMsgTooManyElements, 1);
    }
}

} // namespace tervane
