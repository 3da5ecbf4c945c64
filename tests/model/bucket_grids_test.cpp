// Cell counts of the bucket grids and the filling of face buckets: the counts of the cube-like
// grid for a target, and the faces sorted into the cells their grown boxes overlap, with the
// overflow that makes the caller retry with fewer cells.

#include "model/bucket_grids.hpp"

#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "model/faces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

using namespace tervane;

namespace {

BucketGrid box_of(double dx, double dy, double dz) {
    BucketGrid g;
    g.box[3] = dx;
    g.box[4] = dy;
    g.box[5] = dz;
    return g;
}

TEST(BucketGrids, CellCountsForATarget) {
    const struct {
        std::array<double, 3> box;
        std::int32_t target;
        std::array<std::int32_t, 3> cells;
    } cases[] = {
        {{10, 10, 10}, 1000, {10, 10, 10}},
        {{10, 10, 10}, 999, {9, 9, 9}},            // an edge just above 1: truncation alone
        {{8, 8, 0.5}, 32, {5, 5, 1}},              // 8 x 8 x 1, then tied passes down to 5 x 5
        {{100, 1, 1}, 10, {10, 1, 1}},             // the small axes stay at 1
        {{1.0e6, 1.0e-6, 1.0e-6}, 50, {50, 1, 1}}, // far beyond the target: lowered to it
        {{3, 3, 3}, 26, {2, 2, 2}},                // 3 x 3 x 3 lowered together
        {{1, 1, 1}, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        BucketGrid g = box_of(c.box[0], c.box[1], c.box[2]);
        bucket_grid_dims(c.target, g);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(g.n[a], c.cells[static_cast<std::size_t>(a)])
                << c.box[0] << " x " << c.box[1] << " x " << c.box[2] << " target " << c.target;
            if (g.n[a] > 0) {
                EXPECT_DOUBLE_EQ(g.cell[a], c.box[static_cast<std::size_t>(a)] / g.n[a]);
            }
        }
        EXPECT_LE(std::int64_t{g.n[0]} * g.n[1] * g.n[2], std::max(c.target, 0));
    }
    // A flat box has no cells and keeps its cell edges.
    BucketGrid flat = box_of(4, 4, 0);
    flat.cell[0] = flat.cell[1] = flat.cell[2] = 7.0;
    bucket_grid_dims(16, flat);
    EXPECT_EQ(flat.cells(), 0);
    EXPECT_EQ(flat.cell[2], 7.0);
}

TEST(BucketGrids, CellOfAPointIsClampedToTheGrid) {
    BucketGrid g = box_of(4, 2, 1);
    g.n[0] = 4;
    g.n[1] = 2;
    g.n[2] = 1;
    for (int a = 0; a < 3; ++a)
        g.cell[a] = 1.0;
    EXPECT_EQ(bucket_cell_of(g, 0, -5.0), 1);
    EXPECT_EQ(bucket_cell_of(g, 0, 2.5), 3);
    EXPECT_EQ(bucket_cell_of(g, 0, 4.0), 4);
    EXPECT_EQ(bucket_cell_of(g, 0, 1.0e300), 4);
    EXPECT_EQ(bucket_cell_of(g, 1, std::nan("")), 1);
}

// A strip of 1 x 0.1 faces along x, face k from x = k - 1 to k, in a table of linear faces.
class FaceBuckets : public pooltest::PoolFixture {
  protected:
    std::vector<std::int32_t> faces, active;
    BucketGrid grid;

