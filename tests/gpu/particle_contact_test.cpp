#include "gpu/particle_contact.hpp"
#include "gpu/particle_contact_polygons.hpp"
#include "gpu/particle_contact_polygons_avx2.hpp"
#include "gpu/particle_contact_run.hpp"
#include "model/faces.hpp"
#include "support/host_devices.hpp"

#include "core/gpu_api.hpp"
#include "core/lane_width.hpp"
#include "core/smp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

using namespace tervane::gpu;
using namespace tervane::gpu::particles_contact;

namespace {

// A flat square plate of k x k four-node faces at height z over [lo, hi]^2, its right-hand
// normal pointing down (-z, towards the particles below), all faces of part 1.
struct Plate {
    std::vector<double> x, mass;
    ParticleContactFaces faces;
    Plate(int k, double lo, double hi, double z) {
        const auto id = [k](int i, int j) { return j * (k + 1) + i; };
        for (int j = 0; j <= k; ++j)
            for (int i = 0; i <= k; ++i) {
                x.insert(x.end(), {lo + (hi - lo) * i / k, lo + (hi - lo) * j / k, z});
                mass.push_back(1.0);
            }
        faces.node_count = (k + 1) * (k + 1);
        faces.part_count = 1;
        for (int j = 0; j < k; ++j)
            for (int i = 0; i < k; ++i)
                add({id(i, j), id(i, j + 1), id(i + 1, j + 1), id(i + 1, j)}, 1);
    }
    void add(std::vector<std::int32_t> nodes, std::uint32_t type) {
        faces.type.push_back(type);
        faces.node_start.push_back(static_cast<std::int32_t>(faces.nodes.size()));
        faces.nodes.insert(faces.nodes.end(), nodes.begin(), nodes.end());
        faces.part.push_back(1);
    }
};

// Particles of the four kinds and the pass record over them.
struct Particles {
    std::vector<Float4> pos, vel, force;
    std::vector<std::uint32_t> inactive, scale;
    void add(float x, float y, float z, float r, float vz, float m = 1e-3f) {
        pos.push_back({x, y, z, r});
        vel.push_back({0.0f, 0.0f, vz, m});
        force.push_back({});
        inactive.push_back(0);
        scale.push_back(0);
    }
    ParticleContactStepRecord record(const Plate& p, double dt) {
        ParticleContactStepRecord r;
        r.dt = dt;
        r.time = 1e-3;
        r.node_coord = p.x.data();
        r.node_mass = p.mass.data();
        r.inactive = inactive.data();
        r.positions = pos.data();
        r.velocities = vel.data();
        r.forces = force.data();
        r.penalty_stiffness = 1e9f;
        return r;
    }
};

const double kBox[6] = {0, 0, 0, 1, 1, 1};

// Five thousand particles over the unit square, radius 0.01, upward speeds 60 to 109: the
// first `upper` at z = 0.5002, the rest up to the 4000th at 0.4925, the others at 0.4965.
void add_cloud(Particles& q, int upper) {
    for (int k = 0; k < 5000; ++k) {
        const float x = 0.01f + 0.98f * static_cast<float>((k * 37) % 5000) / 5000.0f;
        const float y = 0.01f + 0.98f * static_cast<float>((k * 91) % 5000) / 5000.0f;
        q.add(x, y, k < upper ? 0.5002f : (k < 4000 ? 0.4925f : 0.4965f), 0.01f,
              60.0f + static_cast<float>(k % 50));
    }
}

bool same_bits(const std::vector<Float4>& a, const std::vector<Float4>& b) {
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof(Float4)) == 0;
}

} // namespace

TEST(ParticleContactBodies, HashKeepsBoxMaxAndDropsFlaggedOrOutsidePolygons) {
    ParticlesContactModule m({1, 0, 0, 0}, kBox);
    Plate p(2, 0.2, 0.8, 0.5);
    m.setFaces(p.faces);
    const ParticleContactGridParams c = m.computeGroupGrid(0.0f, 0.25f, 0.0f, 0.0f, false);
    const std::uint32_t excluded = c.dims[0] * c.dims[1] * c.dims[2] + 1;
    struct Row {
        Float4 at;
        std::int32_t flag;
        bool hashed;
    };
    const Row rows[] = {{{1.0f, 1.0f, 1.0f, 0}, 4, true},   {{0.0f, 0.0f, 0.0f, 0}, 4, true},
                        {{0.5f, 0.5f, 0.5f, 0}, 12, false}, {{0.5f, 0.5f, 0.5f, 0}, 8, false},
                        {{0.5f, 0.5f, 0.5f, 0}, 0, false},  {{1.01f, 0.5f, 0.5f, 0}, 4, false}};
    for (const Row& r : rows) {
        std::uint32_t hash = 0, index = 9;
        calculate_hash(0, c, &hash, &index, &r.at, &r.flag);
        EXPECT_EQ(hash != excluded, r.hashed) << r.at.x << " flag " << r.flag;
        EXPECT_LT(hash, excluded + 1);
        EXPECT_EQ(index, 0u);
    }
}

TEST(ParticleContactBodies, GridCoarsensByTheCubeRootRuleThenTheDecrementLoop) {
    // One face: two polygons, so at most 20 cells.
    ParticlesContactModule m({1, 0, 0, 0}, kBox);
    Plate p(1, 0.2, 0.8, 0.5);
    m.setFaces(p.faces);
    struct Row {
        float edge;
        std::uint32_t dims[3], range[3];
    };
    for (const Row& r : {Row{0.5f, {2, 2, 2}, {1, 1, 1}}, Row{2.0f, {1, 1, 1}, {0, 0, 0}},
                         // 10^3 wanted: edge (1/20)^(1/3) gives 2 per axis, 8 cells.
                         Row{0.1f, {2, 2, 2}, {1, 1, 1}}}) {
        const ParticleContactGridParams c = m.computeGroupGrid(0.0f, r.edge, 0.0f, 0.0f, false);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(c.dims[a], r.dims[a]) << r.edge;
            EXPECT_EQ(c.search_range[a], r.range[a]) << r.edge;
            EXPECT_FLOAT_EQ(c.cell_size[a], 1.0f / static_cast<float>(r.dims[a]));
        }
    }
    // A flat box: 40 x 40 x 1 wanted; the cube-root rule gives 9 x 9 x 1, then the loop takes
    // both long axes down together until 4 x 4 x 1 fits in 20.
    const double flat[6] = {0, 0, 0, 1, 1, 0.025};
    ParticlesContactModule f({1, 0, 0, 0}, flat);
    f.setFaces(p.faces);
    const ParticleContactGridParams c = f.computeGroupGrid(0.0f, 0.025f, 0.0f, 0.0f, false);
    EXPECT_EQ(c.dims[0], 4u);
    EXPECT_EQ(c.dims[1], 4u);
    EXPECT_EQ(c.dims[2], 1u);
    EXPECT_EQ(c.search_range[0], 1u); // judged before the limit
    EXPECT_EQ(c.search_range[2], 0u);
}

// The sort against a plain one: values grouped by key in key order, equal keys keeping their
// input order, and count left holding every bin's end.
TEST(ParticleContactBodies, CountingSortKeepsInputOrderWithinEachKey) {
    const struct {
        std::vector<std::uint32_t> keys;
        std::uint32_t bins;
    } cases[] = {{{}, 3},
                 {{2}, 3},
                 {{0, 0, 0}, 1},
                 {{4, 1, 4, 0, 1, 4, 2}, 6},
                 {{5, 5, 0, 5}, 6},
                 // Bins past several blocks of four, some empty, the last one used.
                 {{30, 3, 17, 3, 0, 8, 29, 17, 12, 5, 30, 1, 22, 9, 4, 4, 26}, 31}};
    for (const auto& c : cases) {
        const auto n = c.keys.size();
        std::vector<std::uint32_t> values(n), count(c.bins + 1, 77u), keys_out(n, 99u),
            values_out(n, 99u);
        for (std::size_t i = 0; i < n; ++i)
            values[i] = static_cast<std::uint32_t>(100 + i);
        counting_sort_pairs(c.keys.data(), values.data(), n, c.bins, count.data(), keys_out.data(),
                            values_out.data());
        std::vector<std::uint32_t> want_keys, want_values, want_ends;
        for (std::uint32_t b = 0; b < c.bins; ++b) {
            for (std::size_t i = 0; i < n; ++i)
                if (c.keys[i] == b) want_keys.push_back(b), want_values.push_back(values[i]);
            want_ends.push_back(static_cast<std::uint32_t>(want_keys.size()));
        }
        EXPECT_EQ(keys_out, want_keys) << n;
        EXPECT_EQ(values_out, want_values) << n;
        EXPECT_EQ(std::vector<std::uint32_t>(count.begin(), count.begin() + c.bins), want_ends)
            << n;
    }
}

