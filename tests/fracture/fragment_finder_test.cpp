// FragmentFinder and computeFragmentProperties on hand-made blocks and particles: how elements
// and particles join, the order of the records, and the properties of a record.

#include "../elements/solid_fixture.hpp"
#include "fracture/fragment_finder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace tervane;

// Nine blocks, block 1 (type 2) holding the hexahedra given by their node lists.
struct Model {
    std::vector<std::int32_t> nodes, failed;
    std::vector<double> volumes;
    std::vector<std::vector<std::int32_t>> attached;
    std::vector<ElementBlock> blocks = std::vector<ElementBlock>(9);

    explicit Model(std::vector<std::int32_t> node_lists) : nodes(std::move(node_lists)) {
        const auto n = static_cast<std::int32_t>(nodes.size() / 8);
        failed.assign(static_cast<std::size_t>(n), 0);
        volumes.assign(static_cast<std::size_t>(n), 1.0);
        attached.assign(static_cast<std::size_t>(n), {});
        blocks[1] = ElementBlock{n, 8, 8, 1, nodes.data(), failed.data(), &volumes, &attached};
    }
};

struct Particles {
    std::vector<std::int32_t> removed;
    std::vector<float> x, v, r, d;
    SphParticleInput input() {
        SphParticleInput s;
        s.count = static_cast<std::int32_t>(removed.size());
        s.removed = removed.data();
        s.positions = x.data();
        s.velocities = v.data();
        s.radii = r.data();
        s.damage = d.data();
        s.densities = {{0, 1000.0f}};
        return s;
    }
    void add(float px, float py, float pz, float damage, float radius = 1.0f, float m = 2.0f) {
        removed.push_back(0);
        x.insert(x.end(), {px, py, pz, 0.5f});
        v.insert(v.end(), {0, 0, 0, m});
        r.push_back(radius);
        d.push_back(damage);
    }
};

std::vector<std::int32_t> hexes(std::initializer_list<std::int32_t> firsts) {
    std::vector<std::int32_t> n;
    for (const std::int32_t f : firsts)
        for (std::int32_t k = 0; k < 8; ++k)
            n.push_back(f + k);
    return n;
}

TEST(FragmentFinder, ElementsJoinBySharedOrRemappedNodes) {
    FragmentNodeInput none;
    SphParticleInput no_sph;
    FragmentFinder finder;
    // Elements 0 and 1 share node 8; element 2 is apart.
    Model m(hexes({1, 8, 20}));
    EXPECT_TRUE(finder.findFragments(0, m.blocks, none, no_sph).empty());
    auto r = finder.findFragments(1, m.blocks, none, no_sph);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].elements, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0}, {1, 1}}));
    EXPECT_EQ(r[1].elements, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 2}}));
    // Node 20 stands for node 15 through the remap: all three in one.
    std::vector<std::int32_t> table(27, 0);
    table[19] = 15;
    FragmentNodeInput remap{1, table.data(), nullptr, nullptr, nullptr};
    EXPECT_EQ(finder.findFragments(1, m.blocks, remap, no_sph).size(), 1u);
    // A failed element joins nothing and is in no record.
    m.failed[1] = 1;
    r = finder.findFragments(1, m.blocks, none, no_sph);
    ASSERT_EQ(r.size(), 2u);
    for (const auto& rec : r)
        for (const auto& e : rec.elements)
            EXPECT_NE(e.second, 1);
}