    void strip(std::int32_t count, double lift = 0.0) {
        std::vector<double> x;
        for (std::int32_t i = 0; i <= count; ++i)
            for (double y : {0.0, 0.1})
                x.insert(x.end(), {double(i), y, i % 2 == 1 ? lift : 0.0});
        fill(ip_node_coord, x);
        std::vector<std::int32_t> table;
        for (std::int32_t f = 1; f <= count; ++f) {
            table.insert(table.end(), {2 * f - 1, 2 * f + 1, 2 * f + 2, 2 * f, 2, 2});
            faces.push_back(f);
        }
        fill(ip_face_1, table);
        fill(ip_face_4, std::vector<std::int32_t>(static_cast<std::size_t>(count) + 1, 1));
        face_total = count;
        active.assign(static_cast<std::size_t>(count), 1);
        const double ext = static_cast<double>(count);
        grid.box[0] = -0.001 * ext;
        grid.box[1] = -0.001 * ext;
        grid.box[2] = -0.001 * ext;
        grid.box[3] = ext * 1.001;
        grid.box[4] = 0.1 + 0.001 * ext;
        grid.box[5] = lift + 0.001 * ext;
    }
    template <Pool P> static void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
        db_resize(a, 0, static_cast<std::int64_t>(v.size()));
        for (std::size_t k = 0; k < v.size(); ++k)
            at(a, static_cast<std::int64_t>(k + 1)) = v[k];
    }
    void TearDown() override {
        face_total = 0;
        pooltest::PoolFixture::TearDown();
    }
};

// Each active face stands in the cells its box (grown by 0.2 of its largest extent) overlaps,
// later faces of the list first; an inactive face in none, its range record untouched.
TEST_F(FaceBuckets, FacesStandInTheCellsTheirGrownBoxesOverlap) {
    strip(10);
    active[4] = 0;
    bucket_grid_dims(10, grid);
    ASSERT_EQ(grid.n[0], 10);
    const std::int32_t start = 7;
    std::vector<std::int32_t> pointers(11, -1), entries(400, 0), ranges(60, -3),
        scratch(kBucketScratchPerFace * 10);
    std::int32_t retry = -1;
    float scale = 0.0f;
    face_bucket_fill(faces.data(), 10, active.data(), ptr(ip_node_coord), nullptr, 0.0, grid, start,
                     pointers.data(), entries.data(), ranges.data(), scratch.data(), retry, scale);
    EXPECT_EQ(retry, 0);
    EXPECT_EQ(ranges[24], -3); // face 5 was passed over
    for (std::int32_t c = 1; c <= grid.cells(); ++c) {
        std::vector<std::int32_t> in;
        for (std::int32_t e = pointers[c - 1]; e < pointers[c]; ++e)
            in.push_back(entries[e - 1]);
        EXPECT_TRUE(std::is_sorted(in.rbegin(), in.rend())) << "cell " << c;
        // Face k spans x = k - 1 .. k, grown by 0.2 on each side.
        std::vector<std::int32_t> expected;
        for (std::int32_t k = 10; k >= 1; --k) {
            if (k == 5) continue;
            const double lo = (k - 1 - 0.2 - grid.box[0]) / grid.cell[0];
            const double hi = (k + 0.2 - grid.box[0]) / grid.cell[0];
            if (c >= std::max(1, int(lo) + 1) && c <= std::min(10, int(hi) + 1))
                expected.push_back(start + k - 1);
        }
        EXPECT_EQ(in, expected) << "cell " << c;
    }
    EXPECT_EQ(pointers[0], 1);
}

// Faces that all overlap every cell overflow the 40 entries per face: nothing is placed and the
// caller lowers its target by the scale until the fill stands.
TEST_F(FaceBuckets, OverflowRetriesWithFewerCellsUntilTheFillStands) {
    strip(60, 0.0);
    // Every face as large as the whole strip.
    const std::int32_t last = 2 * 61;
    std::vector<std::int32_t> table;
    for (std::int32_t f = 1; f <= 60; ++f)
        table.insert(table.end(), {1, last - 1, last, 2, 2, 2});
    for (std::size_t k = 0; k < table.size(); ++k)
        at(ip_face_1, static_cast<std::int64_t>(k + 1)) = table[k];
    std::vector<std::int32_t> pointers(61, 0), entries(40 * 60, 0), ranges(360, 0),
        scratch(kBucketScratchPerFace * 60);
    float target = 60.0f, scale = 1.0f;
    std::int32_t retry = 1, passes = 0;
    while (retry == 1) {
        target = std::trunc(target * scale);
        bucket_grid_dims(static_cast<std::int32_t>(target), grid);
        face_bucket_fill(faces.data(), 60, active.data(), ptr(ip_node_coord), nullptr, 0.0, grid, 1,
                         pointers.data(), entries.data(), ranges.data(), scratch.data(), retry,
                         scale);
        if (passes++ == 0) {
            EXPECT_EQ(retry, 1);
            EXPECT_FLOAT_EQ(scale, 0.99f * 2400.0f / (60.0f * 60.0f));
        }
    }
    EXPECT_GT(passes, 1);
    EXPECT_EQ(pointers[std::size_t(grid.cells())] - 1, 60 * grid.cells());
    EXPECT_LE(60 * grid.cells(), 40 * 60);
}

