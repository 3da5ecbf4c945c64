#include "gpu/contact_search_module.hpp"

#include "core/lane_width.hpp"
#include "core/smp.hpp"
#include "gpu/kernel_contact_search.hpp"
#include "gpu/polygon_module.hpp"
#include "model/face_shapes.hpp"
#include "support/host_devices.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

using namespace tervane;
using namespace tervane::gpu;

namespace {

std::vector<std::vector<std::int32_t>> faces;

void face_nodes_of(std::int32_t f, std::int32_t* nodes) {
    std::fill(nodes, nodes + 16, 0);
    const auto& list = faces[static_cast<std::size_t>(f - 1)];
    std::copy(list.begin(), list.end(), nodes);
}

// Two n x n plates of unit squares facing each other across a gap: the lower one (part 1) in
// z = 0 facing up, the upper one (part 2) in z = gap facing down. Every square is a four-node
// face cut into two polygons, each with one contact point at its centroid.
struct Plates {
    std::vector<double> x;
    std::vector<std::int32_t> faceTable, polyNodes, edges, polyPart, polyFace, pointIndex, keys;
    std::vector<std::int32_t> signs, active;
    std::vector<float> faceCoords, thickness, pointThickness, offsets;
    std::vector<double> local;
    std::vector<std::int32_t> partMat = {1, 1};
    std::vector<std::int32_t> matType = {1};

    std::int32_t polygons() const { return static_cast<std::int32_t>(polyPart.size()); }
    std::int32_t nodes() const { return static_cast<std::int32_t>(x.size() / 3); }
    std::int32_t faceCount() const { return static_cast<std::int32_t>(faceTable.size() / 6); }

    void polygon(const std::int32_t (&v)[3], const float (&xy)[6], std::int32_t part,
                 std::int32_t f) {
        polyNodes.insert(polyNodes.end(), {v[0], v[1], v[2]});
        edges.insert(edges.end(), {1, 1, 1});
        polyPart.push_back(part);
        polyFace.push_back(f);
        faceCoords.insert(faceCoords.end(), std::begin(xy), std::end(xy));
        thickness.push_back(0.0f);
        // The centroid of the polygon in face coordinates.
        local.insert(local.end(),
                     {(xy[0] + xy[2] + xy[4]) / 3.0, (xy[1] + xy[3] + xy[5]) / 3.0, 0.0});
        pointThickness.push_back(0.0f);
        keys.insert(keys.end(), {1, part});
        offsets.push_back(0.0f);
        active.push_back(1);
    }

    void plate(int n, double z, std::int32_t part, bool up) {
        const std::int32_t first = nodes();
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                x.insert(x.end(), {double(i), double(j), z});
        const auto id = [&](int i, int j) { return first + j * (n + 1) + i + 1; };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const std::int32_t a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1),
                                   d = id(i, j + 1);
                faces.push_back({a, b, c, d});
                faceTable.insert(faceTable.end(), {a, b, c, d, 2, 2});
                signs.push_back(1);
                const std::int32_t f = faceCount();
                if (up) {
                    polygon({a, b, c}, {-1, -1, 1, -1, 1, 1}, part, f);
                    polygon({a, c, d}, {-1, -1, 1, 1, -1, 1}, part, f);
                } else {
                    polygon({a, c, b}, {-1, -1, 1, 1, 1, -1}, part, f);
                    polygon({a, d, c}, {-1, -1, -1, 1, 1, 1}, part, f);
                }
            }
    }

    void finish() {
        pointIndex.clear();
        for (std::int32_t p = 0; p <= polygons(); ++p)
            pointIndex.push_back(p + 1);
    }

    PolygonSetupParam polygonRecord() {
        PolygonSetupParam r{};
        r.values[1] = nodes();
        r.values[2] = faceCount();
        r.values[3] = polygons();
        void* a[9] = {polyNodes.data(), edges.data(),      polyPart.data(),
                      polyFace.data(),  faceTable.data(),  partMat.data(),
                      matType.data(),   faceCoords.data(), thickness.data()};
        std::copy(a, a + 9, r.arrays);
        return r;
    }
    ContactSetupParam contactRecord(std::int32_t capacity) {
        ContactSetupParam r{};
        r.values[1] = nodes();
        r.values[2] = faceCount();
        r.values[3] = polygons();
        r.entry = polygons();
        r.p6 = capacity;
        void* a[9] = {polyNodes.data(), edges.data(),          polyPart.data(),
                      polyFace.data(),  faceTable.data(),      pointIndex.data(),
                      local.data(),     pointThickness.data(), nullptr};
        std::copy(a, a + 9, r.arrays);
        return r;
    }
};

class ContactSearch : public testing_support::HostDevices {
  protected:
    void SetUp() override {
        HostDevices::SetUp();
        faces.clear();
    }
    void TearDown() override {
        contact.reset();
        polygons.reset();
        HostDevices::TearDown();
    }