// The two-pass sort leaves the counting sort's order: keys spread over every digit up to the
// largest allowed, many repeated (in input order within a key), a single pair and none.
TEST(ParticleContactBodies, RadixSortGivesTheCountingSortOrder) {
    const struct {
        std::uint64_t n;
        std::uint32_t bins;
    } cases[] = {// Counts that are not a multiple of four leave a remainder to the last run.
                 {0, 10},     {1, kRadixSortBins}, {3, 40},
                 {300, 5000}, {3000, 70000},       {2000, kRadixSortBins},
                 {7, 5000},   {2001, 70000},       {2003, kRadixSortBins}};
    std::uint32_t seed = 11;
    for (const auto& c : cases) {
        std::vector<std::uint32_t> keys(c.n), values(c.n);
        for (std::uint64_t i = 0; i < c.n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // A third of the keys from a few values, so that equal keys fall far apart.
            keys[i] = i % 3 == 0 ? (seed >> 8) % 7 * (c.bins / 7) : (seed >> 4) % c.bins;
            values[i] = static_cast<std::uint32_t>(i);
        }
        if (c.n > 1) keys[c.n / 2] = c.bins - 1;
        std::vector<std::uint32_t> count(c.bins + 1), want_keys(c.n, 7u), want_values(c.n, 7u);
        counting_sort_pairs(keys.data(), values.data(), c.n, c.bins, count.data(),
                            want_keys.data(), want_values.data());
        std::vector<std::uint32_t> scratch(2 * c.n), got_keys(c.n, 9u), got_values(c.n, 9u);
        radix_sort_pairs(keys.data(), values.data(), c.n, scratch.data(), got_keys.data(),
                         got_values.data());
        EXPECT_EQ(got_keys, want_keys) << c.n;
        EXPECT_EQ(got_values, want_values) << c.n;
    }
}

// Four polygons at a time give the words of one at a time, lane by lane: random triangles of
// every size, corners shared and reused in other lanes, a sliver, a collinear and a collapsed
// triangle (area 0, the normal 0/0), a NaN corner, an infinite one and corners that overflow
// the area.
TEST(ParticleContactBodies, PackedPolygonShapesMatchOneAtATime) {
    std::uint32_t seed = 7;
    const auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>((seed >> 8) / double(1u << 24) - 0.5);
    };
    std::vector<Float4> pts;
    for (int k = 0; k < 96; ++k) {
        const float scale = std::ldexp(1.0f, k % 24 - 12);
        pts.push_back({scale * rnd(), scale * rnd(), scale * rnd(), 0.0f});
    }
    const float nan = std::nanf("");
    pts.push_back({0.5f, 0.5f, 0.5f, 0.0f});        // 96
    pts.push_back({1.0f, 1.0f, 1.0f, 0.0f});        // 97, on the line of 96 and 98
    pts.push_back({1.5f, 1.5f, 1.5f, 0.0f});        // 98
    pts.push_back({nan, 0.0f, 1.0f, 0.0f});         // 99
    pts.push_back({3e19f, -3e19f, 0.0f, 0.0f});     // 100
    pts.push_back({-3e19f, 0.0f, 3e19f, 0.0f});     // 101
    pts.push_back({0.5f, 0.5f, 0.5000001f, 0.0f});  // 102, a sliver with 96 and 97
    pts.push_back({INFINITY, 0.0f, 0.0f, 0.0f});    // 103: one distance NaN, two infinite
    std::vector<std::array<int, 3>> polys;
    for (int k = 0; k < 30; ++k)
        polys.push_back({3 * k % 96, (3 * k + 1) % 96, (7 * k + 2) % 96});
    polys.insert(polys.end(), {{96, 97, 98}, {96, 96, 96}, {99, 96, 97}, {96, 99, 97},
                               {100, 101, 96}, {96, 97, 102}, {103, 0, 1}, {0, 103, 1},
                               {0, 1, 103}, {0, 1, 2}, {2, 0, 1}});
    ASSERT_EQ(polys.size() % 4, 1u); // the last block reuses the first polygons
    for (std::size_t first = 0; first < polys.size(); first += 4) {
        const Float4* a[4];
        const Float4* b[4];
        const Float4* c[4];
        for (int l = 0; l < 4; ++l) {
            const auto& q = polys[(first + l) % polys.size()];
            a[l] = &pts[q[0]], b[l] = &pts[q[1]], c[l] = &pts[q[2]];
        }
        alignas(16) Float4 normal[4], sphere[4];
        alignas(16) float twice[4];
        polygon_shapes4(a, b, c, normal, sphere, twice);
        for (int l = 0; l < 4; ++l) {
            SCOPED_TRACE(first + l);
            Float4 n1, s1;
            const float t1 = polygon_shape(v3(*a[l]), v3(*b[l]), v3(*c[l]), n1, s1);
            EXPECT_EQ(std::memcmp(&t1, &twice[l], 4), 0) << t1 << " " << twice[l];
            EXPECT_EQ(std::memcmp(&n1, &normal[l], 16), 0) << n1.x << " " << normal[l].x;
            EXPECT_EQ(std::memcmp(&s1, &sphere[l], 16), 0) << s1.w << " " << sphere[l].w;
        }
    }
    // Eight at a time (AVX2) as one at a time, over the same table (wrapping round).
    if (__builtin_cpu_supports("avx2"))
        for (std::size_t first = 0; first < polys.size(); first += 8) {
            const Float4* a[8];
            const Float4* b[8];
            const Float4* c[8];
            for (int l = 0; l < 8; ++l) {
                const auto& q = polys[(first + l) % polys.size()];
                a[l] = &pts[q[0]], b[l] = &pts[q[1]], c[l] = &pts[q[2]];
            }
            Float4 normal[8], sphere[8];
            float twice[8];
            polygon_shapes8(a, b, c, normal, sphere, twice);
            for (int l = 0; l < 8; ++l) {
                SCOPED_TRACE(first + l);
                Float4 n1, s1;
                const float t1 = polygon_shape(v3(*a[l]), v3(*b[l]), v3(*c[l]), n1, s1);
                EXPECT_EQ(std::memcmp(&t1, &twice[l], 4), 0) << t1 << " " << twice[l];
                EXPECT_EQ(std::memcmp(&n1, &normal[l], 16), 0) << n1.x << " " << normal[l].x;
                EXPECT_EQ(std::memcmp(&s1, &sphere[l], 16), 0) << s1.w << " " << sphere[l].w;
            }
        }
    // The shape itself: a right triangle of legs 2 and 1 in the plane z = 1.
    Float4 n, s;
    EXPECT_EQ(polygon_shape({0, 0, 1}, {2, 0, 1}, {0, 1, 1}, n, s), 2.0f);
    EXPECT_EQ(n.z, 1.0f);
    EXPECT_EQ(n.w, 1.0f);
    EXPECT_FLOAT_EQ(s.x, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(s.w, std::sqrt(16.0f / 9.0f + 1.0f / 9.0f));
}