// The rebar face grid: the box of the selected nodes, grown faces swept over ten steps, and
// per cell 1.5 times the fastest node of the external faces listed in it.
TEST_F(FaceBuckets, RebarGridFromTheSelectedNodesWithSpeedBounds) {
    strip(10);
    const std::int32_t n = 22;
    std::vector<std::int32_t> nodes(n), selector(n, 1), excluded(n, 0);
    for (std::int32_t k = 0; k < n; ++k)
        nodes[static_cast<std::size_t>(k)] = k + 1;
    selector[21] = 0; // the far corner node is not selected, so the box stops short of it
    std::vector<double> velocities(3 * n, 0.0), speeds(n, 0.0);
    speeds[0] = 2.0;  // a node of face 1 only
    speeds[20] = 4.0; // a node of face 10 only
    active[9] = 0;    // face 10 is internal: not bucketed
    std::vector<std::int32_t> pointers(11), entries(400), ranges(60),
        scratch(kBucketScratchPerFace * 10);
    std::vector<double> bounds(20, -1.0);
    face_bucket_grid_build(ptr(ip_node_coord), velocities.data(), active.data(), selector.data(),
                           excluded.data(), speeds.data(), nodes.data(), n, faces.data(), 10, 1,
                           1e-3, ranges.data(), entries.data(), pointers.data(), scratch.data(),
                           bounds.data(), grid);
    // Nodes x 0..10 (y 0..0.1 of the last pair: node 22 left out, node 21 at y 0) grown by 0.01.
    EXPECT_DOUBLE_EQ(grid.box[0], -0.01);
    EXPECT_DOUBLE_EQ(grid.box[3], 10.01);
    EXPECT_EQ(grid.cells(), 9); // face count - 1
    EXPECT_EQ(bounds[0], 3.0);
    for (std::int32_t c = 1; c <= grid.cells(); ++c) {
        for (std::int32_t e = pointers[c - 1]; e < pointers[c]; ++e)
            EXPECT_NE(entries[e - 1], 10) << "internal face bucketed";
        if (c > 2) {
            EXPECT_EQ(bounds[2 * (c - 1)], 0.0) << c;
        }
    }
    EXPECT_EQ(bounds[1], -1.0); // the second word of a cell is its owner's
}