    void build(int n, double gap, std::int32_t capacity, std::int32_t debug = 0,
               const std::string& report = "gpu.info") {
        s = Plates{};
        s.plate(n, 0.0, 1, true);
        s.plate(n, gap, 2, false);
        s.finish();
        polygons =
            std::make_unique<PolygonModule>(s.polygonRecord(), 0, 0, false, report, face_nodes_of);
        polygons->allocate();
        polygons->upload(s.x.data());
        contact =
            std::make_unique<ContactModule>(s.contactRecord(capacity), debug, 0, false, report);
        contact->allocate();
        contact->initialise(*polygons, s.x.data());
        const auto P = static_cast<std::size_t>(s.polygons());
        normals.assign(4 * P, 0.0f);
        slides.assign(P, 0.0f);
        positions.assign(3 * P, 0.0);
        previous.assign(3 * P, 0.0);
        pairs.assign(4 * P, -1);
        data.assign(16 * P, -1.0f);
        slots = 0;
        time = 0.0;
    }

    // One cycle: the pre-passes, the curvature update, the search and the wait; between runs
    // after the contact pre-pass.
    void cycle(double speed = 10.0, double dt = 0.01, const std::function<void()>& between = {}) {
        ContactPreParam pre{};
        pre.contactNormal = normals.data();
        pre.contactSlide = slides.data();
        pre.setupReals1 = positions.data();
        pre.setupReals2 = previous.data();
        pre.contactRealData = reals;
        pre.setupOutput = &distance;
        pre.setupCount = &request;
        pre.preBound = speed;
        pre.timeStep = dt;
        polygons->runPre(pre);
        polygons->update(s.keys.data(), s.signs.data(), s.offsets.data());
        contact->runPre(pre);
        if (between) between();
        ContactSearchParam p{};
        p.arrays1[0] = pairs.data();
        p.arrays1[1] = data.data();
        p.arrays1[2] = s.active.data();
        p.arrays1[5] = s.x.data();
        p.arrays2[0] = &slots;
        p.p13 = dt;
        p.p14 = time;
        contact->runSearch(p);
        contact->wait();
        time += dt;
    }

    Plates s;
    std::unique_ptr<PolygonModule> polygons;
    std::unique_ptr<ContactModule> contact;
    std::vector<float> normals, slides, data;
    std::vector<double> positions, previous;
    std::vector<std::int32_t> pairs;
    std::int32_t slots = 0, request = 0;
    double reals[100]{}, distance = 0.0, time = 0.0;
};

TEST_F(ContactSearch, EachPointPairsWithThePolygonAcrossTheGap) {
    build(2, 0.05, 30);
    cycle();
    const auto n = static_cast<std::size_t>(s.polygons());
    ASSERT_GT(contact->broadMax(), 0u);
    EXPECT_EQ(slots, static_cast<std::int32_t>(std::min<std::uint64_t>(contact->broadMax(), 4)));
    EXPECT_EQ(contact->fineSearches(), 1);
    // Polygon k of the lower plate lies under polygon n/2 + k of the upper one: each point's
    // nearest pair is the polygon across (non-penetrating, 0.05 away), at its own centroid.
    for (std::size_t q = 0; q < n; ++q) {
        const std::size_t across = q < n / 2 ? q + n / 2 : q - n / 2;
        EXPECT_EQ(pairs[q], static_cast<std::int32_t>(across + 1)) << q;
        EXPECT_NEAR(data[4 * q + 2], -0.05f, 1e-6f) << q;
        EXPECT_NEAR(data[4 * q], s.local[3 * across], 1e-5) << q;
        EXPECT_NEAR(data[4 * q + 1], s.local[3 * across + 1], 1e-5) << q;
    }
    // The downloads of the pre-pass reached the host: point coordinates and normals.
    EXPECT_NEAR(positions[2], 0.0, 1e-12);
    EXPECT_NEAR(positions[3 * (n / 2) + 2], 0.05, 1e-7);
    EXPECT_FLOAT_EQ(normals[2], 1.0f);
    EXPECT_FLOAT_EQ(normals[4 * (n / 2) + 2], -1.0f);
}

// Full lists: with a velocity factor of 5 the broad phase is repeated at factors 3 and 1 and
// then stops; at factor 1 there is no retry. Either way the next search rebuilds.
TEST_F(ContactSearch, FullListsRetryWithSmallerFactors) {
    struct Row {
        std::int32_t factor, retries;
        float margin; // 2 dt v times the last factor (1.1 v at the pre-pass)
    } rows[] = {{5, 2, 0.01f * 2.0f * 10.0f}, {1, 0, 2.0f * 0.01f * 11.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.factor);
        build(2, 0.05, 1);
        polygons->velocityFactor = r.factor;
        cycle();
        EXPECT_EQ(contact->broadMax(), 1u);
        EXPECT_EQ(contact->lastRetries(), r.retries);
        EXPECT_EQ(polygons->velocityFactor, 1);
        EXPECT_FLOAT_EQ(polygons->searchMargin, r.margin);
        EXPECT_TRUE(polygons->rebuildPending);
        EXPECT_EQ(contact->broadSearches(), 1 + r.retries);
    }
}