// Four positions at a time hash as one at a time: inside, on either face of the box, just
// below its corner (floor to -1, wrapped), far outside on both sides (past the 32-bit cells
// too), NaN and infinite coordinates; every flag kind.
TEST(ParticleContactBodies, PackedHashMatchesOneAtATime) {
    ParticleContactGridParams c{};
    const float lo[3] = {-0.3f, 0.1f, 0.25f}, edge[3] = {0.07f, 0.13f, 0.3f};
    const std::uint32_t dims[3] = {10, 7, 3};
    for (int a = 0; a < 3; ++a) {
        c.box_min[a] = lo[a], c.cell_size[a] = edge[a], c.dims[a] = dims[a];
        c.box_max[a] = lo[a] + edge[a] * static_cast<float>(dims[a]);
    }
    std::uint32_t seed = 3;
    const auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>((seed >> 8) / double(1u << 24));
    };
    const float nan = std::nanf("");
    const float specials[] = {c.box_min[0], c.box_max[1], -0.3000001f, 1e-9f, -5.0f, 7.5f,
                              3e9f,         -3e9f,        1e30f,       -1e30f, nan,  INFINITY,
                              -INFINITY,    0.0f,         -0.0f};
    std::vector<Float4> at;
    std::vector<std::int32_t> flags;
    const std::int32_t kinds[] = {4, 12, 8, 0, 5, 6};
    for (int k = 0; k < 203; ++k) {
        Float4 p{};
        float* w = &p.x;
        for (int a = 0; a < 3; ++a) {
            const float span = c.box_max[a] - c.box_min[a];
            w[a] = c.box_min[a] - 0.2f * span + 1.4f * span * rnd();
            if (k % 3 == a && k >= 60)
                w[a] = specials[(k / 3) % (sizeof specials / sizeof *specials)];
        }
        at.push_back(p);
        flags.push_back(kinds[k % 7 == 0 ? 1 + k % 5 : 0]);
    }
    const std::size_t n = at.size();
    std::vector<std::uint32_t> hash4(n, 1u), index4(n, 1u), hash1(n, 2u), index1(n, 2u);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        calculate_hash4(i, c, hash4.data(), index4.data(), at.data(), flags.data());
    for (; i < n; ++i)
        calculate_hash(i, c, hash4.data(), index4.data(), at.data(), flags.data());
    for (i = 0; i < n; ++i)
        calculate_hash(i, c, hash1.data(), index1.data(), at.data(), flags.data());
    EXPECT_EQ(hash4, hash1);
    EXPECT_EQ(index4, index1);
    if (__builtin_cpu_supports("avx2")) { // eight at a time
        std::vector<std::uint32_t> hash8(n, 3u), index8(n, 3u);
        for (i = 0; i + 8 <= n; i += 8)
            calculate_hash8(i, c, hash8.data(), index8.data(), at.data(), flags.data());
        for (; i < n; ++i)
            calculate_hash(i, c, hash8.data(), index8.data(), at.data(), flags.data());
        EXPECT_EQ(hash8, hash1);
        EXPECT_EQ(index8, index1);
    }
    // The table reaches what it is for: cells hashed and left out.
    const std::uint32_t beyond = 10 * 7 * 3 + 1;
    EXPECT_GT(std::count_if(hash1.begin(), hash1.end(), [&](auto h) { return h < beyond; }), 25);
    EXPECT_GT(std::count(hash1.begin(), hash1.end(), beyond), 30);
}

TEST(ParticleContactBodies, HalfPrecisionRoundTrip) {
    for (float f : {0.0f, 1.0f, -0.8f, 0.333251953125f, 65504.0f, 6.1035156e-05f, 1e-6f})
        EXPECT_NEAR(float_from_half(half_from_float(f)), f, std::fabs(f) * 1e-3f + 1e-7f) << f;
    EXPECT_TRUE(std::isinf(float_from_half(half_from_float(1e6f))));
}

TEST(ParticleContactModule, BroadSearchMeasuresTheExcessBeyondACorner) {
    // A gas particle of radius r beyond corner (0.2, 0.8) of the first polygon, away from its
    // centre: listed while its corner distance less 3r stays within 0.2 r.
    const float r = 0.01f;
    struct Row {
        float d;
        std::uint32_t count;
    };
    for (const Row& row : {Row{0.0220f, 1}, Row{0.0235f, 0}}) {
        Plate p(1, 0.2, 0.8, 0.5);
        ParticlesContactModule m({1, 0, 0, 0}, kBox);
        m.setFaces(p.faces);
        Particles q;
        q.add(0.2f - row.d, 0.8f + row.d, 0.5f, r, 0.0f);
        EXPECT_EQ(m.run(q.record(p, 1e-5)), row.count) << row.d;
    }
}

// Small faces and one large face: two size groups, the large polygons hashed on cells of
// their own size, so that a particle over the large face far from its polygons' centres still
// lists them. Particles over the small faces list theirs.
TEST(ParticleContactModule, LargeAndSmallFacesSearchInTheirOwnGroups) {
    Plate p(8, 0.05, 0.25, 0.5);
    const auto first = static_cast<std::int32_t>(p.mass.size());
    for (const auto& c : {std::array<double, 2>{0.4, 0.4}, {0.4, 0.95}, {0.95, 0.95}, {0.95, 0.4}}) {
        p.x.insert(p.x.end(), {c[0], c[1], 0.5});
        p.mass.push_back(1.0);
    }
    p.faces.node_count += 4;
    p.add({first, first + 1, first + 2, first + 3}, 1);
    ParticlesContactModule m({3, 0, 0, 0}, kBox);
    m.setFaces(p.faces);
    Particles q;
    q.add(0.42f, 0.93f, 0.5f, 0.01f, 0.0f); // near a corner of the large face
    q.add(0.93f, 0.42f, 0.5f, 0.01f, 0.0f); // near the opposite corner
    q.add(0.15f, 0.15f, 0.5f, 0.01f, 0.0f); // over the small faces
    EXPECT_GT(m.run(q.record(p, 1e-5)), 0u);
    EXPECT_EQ(m.groupCount(), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(m.candidateCounts()[i], 0u) << "particle " << i;
}

TEST(ParticleContactModule, InactiveParticlesAndPassesWithoutCandidatesLeaveNoForces) {
    Plate p(2, 0.2, 0.8, 0.5);
    ParticlesContactModule m({2, 0, 0, 0}, kBox);
    m.setFaces(p.faces);
    Particles q;
    q.add(0.4f, 0.4f, 0.5005f, 0.01f, 100.0f); // crossed, but out of play
    q.add(0.4f, 0.4f, 0.2f, 0.01f, 100.0f);    // far below
    q.inactive[0] = 1;
    EXPECT_EQ(m.run(q.record(p, 1e-5)), 0u);
    EXPECT_EQ(m.candidateCounts()[0], 0u);
    for (double f : m.nodeForce())
        EXPECT_EQ(f, 0.0);
    EXPECT_EQ(m.timeStepEstimate(), 1e20f);
    EXPECT_EQ(q.vel[0].z, 100.0f);
}

TEST(ParticleContactModule, GasReflectsOnlyWhenItCrossedWithinTwoSteps) {
    // Speed 100, step 1e-5: a particle g above the downward face plane crossed g / 100 ago.
    const double dt = 1e-5;
    struct Row {
        float x, height, vz;
        bool reflected;
    };
    const Row rows[] = {
        {0.6f, 0.0015f, 100.0f, true},  // 1.5 steps ago
        {0.6f, 0.0025f, 100.0f, false}, // 2.5 steps ago
        {0.6f, 0.0f, 100.0f, false},    // on the plane: t = 0
        {0.6f, 0.001f, -100.0f, false}, // moving away
        // Crossed a step ago at x = 0.8 + 0.005 * 0.3 (0.005 outside in barycentric measure).
        {0.8015f, 0.001f, 100.0f, true},
        {0.809f, 0.001f, 100.0f, false}, // 0.03 outside
    };
    for (const Row& row : rows) {
        Plate p(1, 0.5, 0.8, 0.5);
        ParticlesContactModule m({1, 0, 0, 0}, kBox);
        m.setFaces(p.faces);
        Particles q;
        q.add(row.x, 0.6f, 0.5f + row.height, 0.01f, row.vz);
        q.vel[0].x = 0.0f;
        m.run(q.record(p, dt));
        const bool moved = q.vel[0].z != row.vz;
        EXPECT_EQ(moved, row.reflected) << row.x << " " << row.height;
        if (!row.reflected) continue;
        EXPECT_FLOAT_EQ(q.vel[0].z, -row.vz);
        EXPECT_FLOAT_EQ(q.pos[0].z, 0.5f);
        EXPECT_EQ(q.pos[0].w, 0.01f);
        // The face took m dv / dt for one step: the impulse 2 m v, upwards.
        float impulse = 0.0f;
        for (std::int32_t f = 0; f < m.faceCount(); ++f)
            impulse += m.faceImpulse(f, 0).z;
        EXPECT_NEAR(impulse, 2.0f * 1e-3f * row.vz, 1e-6f);
    }
}

TEST(ParticleContactModule, ReflectionsBalanceTheNodeForcesAndThePartSums) {
    // Air and explosive gas crossing a 4 x 4 plate: every impulse reaches the nodes.
    Plate p(4, 0.0, 1.0, 0.5);
    ParticlesContactModule m({40, 40, 0, 0}, kBox);
    m.setFaces(p.faces);
    Particles q;
    for (int k = 0; k < 80; ++k)
        q.add(0.05f + 0.011f * static_cast<float>(k), 0.03f + 0.012f * static_cast<float>(k),
              0.5001f + 1e-5f * static_cast<float>(k % 7), 0.005f, 50.0f + static_cast<float>(k),
              1e-3f * (1.0f + static_cast<float>(k % 3)));
    const double dt = 1e-5;
    double before = 0.0;
    for (const Float4& v : q.vel)
        before += double{v.w} * v.z;
    ASSERT_GT(m.run(q.record(p, dt)), 0u);
    double after = 0.0;
    for (const Float4& v : q.vel)
        after += double{v.w} * v.z;
    double nodes = 0.0;
    for (std::size_t k = 2; k < m.nodeForce().size(); k += 3)
        nodes += m.nodeForce()[k] * dt;
    std::vector<double> rows(20, 0.0);
    m.addPartSums(rows.data(), 1);
    const double total = rows[2] + rows[5] + rows[8] + rows[11];
    EXPECT_NEAR(nodes, before - after, 1e-4 * std::abs(before - after));
    EXPECT_NEAR(total, before - after, 1e-4 * std::abs(before - after));
    EXPECT_GT(rows[2], 0.0); // air
    EXPECT_GT(rows[5], 0.0); // explosive gas
    EXPECT_EQ(rows[12], 80.0);
    for (const Float4& x : q.pos)
        EXPECT_NEAR(x.z, 0.5f, 1e-6f);
}

// A pass without contact after one with: the face and node results of the first are gone, on
// the pass that clears them and on the next, and the part sums take nothing from either.
TEST(ParticleContactModule, PassesWithoutContactAfterOneWithLeaveNothingBehind) {
    Plate p(4, 0.0, 1.0, 0.5);
    ParticlesContactModule m({40, 0, 0, 0}, kBox);
    m.setFaces(p.faces);
    Particles q;
    for (int k = 0; k < 40; ++k)
        q.add(0.05f + 0.022f * static_cast<float>(k), 0.03f + 0.024f * static_cast<float>(k),
              0.5001f, 0.005f, 50.0f);
    const double dt = 1e-5;
    ASSERT_GT(m.run(q.record(p, dt)), 0u);
    std::vector<double> rows(20, 0.0);
    m.addPartSums(rows.data(), 1);
    ASSERT_GT(rows[2], 0.0);
    ASSERT_EQ(rows[12], 40.0);
    const std::vector<double> first = rows;
    for (std::uint32_t& i : q.inactive)
        i = 1;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(m.run(q.record(p, dt)), 0u);
        for (double f : m.nodeForce())
            EXPECT_EQ(f, 0.0);
        for (std::int32_t f = 0; f < m.faceCount(); ++f) {
            EXPECT_EQ(m.faceContacts(f), 0u);
            EXPECT_EQ(m.faceDepth(f), 0.0f);
            for (int kind = 0; kind < 4; ++kind) {
                const Float4 j = m.faceImpulse(f, kind);
                EXPECT_TRUE(j.x == 0.0f && j.y == 0.0f && j.z == 0.0f) << f << " " << kind;
            }
        }
        m.addPartSums(rows.data(), 1);
        for (int k = 0; k < 13; ++k)
            EXPECT_EQ(rows[k], first[k]) << k;
        for (int k = 13; k < 20; ++k)
            EXPECT_EQ(rows[k], 0.0) << k;
    }
}

