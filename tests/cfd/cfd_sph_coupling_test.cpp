// The gas and SPH exchange bodies on small grids of unit cells: marking, the pressure probes,
// the per-cell sums by key, the force smoothing and the coupling grid.
#include "cfd/cfd_sph_coupling.hpp"

#include "core/smp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace tervane::cfd;

namespace {

GridParams unit_grid(std::uint32_t nx, std::uint32_t ny, std::uint32_t nz, float h = 1.0f) {
    GridParams g;
    const std::uint32_t n[3] = {nx, ny, nz};
    for (int a = 0; a < 3; ++a) {
        g.dims[a] = n[a];
        g.cell_size[a] = h;
        g.box_max[a] = h * static_cast<float>(n[a]);
    }
    g.cell_count = nx * ny * nz;
    return g;
}

// Particles with host-style strides (eight floats of position and velocity).
struct Cloud {
    std::vector<std::int32_t> status, type;
    std::vector<float> pos, vel, mass, normal, force, pressure, power, weight, correction;
    std::vector<std::uint32_t> key, value;
    void add(const float (&p)[3], float r, const float (&n)[4], std::int32_t st = 0,
             std::int32_t ty = 1, float m = 1.0f, const float (&u)[3] = {0, 0, 0}) {
        status.push_back(st);
        type.push_back(ty);
        pos.insert(pos.end(), {p[0], p[1], p[2], r, 0, 0, 0, 0});
        vel.insert(vel.end(), {u[0], u[1], u[2], 0, 0, 0, 0, 0});
        mass.push_back(m);
        normal.insert(normal.end(), {n[0], n[1], n[2], n[3]});
        // Marks that the bodies must leave or overwrite as the case may be.
        force.insert(force.end(), {7, 7, 7, 7});
        pressure.push_back(7);
        power.push_back(7);
        weight.push_back(0);
        correction.insert(correction.end(), {0, 0, 0, 0});
        key.push_back(0);
        value.push_back(0);
    }
    SphCouplingView view() {
        SphCouplingView v;
        v.n = static_cast<std::uint32_t>(status.size());
        v.status = status.data();
        v.interaction_type = type.data();
        v.pos = pos.data();
        v.pos_stride = 8;
        v.vel = vel.data();
        v.vel_stride = 8;
        v.mass = mass.data();
        v.normal = normal.data();
        v.coupling_force = force.data();
        v.coupling_pressure = pressure.data();
        v.coupling_power = power.data();
        v.cell_key = key.data();
        v.particle_value = value.data();
        v.weight_sum = weight.data();
        v.force_correction = correction.data();
        return v;
    }
};

TEST(CfdSphCoupling, MarkingByThickStructure) {
    // A particle of size 1 at the centre of a 5^3 grid covers the centre cell only.
    struct Case {
        std::int32_t thick;
        std::int32_t status, type;
        std::int32_t centre, face_neighbour, corner;
    };
    const Case cases[] = {
        {0, 0, 1, 2, 1, 0}, // blocked, its face neighbours become buffer cells
        {1, 0, 1, 1, 0, 0}, // a buffer cell with open neighbours stays 1
        {2, 0, 1, 0, 0, 0}, // flag 0 and variant 0: nothing changes
        {0, 1, 1, 0, 0, 0}, // inactive particle
        {0, 0, 2, 0, 0, 0}, // not blocking
    };
    for (const Case& c : cases) {
        GridParams g = unit_grid(5, 5, 5);
        g.thick_structure = c.thick;
        Cloud cl;
        cl.add({2.5f, 2.5f, 2.5f}, 0.9f, {1, 0, 0, 1}, c.status, c.type);
        std::vector<std::int32_t> block(125, 0);
        sph_mark_cells(g, cl.view(), block.data());
        const auto at = [&](int i, int j, int k) { return block[(k * 5 + j) * 5 + i]; };
        EXPECT_EQ(at(2, 2, 2), c.centre) << c.thick << c.status << c.type;
        EXPECT_EQ(at(1, 2, 2), c.face_neighbour) << c.thick;
        EXPECT_EQ(at(3, 2, 3), c.corner) << c.thick;
    }
}

TEST(CfdSphCoupling, ThickStructureClosesTheInterior) {
    // A 3^3 cube of particles blocks 27 cells with 1; only its centre has no open neighbour.
    GridParams g = unit_grid(5, 5, 5);
    g.thick_structure = 1;
    Cloud cl;
    for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i)
                cl.add({i + 0.5f, j + 0.5f, k + 0.5f}, 0.9f, {1, 0, 0, 1});
    std::vector<std::int32_t> block(125, 0);
    sph_mark_cells(g, cl.view(), block.data());
    int ones = 0, twos = 0;
    for (std::int32_t f : block) {
        ones += f == 1;
        twos += f == 2;
    }
    EXPECT_EQ(twos, 1);
    EXPECT_EQ(ones, 26);
    EXPECT_EQ(block[(2 * 5 + 2) * 5 + 2], 2);
}