TEST_F(ContactSearch, VelocityFactorFollowsHowFullTheListsAre) {
    struct Row {
        std::int32_t factor, max;
        std::uint64_t broad;
        std::int32_t capacity, after;
        bool rebuild;
    } rows[] = {
        {5, 8, 24, 30, 3, true},  // 80 %
        {5, 8, 18, 30, 4, true},  // 60 %
        {5, 8, 17, 30, 5, false}, // below
        {1, 8, 30, 30, 1, true},  // never below 1
        {3, 8, 0, 30, 5, false},  // nothing found: grows by 2
        {8, 8, 0, 30, 8, false},  // at its maximum
        {1, 8, 0, 0, 2, false},   // no capacity: 1 becomes 2
    };
    for (const Row& r : rows) {
        bool rebuild = false;
        EXPECT_EQ(ContactModule::adaptFactor(r.factor, r.max, r.broad, r.capacity, rebuild),
                  r.after)
            << r.factor << " " << r.broad;
        EXPECT_EQ(rebuild, r.rebuild) << r.factor << " " << r.broad;
    }
}

TEST_F(ContactSearch, PlatesApartFindNothingAndDownloadNothing) {
    build(2, 50.0, 30);
    pairs.assign(pairs.size(), 7);
    cycle();
    EXPECT_EQ(contact->broadMax(), 0u);
    EXPECT_EQ(slots, 0);
    EXPECT_EQ(contact->fineSearches(), 0);
    EXPECT_EQ(contact->slotsDownloaded(), 0u);
    EXPECT_THAT(pairs, ::testing::Each(7));
}

// The host results are cleared on a worker from the pre-pass on, while the search goes on: the
// slot distances it clears are those of the search before the pre-pass, however far the next
// search has got when the worker starts. Here that search rebuilds and downloads no slots.
TEST_F(ContactSearch, HostClearingTakesTheSlotsOfTheSearchBeforeThePrePass) {
    build(2, 0.05, 30);
    cycle();
    const std::uint64_t earlier = contact->slotsDownloaded();
    ASSERT_GT(earlier, 0u);
    for (std::size_t k = 2; k < s.x.size(); k += 3)
        if (s.x[k] > 0.01) s.x[k] += 50.0; // the upper plate far away
    polygons->upload(s.x.data());
    cycle(10.0, 0.01, [this] { polygons->rebuildPending = true; });
    ASSERT_EQ(contact->slotsDownloaded(), 0u);
    const auto points = static_cast<std::size_t>(s.polygons());
    std::vector<float> force(3 * static_cast<std::size_t>(s.nodes()), 1.0f),
        distances(contact::kPairSlots * points, 1.0f);
    contact->clearHostResults(force.data(), distances.data());
    EXPECT_THAT(force, ::testing::Each(0.0f));
    EXPECT_EQ(std::count(distances.begin(), distances.end(), 0.0f),
              static_cast<std::ptrdiff_t>(earlier * points));
    EXPECT_TRUE(std::all_of(distances.begin() + static_cast<std::ptrdiff_t>(earlier * points),
                            distances.end(), [](float d) { return d == 1.0f; }));
}

TEST_F(ContactSearch, SameListsAndPairsForAnyThreadCount) {
    // 2 x 64 x 64 x 2 points: several launch ranges.
    std::vector<std::int32_t> first;
    std::vector<float> firstData;
    for (const std::int32_t threads : {1, 4}) {
        smp_start(threads);
        build(64, 0.05, 30);
        cycle();
        cycle(12.0);
        smp_stop();
        if (threads == 1) {
            // Every point has the polygon across as its first pair.
            EXPECT_EQ(std::count(pairs.begin(), pairs.begin() + s.polygons(), 0), 0);
            first = pairs;
            firstData = data;
            continue;
        }
        EXPECT_TRUE(pairs == first);
        EXPECT_TRUE(std::memcmp(data.data(), firstData.data(), data.size() * sizeof(float)) == 0);
    }
}