TEST(FragmentFinder, ParticlesJoinByDistanceDamageAndBinding) {
    Model m(hexes({1}));
    FragmentNodeInput none;
    Particles p;
    p.add(0, 0, 0, 1.0f);     // 0: damage 1 ...
    p.add(0.5f, 0, 0, 1.0f);  // 1: ... and its neighbour too: never joined
    p.add(10, 0, 0, 0.5f);    // 2
    p.add(10.5f, 0, 0, 1.0f); // 3: joins 2 (damage below 1 on one side)
    p.add(50, 0, 0, 0.0f);    // 4: far from all, bound to the element
    m.attached[0] = {4};
    FragmentFinder finder;
    const auto r = finder.findFragments(3, m.blocks, none, p.input());
    std::vector<std::vector<std::int32_t>> groups;
    for (const auto& rec : r)
        groups.push_back(rec.particles);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].elements.size(), 1u);
    EXPECT_EQ(r[0].particles, std::vector<std::int32_t>{4});
    EXPECT_NE(std::find(groups.begin(), groups.end(), std::vector<std::int32_t>{2, 3}),
              groups.end());
    EXPECT_NE(std::find(groups.begin(), groups.end(), std::vector<std::int32_t>{0}), groups.end());
    EXPECT_NE(std::find(groups.begin(), groups.end(), std::vector<std::int32_t>{1}), groups.end());

    // All at one point: one cell, every particle of damage below 1 in one fragment.
    Particles same;
    for (int k = 0; k < 4; ++k)
        same.add(1, 1, 1, 0.0f);
    const auto one = finder.findFragments(2, m.blocks, none, same.input());
    EXPECT_EQ(finder.cells, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].particles.size(), 4u);
}

TEST(FragmentFinder, BadSphInputIsReportedAndSkipped) {
    Model m(hexes({1}));
    Particles p;
    p.add(0, 0, 0, 0.0f);
    p.add(0.1f, 0, 0, 0.0f);
    SphParticleInput s = p.input();
    s.radii = nullptr;
    FragmentFinder finder;
    ::testing::internal::CaptureStderr();
    const auto r = finder.findFragments(2, m.blocks, FragmentNodeInput{}, s);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "FragmentFinder::connectSph: invalid SPH input pointers or count; skipping SPH "
              "connectivity\n");
    EXPECT_EQ(r.size(), 2u);
}

class FragmentProperties : public solidtest::SolidModel {};

// Two unit hexahedra sharing a face (12 nodes of mass 1) and a particle of mass 2 bound to the
// first: mass counts each node once, the particle number counts the offset, the box's edges
// multiply to the volume.
TEST_F(FragmentProperties, MassCentreNumbersAndVolume) {
    std::vector<solidtest::Xyz> x;
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 1; ++j)
            for (int k = 0; k <= 1; ++k)
                x.push_back({double(i), double(j), double(k)});
    set_nodes(x);
    set_parts({{1, 7800.0}});
    // Node n = 4 i + 2 j + k + 1.
    auto id = [](int i, int j, int k) { return 4 * i + 2 * j + k + 1; };
    std::vector<std::int32_t> nodes;
    for (int i = 0; i <= 1; ++i)
        for (const auto& c : std::vector<std::array<int, 3>>{{0, 0, 0},
                                                             {1, 0, 0},
                                                             {1, 1, 0},
                                                             {0, 1, 0},
                                                             {0, 0, 1},
                                                             {1, 0, 1},
                                                             {1, 1, 1},
                                                             {0, 1, 1}})
            nodes.push_back(id(i + c[0], c[1], c[2]));
    set_family(2, nodes, {1, 1});
    std::vector<double> masses(12, 1.0), coords, velocities(36, 0.0);
    for (const auto& p : x)
        coords.insert(coords.end(), p.begin(), p.end());
    for (std::size_t n = 0; n < 12; ++n)
        velocities[3 * n] = 4.0;
    Model m(nodes);
    m.attached[0] = {0};
    Particles p;
    p.add(1, 0.5f, 0.5f, 0.0f, 0.1f, 4.0f);
    p.v[0] = 4.0f;
    SphParticleInput sph = p.input();
    sph.number_offset = 100;
    FragmentNodeInput in{0, nullptr, masses.data(), coords.data(), velocities.data()};
    FragmentFinder finder;
    auto r = finder.findFragments(3, m.blocks, in, sph);
    ASSERT_EQ(r.size(), 1u);
    computeFragmentProperties(r, m.blocks, in, sph, finder);
    EXPECT_FLOAT_EQ(r[0].mass, 16.0f);
    EXPECT_FLOAT_EQ(r[0].centre[0], 1.0f);
    EXPECT_FLOAT_EQ(r[0].centre[1], 0.5f);
    EXPECT_FLOAT_EQ(r[0].velocity[0], 4.0f);
    for (float w : r[0].angular_velocity)
        EXPECT_NEAR(w, 0.0f, 1e-6f);
    EXPECT_EQ(r[0].element_ids, (std::vector<std::int32_t>{201, 202}));
    EXPECT_EQ(r[0].particles, std::vector<std::int32_t>{101});
    // Volume: two elements of 1 and 4 / 1000 of particle.
    double product = 1.0;
    for (int a = 0; a < 3; ++a)
        product *= std::hypot(r[0].shape[3 * a], r[0].shape[3 * a + 1], r[0].shape[3 * a + 2]);
    EXPECT_NEAR(product, 2.004, 1e-5);
    // The smallest principal value is about x, the pair's long axis: the second edge, along x,
    // is the longest.
    const double e1 = std::hypot(r[0].shape[0], r[0].shape[1], r[0].shape[2]);
    const double e2 = std::hypot(r[0].shape[3], r[0].shape[4], r[0].shape[5]);
    EXPECT_GT(e2, e1);
    EXPECT_NEAR(std::abs(r[0].shape[3]), e2, 1e-5);

    // No mass at all: zero centre and velocity.
    std::vector<double> zero(12, 0.0);
    FragmentNodeInput massless{0, nullptr, zero.data(), coords.data(), velocities.data()};
    auto z = finder.findFragments(1, m.blocks, massless, SphParticleInput{});
    computeFragmentProperties(z, m.blocks, massless, SphParticleInput{}, finder);
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].mass, 0.0f);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(z[0].centre[c], 0.0f);
        EXPECT_EQ(z[0].velocity[c], 0.0f);
    }
}

