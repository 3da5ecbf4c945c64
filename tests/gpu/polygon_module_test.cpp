#include "gpu/polygon_module.hpp"

#include "core/smp.hpp"
#include "gpu/contact_point_set.hpp"
#include "gpu/kernel_contact_setup.hpp"
#include "support/host_devices.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace tervane;
using namespace tervane::gpu;
using ::testing::ElementsAre;

namespace {

// Face node lists (1-based, per face) that the module reads through its face-node source.
std::vector<std::vector<std::int32_t>> test_faces;

void test_face_nodes(std::int32_t f, std::int32_t* nodes) {
    std::fill(nodes, nodes + 16, 0);
    const auto& list = test_faces[static_cast<std::size_t>(f - 1)];
    std::copy(list.begin(), list.end(), nodes);
}

// A contact surface in the solver core's host arrays.
struct Surface {
    std::vector<double> x;               // three per node
    std::vector<std::int32_t> faceTable; // six words per face
    std::vector<std::int32_t> polyNodes; // three 1-based per polygon
    std::vector<std::int32_t> edges;     // three per polygon
    std::vector<std::int32_t> polyPart;  // 1-based
    std::vector<std::int32_t> polyFace;  // 1-based
    std::vector<float> faceCoords;       // six per polygon
    std::vector<float> thickness;        // per polygon
    std::vector<std::int32_t> partMat = {1};
    std::vector<std::int32_t> matType = {1};

    std::int32_t nodes() const { return static_cast<std::int32_t>(x.size() / 3); }
    std::int32_t polygons() const { return static_cast<std::int32_t>(polyPart.size()); }
    std::int32_t faces() const { return static_cast<std::int32_t>(faceTable.size() / 6); }

    std::int32_t node(double a, double b, double c) {
        x.insert(x.end(), {a, b, c});
        return nodes();
    }
    // kind: FaceKind (largest), smallest: the smallest kind among the face's elements.
    std::int32_t face(std::vector<std::int32_t> nodes, std::int32_t kind, std::int32_t smallest) {
        test_faces.push_back(nodes);
        std::int32_t corners[4] = {nodes[0], nodes[1], nodes[2], kind % 2 == 0 ? nodes[3] : 0};
        faceTable.insert(faceTable.end(),
                         {corners[0], corners[1], corners[2], corners[3], kind, smallest});
        return faces();
    }
    void polygon(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t f) {
        polyNodes.insert(polyNodes.end(), {a, b, c});
        edges.insert(edges.end(), {1, 0, 1});
        polyPart.push_back(1);
        polyFace.push_back(f);
        faceCoords.insert(faceCoords.end(), {1, 0, 0, 1, 0, 0});
        thickness.push_back(0.0f);
    }
    PolygonSetupParam record() {
        PolygonSetupParam r{};
        r.values[1] = nodes();
        r.values[2] = faces();
        r.values[3] = polygons();
        void* a[9] = {polyNodes.data(), edges.data(),      polyPart.data(),
                      polyFace.data(),  faceTable.data(),  partMat.data(),
                      matType.data(),   faceCoords.data(), thickness.data()};
        std::copy(a, a + 9, r.arrays);
        return r;
    }
};

// A flat n x n grid of unit squares in z = 0, each square a four-node face cut into two
// polygons.
Surface flat_grid(int n) {
    Surface s;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            s.node(i, j, 0);
    const auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const std::int32_t a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1),
                               d = id(i, j + 1);
            const std::int32_t f = s.face({a, b, c, d}, 2, 2);
            s.polygon(a, b, c, f);
            s.polygon(a, c, d, f);
        }
    return s;
}

template <class T> std::vector<T> host(const T* p, std::size_t n) {
    std::vector<T> out(n);
    copy_device_to_host(n, sizeof(T), p, out.data(), __FILE__, __LINE__);
    return out;
}

class Polygons : public testing_support::HostDevices {
  protected:
    void SetUp() override {
        HostDevices::SetUp();
        test_faces.clear();
    }
    std::unique_ptr<PolygonModule> make(Surface& s) {
        auto m =
            std::make_unique<PolygonModule>(s.record(), 0, 0, false, "gpu.info", test_face_nodes);
        m->allocate();
        m->upload(s.x.data());
        return m;
    }
    // One cycle: pre-pass, curvature, then the groups of slot 0.
    ContactPreParam pre(double speed, double dt, std::int32_t forced = 0) {
        ContactPreParam p{};
        normals.assign(4 * 4096, 0.0f);
        slides.assign(4096, 0.0f);
        p.contactNormal = normals.data();
        p.contactSlide = slides.data();
        p.contactRealData = reals;
        p.setupOutput = &distance;
        p.setupCount = &rebuild;
        p.setupSwitch = forced;
        p.preBound = speed;
        p.timeStep = dt;
        return p;
    }
    double reals[100]{};
    double distance = 0;
    std::int32_t rebuild = 0;
    std::vector<float> normals, slides;
};