TEST_F(ContactSearch, GridCountsStayWithinTheCellLimit) {
    Plates p;
    for (int k = 0; k < 100; ++k)
        p.polygon({1, 1, 1}, {0, 0, 0, 0, 0, 0}, 1, 1);
    p.finish();
    ContactModule m(p.contactRecord(30), 0, 0, false, "gpu.info");
    ASSERT_EQ(m.cellLimit(), 1000);
    struct Row {
        float box[6];
        float width;
        std::uint32_t count[3], neighbour[3];
    } rows[] = {
        // Floor counts 40^3 rescaled by the cube root, then reduced to at most 1000.
        {{0, 40, 0, 40, 0, 40}, 1.0f, {0, 0, 0}, {1, 1, 1}},
        // 41 x 41 x 1: rescaled to 34 x 34 x 1, the tied axes drop together to 31.
        {{0, 41, 0, 41, 0, 1}, 1.0f, {31, 31, 1}, {1, 1, 0}},
        // An extent below the box width: one cell and no neighbours on that axis.
        {{0, 5, 0, 5, 0, 0.5f}, 1.0f, {5, 5, 1}, {1, 1, 0}},
        // Floor counts 2^22 on each axis: their product, 2^66, wraps an 8-byte integer to 0.
        {{0, 1, 0, 1, 0, 1}, 1.0f / 4194304.0f, {0, 0, 0}, {1, 1, 1}},
        // Floor counts past the 4-byte range (a near-zero width, as from degenerate boxes).
        {{-0.025f, 0.025f, -0.025f, 0.025f, -0.025f, 0.025f}, 1.0e-17f, {0, 0, 0}, {1, 1, 1}},
    };
    for (const Row& r : rows) {
        const ContactGridParams g = m.buildGrid(r.box, 0.0f, r.width, 1e-3f, 0.5f, 100, 0);
        const double cells = static_cast<double>(g.count[0]) * g.count[1] * g.count[2];
        EXPECT_LE(cells, 1000.0);
        if (r.count[0] != 0) {
            EXPECT_EQ(g.count[0], r.count[0]);
            EXPECT_EQ(g.count[1], r.count[1]);
            EXPECT_EQ(g.count[2], r.count[2]);
        } else {
            EXPECT_EQ(g.count[0], g.count[1]);
            EXPECT_EQ(g.count[1], g.count[2]);
            EXPECT_GE(cells, 729.0);
        }
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(g.neighbour[a], r.neighbour[a]) << a;
            EXPECT_FLOAT_EQ(g.cellSize[a] * static_cast<float>(g.count[a]), g.extent[a]);
        }
        EXPECT_FLOAT_EQ(g.time, 0.5f);
    }
}

// The local coordinates of the nodes of a face of each device code 0..5.
const std::vector<std::vector<Float2>>& face_local_nodes() {
    static const std::vector<Float2> tri3 = {{1, 0}, {0, 1}, {0, 0}};
    const float t = 1.0f / 3.0f, u = 2.0f / 3.0f;
    static const std::vector<std::vector<Float2>> local = {
        tri3,
        {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}},
        {{1, 0}, {0, 1}, {0, 0}, {0.5f, 0.5f}, {0, 0.5f}, {0.5f, 0}},
        {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, 0}},
        {{1, 0}, {0, 1}, {0, 0}, {u, t}, {t, u}, {0, u}, {0, t}, {t, 0}, {u, 0}, {t, t}},
        {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-t, -1}, {t, -1}, {1, -t}, {1, t}, {t, 1},
         {-t, 1}, {-1, t}, {-1, -t}, {-t, -t}, {t, -t}, {t, t}, {-t, t}},
    };
    return local;
}

// The fine search on single triangles of kind 0 (three-node faces) in z = h, one candidate slot
// each, for a point at the origin.
struct FineWorld {
    std::vector<Float4> nodes, previousNodes;
    std::vector<Int4> polys;
    std::vector<std::int32_t> faceNodes, faceStart, faceType, keys;
    std::vector<Float2> faceCoords;
    std::vector<Float4> normalArea;
    std::vector<float> altitude, offsets, polyThickness;
    std::vector<std::uint32_t> candidates, broad, pairCount;
    std::vector<std::int32_t> pairList, owner;
    std::vector<Float4> pairData, points, previousPoints;
    std::vector<float> pointThickness;
    std::vector<contact::TriangleFrame> frames;

    float ownerAltitude = 0.0f;

    // A triangle with its centroid at (0, 0), at height h, facing up (normal +z).
    void triangle(float h, std::int32_t side = 1) {
        triangle_at({-1.0f, -1.0f}, {2.0f, -1.0f}, {-1.0f, 2.0f}, h, 4.5f, side);
    }
    // Corners A, B, C counter-clockwise seen from above, at height h, facing up.
    void triangle_at(Float2 A, Float2 B, Float2 C, float h, float area, std::int32_t side = 1) {
        const auto base = static_cast<std::int32_t>(nodes.size());
        nodes.push_back({A.x, A.y, h, 0});
        nodes.push_back({B.x, B.y, h, 0});
        nodes.push_back({C.x, C.y, h, 0});
        previousNodes = nodes;
        polys.push_back({base, base + 1, base + 2, 0});
        faceStart.push_back(static_cast<std::int32_t>(faceNodes.size()));
        faceNodes.insert(faceNodes.end(), {base, base + 1, base + 2});
        faceType.push_back(0);
        keys.insert(keys.end(), {2, side});
        faceCoords.insert(faceCoords.end(), {{1, 0}, {0, 1}, {0, 0}});
        normalArea.push_back({0, 0, 1.0f, area});
        altitude.push_back(3.0f);
        offsets.push_back(0.0f);
        polyThickness.push_back(0.0f);
    }