TEST(ParticleContactModule, ThreadCountsGiveTheSameBits) {
    // 6000 gas and 3000 soil particles under an 8 x 8 plate, enough for several host ranges.
    std::vector<double> force[2];
    std::vector<Float4> vel[2];
    double rows[2][20] = {};
    for (int run = 0; run < 2; ++run) {
        tervane::smp_start(run == 0 ? 1 : 8);
        Plate p(8, 0.0, 1.0, 0.5);
        ParticlesContactModule m({6000, 0, 3000, 0}, kBox);
        m.setFaces(p.faces);
        Particles q;
        for (int k = 0; k < 9000; ++k) {
            const float x = 0.01f + 0.98f * static_cast<float>((k * 37) % 9000) / 9000.0f;
            const float y = 0.01f + 0.98f * static_cast<float>((k * 91) % 9000) / 9000.0f;
            q.add(x, y, k < 6000 ? 0.5002f : 0.4925f, 0.01f, 60.0f + static_cast<float>(k % 50));
        }
        ASSERT_GT(m.run(q.record(p, 1e-5)), 0u);
        force[run] = m.nodeForce();
        vel[run] = q.vel;
        m.addPartSums(rows[run], 1);
        tervane::smp_stop();
    }
    EXPECT_EQ(force[0], force[1]);
    EXPECT_EQ(std::memcmp(vel[0].data(), vel[1].data(), vel[0].size() * sizeof(Float4)), 0);
    EXPECT_EQ(std::memcmp(rows[0], rows[1], sizeof(rows[0])), 0);
    EXPECT_GT(rows[0][8], 0.0); // the soil pushed the plate up too
}

// The device copies live in tracked device memory: one host device stands in for a card.
class ParticleContactDeviceArrays : public tervane::testing_support::HostDevices {};

// Gas, soil and SPH under a plate of small and large faces (both size groups), three passes
// with the plate moving up and the particles following, so the contact memory and the previous
// positions carry over. The pass over device copies must give the direct pass's bits, and only
// its first pass may allocate device memory. With `spread`, the large faces stand among the
// small ones, so that blocks of four polygons hold both groups.
void device_copies_give_the_direct_bits(bool spread) {
    struct Result {
        std::vector<double> force;
        std::vector<Float4> pos, vel, pforce;
        double rows[20] = {};
        float step = 0.0f;
        double dissipated = 0.0;
        std::uint64_t device_bytes[3] = {};
    } out[2];
    for (int run = 0; run < 2; ++run) {
        tervane::smp_start(4);
        Plate p(8, 0.0, 0.5, 0.5);
        Plate big(2, 0.0, 1.0, 0.5);
        const auto shift = static_cast<std::int32_t>(p.x.size() / 3);
        for (std::size_t f = 0; f < big.faces.type.size(); ++f) {
            std::vector<std::int32_t> nodes;
            for (int k = 0; k < 4; ++k)
                nodes.push_back(big.faces.nodes[4 * f + static_cast<std::size_t>(k)] + shift);
            // Only the large faces beyond the small plate, so no two cover the same spot.
            double cx = 0.0;
            for (int k = 0; k < 4; ++k)
                cx +=
                    big.x[3 * static_cast<std::size_t>(nodes[static_cast<std::size_t>(k)] - shift)];
            if (cx / 4.0 < 0.5) continue;
            p.add(nodes, 1);
        }
        p.x.insert(p.x.end(), big.x.begin(), big.x.end());
        p.mass.insert(p.mass.end(), big.mass.begin(), big.mass.end());
        p.faces.node_count = static_cast<std::int32_t>(p.x.size() / 3);
        const ParticleContactFaces all = p.faces;
        p.faces.type.clear(), p.faces.node_start.clear();
        p.faces.nodes.clear(), p.faces.part.clear();
        const auto copy = [&](std::size_t f) {
            const auto at = all.nodes.begin() + static_cast<std::ptrdiff_t>(4 * f);
            p.add({at, at + 4}, all.type[f]);
        };
        std::size_t large = 64;
        for (std::size_t f = 0; f < 64; ++f) {
            copy(f);
            if (spread && f % 9 == 4 && large < all.type.size()) copy(large++);
        }
        while (large < all.type.size())
            copy(large++);
        ParticlesContactModule m({2000, 1000, 1000, 1000}, kBox);
        m.setDeviceArrays(run == 1);
        m.setFaces(p.faces);
        Particles q;
        add_cloud(q, 3000);
        q.scale.assign(2000, 0);
        q.scale[17] = 1;
        for (int pass = 0; pass < 3; ++pass) {
            ParticleContactStepRecord r = q.record(p, 1e-5);
            r.force_scale_flag = q.scale.data();
            r.contact_friction = 0.3f;
            m.run(r);
            m.addPartSums(out[run].rows, 1);
            out[run].device_bytes[pass] = tracked_bytes(MemoryKind::device);
            for (std::size_t k = 2; k < p.x.size(); k += 3)
                p.x[k] += 2e-4;
            for (std::size_t i = 0; i < q.pos.size(); ++i)
                q.pos[i].z += 2e-4f + static_cast<float>(1e-5 * q.vel[i].z);
        }
        out[run].force = m.nodeForce();
        out[run].pos = q.pos;
        out[run].vel = q.vel;
        out[run].pforce = q.force;
        out[run].step = m.timeStepEstimate();
        out[run].dissipated = m.dissipatedEnergy();
        tervane::smp_stop();
    }
    EXPECT_EQ(out[0].force, out[1].force);
    EXPECT_TRUE(same_bits(out[0].pos, out[1].pos));
    EXPECT_TRUE(same_bits(out[0].vel, out[1].vel));
    EXPECT_TRUE(same_bits(out[0].pforce, out[1].pforce));
    EXPECT_EQ(std::memcmp(out[0].rows, out[1].rows, sizeof(out[0].rows)), 0);
    EXPECT_EQ(out[0].step, out[1].step);
    EXPECT_EQ(out[0].dissipated, out[1].dissipated);
    // The passes touched the structure: gas (first pass), soil and SPH all pushed it.
    EXPECT_GT(out[0].rows[2] + out[0].rows[5], 0.0);
    EXPECT_GT(out[0].rows[8], 0.0);
    EXPECT_GT(out[0].rows[11], 0.0);
    EXPECT_LT(out[0].step, 1e20f);
    // The direct pass takes no device memory; the copies are sized once.
    EXPECT_EQ(out[0].device_bytes[0], out[0].device_bytes[2]);
    EXPECT_GT(out[1].device_bytes[0], out[0].device_bytes[0]);
    EXPECT_EQ(out[1].device_bytes[1], out[1].device_bytes[0]);
    EXPECT_EQ(out[1].device_bytes[2], out[1].device_bytes[0]);
}