TEST_F(Polygons, GroupLimitsAndBinCapacityFollowThePolygonCount) {
    struct Row {
        std::int32_t polygons, faces, min, max;
        std::int64_t capacity;
    };
    for (const Row& r :
         {Row{0, 0, 2, 3, 0}, Row{21999, 250000, 2, 3, 250000}, Row{22000, 5, 6, 15, 220000}}) {
        PolygonSetupParam rec{};
        rec.values[2] = r.faces;
        rec.values[3] = r.polygons;
        PolygonModule m(rec, 0, 0, false, "gpu.info");
        EXPECT_EQ(m.minGroups(), r.min) << r.polygons;
        EXPECT_EQ(m.maxGroups(), r.max);
        EXPECT_EQ(m.groupCount(0), r.min);
        EXPECT_EQ(m.groupCount(1), r.min);
        EXPECT_EQ(m.binCapacity(), r.capacity);
    }
    // Without polygons the per-bin and per-group buffers are still there.
    Surface none;
    auto m = make(none);
    EXPECT_NE(m->arrays().binCounts, nullptr);
    EXPECT_NE(m->arrays().binStart, nullptr);
    EXPECT_NE(m->arrays().groupWidths, nullptr);
}

TEST_F(Polygons, FlatFaceHasNoCurvatureAndItsPolygonsTheAreaAllowance) {
    Surface s = flat_grid(1);
    // A raised centre node on a nine-node face: its allowance is how far that node stands out.
    const std::int32_t base = s.nodes();
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i)
            s.node(2 + i, j, i == 1 && j == 1 ? 0.9 : 0.0);
    const auto q = [base](int i, int j) { return base + j * 3 + i + 1; };
    const std::int32_t f = s.face(
        {q(0, 0), q(2, 0), q(2, 2), q(0, 2), q(1, 0), q(2, 1), q(1, 2), q(0, 1), q(1, 1)}, 4, 4);
    s.polygon(q(0, 0), q(2, 0), q(2, 2), f);
    auto m = make(s);
    m->runPre(pre(1.0, 1e-3));
    std::vector<std::int32_t> signs(2, 1);
    std::vector<float> offsets(3, 0.0f);
    std::vector<std::int32_t> keys(6, 0);
    m->update(keys.data(), signs.data(), offsets.data());
    const auto faceCurv = host(m->arrays().faceCurvature, 2);
    const auto polyCurv = host(m->arrays().polygonCurvature, 3);
    const auto na = host(m->arrays().normalArea, 3);
    EXPECT_EQ(faceCurv[0].x, 0.0f);
    EXPECT_EQ(faceCurv[0].y, 0.0f);
    // Flat: 1e-6 sqrt(0.5) both ways; the normal of (P0-P1) x (P0-P2) points up (+z).
    const float t = static_cast<float>(std::sqrt(0.5f) * 1.0e-6);
    EXPECT_EQ(polyCurv[0].x, t);
    EXPECT_EQ(polyCurv[0].y, t);
    EXPECT_EQ(na[0].w, 0.5f);
    EXPECT_EQ(na[0].z, 1.0f);
    // Nine-node face: centroid at z = 0.1, the centre node 0.8 above it, the others 0.1 below.
    EXPECT_NEAR(faceCurv[1].x, 0.8f, 1e-6f);
    EXPECT_NEAR(faceCurv[1].y, 0.1f, 1e-6f);
    EXPECT_NEAR(polyCurv[2].x, 1.5f * faceCurv[1].x, 1e-5f);
}

TEST_F(Polygons, MarginScheduleRebuildsFirstForcedWithFactorOneAndOnlyDoublesOnAJump) {
    Surface s = flat_grid(1);
    auto m = make(s);
    m->velocityFactor = 4;
    // First pre-pass: a rebuild is pending, factor = the velocity factor.
    m->runPre(pre(10.0, 1e-3));
    const double m1 = 1e-3 * static_cast<double>(10.0f * 1.1f);
    EXPECT_EQ(rebuild, 1);
    EXPECT_EQ(distance, m1);
    EXPECT_EQ(reals[98], 2 * m1);
    EXPECT_EQ(m->searchMargin, static_cast<float>(2 * m1 * 4));
    // The search rebuilt: no rebuild while the margin lasts...
    m->rebuildPending = false;
    rebuild = 0;
    m->runPre(pre(10.0, 1e-3));
    EXPECT_EQ(rebuild, 0);
    // ...unless forced, which uses factor 1.
    m->runPre(pre(10.0, 1e-3, 1));
    EXPECT_EQ(rebuild, 1);
    EXPECT_EQ(m->searchMargin, static_cast<float>(2 * m1));
    // A millionfold jump of the speed only doubles the margin velocity.
    m->runPre(pre(10.0 * 2e6, 1e-3));
    EXPECT_EQ(m->marginVelocity, 20.0f);
    m->runPre(pre(30.0, 1e-3));
    EXPECT_EQ(m->marginVelocity, 30.0f);
}

struct Groups {
    std::vector<std::uint32_t> indices, keys;
    std::vector<std::int32_t> active, nodeFlags;
    Groups(const Surface& s)
        : indices(s.polyPart.size()), keys(s.polyPart.size()), active(s.polyPart.size(), 1),
          nodeFlags(s.x.size() / 3, 1) {}
};