    // A flat face of the device code in z = h, facing up, its nodes at their local positions
    // less `at`, so that the point (0, 0) lies at the local coordinates `at`; its polygon is
    // the triangle of the first three nodes (for a quadrilateral the half below the diagonal).
    void flat_face(std::int32_t code, Float2 at, float h) {
        const auto& nodesOf = face_local_nodes()[static_cast<std::size_t>(code)];
        const auto base = static_cast<std::int32_t>(nodes.size());
        faceStart.push_back(static_cast<std::int32_t>(faceNodes.size()));
        for (std::size_t k = 0; k < nodesOf.size(); ++k) {
            nodes.push_back({nodesOf[k].x - at.x, nodesOf[k].y - at.y, h, 0});
            faceNodes.push_back(base + static_cast<std::int32_t>(k));
        }
        previousNodes = nodes;
        polys.push_back({base, base + 1, base + 2, 0});
        faceType.push_back(code);
        keys.insert(keys.end(), {2, 1});
        faceCoords.insert(faceCoords.end(), nodesOf.begin(), nodesOf.begin() + 3);
        normalArea.push_back({0, 0, 1.0f, code % 2 == 0 ? 0.5f : 2.0f});
        altitude.push_back(3.0f);
        offsets.push_back(0.0f);
        polyThickness.push_back(0.0f);
    }

    // One point at (0, 0, z), its candidates the triangles in order.
    std::vector<std::int32_t> search(float z, float time, std::uint64_t broadMax = 0) {
        const auto c = static_cast<std::uint32_t>(polys.size());
        candidates.resize(c);
        for (std::uint32_t k = 0; k < c; ++k)
            candidates[k] = k;
        broad = {c};
        pairCount = {0};
        pairList.assign(4, 0);
        pairData.assign(4, Float4{});
        // The owner: a polygon of its own, with no altitude.
        owner = {static_cast<std::int32_t>(polys.size())};
        altitude.push_back(ownerAltitude);
        offsets.push_back(0.0f);
        points = {{0.0f, 0.0f, z, 0}};
        previousPoints = points;
        pointThickness = {0.0f};
        frames.resize(polys.size());
        contact::launch_contact_polygon_frames(frames.data(), polys.data(), normalArea.data(),
                                               nodes.data(), polys.size(), nullptr);
        contact::FineArrays a{candidates.data(),
                              pairList.data(),
                              pairData.data(),
                              broad.data(),
                              pairCount.data(),
                              owner.data(),
                              faceNodes.data(),
                              faceStart.data(),
                              polys.data(),
                              keys.data(),
                              faceType.data(),
                              altitude.data(),
                              offsets.data(),
                              pointThickness.data(),
                              polyThickness.data(),
                              faceCoords.data(),
                              normalArea.data(),
                              nodes.data(),
                              previousNodes.data(),
                              points.data(),
                              previousPoints.data(),
                              frames.data(),
                              1.0f,
                              1,
                              time};
        contact::launch_contact_fine_search(a, broadMax ? broadMax : c, nullptr);
        altitude.pop_back();
        offsets.pop_back();
        std::vector<std::int32_t> out(pairList.begin(), pairList.begin() + pairCount[0]);
        return out;
    }
};

TEST_F(ContactSearch, FineSearchSelectsThreePenetratingAndTheNearestOther) {
    struct Row {
        const char* what;
        std::vector<float> heights; // candidate triangles facing up, in slot order
        float z;
        std::vector<std::int32_t> pairs;
    } rows[] = {
        // Behind four faces: the deepest (0.4) is dropped, the rest by penetration.
        {"four penetrating", {0.4f, 0.1f, 0.3f, 0.2f}, 0.0f, {2, 4, 3}},
        {"equal penetrations keep the earlier slot", {0.2f, 0.2f}, 0.0f, {1, 2}},
        // On the face, zero thickness: e = 0, the non-penetrating pair.
        {"on the face", {0.0f}, 0.0f, {1}},
        {"three behind, two in front", {-0.3f, 0.2f, -0.1f, 0.1f, 0.3f}, 0.0f, {4, 2, 5, 3}},
    };
    for (const Row& r : rows) {
        FineWorld w;
        for (const float h : r.heights)
            w.triangle(h);
        EXPECT_EQ(w.search(r.z, 1.0f), r.pairs) << r.what;
    }
    FineWorld on;
    on.triangle(0.0f);
    on.search(0.0f, 1.0f);
    EXPECT_EQ(on.pairData[0].z, 0.0f);
    EXPECT_NEAR(on.pairData[0].x, 1.0f / 3.0f, 1e-6f); // (0, 0) in the triangle's coordinates
}