TEST_F(ParticleContactDeviceArrays, PassOverDeviceCopiesGivesTheDirectPassBits) {
    for (const bool spread : {false, true}) {
        SCOPED_TRACE(spread);
        device_copies_give_the_direct_bits(spread);
    }
}

// The polygon pass and the polygon hash run eight lanes at a time where the lanes are AVX2
// wide and four at a time below: both must give the same bits. Small and large faces mixed
// within blocks (both size groups), flat and nine-node faces bulging below, faces left out of
// the pass and a degenerate one, over polygon counts that leave four- and one-wide remainders.
TEST(ParticleContactModule, WideAndNarrowLanesGiveTheSameBits) {
    if (!tervane::lane_width_runs(4)) GTEST_SKIP() << "no four-lane (AVX2) width";
    Plate p(9, 0.0, 0.5, 0.5);
    const ParticleContactFaces small = p.faces;
    p.faces.type.clear(), p.faces.node_start.clear();
    p.faces.nodes.clear(), p.faces.part.clear();
    const auto node = [&](double x, double y, double z) {
        p.x.insert(p.x.end(), {x, y, z});
        p.mass.push_back(1.0);
        return static_cast<std::int32_t>(p.mass.size() - 1);
    };
    // Large faces over [0.5, 1] x [0, 1], every other one of nine nodes (mid-edge nodes 2 mm
    // and the centre 4 mm below the corners' plane).
    std::vector<std::pair<std::vector<std::int32_t>, std::uint32_t>> large;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) {
            const double x0 = 0.5 + 0.25 * i, y0 = 0.25 * j, x1 = x0 + 0.25, y1 = y0 + 0.25;
            std::vector<std::int32_t> n = {node(x0, y0, 0.5), node(x0, y1, 0.5), node(x1, y1, 0.5),
                                           node(x1, y0, 0.5)};
            const bool curved = (i + j) % 2 == 1;
            if (curved) {
                const double xm = 0.5 * (x0 + x1), ym = 0.5 * (y0 + y1);
                n.insert(n.end(), {node(x0, ym, 0.498), node(xm, y1, 0.498), node(x1, ym, 0.498),
                                   node(xm, y0, 0.498), node(xm, ym, 0.496)});
            }
            large.push_back({n, curved ? 3u : 1u});
        }
    std::size_t next = 0, hidden = 0;
    for (std::size_t f = 0; f < small.type.size(); ++f) {
        const auto at = small.nodes.begin() + static_cast<std::ptrdiff_t>(4 * f);
        p.add({at, at + 4}, 1);
        if (f % 9 == 3 && next < large.size()) p.add(large[next].first, large[next].second), ++next;
        if (f == 40) p.add({at[0], at[0], at[0], at[0]}, 1); // no area
        if (f == 20) { // the largest, left out of the pass below: it must not set the groups
            hidden = p.faces.type.size();
            p.add({node(0, 0, 0.2), node(0, 1, 0.2), node(1, 1, 0.2), node(1, 0, 0.2)}, 1);
        }
    }
    for (; next < large.size(); ++next)
        p.add(large[next].first, large[next].second);
    p.faces.node_count = static_cast<std::int32_t>(p.mass.size());
    std::vector<std::uint8_t> active(p.faces.type.size(), 1);
    for (std::size_t f = 5; f < active.size(); f += 13)
        active[f] = 0;
    active[hidden] = 0;
    struct Result {
        std::vector<double> force;
        std::vector<Float4> pos, vel, pforce;
        std::vector<std::int32_t> candidates;
        std::vector<std::uint32_t> counts;
        double rows[20] = {};
    } out[2];
    for (int run = 0; run < 2; ++run) {
        tervane::lane_width_select(run == 0 ? 1 : 4);
        Plate plate = p;
        ParticlesContactModule m({2000, 0, 2000, 1000}, kBox);
        m.setFaces(plate.faces);
        Particles q;
        add_cloud(q, 2000);
        for (int pass = 0; pass < 2; ++pass) {
            ParticleContactStepRecord r = q.record(plate, 1e-5);
            r.face_active = active.data();
            m.run(r);
            m.addPartSums(out[run].rows, 1);
            for (std::size_t k = 2; k < plate.x.size(); k += 3)
                plate.x[k] += 2e-4;
            for (std::size_t i = 0; i < q.pos.size(); ++i)
                q.pos[i].z += 2e-4f + static_cast<float>(1e-5 * q.vel[i].z);
        }
        out[run].force = m.nodeForce();
        out[run].pos = q.pos;
        out[run].vel = q.vel;
        out[run].pforce = q.force;
        out[run].candidates = m.candidates();
        out[run].counts = m.candidateCounts();
    }
    tervane::lane_width_select(0);
    EXPECT_EQ(out[0].candidates, out[1].candidates);
    EXPECT_EQ(out[0].counts, out[1].counts);
    EXPECT_EQ(out[0].force, out[1].force);
    EXPECT_TRUE(same_bits(out[0].pos, out[1].pos));
    EXPECT_TRUE(same_bits(out[0].vel, out[1].vel));
    EXPECT_TRUE(same_bits(out[0].pforce, out[1].pforce));
    EXPECT_EQ(std::memcmp(out[0].rows, out[1].rows, sizeof(out[0].rows)), 0);
    // The fixture reaches what it is for: gas reflected, soil and SPH pushing the plate.
    EXPECT_GT(out[0].rows[2] + out[0].rows[5], 0.0);
    EXPECT_GT(out[0].rows[8], 0.0);
    EXPECT_GT(out[0].rows[11], 0.0);
}

TEST(ParticleContactModule, QuadraticTriangleGivesItsCornersNothing) {
    // One six-node triangle: corners 0 1 2, edge nodes 3 4 5 (mid-edges).
    Plate p(1, 0.2, 0.8, 0.5);
    p.faces.type = {2};
    p.faces.nodes = {0, 2, 3, 4, 5, 6};
    p.x.insert(p.x.end(), {0.2, 0.5, 0.5, 0.5, 0.8, 0.5, 0.5, 0.5, 0.5});
    p.mass.insert(p.mass.end(), {1.0, 1.0, 1.0});
    p.faces.node_count = 7;
    ParticlesContactModule m({1, 0, 0, 0}, kBox);
    m.setFaces(p.faces);
    Particles q;
    q.add(0.35f, 0.6f, 0.5005f, 0.005f, 100.0f);
    ASSERT_GT(m.run(q.record(p, 1e-5)), 0u);
    const std::vector<double>& f = m.nodeForce();
    for (int k : {0, 2, 3})
        EXPECT_EQ(f[3 * static_cast<std::size_t>(k) + 2], 0.0) << k;
    for (int k : {4, 5, 6})
        EXPECT_NEAR(f[3 * static_cast<std::size_t>(k) + 2], 2e-3 * 100.0 / 1e-5 / 3.0, 1e-2) << k;
}

TEST(ParticleContactModule, PenaltyClipsToTheAllowedDepthAndScalesByFlag) {
    // A soil grain of radius 0.01 whose centre is 0.008 below the downward face, approaching
    // at 100: the depth 0.002 is clipped to 1.1 dt v and the excess comes off its radius.
    const double dt = 1e-5;
    const float k = 1e9f * 0.01f * 0.01f / 4.0f, m = 1e-3f, c = 0.5f * std::sqrt(m * k);
    const float allowed = 1.1f * static_cast<float>(dt) * 100.0f;
    float forces[2] = {}, energies[2] = {};
    for (std::uint32_t flag : {0u, 1u}) {
        Plate p(1, 0.2, 0.8, 0.5);
        ParticlesContactModule mod({0, 0, 1, 0}, kBox);
        mod.setFaces(p.faces);
        Particles q;
        q.add(0.4f, 0.6f, 0.492f, 0.01f, 100.0f, m);
        q.scale[0] = flag;
        ParticleContactStepRecord r = q.record(p, dt);
        r.force_scale_flag = q.scale.data();
        ASSERT_GT(mod.run(r), 0u);
        forces[flag] = q.force[0].z;
        energies[flag] = static_cast<float>(mod.dissipatedEnergy());
        EXPECT_NEAR(mod.contactRadius()[0], 0.01f - (0.002f - allowed), 1e-6f);
        EXPECT_NEAR(mod.maxDepth()[0], allowed, 1e-7f);
        EXPECT_LT(mod.timeStepEstimate(), 1e20f);
    }
    // Pushed down, out of the face: (k d + c v) along -z.
    EXPECT_NEAR(forces[0], -(k * allowed + c * 100.0f), 1e-3f * std::fabs(forces[0]));
    EXPECT_NEAR(forces[1], 0.001f * forces[0], 1e-6f * std::fabs(forces[0]));
    EXPECT_GT(energies[0], 0.0f);
    EXPECT_EQ(energies[1], energies[0]);
}