TEST_F(Polygons, CollinearPolygonGetsBoxSizeZeroAndThousandfoldJumpDropsAPolygon) {
    Surface s = flat_grid(2);
    const std::int32_t a = s.node(5, 0, 0), b = s.node(6, 0, 0), c = s.node(7, 0, 0);
    s.polygon(a, b, c, 1); // collinear
    auto m = make(s);
    Groups g(s);
    m->runPre(pre(0.0, 1e-3));
    m->buildGroups(g.active.data(), g.nodeFlags.data(), s.x.data(), g.indices.data(), g.keys.data(),
                   1.0, 0, 0, 0);
    const float def = m->boxSizeSummary()[0];
    EXPECT_EQ(def, 1.0f); // the first polygon: unit extents, no margin yet
    auto size = host(m->arrays().boxSize, 9);
    auto ref = host(m->arrays().referenceSize, 9);
    EXPECT_EQ(size[8], 0.0f);
    EXPECT_EQ(ref[8], def);
    EXPECT_GT(size[0], 0.0f);
    // Polygon 0's first node flies off: its box grows more than a thousandfold.
    s.x[0] = -5000.0;
    m->runPre(pre(0.0, 1e-3));
    m->buildGroups(g.active.data(), g.nodeFlags.data(), s.x.data(), g.indices.data(), g.keys.data(),
                   2.0, 1, 0, 0);
    const auto flags = host(m->arrays().active, 9);
    size = host(m->arrays().boxSize, 9);
    EXPECT_EQ(flags[0] & 1, 0);
    EXPECT_EQ(size[0], m->boxSizeSummary()[0]);
    EXPECT_EQ(flags[2] & 1, 1); // a polygon away from that node stays
}

// The node box of the groups over the flagged nodes: a bound moves only on a value strictly
// beyond it, so of equal zeros the first flagged one stays; unflagged nodes and NaN count for
// nothing; the ninth node lies past the last full group of four.
TEST_F(Polygons, NodeBoxKeepsTheFirstFlaggedOfEqualZerosAndSkipsTheRest) {
    const float nan = std::nanf("");
    struct Change {
        int node, axis;
        double value;
    };
    struct Case {
        const char* name;
        std::vector<Change> changes;
        std::vector<int> unflagged;
        float box[6];
    } cases[] = {
        {"a first -0 stays", {{0, 2, -0.0}, {0, 0, -0.0}}, {}, {-0.0f, 2, 0, 2, -0.0f, -0.0f}},
        {"a later -0 does not replace +0", {{4, 2, -0.0}, {3, 0, -0.0}}, {}, {0, 2, 0, 2, 0, 0}},
        {"the first zero on the second node",
         {{0, 2, 0.25}, {1, 2, -0.0}},
         {},
         {0, 2, 0, 2, -0.0f, 0.25f}},
        {"unflagged nodes and NaN count for nothing",
         {{0, 2, -0.0}, {0, 0, -5.0}, {2, 1, 9.0}, {5, 2, nan}, {7, 0, nan}},
         {0, 2},
         {0, 2, 0, 2, 0, 0}},
        {"the node past the groups of four", {{8, 0, 3.0}, {8, 2, -0.5}}, {}, {0, 3, 0, 2, -0.5f, 0}},
    };
    for (const Case& c : cases) {
        Surface s = flat_grid(2);
        for (const Change& k : c.changes)
            s.x[static_cast<std::size_t>(3 * k.node + k.axis)] = k.value;
        auto m = make(s);
        Groups g(s);
        for (int n : c.unflagged)
            g.nodeFlags[static_cast<std::size_t>(n)] = 0;
        m->runPre(pre(0.0, 1e-3));
        const auto& groups = m->buildGroups(g.active.data(), g.nodeFlags.data(), s.x.data(),
                                            g.indices.data(), g.keys.data(), 1.0, 0, 0, 0);
        ASSERT_FALSE(groups.empty()) << c.name;
        EXPECT_EQ(std::memcmp(groups[0].nodeBox, c.box, sizeof c.box), 0)
            << c.name << ": " << groups[0].nodeBox[0] << " " << groups[0].nodeBox[1] << " "
            << groups[0].nodeBox[2] << " " << groups[0].nodeBox[3] << " "
            << groups[0].nodeBox[4] << " " << groups[0].nodeBox[5];
        test_faces.clear();
    }
}

// The ranges of sorted keys, both when every key is visited and when a few ranges over many keys
// are found by search: an absent key keeps (0, 0), the last key ends at the count; a key run
// may start at 0 or cross the 64-item marks.
TEST_F(Polygons, KeyRangesOfSortedKeysWithGapsAndAFewOrManyRanges) {
    struct Case {
        std::vector<std::uint32_t> runs; // keys 0, 1, ... each repeated runs[k] times
        std::uint64_t ranges;
    } cases[] = {
        {{0, 170, 0, 131}, 4}, // 301 keys, 4 ranges: searched
        {{3, 0, 5}, 4},        // 8 keys: item by item
        {{640}, 10},           // one key: searched
        {{250, 6}, 4},         // searched; the keys end before the last ranges
        {{40, 0, 60}, 3},      // item by item, the same gap
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> keys;
        std::vector<std::uint32_t> first, last;
        for (std::uint32_t k = 0; k < c.runs.size(); ++k) {
            first.push_back(static_cast<std::uint32_t>(keys.size()));
            keys.insert(keys.end(), c.runs[k], k);
            last.push_back(static_cast<std::uint32_t>(keys.size()));
        }
        std::vector<std::uint32_t> start(c.ranges + 2, 99u), end(c.ranges + 2, 99u);
        contact::launch_find_start_end(start.data(), end.data(), keys.data(), c.ranges,
                                       keys.size());
        for (std::uint64_t k = 0; k < c.ranges; ++k) {
            const bool present = k < c.runs.size() && c.runs[k] > 0;
            EXPECT_EQ(start[k], present ? first[k] : 0u) << keys.size() << " keys, key " << k;
            EXPECT_EQ(end[k], present ? last[k] : 0u) << keys.size() << " keys, key " << k;
        }
        EXPECT_EQ(start[c.ranges], 99u); // nothing past the ranges
    }
}