TEST_F(ContactSearch, FineSearchEdgeCases) {
    {
        // A two-sided polygon turns its normal towards the point on either side; a one-sided
        // one counts the point behind it as penetrating.
        for (const float z : {0.1f, -0.1f}) {
            FineWorld w;
            w.triangle(0.0f, 100);
            ASSERT_EQ(w.search(z, 1.0f), std::vector<std::int32_t>{1}) << z;
            EXPECT_NEAR(w.pairData[0].z, -0.1f, 1e-6f) << z;
        }
        FineWorld w;
        w.triangle(0.0f);
        w.search(-0.1f, 1.0f);
        EXPECT_NEAR(w.pairData[0].z, 0.1f, 1e-6f);
    }
    {
        // Deep behind a face (q = 2 > the height 5/3 of vertex A) with the projection 0.12
        // beyond the edge opposite A: rejected at time 0, where the margins stay 0.1, and
        // accepted later, when the penetration widens them.
        for (const float t : {0.0f, 1.0f}) {
            FineWorld w;
            w.ownerAltitude = 5.0f;
            w.triangle_at({-0.2f - 5.0f / 3.0f, 0.0f}, {-0.2f, -0.3f}, {-0.2f, 0.3f}, 2.0f, 0.5f);
            EXPECT_EQ(w.search(0.0f, t).size(), t > 0.0f ? 1u : 0u) << t;
        }
    }
    {
        // No candidates, and a broad maximum above the largest capacity: no pair at all.
        FineWorld w;
        EXPECT_TRUE(w.search(0.0f, 1.0f, 1).empty());
        w.triangle(0.1f);
        EXPECT_TRUE(w.search(0.0f, 1.0f, 46).empty());
        EXPECT_EQ(w.pairList[0], 0);
    }
}

// Each face code projects on its own nodes and shape functions: a point 0.05 behind a flat face
// of any code pairs with it at the local coordinates it lies at.
TEST_F(ContactSearch, FineSearchProjectsOnTheFaceOfEachCode) {
    for (std::int32_t code = 0; code <= 5; ++code) {
        const Float2 at = code % 2 == 0 ? Float2{0.5f, 0.25f} : Float2{0.4f, -0.3f};
        FineWorld w;
        w.flat_face(code, at, 0.05f);
        ASSERT_EQ(w.search(0.0f, 1.0f), std::vector<std::int32_t>{1}) << code;
        EXPECT_NEAR(w.pairData[0].x, at.x, 1e-5f) << code;
        EXPECT_NEAR(w.pairData[0].y, at.y, 1e-5f) << code;
        EXPECT_NEAR(w.pairData[0].z, 0.05f, 1e-6f) << code;
    }
}