// A plain fill, face by face and cell by cell, to hold the fast one against.
struct PlainFill {
    std::vector<std::int32_t> pointers, entries, ranges;
};
PlainFill plain_fill(const std::vector<std::int32_t>& faces,
                     const std::vector<std::int32_t>& active, const double* x, const double* v,
                     double t, const BucketGrid& g, std::int32_t start,
                     std::vector<std::int32_t> ranges) {
    const auto count = static_cast<std::int32_t>(faces.size());
    std::vector<std::vector<std::int32_t>> in(static_cast<std::size_t>(g.cells()));
    const auto number = [](double q, std::int32_t lo, std::int32_t hi) {
        if (!(q >= lo - 1.0)) return lo;
        if (q >= hi) return hi;
        return static_cast<std::int32_t>(std::trunc(q)) + 1;
    };
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t f = faces[std::size_t(k)];
        if (active[std::size_t(f - 1)] == 0) continue;
        std::int32_t nodes[kFaceNodesMax];
        face_nodes(f, nodes);
        double lo[3] = {1e20, 1e20, 1e20}, hi[3] = {-1e20, -1e20, -1e20};
        const auto take = [&](int a, double p) {
            if (p < lo[a]) lo[a] = p;
            if (p > hi[a]) hi[a] = p;
        };
        for (std::int32_t n : nodes)
            for (int a = 0; n != 0 && a < 3; ++a) {
                const std::size_t j = 3 * std::size_t(n - 1) + std::size_t(a);
                take(a, x[j]);
                if (v != nullptr) take(a, x[j] + v[j] * t);
            }
        const double grow = 0.2 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        std::int32_t* r = &ranges[6 * std::size_t(k)];
        for (int a = 0; a < 3; ++a) {
            r[a] = g.n[a] > 0 ? number((lo[a] - grow - g.box[a]) / g.cell[a], 1, g.n[a] + 1) : 1;
            r[a + 3] = g.n[a] > 0 ? number((hi[a] + grow - g.box[a]) / g.cell[a], 0, g.n[a]) : 0;
        }
        for (std::int32_t kk = r[2]; kk <= r[5]; ++kk)
            for (std::int32_t j = r[1]; j <= r[4]; ++j)
                for (std::int32_t i = r[0]; i <= r[3]; ++i)
                    in[std::size_t(i - 1 + g.n[0] * (j - 1 + g.n[1] * (kk - 1)))].push_back(start +
                                                                                            k);
    }
    PlainFill out;
    out.ranges = std::move(ranges);
    out.pointers.push_back(1);
    for (auto& c : in) {
        out.entries.insert(out.entries.end(), c.rbegin(), c.rend());
        out.pointers.push_back(static_cast<std::int32_t>(out.entries.size()) + 1);
    }
    return out;
}