TEST(ParticleContactModule, OneGrainOrSphParticleOnAFaceFeelsItsSpringAndDashpot) {
    // A particle closing at 100 on a downward face, 0.001 deep within its contact radius (not
    // clipped: 1.1 dt v = 0.0011): pushed back by k d + c v with k = S a^2 / 4 and
    // c = zeta sqrt(m k), where an SPH particle touches with half its radius and little damping.
    struct Case {
        const char* what;
        std::array<std::uint64_t, 4> counts;
        float a, zeta;
    };
    const float r = 0.01f, m = 1e-3f, depth = 0.001f, stiffness = 1e9f;
    for (const Case& cs :
         {Case{"soil", {0, 0, 1, 0}, r, 0.5f}, Case{"SPH", {0, 0, 0, 1}, 0.5f * r, 0.05f}}) {
        SCOPED_TRACE(cs.what);
        Plate p(1, 0.2, 0.8, 0.5);
        ParticlesContactModule mod(cs.counts, kBox);
        mod.setFaces(p.faces);
        Particles q;
        q.add(0.4f, 0.6f, 0.5f - (cs.a - depth), r, 100.0f, m);
        ASSERT_GT(mod.run(q.record(p, 1e-5)), 0u);
        const float k = stiffness * cs.a * cs.a / 4.0f, c = cs.zeta * std::sqrt(m * k);
        EXPECT_NEAR(q.force[0].z, -(k * depth + c * 100.0f), 1e-3f * (k * depth + c * 100.0f));
        EXPECT_NEAR(q.force[0].x, 0.0f, 1e-6f * k * depth);
        EXPECT_NEAR(mod.maxDepth()[0], depth, 1e-6f);
        // The contact's step bound: 0.5 sqrt(m / (pi S a^2)), the face's mass share being 1.
        EXPECT_NEAR(mod.timeStepEstimate(), 0.5 * std::sqrt(m / (M_PI * stiffness * cs.a * cs.a)),
                    1e-5 * mod.timeStepEstimate());
    }
}

// Result 13 of each part is that part's own deepest contact, not one value for all parts.
TEST(ParticleContactModule, EachPartKeepsItsOwnDeepestContact) {
    Plate p(2, 0.2, 0.8, 0.5);
    for (std::size_t f = 2; f < 4; ++f)
        p.faces.part[f] = 2; // the faces over y > 0.5
    p.faces.part_count = 2;
    ParticlesContactModule m({0, 0, 2, 0}, kBox);
    m.setFaces(p.faces);
    Particles q;
    q.add(0.35f, 0.35f, 0.4918f, 0.01f, 100.0f); // part 1, 0.0008 deep
    q.add(0.35f, 0.65f, 0.4905f, 0.01f, 100.0f); // part 2, 0.0005 deep
    ASSERT_GT(m.run(q.record(p, 1e-5)), 0u);
    double rows[2][20] = {};
    m.addPartSums(rows[0], 2);
    EXPECT_NEAR(rows[0][13], m.maxDepth()[0], 1e-9);
    EXPECT_NEAR(rows[1][13], m.maxDepth()[1], 1e-9);
    EXPECT_GT(rows[0][13], rows[1][13] + 2e-4);
    EXPECT_EQ(rows[0][12], 1.0);
    EXPECT_EQ(rows[1][12], 1.0);
}

TEST(ParticleContactModule, TwoFacesOnOneSlotKeepTheDeeper) {
    // Two parallel faces 0.001 apart share the grain's first slot; the lower one is deeper.
    Plate p(1, 0.2, 0.8, 0.5);
    const std::int32_t base = p.faces.node_count;
    for (double x : {0.2, 0.8})
        for (double y : {0.2, 0.8})
            p.x.insert(p.x.end(), {x, y, 0.499}), p.mass.push_back(1.0);
    p.faces.node_count += 4;
    p.add({base + 0, base + 1, base + 3, base + 2}, 1);
    ParticlesContactModule m({0, 0, 1, 0}, kBox);
    m.setFaces(p.faces);
    Particles q;
    q.add(0.5f, 0.5f, 0.4905f, 0.01f, 100.0f);
    ASSERT_GT(m.run(q.record(p, 1e-5)), 0u);
    EXPECT_EQ(m.faceContacts(0), 0u);
    EXPECT_EQ(m.faceContacts(1), 1u);
}

TEST(ParticleContactModule, BadFaceTypeIsRefusedAtSetUp) {
    Plate p(2, 0.2, 0.8, 0.5);
    EXPECT_EQ(ParticlesContactModule::badFace(p.faces), -1);
    p.faces.type[2] = 6;
    EXPECT_EQ(ParticlesContactModule::badFace(p.faces), 2);
    ParticlesContactModule m({1, 0, 0, 0}, kBox);
    EXPECT_EXIT(m.setFaces(p.faces), ::testing::ExitedWithCode(1), "contact face 3 .* type 6");
}

TEST(ParticleContactModule, FullCandidateListStopsTheRun) {
    Plate p(4, 0.4, 0.6, 0.5);
    ParticlesContactModule m({2, 0, 0, 0}, kBox, 3);
    m.setFaces(p.faces);
    Particles q;
    q.add(0.1f, 0.1f, 0.1f, 0.01f, 0.0f);
    q.add(0.5f, 0.5f, 0.5f, 0.05f, 0.0f); // near all 32 polygons
    EXPECT_EXIT(m.run(q.record(p, 1e-5)), ::testing::ExitedWithCode(1),
                "particle 2 meets more than 3 structure polygons");
}

TEST(ParticleContactModule, SymmetricSoilColumnGivesNoLateralForce) {
    // A column of soil grains mirror-symmetric in x and y, spreading outwards as it presses up
    // into a plate of the same symmetry, flat or bulged (its quads then warped): the lateral
    // reactions must cancel to round-off whichever diagonal cuts the quads. Grains that lie
    // within their radius beyond a face's edge (a neighbour's, or the plate's own rim) must be
    // taken or left alike at both ends of every cut.
    struct Case {
        int faces;
        double bulge;
        float friction;
        int order = 1;             // 1, 2, 3: four-, nine- and sixteen-node faces
        double lo = 0.0, hi = 1.0; // the plate's extent in x and y
    };
    for (const Case& cs : {Case{6, 0.0, 0.0f}, Case{6, 0.0, 0.3f}, Case{6, 0.04, 0.0f},
                           Case{6, 0.04, 0.3f}, Case{5, 0.04, 0.3f}, Case{3, 0.04, 0.3f, 2},
                           Case{4, 0.04, 0.3f}, Case{4, 0.04, 0.0f, 1, 0.25, 0.75},
                           Case{2, 0.04, 0.3f, 3, 0.25, 0.75}, Case{4, 0.04, 0.3f, 3}}) {
        SCOPED_TRACE(testing::Message()
                     << cs.faces << " faces of order " << cs.order << " over [" << cs.lo << ", "
                     << cs.hi << "], bulge " << cs.bulge << ", friction " << cs.friction);
        const int k = cs.order * cs.faces;
        Plate p(k, cs.lo, cs.hi, 0.5);
        if (cs.order > 1) {
            // The same node grid, every order x order block one face; its first local axis
            // along y, the second along x, as the four-node faces.
            const std::uint32_t type = cs.order == 2 ? 3u : 5u;
            const int m = cs.order == 2 ? 9 : 16;
            p.faces = ParticleContactFaces{};
            p.faces.node_count = (k + 1) * (k + 1);
            p.faces.part_count = 1;
            for (int j = 0; j < cs.faces; ++j)
                for (int i = 0; i < cs.faces; ++i) {
                    std::vector<std::int32_t> nodes;
                    for (int q = 0; q < m; ++q) {
                        const int along =
                            cs.order == 2 ? tervane::quad9_pos(q, 0) : tervane::quad16_pos(q, 0);
                        const int across =
                            cs.order == 2 ? tervane::quad9_pos(q, 1) : tervane::quad16_pos(q, 1);
                        nodes.push_back((cs.order * j + along) * (k + 1) + cs.order * i + across);
                    }
                    p.add(nodes, type);
                }
        }
        const auto surface = [&](double x, double y) {
            return 0.5 + cs.bulge * std::cos(M_PI * (x - 0.5)) * std::cos(M_PI * (y - 0.5));
        };
        for (std::size_t k = 0; k < p.x.size(); k += 3)
            p.x[k + 2] = surface(p.x[k], p.x[k + 1]);
        const int side = 20;
        ParticlesContactModule m({0, 0, static_cast<std::uint64_t>(side * side), 0}, kBox);
        m.setFaces(p.faces);
        Particles q;
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const float x = 0.2f + 0.6f * (static_cast<float>(i) + 0.5f) / side;
                const float y = 0.2f + 0.6f * (static_cast<float>(j) + 0.5f) / side;
                q.add(x, y, static_cast<float>(surface(x, y) - 0.009), 0.01f, 80.0f);
                q.vel.back().x = 20.0f * (x - 0.5f);
                q.vel.back().y = 20.0f * (y - 0.5f);
            }
        ParticleContactStepRecord r = q.record(p, 1e-5);
        r.contact_friction = cs.friction;
        ASSERT_GT(m.run(r), 0u);
        double sum[3] = {}, mag = 0.0;
        for (std::size_t k = 0; k < m.nodeForce().size(); ++k) {
            sum[k % 3] += m.nodeForce()[k];
            mag += std::fabs(m.nodeForce()[k]);
        }
        // Each grain pushes as its mirror images do, so no pair leans towards one diagonal.
        const auto at = [&](int i, int j) {
            return q.force[static_cast<std::size_t>(j * side + i)];
        };
        float worst = 0.0f, scale = 0.0f;
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const Float4 f = at(i, j), fx = at(side - 1 - i, j), fy = at(i, side - 1 - j);
                scale = std::fmax(scale, std::fabs(f.z));
                worst = std::fmax(worst, std::fabs(f.x + fx.x) + std::fabs(f.y - fx.y) +
                                             std::fabs(f.z - fx.z) + std::fabs(f.x - fy.x) +
                                             std::fabs(f.y + fy.y) + std::fabs(f.z - fy.z));
            }
        EXPECT_LT(worst, 1e-4f * scale);
        EXPECT_GT(std::fabs(sum[2]), 0.0);
        EXPECT_NEAR(sum[0], 0.0, 1e-5 * mag);
        EXPECT_NEAR(sum[1], 0.0, 1e-5 * mag);
    }
}