// Many points on one thread and on four, each against a dozen curved faces of mixed codes that
// overlap around it, both faces and points in motion: the host launch, which projects the
// candidates of a block of points side by side, gives the per-point body's pairs, data and
// counts bit for bit at every lane width, across blocks (more points and candidates than one
// block holds) and across launch ranges.
TEST_F(ContactSearch, HostFineSearchGivesThePerPointBodysListsAtEveryWidth) {
    const auto& local = face_local_nodes();
    std::uint64_t seed = 12345;
    const auto rnd = [&seed] { // in [0, 1)
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(seed >> 40) / 16777216.0f;
    };
    FineWorld w;
    constexpr int kFaces = 60;
    for (int f = 0; f < kFaces; ++f) {
        const std::int32_t code = f % 6;
        const auto& L = local[static_cast<std::size_t>(code)];
        const float ox = 0.6f * rnd() - 0.3f, oy = 0.6f * rnd() - 0.3f, h = 0.3f * rnd() - 0.15f;
        const float bend = 0.2f * rnd() - 0.1f;
        const auto base = static_cast<std::int32_t>(w.nodes.size());
        w.faceStart.push_back(static_cast<std::int32_t>(w.faceNodes.size()));
        for (std::size_t k = 0; k < L.size(); ++k) {
            const float x = 1.3f * L[k].x + ox, y = 1.3f * L[k].y + oy;
            w.nodes.push_back({x, y, h + bend * (x * x - 0.5f * y * y), 0});
            w.previousNodes.push_back({x - 0.002f, y, h + 0.003f, 0});
            w.faceNodes.push_back(base + static_cast<std::int32_t>(k));
        }
        w.polys.push_back({base, base + 1, base + 2, f % 8});
        w.faceType.push_back(code);
        w.keys.insert(w.keys.end(), {2, f % 7 == 0 ? 100 : 1});
        w.faceCoords.insert(w.faceCoords.end(), L.begin(), L.begin() + 3);
        const Float4 A = w.nodes[base], B = w.nodes[base + 1], C = w.nodes[base + 2];
        const float u[3] = {A.x - B.x, A.y - B.y, A.z - B.z},
                    v[3] = {A.x - C.x, A.y - C.y, A.z - C.z};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                      u[0] * v[1] - u[1] * v[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const float s = n[2] < 0.0f ? -1.0f : 1.0f; // every polygon facing up
        w.normalArea.push_back({s * n[0] / len, s * n[1] / len, s * n[2] / len, 0.5f * len});
        w.altitude.push_back(0.5f);
        w.offsets.push_back(0.01f);
        w.polyThickness.push_back(f % 3 == 0 ? 0.005f : 0.0f);
    }
    // The points' owners: one polygon of their own past the faces.
    const auto ownerPolygon = static_cast<std::int32_t>(w.polys.size());
    w.altitude.push_back(0.2f);
    w.offsets.push_back(0.02f);
    constexpr std::uint64_t kPoints = 9000, kSlots = 12;
    w.candidates.resize(kSlots * kPoints);
    w.broad.resize(kPoints);
    for (std::uint64_t i = 0; i < kPoints; ++i) {
        const float x = 1.6f * rnd() - 0.8f, y = 1.6f * rnd() - 0.8f, z = 0.5f * rnd() - 0.25f;
        w.points.push_back({x, y, z, 0});
        w.previousPoints.push_back({x + 0.01f * rnd(), y, z - 0.01f * rnd(), 0});
        w.pointThickness.push_back(i % 2 == 0 ? 0.01f : 0.0f);
        w.owner.push_back(ownerPolygon);
        w.broad[i] = static_cast<std::uint32_t>(i % 9 == 0 ? 0 : 1 + i % kSlots);
        for (std::uint64_t k = 0; k < kSlots; ++k)
            w.candidates[k * kPoints + i] = static_cast<std::uint32_t>(rnd() * kFaces);
    }
    w.frames.resize(w.polys.size());
    contact::launch_contact_polygon_frames(w.frames.data(), w.polys.data(), w.normalArea.data(),
                                           w.nodes.data(), w.polys.size(), nullptr);
    struct Lists {
        std::vector<std::int32_t> pairs;
        std::vector<Float4> data;
        std::vector<std::uint32_t> count;
    };
    const auto run = [&](bool host) {
        Lists l{std::vector<std::int32_t>(4 * kPoints, -7), std::vector<Float4>(4 * kPoints),
                std::vector<std::uint32_t>(kPoints, 99)};
        const contact::FineArrays a{w.candidates.data(),
                                    l.pairs.data(),
                                    l.data.data(),
                                    w.broad.data(),
                                    l.count.data(),
                                    w.owner.data(),
                                    w.faceNodes.data(),
                                    w.faceStart.data(),
                                    w.polys.data(),
                                    w.keys.data(),
                                    w.faceType.data(),
                                    w.altitude.data(),
                                    w.offsets.data(),
                                    w.pointThickness.data(),
                                    w.polyThickness.data(),
                                    w.faceCoords.data(),
                                    w.normalArea.data(),
                                    w.nodes.data(),
                                    w.previousNodes.data(),
                                    w.points.data(),
                                    w.previousPoints.data(),
                                    w.frames.data(),
                                    0.02f,
                                    kPoints,
                                    1.0e-3f};
        if (host)
            contact::launch_contact_fine_search(a, kSlots, nullptr);
        else
            for (std::uint64_t i = 0; i < kPoints; ++i)
                contact::fine_search<contact::kFineCapacity>(i, a);
        return l;
    };
    const Lists ref = run(false);
    // The fixture reaches every selection rule: points with no pair, with the full four and
    // with penetrating and non-penetrating pairs.
    std::size_t pairs = 0, full = 0, none = 0;
    for (std::uint64_t i = 0; i < kPoints; ++i) {
        pairs += ref.count[i] == 99 ? 0 : ref.count[i];
        full += ref.count[i] == 4;
        none += ref.count[i] == 0;
    }
    EXPECT_GT(pairs, kPoints / 2);
    EXPECT_GT(full, kPoints / 50);
    EXPECT_GT(none, kPoints / 50);
    for (const std::int32_t threads : {1, 4})
        for (const std::int32_t width : {1, 2, 4, 8}) {
            if (!lane_width_runs(width)) continue;
            smp_start(threads);
            lane_width_select(width);
            const Lists got = run(true);
            EXPECT_EQ(got.count, ref.count) << width << " " << threads;
            EXPECT_EQ(got.pairs, ref.pairs) << width << " " << threads;
            EXPECT_EQ(std::memcmp(got.data.data(), ref.data.data(), sizeof(Float4) * 4 * kPoints),
                      0)
                << width << " " << threads;
            smp_stop();
        }
    lane_width_select(0);
}

// The collision test's sphere check takes the root only where the squares leave it open: the
// answer is the root's for squares a few ulps either side of the reach's, for reaches of many
// sizes, and at the ends (zero, negative, subnormal, infinite, NaN).
TEST(ContactSphereReach, IsTheRootsAnswerAtEveryUlpNearTheBoundary) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    std::vector<float> reaches = {0.0f, -0.0f, -1.0f, 1e-30f, 1e-41f, inf, nan, 1.0f, 3.0f};
    for (float r = 1.1e-6f; r < 1e6f; r *= 1.37f)
        reaches.push_back(r);
    std::size_t open = 0;
    for (const float r : reaches) {
        const float sq = r * r;
        std::vector<float> d2 = {0.0f, sq, inf, nan, 1e-45f};
        float up = sq, down = sq;
        for (int k = 0; k < 64; ++k) {
            up = std::nextafter(up, inf);
            down = std::nextafter(down, 0.0f);
            d2.insert(d2.end(), {up, down});
        }
        for (const float d : d2) {
            const bool root = std::sqrt(d) < r;
            EXPECT_EQ(contact::within_reach(d, r), root) << r << " " << d;
            // Squares below the reach's whose root rounds up to it: the case that needs the root.
            open += d < sq && !root;
        }
    }
    EXPECT_GT(open, 10u);
}

TEST(FaceShapes, DerivativesMatchDifferencesOfTheValues) {
    for (std::int32_t kind = 1; kind <= 6; ++kind) {
        const int m[] = {0, 3, 4, 6, 9, 10, 16};
        const double u = kind % 2 == 1 ? 0.21 : 0.37, v = kind % 2 == 1 ? 0.33 : -0.52, h = 1e-6;
        double d[32], a[16], b[16], c[16], e[16];
        face_derivatives_t<double>(d, u, v, kind);
        face_values_t<double>(a, u + h, v, kind);
        face_values_t<double>(b, u - h, v, kind);
        face_values_t<double>(c, u, v + h, kind);
        face_values_t<double>(e, u, v - h, kind);
        for (int k = 0; k < m[kind]; ++k) {
            EXPECT_NEAR(d[k], (a[k] - b[k]) / (2 * h), 1e-6) << kind << " " << k;
            EXPECT_NEAR(d[16 + k], (c[k] - e[k]) / (2 * h), 1e-6) << kind << " " << k;
        }
    }
}

TEST_F(ContactSearch, DebugLogWritesBothFilesAndOnlyThen) {
    for (const std::int32_t debug : {0, 8}) {
        tervane::testing::TempDir dir;
        const std::string report = dir.str() + "/gpu.info";
        build(2, 0.05, 30, debug, report);
        cycle();
        cycle();
        contact->printTiming();
        std::stringstream timing;
        timing << std::ifstream(report).rdbuf();
        for (const char* row : {"   setup ", "   sort ", "   broad ", "   fine "})
            EXPECT_NE(timing.str().find(row), std::string::npos) << row;
        EXPECT_EQ(timing.str().find("   ascii ") != std::string::npos, debug != 0);
        contact.reset();
        const std::string colls = dir.str() + "/contact_max_colls.txt";
        const std::string info = dir.str() + "/contact_gpu_info.txt";
        if (debug == 0) {
            EXPECT_FALSE(std::ifstream(colls).good());
            EXPECT_FALSE(std::ifstream(info).good());
            continue;
        }
        std::stringstream a, b;
        a << std::ifstream(colls).rdbuf();
        b << std::ifstream(info).rdbuf();
        const std::string c = a.str(), i = b.str();
        EXPECT_EQ(c.rfind("broad\tfine\tforce\trsearch\tfac\ttol\tpene\n", 0), 0u) << c;
        EXPECT_EQ(std::count(c.begin(), c.end(), '\n'), 3) << c;
        using ::testing::HasSubstr;
        EXPECT_THAT(i, HasSubstr(" Contact information\n"));
        EXPECT_THAT(i, HasSubstr(" Points:   16\n Polygons: 16\n Multiple: 30\n"));
        EXPECT_THAT(i, HasSubstr(" | grid_size: ("));
        EXPECT_THAT(i, HasSubstr(" Maximum collisions: "));
        EXPECT_THAT(i, HasSubstr(" Num broad searches: "));
        EXPECT_THAT(i, HasSubstr(" Num fine searches:        2\n"));
    }
}

} // namespace