TEST_F(Polygons, BinAndGroupBoundariesBelongToTheLowerBinOrGroup) {
    // Bins of width 0.5 (4 bins); groups of widths 1 and 2.
    const std::vector<float> sizes = {0.5f, 0.50001f, 1.0f, 2.0f, 7.0f, 0.0f};
    std::vector<std::uint32_t> idx(6), key(6);
    for (std::uint64_t i = 0; i < 6; ++i)
        contact::set_box_size_order_even(i, sizes.data(), idx.data(), key.data(), 0.5f, 4);
    EXPECT_THAT(key, ElementsAre(0u, 1u, 1u, 3u, 3u, 0u));
    const float widths[2] = {1.0f, 2.0f};
    for (std::uint64_t i = 0; i < 6; ++i)
        contact::set_box_size_order(i, sizes.data(), idx.data(), key.data(), widths, 2);
    EXPECT_THAT(key, ElementsAre(0u, 0u, 0u, 1u, 1u, 0u));
    EXPECT_THAT(idx, ElementsAre(0u, 1u, 2u, 3u, 4u, 5u));
}

// Two groups over a few bins. When the moves alternate between two boundary sets the balancing
// stops at the set of lower total, whether it is reached second or was the start; otherwise it
// runs its bins / groups passes (equal totals are no alternation).
TEST(GroupBalancing, StopsOnAlternationAtTheLowerTotalElseAfterItsPasses) {
    struct Case {
        std::vector<std::int32_t> count;
        std::int32_t boundary; // the final bounds are {0, boundary, bins}
        float total;
    };
    const Case cases[] = {
        {{4, 0, 2, 0, 3, 3, 3, 5}, 5, 49.0f},             // 4 (52) and 5 (49) alternate
        {{3, 2, 3, 3, 4, 1, 4, 1, 1, 1}, 5, 69.0f},       // 5 (69), the start, and 4 (78)
        {{9, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, 58.0f},       // moves down to 3 and stays
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, 10, 9.0f},       // every set costs 9: all 5 passes
    };
    for (const Case& c : cases) {
        const auto bins = static_cast<std::int32_t>(c.count.size());
        std::int32_t bounds[3] = {0, bins / 2, bins};
        float cost[2] = {-1.0f, -1.0f};
        balance_group_bounds(c.count.data(), bins, 2, bounds, cost);
        EXPECT_THAT(bounds, ElementsAre(0, c.boundary, bins)) << "bins " << bins;
        EXPECT_EQ(cost[0] + cost[1], c.total) << "bins " << bins;
    }
}

TEST_F(Polygons, RequestedOneGroupTakesTheMaximumBoxSize) {
    Surface s = flat_grid(3);
    s.x[3 * 15 + 0] += 3.0; // one stretched corner: sizes differ
    auto m = make(s);
    Groups g(s);
    m->runPre(pre(1.0, 1e-3));
    const auto& groups = m->buildGroups(g.active.data(), g.nodeFlags.data(), s.x.data(),
                                        g.indices.data(), g.keys.data(), 1.0, 0, 0, 1);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].cellSize, m->boxSizeSummary()[2]);
    EXPECT_EQ(groups[0].count, s.polygons());
    EXPECT_EQ(groups[0].nodeBox[1], 6.0f);
}

TEST_F(Polygons, AllPolygonsInactiveGiveOneGroupWithTheFallbackSize) {
    Surface s = flat_grid(2);
    auto m = make(s);
    Groups g(s);
    std::vector<std::int32_t> none(8, 0);
    std::vector<float> coords(6 * 8, 0.0f);
    m->setActiveList(none.data(), s.polyNodes.data(), s.edges.data(), coords.data());
    m->runPre(pre(1.0, 1e-3));
    const auto& groups = m->buildGroups(none.data(), g.nodeFlags.data(), s.x.data(),
                                        g.indices.data(), g.keys.data(), 1.0, 0, 0, 0);
    EXPECT_EQ(m->boxSizeSummary()[2], 0.0f);
    EXPECT_EQ(m->groupCount(0), 1);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].count, 8);
    EXPECT_EQ(groups[0].cellSize, std::max(0.5f * m->searchMargin, 1.0e-6f));
    for (std::uint32_t k : g.keys)
        EXPECT_EQ(k, 0u);
}