TEST(FragmentRecordShape, PrincipalCases) {
    float shape[9];
    // Isotropic: the axes, three equal edges with product 8.
    const double iso[6] = {3, 3, 3, 0, 0, 0};
    fragment_record_shape(iso, 0.0, 8.0, shape);
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(shape[3 * a + c], a == c ? 2.0 : 0.0, 1e-6);
    // Zero tensor: edges 2 s scaled to the volume; with s = 0 nothing.
    const double zero[6] = {0, 0, 0, 0, 0, 0};
    fragment_record_shape(zero, 0.5, 27.0, shape);
    EXPECT_NEAR(shape[0], 3.0, 1e-6);
    EXPECT_NEAR(shape[8], 3.0, 1e-6);
    fragment_record_shape(zero, 0.0, 27.0, shape);
    for (float v : shape)
        EXPECT_EQ(v, 0.0f);
    // A box 1 x 2 x 4 (unit mass): I = (4 + 16, 1 + 16, 1 + 4) / 12, turned about z by 30 deg.
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    const double Ix = 20.0 / 12, Iy = 17.0 / 12, Iz = 5.0 / 12;
    const double rot[6] = {
        c * c * Ix + s * s * Iy, s * s * Ix + c * c * Iy, Iz, c * s * (Ix - Iy), 0.0, 0.0};
    fragment_record_shape(rot, 0.0, 8.0, shape);
    // Largest value (about x'): edge 1 along (c, s, 0); smallest (about z): edge 4 along z.
    EXPECT_NEAR(std::abs(shape[0] * c + shape[1] * s), 1.0, 1e-6);
    EXPECT_NEAR(std::abs(shape[5]), 4.0, 1e-6);
    EXPECT_NEAR(std::hypot(shape[6], shape[7], shape[8]), 2.0, 1e-6);
    // A tensor no body has: the sum under the root far below zero gives an edge of 0, not NaN.
    const double bad[6] = {10, 1, 1, 0, 0, 0};
    fragment_record_shape(bad, 0.0, 1.0, shape);
    for (float v : shape)
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace
