// Particles of the third and fourth kinds sharing momentum with the gas of their cell, on a
// 2 x 1 x 1 grid of 1 m cells.
#include "cfd/cfd_particle_momentum.hpp"

#include <gtest/gtest.h>

#include <vector>

using tervane::cfd::particle_momentum_exchange;
using tervane::cfd::ParticleMomentumGrid;

namespace {

struct Cloud {
    ParticleMomentumGrid g;
    std::vector<float> coord, velo;
    std::vector<std::int32_t> leak, type;
    // Cell 1 holds 3 kg of gas at rest in x, cell 2 is empty; y velocities 1 and 0.
    std::vector<float> cell_velo = {0.0f, 1.0f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 0.0f};
    std::vector<float> densg = {3.0f, 0.0f};
    Cloud() {
        g.n[0] = 2;
        g.n[1] = g.n[2] = 1;
        g.upper[0] = 2.0f;
        g.upper[1] = g.upper[2] = 1.0f;
    }
    // A particle at x with weight w moving at vx along x.
    void add(float x, float w, float vx, std::int32_t kind = 2, std::int32_t leaked = 0) {
        coord.insert(coord.end(), {x, 0.5f, 0.5f, 0.1f, 0, 0, 0, 0});
        velo.insert(velo.end(), {vx, 0.0f, 0.0f, w, 0, 0, 0, 0});
        leak.push_back(leaked);
        type.push_back(kind);
    }
    void run(std::int64_t first = 1) {
        particle_momentum_exchange(g, first, static_cast<std::int64_t>(leak.size()), coord.data(),
                                   velo.data(), leak.data(), type.data(), cell_velo.data(),
                                   densg.data());
    }
};

TEST(CfdParticleMomentum, SingleParticleCases) {
    struct Case {
        const char* what;
        float x;
        std::int32_t kind, leaked;
        float particle_vx, gas_vx; // after the exchange; gas of the cell the particle is in
        int cell;
    };
    const Case cases[] = {
        {"porous particle in the gas", 0.5f, 2, 0, 1.5f, 1.5f, 0},
        {"no interaction type 3 counts too", 0.5f, 3, 0, 1.5f, 1.5f, 0},
        {"blocking particle", 0.5f, 1, 0, 6.0f, 0.0f, 0},
        {"leaked particle", 0.5f, 2, 1, 6.0f, 0.0f, 0},
        {"empty cell takes the particle's velocity", 1.5f, 2, 0, 6.0f, 6.0f, 1},
        {"less than a cell below the corner: first cell", -0.5f, 2, 0, 1.5f, 1.5f, 0},
        {"a cell or more below the corner", -1.0f, 2, 0, 6.0f, 0.0f, 0},
        {"beyond the upper corner", 2.0f, 2, 0, 6.0f, 5.0f, 1},
    };
    for (const Case& c : cases) {
        Cloud s;
        s.add(c.x, 1.0f, 6.0f, c.kind, c.leaked);
        s.run();
        // 3 kg at 0 with 1 kg at 6: 1.5.
        EXPECT_EQ(s.velo[0], c.particle_vx) << c.what;
        EXPECT_EQ(s.cell_velo[4 * c.cell], c.gas_vx) << c.what;
        if (c.cell == 0 && c.gas_vx != 0.0f) {
            EXPECT_FLOAT_EQ(s.cell_velo[1], 0.75f) << c.what; // y: 3 kg at 1, 1 kg at 0
            EXPECT_FLOAT_EQ(s.velo[1], 0.75f) << c.what;
        }
    }
}

TEST(CfdParticleMomentum, ParticlesInOneCellMixInOrder) {
    Cloud s;
    s.add(0.2f, 1.0f, 6.0f);
    s.add(0.7f, 1.0f, 0.0f);
    s.run();
    // The first leaves 1.5 in the cell; the second mixes 3 kg at 1.5 with 1 kg at rest.
    EXPECT_EQ(s.velo[0], 1.5f);
    EXPECT_FLOAT_EQ(s.velo[8], 1.125f);
    EXPECT_FLOAT_EQ(s.cell_velo[0], 1.125f);
    // Particles before the first one handed in are not touched.
    Cloud later;
    later.add(0.2f, 1.0f, 6.0f);
    later.add(0.7f, 1.0f, 0.0f);
    later.run(2);
    EXPECT_EQ(later.velo[0], 6.0f);
    EXPECT_EQ(later.cell_velo[0], 0.0f);
}

} // namespace