TEST(CfdSphCoupling, ProbesAndUncoupledParticles) {
    // 6 x 1 x 1 cells; pressures rise along x; cells 4 and 5 blocked.
    const GridParams g = unit_grid(6, 1, 1);
    const float pressure[6] = {1.0e5f, 2.0e5f, 3.0e5f, 4.0e5f, 9.0e5f, 9.0e5f};
    std::int32_t block[6] = {1, 1, 0, 0, 2, 2};
    Cloud cl;
    // 0: in cell 0 facing +x with size 0.5: probes at x 0.7, 1.2, 1.7, 2.2 in cells 0, 1, 1
    //    and 2 (open: the last); highest 3e5 in cell 2.
    cl.add({0.2f, 0.5f, 0.5f}, 0.5f, {1, 0, 0, 1}, 0, 1, 1.0f, {2, 0, 0});
    // 1: facing -x out of the box: no probe counts.
    cl.add({0.2f, 0.5f, 0.5f}, 0.5f, {-1, 0, 0, 1});
    // 2: facing +x into the blocked cells 4 and 5 and then out of the box.
    cl.add({4.5f, 0.5f, 0.5f}, 0.2f, {1, 0, 0, 1});
    // 3: like 0 but a surface value of 2.5.
    cl.add({0.2f, 0.5f, 0.5f}, 0.5f, {1, 0, 0, 2.5f});
    // 4: like 0 but inactive; 5: like 0 but not blocking.
    cl.add({0.2f, 0.5f, 0.5f}, 0.5f, {1, 0, 0, 1}, 1);
    cl.add({0.2f, 0.5f, 0.5f}, 0.5f, {1, 0, 0, 1}, 0, 0);
    const SphCouplingView v = cl.view();
    for (std::uint32_t i = 0; i < v.n; ++i)
        kernel_cfd_sph_coupling(g, v, i, pressure, block, 1.0f, 0.01f);
    const float a = 1.0f * 0.5f * 0.5f;
    EXPECT_EQ(cl.key[0], 2u);
    EXPECT_FLOAT_EQ(cl.force[0], -3.0e5f * a);
    EXPECT_EQ(cl.force[1], 0.0f);
    EXPECT_FLOAT_EQ(cl.force[3], 3.0e5f);
    EXPECT_FLOAT_EQ(cl.pressure[0], 3.0e5f);
    EXPECT_FLOAT_EQ(cl.power[0], 0.9f * 3.0e5f * a * 2.0f * 0.01f);
    for (std::uint32_t i : {1u, 2u, 3u}) {
        EXPECT_EQ(cl.key[i], 7u) << i; // N + 1
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(cl.force[4 * i + c], 0.0f) << i;
        EXPECT_EQ(cl.pressure[i], 0.0f) << i;
        EXPECT_EQ(cl.power[i], 0.0f) << i;
    }
    for (std::uint32_t i : {4u, 5u}) {
        EXPECT_EQ(cl.key[i], 7u) << i;
        EXPECT_EQ(cl.power[i], 0.0f) << i;
        EXPECT_EQ(cl.force[4 * i], 7.0f) << i; // left as it was
        EXPECT_EQ(cl.pressure[i], 7.0f) << i;
    }
    for (std::uint32_t i = 0; i < v.n; ++i)
        EXPECT_EQ(cl.value[i], i);
}