TEST(ParticleContactModule, BeyondTheRimAFaceTakesGrainsAlikeAtBothEndsOfEachEdge) {
    // Grains rising into one square face, just beyond its rim near both ends of each of its
    // four edges: the eight at one distance are images of each other under the square's
    // mirrors, so each is taken or left as the others, whichever diagonal cuts the face.
    Plate p(1, 0.25, 0.75, 0.5);
    ParticlesContactModule m({0, 0, 16, 0}, kBox);
    m.setFaces(p.faces);
    Particles q;
    const float lo = 0.25f, hi = 0.75f, s = 0.001f; // s: from the corner along the edge
    for (const float d : {0.007f, 0.0095f})         // beyond the rim
        for (const float along : {lo + s, hi - s}) {
            q.add(hi + d, along, 0.496f, 0.01f, 100.0f);
            q.add(lo - d, along, 0.496f, 0.01f, 100.0f);
            q.add(along, hi + d, 0.496f, 0.01f, 100.0f);
            q.add(along, lo - d, 0.496f, 0.01f, 100.0f);
        }
    ASSERT_GT(m.run(q.record(p, 1e-5)), 0u);
    for (int ring = 0; ring < 2; ++ring) {
        SCOPED_TRACE(ring == 0 ? "0.007 beyond" : "0.0095 beyond");
        const float first = q.force[static_cast<std::size_t>(8 * ring)].z;
        for (int k = 1; k < 8; ++k) {
            EXPECT_NEAR(q.force[static_cast<std::size_t>(8 * ring + k)].z, first,
                        1e-4f * std::fabs(first) + 1e-12f)
                << "grain " << k;
        }
        if (ring == 0) {
            EXPECT_LT(first, 0.0f); // well within its reach: pushed down
        }
    }
}

TEST(ParticleContactModule, FacesBetweenElementsTakeNoGrains) {
    // A plate of two elements whose shared face stands up from the plate's underside at
    // x = 0.5: grains rising just beside it would be pushed sideways by a face that has no
    // outside, all one way (its normal's), unless that face is left out of the pass.
    Plate p(2, 0.0, 1.0, 0.5);
    const std::int32_t base = p.faces.node_count;
    for (double y : {1.0, 0.0})
        p.x.insert(p.x.end(), {0.5, y, 0.52}), p.mass.push_back(1.0);
    p.faces.node_count += 2;
    // The inner face last (its polygons taken one by one behind a block of four) or first
    // (within the first block).
    Plate front = p;
    front.faces.type.clear(), front.faces.node_start.clear();
    front.faces.nodes.clear(), front.faces.part.clear();
    front.add({1, 7, base, base + 1}, 1);
    for (std::size_t f = 0; f < p.faces.type.size(); ++f) {
        const auto at = p.faces.nodes.begin() + static_cast<std::ptrdiff_t>(4 * f);
        front.add({at, at + 4}, 1);
    }
    p.add({1, 7, base, base + 1}, 1);
    for (int run = 0; run < 4; ++run) {
        const bool inner_first = run >= 2, skip = run % 2 == 1;
        SCOPED_TRACE(inner_first);
        const int inner = inner_first ? 0 : 4;
        std::uint8_t outer[5] = {1, 1, 1, 1, 1};
        outer[inner] = 0;
        ParticlesContactModule m({0, 0, 20, 0}, kBox);
        m.setFaces(inner_first ? front.faces : p.faces);
        Particles q;
        for (int k = 0; k < 10; ++k)
            for (const float x : {0.496f, 0.504f}) {
                q.add(x, 0.05f + 0.1f * static_cast<float>(k), 0.4915f, 0.01f, 100.0f);
                q.vel.back().x = x < 0.5f ? 200.0f : -200.0f; // closing in on the inner face
            }
        ParticleContactStepRecord r = q.record(p, 1e-5);
        if (skip) r.face_active = outer;
        ASSERT_GT(m.run(r), 0u);
        double lateral = 0.0, vertical = 0.0;
        for (std::size_t k = 0; k < m.nodeForce().size(); k += 3)
            lateral += m.nodeForce()[k], vertical += m.nodeForce()[k + 2];
        if (!skip) {
            EXPECT_GT(m.faceContacts(inner), 0u); // the fixture reaches the inner face
            continue;
        }
        EXPECT_EQ(m.faceContacts(inner), 0u);
        EXPECT_GT(vertical, 0.0);
        EXPECT_NEAR(lateral, 0.0, 1e-6 * vertical);
    }
}

// Erosion turns a face between two elements into an outer face; with ip_face_ext -1 its
// outside lies against its node order. A grain rising into it from that outside must be
// pushed back out, not let through as if it came from inside the structure.
TEST(ParticleDeviceContact, FaceExposedByErosionMeetsGrainsFromItsOutside) {
    struct Case {
        const char* what;
        std::int32_t ext; // after the erosion
        float z, vz;      // the grain, on the face's outside
    };
    for (const Case& cs : {Case{"outside against the node order", -1, 0.491f, 100.0f},
                           Case{"outside along the node order", 1, 0.509f, -100.0f}}) {
        SCOPED_TRACE(cs.what);
        tervane::gpu::particle_device_contact_reset();
        // One four-node face at z = 0.5 whose node order's right-hand normal points up.
        std::vector<double> x = {0.2, 0.2, 0.5, 0.8, 0.2, 0.5, 0.8, 0.8, 0.5, 0.2, 0.8, 0.5};
        std::vector<double> mass(4, 1.0), node_force(12, 0.0), part_sums(20, 0.0);
        std::vector<double> face_impulse(tervane::kFaceImpulseWords, 0.0);
        std::vector<std::int32_t> face_nodes(tervane::kFaceNodesMax, 0);
        for (int k = 0; k < 4; ++k)
            face_nodes[static_cast<std::size_t>(k)] = k + 1;
        std::int32_t kind = 2, ext = 0, part = 1, list = 1;
        tervane::StructureView s;
        s.node_count = 4;
        s.face_count = 1;
        s.node_coord = x.data();
        s.node_mass = mass.data();
        s.face_nodes = face_nodes.data();
        s.face_kind = &kind;
        s.face_ext = &ext;
        s.face_part = &part;
        tervane::StructureLoads loads;
        loads.node_force = node_force.data();
        loads.face_impulse = face_impulse.data();
        loads.part_sums = part_sums.data();
        loads.part_count = 1;
        tervane::ParticleContactDomain domain;
        domain.faces = &list;
        domain.face_count = 1;
        std::vector<float> coord(tervane::kParticleCoordStride, 0.0f),
            velo(tervane::kParticleVeloStride, 0.0f), force(tervane::kParticleForceStride, 0.0f);
        float rad = 0.01f, pmass = 1e-3f;
        coord[0] = 0.5f, coord[1] = 0.4f, coord[2] = cs.z;
        velo[2] = cs.vz;
        tervane::ParticleView v;
        v.n_soil = 1;
        v.coord = coord.data();
        v.velo = velo.data();
        v.force = force.data();
        v.rad = &rad;
        v.mass = &pmass;
        tervane::ParticleContactSettings set;
        set.stiffness = -1e9;
        set.t = 1e-3;
        for (int a = 0; a < 3; ++a)
            set.domain_box[a] = 0.0, set.domain_box[3 + a] = 1.0;
        tervane::ParticleContactResults out;
        out.dt_mid = 1e-5;
        // Before the erosion the face lies between two elements and takes nothing.
        tervane::gpu::particle_device_contact(v, domain, s, loads, set, out);
        EXPECT_EQ(force[2], 0.0f);
        ext = cs.ext;
        tervane::gpu::particle_device_contact(v, domain, s, loads, set, out);
        EXPECT_EQ(out.contacts, 1);
        EXPECT_LT(force[2] * cs.vz, 0.0f) << force[2]; // pushed back the way it came
        const double reaction = node_force[2] + node_force[5] + node_force[8] + node_force[11];
        EXPECT_NEAR(reaction, -double{force[2]}, 1e-6 * std::fabs(force[2]));
        tervane::gpu::particle_device_contact_reset();
    }
}