TEST_F(Polygons, ArraysAreTheSameForAnyThreadCount) {
    std::vector<std::vector<char>> runs;
    for (int threads : {1, 2, 8}) {
        test_faces.clear();
        Surface s = flat_grid(60); // 7200 polygons: launches split over threads
        for (std::size_t k = 2; k < s.x.size(); k += 3)
            s.x[k] = 0.01 * std::sin(0.37 * static_cast<double>(k)) * (1 + k % 7);
        smp_start(threads);
        auto m = make(s);
        Groups g(s);
        std::vector<char> bytes;
        const auto add = [&bytes](const void* p, std::size_t n) {
            std::vector<char> h(n);
            copy_device_to_host(n, 1, p, h.data(), __FILE__, __LINE__);
            bytes.insert(bytes.end(), h.begin(), h.end());
        };
        std::vector<std::int32_t> signs(static_cast<std::size_t>(s.faces()), 1);
        std::vector<float> offsets(g.active.size(), 0.001f);
        std::vector<std::int32_t> keys(2 * g.active.size(), 0);
        for (int cycle = 0; cycle < 2; ++cycle) {
            m->runPre(pre(5.0, 1e-3));
            m->update(keys.data(), signs.data(), offsets.data());
            const auto& groups =
                m->buildGroups(g.active.data(), g.nodeFlags.data(), s.x.data(), g.indices.data(),
                               g.keys.data(), cycle + 1.0, cycle * 10, 0, 0);
            for (const PolygonGroup& r : groups)
                bytes.insert(bytes.end(), reinterpret_cast<const char*>(&r.cellSize),
                             reinterpret_cast<const char*>(&r.cellSize) + 4);
        }
        const std::size_t P = g.active.size();
        const auto& d = m->arrays();
        add(d.normalArea, P * 16);
        add(d.altitude, P * 4);
        add(d.polygonCurvature, P * 8);
        add(d.sphere, P * 16);
        add(d.sortedSphere, P * 16);
        add(d.faceCurvature, signs.size() * 8);
        bytes.insert(bytes.end(), reinterpret_cast<const char*>(g.indices.data()),
                     reinterpret_cast<const char*>(g.indices.data() + P));
        runs.push_back(bytes);
        m.reset();
        smp_stop();
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], runs[2]);
}

TEST_F(Polygons, FaceCodeAndNodeListComeFromTheLargestKindOnMixedFaces) {
    // A face shared by a linear and a quadratic element: FaceKind 3 (six nodes), smallest 1.
    Surface s;
    for (auto [a, b] :
         {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {0.5, 0.0}, {0.5, 0.5}, {0.0, 0.5}})
        s.node(a, b, 0);
    const std::int32_t f = s.face({1, 2, 3, 4, 5, 6}, 3, 1);
    s.polygon(1, 2, 3, f);
    auto m = make(s);
    EXPECT_EQ(m->faceNodeTotal(), 6);
    EXPECT_THAT(host(m->arrays().faceType, 1), ElementsAre(2));
    EXPECT_THAT(host(m->arrays().polygonFaceType, 1), ElementsAre(2));
    EXPECT_THAT(host(m->arrays().faceNodes, 6), ElementsAre(0, 1, 2, 3, 4, 5));
}

// Each kind's node positions (xi, eta) in face_nodes order land exactly on their node.
TEST(ContactPoints, EveryNodePositionOfEveryKindLandsOnItsNode) {
    const float t = 1.0f / 3.0f, h = 0.5f;
    const std::vector<std::vector<Float2>> at = {
        {{1, 0}, {0, 1}, {0, 0}},
        {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}},
        {{1, 0}, {0, 1}, {0, 0}, {h, h}, {0, h}, {h, 0}},
        {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, 0}},
        {{1, 0},
         {0, 1},
         {0, 0},
         {2 * t, t},
         {t, 2 * t},
         {0, 2 * t},
         {0, t},
         {t, 0},
         {2 * t, 0},
         {t, t}},
        {{-1, -1},
         {1, -1},
         {1, 1},
         {-1, 1},
         {-t, -1},
         {t, -1},
         {1, -t},
         {1, t},
         {t, 1},
         {-t, 1},
         {-1, t},
         {-1, -t},
         {-t, -t},
         {t, -t},
         {t, t},
         {-t, t}}};
    for (std::int32_t K = 1; K <= 6; ++K) {
        const auto& pos = at[static_cast<std::size_t>(K - 1)];
        const auto N = pos.size();
        std::vector<double> x(3 * N);
        std::vector<std::int32_t> nodes(N), points(N), starts(N, 0);
        for (std::size_t k = 0; k < N; ++k) {
            x[3 * k] = 1.0 + static_cast<double>(k);
            x[3 * k + 1] = 10.0 * static_cast<double>(k * k);
            x[3 * k + 2] = -2.0 * static_cast<double>(k);
            nodes[k] = static_cast<std::int32_t>(k);
            points[k] = static_cast<std::int32_t>(k);
        }
        std::vector<Float4> out4(N);
        std::vector<double> out8(3 * N);
        contact::launch_point(points.data(), pos.data(), starts.data(), nodes.data(), x.data(),
                              out4.data(), out8.data(), N, K, nullptr);
        for (std::size_t k = 0; k < N; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out8[3 * k + static_cast<std::size_t>(c)],
                            x[3 * k + static_cast<std::size_t>(c)],
                            1e-5 * (1 + std::abs(x[3 * k + static_cast<std::size_t>(c)])))
                    << "kind " << K << " node " << k;
    }
}