// Faces of every layout (three or four corners, a repeated corner, higher-order nodes, a
// swept box, nodes off the grid and a NaN) in grids of one, a few and many cells per axis,
// with ranges of one, two and more cells, and a flat grid with cells on two axes only: the
// fill matches the plain one word for word.
TEST_F(FaceBuckets, EveryFaceLayoutFillsAsThePlainFill) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::int32_t nodes = 400, count = 150;
    // Nodes in clusters of eight about 0.03 across; a face takes the nodes of one cluster,
    // but one in six takes nodes anywhere.
    std::vector<double> x(3 * nodes), vel(3 * nodes);
    for (std::int32_t i = 0; i < nodes; ++i)
        for (std::size_t a = 0; a < 3; ++a)
            x[3 * std::size_t(i) + a] =
                i % 8 == 0 ? u(rng) : x[3 * std::size_t(i - i % 8) + a] + 0.03 * u(rng);
    for (auto& c : vel)
        c = u(rng) - 0.5;
    for (std::size_t i = 24; i < 32; ++i) { // clusters wholly below and above the grid
        x[3 * i] -= 5.0;
        x[3 * (i + 8) + 1] += 5.0;
    }
    x[3 * 17] = -3.0;             // off the low end
    x[3 * 18 + 1] = 4.0;          // off the high end
    x[3 * 19 + 2] = std::nan(""); // passed over
    fill(ip_node_coord, x);
    std::vector<std::int32_t> table, first{1}, extra;
    for (std::int32_t f = 1; f <= count; ++f) {
        const std::int32_t cluster = std::int32_t(rng() % (nodes / 8)) * 8;
        const auto node = [&] {
            return (f % 6 == 0 ? std::int32_t(rng() % nodes) : cluster + std::int32_t(rng() % 8)) +
                   1;
        };
        const std::int32_t a = node(), b = node(), c = node();
        std::int32_t d = node();
        while (d == c) // a fourth corner equal to the third makes a triangle
            d = node();
        const int layout = f % 5; // 1: three corners, 2: the third repeated, 3, 4: higher order
        const std::int32_t kind = layout == 3 ? 3 : layout == 4 ? 4 : layout == 1 ? 1 : 2;
        table.insert(table.end(), {a, b, c,
                                   layout == 1 || layout == 3 ? 0
                                   : layout == 2              ? c
                                                              : d,
                                   kind, kind});
        for (int e = 0; e < (kind == 3 ? 3 : kind == 4 ? 5 : 0); ++e)
            extra.push_back(node());
        first.push_back(static_cast<std::int32_t>(extra.size()) + 1);
    }
    fill(ip_face_1, table);
    fill(ip_face_4, first);
    fill(ip_face_5, extra);
    face_total = count;
    faces.clear();
    for (std::int32_t f = count; f >= 1; --f)
        faces.push_back(f);
    active.assign(count, 1);
    for (std::int32_t f = 3; f <= count; f += 7)
        active[std::size_t(f - 1)] = 0;

    const struct {
        std::int32_t target;
        double sweep;
        double z_top;
    } cases[] = {{1, 0.0, 1.0},   {8, 0.0, 1.0},  {120, 0.0, 1.0},
                 {150, 0.1, 1.0}, {60, 0.3, 1.0}, {30, 0.0, 0.0}};
    // Width 1 takes the faces' ranges pair by pair, 4 and up (where the CPU runs it) the
    // corners-only faces with x, y and z side by side.
    for (const std::int32_t width : {1, 4})
        for (const auto& c : cases) {
            if (!lane_width_runs(width)) continue;
            lane_width_select(width);
            BucketGrid g;
            for (int a = 0; a < 3; ++a)
                g.box[a + 3] = a == 2 ? c.z_top : 1.0;
            bucket_grid_dims(c.target, g);
            if (c.z_top == 0.0) { // flat: no cells, but counts on two axes
                g.n[0] = g.n[1] = 4;
                g.cell[0] = g.cell[1] = 0.25;
            }
            const double* v = c.sweep != 0.0 ? vel.data() : nullptr;
            // The scratch starts out as garbage, which nothing may depend on.
            std::vector<std::int32_t> pointers(count + 1, -1), entries(40 * count, -1),
                ranges(6 * count, -7), scratch(kBucketScratchPerFace * count, -123456789);
            std::int32_t retry = -1;
            float scale = 0.0f;
            face_bucket_fill(faces.data(), count, active.data(), ptr(ip_node_coord), v, c.sweep, g,
                             5, pointers.data(), entries.data(), ranges.data(), scratch.data(),
                             retry, scale);
            const PlainFill want = plain_fill(faces, active, ptr(ip_node_coord), v, c.sweep, g, 5,
                                              std::vector<std::int32_t>(6 * count, -7));
            ASSERT_EQ(retry, 0) << c.target << " width " << width;
            const auto cells = std::ptrdiff_t(g.cells());
            EXPECT_EQ(std::vector<std::int32_t>(pointers.begin(), pointers.begin() + cells + 1),
                      want.pointers)
                << c.target << " width " << width;
            EXPECT_EQ(std::vector<std::int32_t>(
                          entries.begin(), entries.begin() + std::ptrdiff_t(want.entries.size())),
                      want.entries)
                << c.target << " width " << width;
            EXPECT_EQ(ranges, want.ranges) << c.target << " width " << width;
            // The words past the placed entries and past the cells' pointers are output too:
            // untouched, and 0.
            EXPECT_TRUE(std::all_of(entries.begin() + std::ptrdiff_t(want.entries.size()),
                                    entries.end(), [](std::int32_t e) { return e == -1; }))
                << c.target << " width " << width;
            EXPECT_TRUE(std::all_of(pointers.begin() + cells + 1, pointers.end(),
                                    [](std::int32_t p) { return p == 0; }))
                << c.target << " width " << width;
            if (cells > 1) { // faces over more than one cell
                EXPECT_GT(want.entries.size(), std::size_t(count))
                    << c.target << " width " << width;
            }
        }
    lane_width_select(0);
}