// A face's outside is the side ip_face_ext names. The face normal cannot overrule it: in the
// cycle an erosion or activation turns a face round, the normal still points the old way, and
// the normal of the first three corners of a quadrilateral crushed past its diagonal points
// against the face's own.
TEST(ParticleDeviceContact, FacesTurnOutwardByTheirExteriorFlagAlone) {
    // Corners at z = 0.5, counter-clockwise seen from +z (the right-hand normal +z).
    const std::array<double, 12> square = {0, 0, 0.5, 1, 0, 0.5, 1, 1, 0.5, 0, 1, 0.5};
    const std::array<double, 12> crushed = {0, 0, 0.5, 0.3, 0.6, 0.5, 1, 1, 0.5, 0, 1, 0.5};
    struct Case {
        const char* what;
        const std::array<double, 12>* x;
        std::int32_t ext;
        double nz; // ip_face_norm's z
        bool reversed;
    };
    for (const Case& cs : {Case{"along the node order", &square, 1, 1.0, false},
                           Case{"against it", &square, -1, -1.0, true},
                           Case{"against it, the normal from before", &square, -1, 1.0, true},
                           Case{"crushed, along", &crushed, 1, 1.0, false},
                           Case{"crushed, against", &crushed, -1, -1.0, true}}) {
        SCOPED_TRACE(cs.what);
        std::vector<std::int32_t> face_nodes(tervane::kFaceNodesMax, 0);
        for (int k = 0; k < 4; ++k)
            face_nodes[static_cast<std::size_t>(k)] = k + 1;
        std::int32_t kind = 2, ext = cs.ext, part = 1, list = 1;
        const double norm[3] = {0.0, 0.0, cs.nz};
        tervane::StructureView s;
        s.node_count = 4;
        s.face_count = 1;
        s.node_coord = cs.x->data();
        s.face_nodes = face_nodes.data();
        s.face_kind = &kind;
        s.face_ext = &ext;
        s.face_part = &part;
        s.face_norm = norm;
        tervane::ParticleContactDomain domain;
        domain.faces = &list;
        domain.face_count = 1;
        const ParticleContactFaces f = particle_device_contact_faces(domain, s, 1);
        const std::vector<std::int32_t> along = {0, 1, 2, 3}, against = {3, 2, 1, 0};
        EXPECT_EQ(f.nodes, cs.reversed ? against : along);
    }
}

// A sphere of sixteen-node faces (a cube's six sides, each cut in 2 x 2 and pushed out onto
// the sphere) and grains all round it, each closing in on the surface within its radius:
// every grain is pushed straight out by the same force, also where it lies over a face's rim
// and the face beyond that rim must take it. Beyond the rim the faces' cubic shape functions
// only extrapolate, and a foot searched there wandered off and lost such grains.
TEST(ParticleContactModule, SphereOfCubicFacesPushesEveryGrainStraightOut) {
    const double centre = 0.5, radius = 0.3;
    Plate p(1, 0.0, 1.0, 0.0);
    p.x.clear(), p.mass.clear();
    p.faces = ParticleContactFaces{};
    p.faces.part_count = 1;
    std::map<std::array<long, 3>, std::int32_t> index;
    const auto node = [&](double u, double v, int side) {
        double c[3] = {};
        const int axis = side % 3;
        c[axis] = side < 3 ? 1.0 : -1.0;
        c[(axis + 1) % 3] = u, c[(axis + 2) % 3] = v;
        const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        std::array<long, 3> key{};
        for (int k = 0; k < 3; ++k)
            key[static_cast<std::size_t>(k)] = std::lround(c[k] / l * 1e6);
        const auto [it, fresh] = index.try_emplace(key, static_cast<std::int32_t>(p.mass.size()));
        if (fresh) {
            for (int k = 0; k < 3; ++k)
                p.x.push_back(centre + radius * c[k] / l);
            p.mass.push_back(1.0);
        }
        return it->second;
    };
    const double t[4] = {-1.0, -1.0 / 3.0, 1.0 / 3.0, 1.0};
    for (int side = 0; side < 6; ++side)
        for (int bj = 0; bj < 2; ++bj)
            for (int bi = 0; bi < 2; ++bi) {
                std::vector<std::int32_t> nodes;
                for (int q = 0; q < 16; ++q) {
                    double u = -1.0 + bi + 0.5 * (t[tervane::quad16_pos(q, 0)] + 1.0);
                    const double v = -1.0 + bj + 0.5 * (t[tervane::quad16_pos(q, 1)] + 1.0);
                    if (side >= 3) u = -u; // keep the node order's normal pointing out
                    nodes.push_back(node(u, v, side));
                }
                p.add(nodes, 5);
            }
    p.faces.node_count = static_cast<std::int32_t>(p.mass.size());
    // Grains on a spiral of directions, 0.012 off the surface with radius 0.02.
    const int count = 300;
    ParticlesContactModule m({0, 0, static_cast<std::uint64_t>(count), 0}, kBox);
    m.setFaces(p.faces);
    Particles q;
    std::vector<std::array<float, 3>> out(count);
    for (int k = 0; k < count; ++k) {
        const double z = 1.0 - (2.0 * k + 1.0) / count, s = std::sqrt(1.0 - z * z);
        const double phi = 2.399963229728653 * k;
        const std::array<float, 3> n = {static_cast<float>(s * std::cos(phi)),
                                        static_cast<float>(s * std::sin(phi)),
                                        static_cast<float>(z)};
        out[static_cast<std::size_t>(k)] = n;
        const double at = radius + 0.012;
        q.add(static_cast<float>(centre + at * n[0]), static_cast<float>(centre + at * n[1]),
              static_cast<float>(centre + at * n[2]), 0.02f, 0.0f);
        q.vel.back() = {-100.0f * n[0], -100.0f * n[1], -100.0f * n[2], 1e-3f};
    }
    ASSERT_GT(m.run(q.record(p, 1e-4)), 0u);
    const float k = 1e9f * 0.02f * 0.02f / 4.0f, c = 0.5f * std::sqrt(1e-3f * k);
    const float expected = k * 0.008f + c * 100.0f;
    int lost = 0;
    float worst = 0.0f;
    for (int i = 0; i < count; ++i) {
        const Float4 f = q.force[static_cast<std::size_t>(i)];
        const auto& n = out[static_cast<std::size_t>(i)];
        const float along = f.x * n[0] + f.y * n[1] + f.z * n[2];
        if (!(along > 0.0f)) {
            ++lost;
            continue;
        }
        worst = std::fmax(worst, std::fabs(along - expected) / expected);
        const float across =
            std::sqrt(std::fmax(0.0f, f.x * f.x + f.y * f.y + f.z * f.z - along * along));
        worst = std::fmax(worst, across / expected);
    }
    // The cubic faces follow the sphere to a few per cent in their normals and 0.0004 in
    // radius (5 % of the force at most); a lost rim cost 38 %.
    EXPECT_EQ(lost, 0);
    EXPECT_LT(worst, 0.08f);
}