TEST_F(Polygons, PointSetGroupsByFaceCodeAndHandsPositionsToTheHostOnlyAtTheFirstRun) {
    // A four-node face with two polygons, the first holding both points, and a three-node face
    // whose polygon has none; no six-node face, so no group of its code.
    Surface s = flat_grid(1);
    const std::int32_t a = s.node(3, 0, 0), b = s.node(4, 0, 0), c = s.node(3, 1, 0);
    const std::int32_t f = s.face({a, b, c}, 1, 1);
    s.polygon(a, b, c, f);
    auto m = make(s);
    const std::vector<std::int32_t> pointIndex = {1, 3, 3, 3};
    const std::vector<double> local = {0.0, 0.0, 0.0, 1.0, 1.0, 0.0};
    const std::vector<float> thickness = {0.1f, 0.2f};
    ContactPointRecord r;
    r.pointCount = 2;
    r.polygonCount = 3;
    r.faceCount = 2;
    r.polygonFace = s.polyFace.data();
    r.faceTable = s.faceTable.data();
    r.pointIndex = pointIndex.data();
    r.localCoordinates = local.data();
    r.thickness = thickness.data();
    ContactPointSet points(r, 0, 0, false, "gpu.info");
    points.allocate();
    points.bind(*m, s.x.data());
    ASSERT_EQ(points.groups().size(), 2u);
    const ContactPointGroup t = points.groups()[0], g = points.groups()[1];
    EXPECT_EQ(t.faceCode, 1);
    EXPECT_EQ(t.polygonCount, 1);
    EXPECT_EQ(t.pointCount, 0);
    EXPECT_EQ(g.faceCode, 2);
    EXPECT_EQ(g.firstPolygon, 1);
    EXPECT_EQ(g.polygonCount, 2);
    EXPECT_EQ(g.firstPoint, 0);
    EXPECT_EQ(g.pointCount, 2);
    std::vector<double> first(6, -1.0), second(6, -1.0);
    ContactPreParam p{};
    p.setupReals1 = first.data();
    p.setupReals2 = second.data();
    EXPECT_EQ(second[0], -1.0);
    points.run(p, nullptr);
    // (0, 0) is the square's centre, (1, 1) its third corner, node 4.
    EXPECT_THAT(second, ElementsAre(0.5, 0.5, 0.0, 1.0, 1.0, 0.0));
    s.x[3 * 3] = 9.0; // node 4 moves: the device follows, the host list does not
    points.run(p, nullptr);
    EXPECT_EQ(second[3], 1.0);
    EXPECT_EQ(host(points.arrays().positions, 6)[3], 9.0);
    const auto cur = host(points.arrays().current, 2);
    EXPECT_EQ(cur[1].x, 9.0f);
    EXPECT_EQ(host(points.arrays().previous, 2)[1].x, 1.0f);
}

} // namespace

namespace {

// An all-rigid model groups each slot once, at its first call: the box extremes are not taken
// again for that slot, while a deformable model takes them every time.
TEST_F(Polygons, AllRigidModelGroupsEachSlotOnlyAtItsFirstCall) {
    for (const std::int32_t type : {4, 1}) {
        test_faces.clear();
        Surface s = flat_grid(2);
        s.matType = {type};
        auto m = make(s);
        EXPECT_EQ(m->allRigid(), type == 4);
        Groups g(s);
        m->runPre(pre(0.0, 1e-3));
        m->buildGroups(g.active.data(), g.nodeFlags.data(), s.x.data(), g.indices.data(),
                       g.keys.data(), 1.0, 0, 0, 0);
        const float first = m->boxSizeSummary()[2];
        s.x[3 * 8] += 4.0; // the far corner node: its polygons grow fivefold
        m->runPre(pre(0.0, 1e-3));
        m->buildGroups(g.active.data(), g.nodeFlags.data(), s.x.data(), g.indices.data(),
                       g.keys.data(), 2.0, 10, 0, 0);
        const float second = m->boxSizeSummary()[2];
        if (type == 4)
            EXPECT_EQ(second, first);
        else
            EXPECT_GT(second, 4.0f * first);
        // Slot 1's first call groups, rigid or not.
        m->buildGroups(g.active.data(), g.nodeFlags.data(), s.x.data(), g.indices.data(),
                       g.keys.data(), 3.0, 10, 1, 2);
        EXPECT_GT(m->boxSizeSummary()[2], 4.0f * first) << type;
    }
}

} // namespace

namespace {

// Eight items side by side must give each item the bits of its single form. The inputs mix
// what the bodies branch on within one block of eight: inactive flags (bit 0 and bit 2 clear,
// or only a high byte set), collinear and repeated corners, reference sizes that make a box
// jump a thousandfold, faces of mixed codes, an unknown code and a face without extent; 61
// polygons and 35 faces leave a short tail after the full blocks.
struct LaneInputs {
    std::uint32_t seed = 12345u;
    float next() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f; // [0, 1)
    }
    static constexpr std::int32_t kNodes = 40, kPolygons = 37, kAllPolygons = 75;
    static constexpr std::int32_t kPlainBlock = 64; // polygons 64..71: eight plain ones
    std::vector<double> x8;
    std::vector<Float4> x4;
    std::vector<Int4> polys;
    std::vector<std::int32_t> flags, faceNodes, faceStart, faceSign, faceType;
    std::vector<float> offsets, thickness, reference;
    std::vector<Float2> curvature;