// Every entry word in use: forty faces over all forty cells of a grid one cell wide along x.
// Each row then holds a single cell, and the last row's neighbour is the word past the last
// cell. The fill matches the plain one and stays within entries of exactly 40 words per face
// (an address sanitizer build catches a word written past them).
TEST_F(FaceBuckets, AFillThatUsesEveryEntryWord) {
    strip(40);
    const std::int32_t last = 2 * 41;
    std::vector<std::int32_t> table;
    for (std::int32_t f = 1; f <= 40; ++f)
        table.insert(table.end(), {1, last - 1, last, 2, 2, 2});
    fill(ip_face_1, table);
    grid.n[0] = 1;
    grid.n[1] = 40;
    grid.n[2] = 1;
    for (int a = 0; a < 3; ++a)
        grid.cell[a] = (grid.box[a + 3] - grid.box[a]) / grid.n[a];
    std::vector<std::int32_t> pointers(41, -1), entries(40 * 40, -1), ranges(240, -7),
        scratch(kBucketScratchPerFace * 40);
    std::int32_t retry = -1;
    float scale = 0.0f;
    face_bucket_fill(faces.data(), 40, active.data(), ptr(ip_node_coord), nullptr, 0.0, grid, 3,
                     pointers.data(), entries.data(), ranges.data(), scratch.data(), retry, scale);
    const PlainFill want = plain_fill(faces, active, ptr(ip_node_coord), nullptr, 0.0, grid, 3,
                                      std::vector<std::int32_t>(240, -7));
    ASSERT_EQ(retry, 0);
    ASSERT_EQ(want.entries.size(), entries.size());
    EXPECT_EQ(pointers, want.pointers);
    EXPECT_EQ(entries, want.entries);
    EXPECT_EQ(ranges, want.ranges);
}

// Faces over more than a thousand cells along an axis beside thousands of small ones: a
// grid of 2 x 1100 x 1 cells over a strip of 2200 faces, two of them stretched along y over
// the whole grid, one within the first column of cells and one across both. The fill
// matches the plain one at every width.
TEST_F(FaceBuckets, FacesOverMoreThanAThousandCellsFillAsThePlainFill) {
    const std::int32_t count = 2200;
    strip(count);
    std::vector<double> x(ptr(ip_node_coord), ptr(ip_node_coord) + 3 * 2 * (count + 1));
    const std::int32_t first_new = 2 * (count + 1) + 1;
    const double corners[4][2] = {{-0.3, 0.0}, {0.3, 0.0}, {0.3, 24.0}, {-0.3, 24.0}};
    for (double cx : {0.2, 1100.0})
        for (const auto& p : corners)
            x.insert(x.end(), {cx + p[0], p[1], 0.0});
    fill(ip_node_coord, x);
    for (int t = 0; t < 2; ++t) {
        const std::int32_t f = t == 0 ? 1 : 1100, n = first_new + 4 * t;
        for (int j = 0; j < 4; ++j)
            at(ip_face_1, 6 * std::int64_t{f - 1} + j + 1) = n + j;
    }
    active[7] = 0;
    grid.box[1] = -1.0;
    grid.box[4] = 27.0;
    grid.n[0] = 2;
    grid.n[1] = 1100;
    grid.n[2] = 1;
    for (int a = 0; a < 3; ++a)
        grid.cell[a] = (grid.box[a + 3] - grid.box[a]) / grid.n[a];
    for (const std::int32_t width : {1, 4}) {
        if (!lane_width_runs(width)) continue;
        lane_width_select(width);
        std::vector<std::int32_t> pointers(count + 1, -1), entries(40 * count, -1),
            ranges(6 * count, -7), scratch(kBucketScratchPerFace * count, -1);
        std::int32_t retry = -1;
        float scale = 0.0f;
        face_bucket_fill(faces.data(), count, active.data(), ptr(ip_node_coord), nullptr, 0.0, grid,
                         1, pointers.data(), entries.data(), ranges.data(), scratch.data(), retry,
                         scale);
        const PlainFill want = plain_fill(faces, active, ptr(ip_node_coord), nullptr, 0.0, grid, 1,
                                          std::vector<std::int32_t>(6 * count, -7));
        ASSERT_EQ(retry, 0) << "width " << width;
        for (int t = 0; t < 2; ++t) { // over every row, in one column or in both
            const std::int32_t* r = &ranges[6 * std::size_t(t == 0 ? 0 : 1099)];
            EXPECT_EQ(r[4] - r[1] + 1, 1100) << "width " << width;
            EXPECT_EQ(r[3] - r[0] + 1, t + 1) << "width " << width;
        }
        EXPECT_EQ(pointers, want.pointers) << "width " << width;
        EXPECT_EQ(std::vector<std::int32_t>(entries.begin(),
                                            entries.begin() + std::ptrdiff_t(want.entries.size())),
                  want.entries)
            << "width " << width;
        EXPECT_EQ(ranges, want.ranges) << "width " << width;
    }
    lane_width_select(0);
}

TEST(FaceNodeUtilities, BoxesReversalsWeightsAndGroupCounts) {
    const double x[] = {0, 0, 0, 1, 2, 3, -1, 5, 0.5, 9, 9, 9};
    const std::int32_t nodes[] = {1, 2, 3, 4};
    const std::int32_t selector[] = {1, 1, 1, 0}, excluded[] = {0, 0, 1, 0};
    double box[6];
    node_list_bbox(x, nodes, 4, nullptr, nullptr, box);
    EXPECT_EQ((std::vector<double>(box, box + 6)), (std::vector<double>{-1, 0, 0, 9, 9, 9}));
    node_list_bbox(x, nodes, 4, selector, excluded, box);
    EXPECT_EQ((std::vector<double>(box, box + 6)), (std::vector<double>{0, 0, 0, 1, 2, 3}));
    node_list_bbox(x, nodes, 0, nullptr, nullptr, box);
    EXPECT_EQ((std::vector<double>(box, box + 6)),
              (std::vector<double>{1e20, 1e20, 1e20, -1e20, -1e20, -1e20}));

    // Reversal: the table per kind, and twice restores the list (a triangle keeps its repeat).
    const struct {
        std::int32_t kind;
        std::vector<std::int32_t> reversed;
    } cases[] = {
        {1, {3, 2, 1, 1}},
        {2, {4, 3, 2, 1}},
        {3, {3, 2, 1, 5, 4, 6}},
        {4, {4, 3, 2, 1, 7, 6, 5, 8, 9}},
        {5, {3, 2, 1, 7, 6, 5, 4, 9, 8, 10}},
        {6, {4, 3, 2, 1, 10, 9, 8, 7, 6, 5, 12, 11, 16, 15, 14, 13}},
        {7, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        std::int32_t list[16];
        for (std::int32_t k = 0; k < 16; ++k)
            list[k] = k + 1;
        element_nodes_reverse(list, c.kind);
        EXPECT_EQ(std::vector<std::int32_t>(list, list + c.reversed.size()), c.reversed) << c.kind;
        element_nodes_reverse(list, c.kind);
        for (std::int32_t k = 0; k < 16; ++k) {
            if (c.kind == 1 && k == 3) {
                EXPECT_EQ(list[k], 3);
                continue;
            }
            EXPECT_EQ(list[k], k + 1) << c.kind << " slot " << k;
        }
    }

    const double sums[] = {0.0, 0.999999, 1.0, 1.0, 1.0, 0.99999999, 1.0, 0.0};
    for (std::int32_t kind = 0; kind <= 7; ++kind) {
        double w[16], sum = 0.0;
        face_node_weights(kind, w);
        for (double v : w)
            sum += v;
        EXPECT_NEAR(sum, sums[kind], 1e-12) << kind;
    }
    double w[16];
    face_node_weights(4, w);
    EXPECT_EQ((std::vector<double>{w[0], w[4], w[8], w[9]}),
              (std::vector<double>{0.027778, 0.111111, 0.444444, 0.0}));

    const std::pair<std::int32_t, bool> counts[] = {
        {-1, false}, {0, true}, {7, true}, {8, false}, {-2147483647 - 1, false}};
    for (const auto& [value, valid] : counts)
        EXPECT_EQ(group_count_valid(value), valid) << value;
}

} // namespace