TEST(CfdSphCoupling, SumByKeyAddsInSlotOrderAndSkipsOthers) {
    const std::uint32_t keys[6] = {3, 1, 5, 3, 6, 1}; // 5 cells: 5 and 6 are past the grid
    KeySort s;
    s.run(keys, 6, 5);
    EXPECT_EQ(s.sorted_value, (std::vector<std::uint32_t>{1, 5, 0, 3, 2, 4}));
    EXPECT_EQ(s.cell_start[1], 0u);
    EXPECT_EQ(s.cell_end[1], 2u);
    EXPECT_EQ(s.cell_start[3], 2u);
    EXPECT_EQ(s.cell_end[3], 4u);
    const float value[6] = {1.0f, 2.0f, 100.0f, 4.0f, 200.0f, 8.0f};
    float acc[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (std::uint32_t t = 0; t < 5; ++t)
        kernel_sum_key_value(t, s.cell_start.data(), s.cell_end.data(), s.sorted_value.data(),
                             value, acc);
    EXPECT_EQ(acc[0], 0.5f);
    EXPECT_EQ(acc[1], 10.5f);
    EXPECT_EQ(acc[2], 0.5f);
    EXPECT_EQ(acc[3], 5.5f);
    EXPECT_EQ(acc[4], 0.5f);
}

TEST(CfdSphCoupling, SmoothingSharesForceOnlyBetweenEqualSizes) {
    const GridParams q = unit_grid(4, 4, 4);
    const std::uint32_t keys_cells = 64;
    struct Case {
        float r_j;
        float corr_i, corr_j;
    };
    // Equal sizes: the particle that would overtake (i, 10 N) receives 10 N along its normal,
    // the other gives away half of its 20 N; the corrections cancel.
    const Case cases[] = {{0.2f, 10.0f, -10.0f}, {0.21f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        Cloud cl;
        cl.add({1.5f, 1.5f, 1.5f}, 0.2f, {-1, 0, 0, 1});
        cl.add({1.5f, 1.6f, 1.5f}, c.r_j, {-1, 0, 0, 1});
        cl.force = {10, 0, 0, 0, 20, 0, 0, 0};
        SphCouplingView v = cl.view();
        std::uint32_t keys[2];
        for (std::uint32_t i = 0; i < 2; ++i)
            keys[i] = smoothing_hash(q, v, i, kMinSurfaceValue);
        KeySort s;
        s.run(keys, 2, keys_cells);
        for (std::uint32_t i = 0; i < 2; ++i)
            kernel_cfd_sph_smooth_force<0>(q, v, i, s.sorted_value.data(), s.cell_start.data(),
                                           s.cell_end.data(), kSupportFactor, kMinSurfaceValue,
                                           1.0e-3f);
        for (std::uint32_t i = 0; i < 2; ++i)
            kernel_cfd_sph_smooth_force<1>(q, v, i, s.sorted_value.data(), s.cell_start.data(),
                                           s.cell_end.data(), kSupportFactor, kMinSurfaceValue,
                                           1.0e-3f);
        EXPECT_EQ(cl.weight[0] > 0.0f, c.r_j == 0.2f);
        EXPECT_NEAR(cl.correction[0], c.corr_i, 1e-3) << c.r_j;
        EXPECT_NEAR(cl.correction[4], c.corr_j, 1e-3) << c.r_j;
        EXPECT_EQ(cl.correction[1], 0.0f);
        EXPECT_EQ(cl.correction[3], 0.0f);
    }
}

TEST(CfdSphCoupling, CouplingGrid) {
    const GridParams g = unit_grid(10, 10, 10);
    struct Case {
        float S;
        bool written;
        std::uint32_t n;
        float d;
    };
    for (const Case& c :
         {Case{0.0f, false, 10, 1.0f}, Case{1.0f, true, 5, 2.0f}, Case{0.25f, true, 10, 1.0f}}) {
        const CouplingGrid cg = coupling_grid(g, c.S);
        EXPECT_EQ(cg.written, c.written) << c.S;
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(cg.grid.dims[a], c.n) << c.S;
            EXPECT_EQ(cg.grid.cell_size[a], c.d) << c.S;
            EXPECT_EQ(cg.grid.box_max[a], 10.0f);
        }
        EXPECT_EQ(cg.grid.cell_count, 1000u); // the count field keeps the main grid's
    }
}

TEST(CfdSphCoupling, PassGivesTheSameBitsForAnyThreadCount) {
    // A random surface of particles over a 16^3 grid with random pressures and blocks.
    const GridParams g = unit_grid(16, 16, 16, 0.25f);
    const CouplingGrid cg = coupling_grid(g, 0.25f);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 4.0f), w(-1.0f, 1.0f);
    std::vector<float> pressure(g.cell_count);
    std::vector<std::int32_t> block(g.cell_count);
    for (std::size_t c = 0; c < pressure.size(); ++c) {
        pressure[c] = 1.0e5f + 1.0e5f * u(rng);
        block[c] = static_cast<std::int32_t>(rng() % 5 == 0 ? 2 : rng() % 3 == 0);
    }
    Cloud base;
    for (int i = 0; i < 3000; ++i) {
        float n[3] = {w(rng), w(rng), w(rng)};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) + 1e-6f;
        base.add({u(rng), u(rng), u(rng)}, i % 3 == 0 ? 0.125f : 0.1f,
                 {n[0] / l, n[1] / l, n[2] / l, 0.5f + u(rng) / 2.0f}, rng() % 10 == 0 ? 1 : 0, 1,
                 0.01f, {w(rng), w(rng), w(rng)});
    }
    std::vector<float> ebuf_ref, force_ref;
    for (int threads : {1, 8}) {
        tervane::smp_start(threads);
        Cloud cl = base;
        std::vector<float> ebuf(g.cell_count, 0.0f);
        CouplingPass c;
        c.grid = &g;
        c.coarse = &cg.grid;
        c.pressure = pressure.data();
        c.block = block.data();
        c.ebuf = ebuf.data();
        c.energy_factor = 1.0e-5f;
        c.dt = 1.0e-6f;
        KeySort s;
        sph_coupling_pass(c, cl.view(), s);
        if (threads == 1) {
            ebuf_ref = ebuf;
            force_ref = cl.force;
            double moved = 0;
            for (float e : ebuf)
                moved += std::fabs(e);
            EXPECT_GT(moved, 0.0);
        } else {
            EXPECT_EQ(std::memcmp(ebuf.data(), ebuf_ref.data(), 4 * ebuf.size()), 0);
            EXPECT_EQ(std::memcmp(cl.force.data(), force_ref.data(), 4 * force_ref.size()), 0);
        }
    }
    tervane::smp_start(1);
}

} // namespace