    LaneInputs() {
        for (std::int32_t n = 0; n < kNodes; ++n) {
            const double p[3] = {4.0 * next() - 2.0, 4.0 * next() - 2.0, 0.1 * next()};
            x8.insert(x8.end(), p, p + 3);
            x4.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]),
                          static_cast<float>(p[2]), 0.0f});
        }
        // Nodes 37, 38, 39 on one line, exactly in floats too.
        for (std::int32_t n = 37; n < 40; ++n) {
            const double p[3] = {0.25 * (n - 36), 0.25, 0.0625};
            std::copy(p, p + 3, x8.begin() + 3 * n);
            x4[static_cast<std::size_t>(n)] = {static_cast<float>(p[0]), 0.25f, 0.0625f, 0.0f};
        }
        const auto node = [this] { return static_cast<std::int32_t>(next() * 37.0f); };
        const std::int32_t flagSet[] = {1, 1, 5, 4, 0, 0x100, 1, 0x101};
        const auto polygon = [&](std::int32_t p, std::int32_t flag) {
            const bool plain = p >= kPlainBlock && p < kPlainBlock + 8;
            Int4 r{node(), node(), node(), 0};
            if (plain) r = {p - kPlainBlock, p - kPlainBlock + 9, p - kPlainBlock + 21, 0};
            if (!plain && p % 9 == 4) r = {37, 38, 39, 0}; // collinear
            if (!plain && p % 11 == 6) r.z = r.y;         // a corner twice
            polys.push_back(r);
            flags.push_back(flag);
            offsets.push_back(0.01f * next());
            thickness.push_back(0.02f * next());
            curvature.push_back({0.05f * next(), 0.05f * next()});
            // 0: none yet; tiny: the box jumps a thousandfold; otherwise about the box size.
            reference.push_back(p % 5 == 0 ? 0.0f : (p % 7 == 3 ? 1.0e-6f : 2.0f * next()));
        };
        for (std::int32_t p = 0; p < kPolygons; ++p)
            polygon(p, flagSet[p % 8]);
        // Faces: 16 four-node, 3 three-node, 16 nine-node (the block of faces 16..23 mixes
        // codes, 24..31 is all nine-node), one of them with an unknown code, one flat to a
        // point.
        const auto face = [&](std::int32_t code, std::int32_t count) {
            faceStart.push_back(static_cast<std::int32_t>(faceNodes.size()));
            faceType.push_back(code);
            faceSign.push_back(next() < 0.5f ? 1 : -1);
            for (std::int32_t k = 0; k < count; ++k)
                faceNodes.push_back(node());
        };
        for (int f = 0; f < 16; ++f)
            face(1, 4);
        for (int f = 0; f < 3; ++f)
            face(0, 3);
        for (int f = 0; f < 16; ++f)
            face(3, 9);
        faceType[5] = 7;
        std::fill_n(faceNodes.begin() + faceStart[9], 4, 3);
        // Polygons 40..55 are two blocks with every lane active (their corners gathered
        // without a test per lane), collinear and repeated corners among them; 64..71 a block
        // of eight active polygons with extent, whose results go out in whole registers
        // (polygon 66 with a box that jumps, 65 and 70 without a reference).
        for (std::int32_t p = kPolygons; p < kAllPolygons; ++p)
            polygon(p, p % 2 == 0 ? 1 : 5);
    }
};

template <class T> bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

} // namespace

TEST_F(Polygons, LaneLaunchesGiveEveryPolygonAndFaceTheBitsOfItsSingleForm) {
    LaneInputs in;
    const std::size_t P = in.polys.size(), F = in.faceType.size();
    // Normals, areas and altitudes, launched on the float copy of the coordinates, item by item
    // on the doubles; the inactive and collinear keep what they held.
    std::vector<Float4> na(P, Float4{-7.0f, -7.0f, -7.0f, -7.0f}), naOne = na;
    std::vector<float> alt(P, -7.0f), altOne = alt;
    contact::launch_polygon_normal_area(in.flags.data(), in.polys.data(), in.x4.data(), na.data(),
                                        alt.data(), P, nullptr);
    for (std::size_t i = 0; i < P; ++i)
        contact::polygon_normal_area(i, in.flags.data(), in.polys.data(), in.x8.data(),
                                     naOne.data(), altOne.data());
    EXPECT_TRUE(same_bytes(na, naOne));
    EXPECT_TRUE(same_bytes(alt, altOne));
    EXPECT_EQ(na[4].x, -7.0f);  // inactive: untouched
    EXPECT_EQ(na[22].x, -7.0f); // collinear: untouched
    EXPECT_NE(na[0].x, -7.0f);
    EXPECT_EQ(na[49].x, -7.0f); // collinear in a block of active lanes
    EXPECT_NE(na[48].x, -7.0f);
    for (std::size_t i = LaneInputs::kPlainBlock; i < LaneInputs::kPlainBlock + 8; ++i)
        EXPECT_NE(na[i].w, -7.0f) << i;

    // Float coordinates: five blocks of eight nodes and a tail of five (the node after them
    // untouched).
    std::vector<Float4> x4(LaneInputs::kNodes + 5, Float4{-7.0f, -7.0f, -7.0f, -7.0f});
    std::vector<double> x8 = in.x8;
    for (int n = 0; n < 5; ++n)
        x8.insert(x8.end(), {1.0 / 3.0 + n, -1.0e-40, 1.0e39});
    x8.insert(x8.end(), {0.0, 0.0, 0.0});
    std::vector<Float4> x4One = x4;
    contact::launch_convert_coord_to_float(x8.data(), x4.data(), x4.size() - 1, nullptr);
    for (std::size_t n = 0; n + 1 < x4.size(); ++n)
        contact::convert_coord_to_float(n, x8.data(), x4One.data());
    EXPECT_TRUE(same_bytes(x4, x4One));
    EXPECT_EQ(x4.back().x, -7.0f);

    // Face allowances.
    std::vector<Float2> fc(F, Float2{-7.0f, -7.0f}), fcOne = fc;
    contact::launch_face_curvature(in.x4.data(), in.faceNodes.data(), in.faceStart.data(),
                                   in.faceSign.data(), in.faceType.data(), fc.data(), F, nullptr);
    for (std::size_t i = 0; i < F; ++i)
        contact::face_curvature(i, in.x4.data(), in.faceNodes.data(), in.faceStart.data(),
                                in.faceSign.data(), in.faceType.data(), fcOne.data());
    EXPECT_TRUE(same_bytes(fc, fcOne));
    EXPECT_EQ(fc[5].x, 0.0f); // unknown code
    EXPECT_EQ(fc[9].x, 0.0f); // all nodes at one point
    EXPECT_GT(fc[30].x + fc[30].y, 0.0f);

    // Polygon allowances from the faces' (polygon p on face (5 p) mod F) and the areas above.
    std::vector<std::int32_t> polygonFace(P);
    for (std::size_t p = 0; p < P; ++p)
        polygonFace[p] = static_cast<std::int32_t>(5 * p % F);
    std::vector<Float2> pc(P + 1, Float2{-7.0f, -7.0f}), pcOne = pc;
    contact::launch_polygon_curvature(polygonFace.data(), na.data(), fc.data(), pc.data(), P,
                                      nullptr);
    for (std::size_t i = 0; i < P; ++i)
        contact::polygon_curvature(i, polygonFace.data(), na.data(), fc.data(), pcOne.data());
    EXPECT_TRUE(same_bytes(pc, pcOne));
    EXPECT_GT(pc[64].x, 1.5f * fc[5 * 64 % F].x);
    EXPECT_EQ(pc[P].x, -7.0f);

    // Boxes, spheres and sizes, and the flags a thousandfold jump turns off.
    std::vector<std::int32_t> flags = in.flags, flagsOne = in.flags;
    std::vector<Float4> sphere(P, Float4{-7.0f, -7.0f, -7.0f, -7.0f}), sphereOne = sphere;
    std::vector<float> size(P, -7.0f), sizeOne = size, ref = in.reference, refOne = in.reference;
    const float def = 0.75f, half = 0.003f, tmax = 0.02f;
    contact::launch_polygon_bounding_box(flags.data(), in.offsets.data(), in.thickness.data(),
                                         in.polys.data(), in.x4.data(), sphere.data(), size.data(),
                                         ref.data(), in.curvature.data(), def, half, tmax, P,
                                         nullptr);
    for (std::size_t i = 0; i < P; ++i)
        contact::polygon_bounding_box(i, flagsOne.data(), in.offsets.data(), in.thickness.data(),
                                      in.polys.data(), in.x4.data(), sphereOne.data(),
                                      sizeOne.data(), refOne.data(), in.curvature.data(), def,
                                      half, tmax);
    EXPECT_TRUE(same_bytes(flags, flagsOne));
    EXPECT_TRUE(same_bytes(sphere, sphereOne));
    EXPECT_TRUE(same_bytes(size, sizeOne));
    EXPECT_TRUE(same_bytes(ref, refOne));
    EXPECT_EQ(size[22], 0.0f); // collinear
    EXPECT_EQ(ref[22], def);
    EXPECT_EQ(size[49], 0.0f);
    EXPECT_EQ(flags[3], 5); // polygon 3 (flag 4, reference 1e-6): its box jumped, bit 0 flipped
    EXPECT_EQ(size[3], def);
    EXPECT_EQ(flags[66], 0); // the same in the block of eight plain polygons
    EXPECT_EQ(size[66], def);
    EXPECT_GT(size[65], 0.0f);
    EXPECT_NE(size[65], def);
    EXPECT_NE(sphere[71].w, -7.0f);
    EXPECT_GT(size[1], 0.0f);
}

// After a teleport (which comes after the cycle's pre-pass) the next cycle's previous
// coordinates are where the nodes jumped to; a cycle without one keeps where they were.
TEST_F(Polygons, PreviousCoordinatesAfterATeleportShowNoJumpInTheNextCycle) {
    Surface s = flat_grid(1);
    auto m = make(s); // the module reads the node coordinates from s.x
    const auto xyz = [&](const Float4* p) {
        std::vector<float> out;
        for (const Float4& q : host(p, static_cast<std::size_t>(s.nodes())))
            out.insert(out.end(), {q.x, q.y, q.z});
        return out;
    };
    const auto floats = [&] {
        return std::vector<float>(s.x.begin(), s.x.end());
    };
    m->runPre(pre(1.0, 1e-3));
    const std::vector<float> before = floats();
    for (std::size_t k = 0; k < s.x.size(); k += 3)
        s.x[k] += 0.5; // ordinary motion
    m->runPre(pre(1.0, 1e-3));
    EXPECT_EQ(xyz(m->arrays().previous), before);
    EXPECT_EQ(xyz(m->arrays().current), floats());
    for (std::size_t k = 1; k < s.x.size(); k += 3)
        s.x[k] += 40.0; // the teleport, then the host hands over the moved coordinates
    m->setPreviousCoordinates(s.x.data());
    const std::vector<float> jumped = floats();
    m->runPre(pre(1.0, 1e-3));
    EXPECT_EQ(xyz(m->arrays().previous), jumped);
    EXPECT_EQ(xyz(m->arrays().current), jumped);
}
