// The wind tunnel's inflow on a small grid: which cells are rewritten, which are shifted by a
// changed inflow, and the push on the free objects.
#include "cfd/cfd_wind_tunnel.hpp"

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using tervane::cfd::wind_tunnel_apply;
using namespace tervane::testing;
using tervane::cfd::WindTunnelArrays;
using tervane::cfd::WindTunnelCall;

namespace {

// A 4 x 2 x 1 grid at rest (x velocity 3 everywhere) and three nodes of mass 2, 3, 5.
struct Tunnel {
    static constexpr int nx = 4, ny = 2, nz = 1, n = nx * ny * nz;
    std::vector<float> densg = std::vector<float>(n, 9.0f), enrg = std::vector<float>(n, 9.0f),
                       ohm = std::vector<float>(n, 9.0f), ebuf = std::vector<float>(n, 9.0f),
                       pres = std::vector<float>(n, 9.0f), velo = std::vector<float>(4 * n, 3.0f);
    std::vector<std::int32_t> block = std::vector<std::int32_t>(n, 0),
                              geo = std::vector<std::int32_t>(n, 0), node = {1, 0, 1};
    std::vector<double> mass = {2.0, 3.0, 5.0}, force = std::vector<double>(9, 0.0);
    WindTunnelCall call;
    Tunnel() {
        call.velocity = 10.0;
        call.density = 1.2;
        call.temperature = 293.0;
        call.cv = 718.0;
        call.gamma = 1.4;
        call.after_start = true;
        call.structure_dt = 1.0e-3;
        call.nx = nx;
        call.ny = ny;
        call.nz = nz;
        call.nodes = 3;
    }
    void run() {
        WindTunnelArrays a{densg.data(), enrg.data(), ohm.data(),   velo.data(),
                           ebuf.data(),  pres.data(), block.data(), geo.data(),
                           node.data(),  mass.data(), force.data()};
        wind_tunnel_apply(call, a);
    }
    bool inflow(int k) const { return densg[k] == 1.2f; }
};

TEST(CfdWindTunnel, InflowLayersTakeTheInflowState) {
    Tunnel w;
    w.run();
    const float e = static_cast<float>(718.0 * 1.2 * 293.0);
    for (int k = 0; k < Tunnel::n; ++k) {
        const int i = k % Tunnel::nx;
        // Layers 1, 2 and, with no density function, the last one.
        ASSERT_EQ(w.inflow(k), i != 2) << k;
        if (!w.inflow(k)) continue;
        EXPECT_EQ(w.enrg[k], e);
        EXPECT_EQ(w.pres[k], static_cast<float>(0.4 * 718.0 * 1.2 * 293.0));
        EXPECT_EQ(w.ebuf[k], 0.0f);
        EXPECT_EQ(w.ohm[k], 0.4f);
        EXPECT_EQ(w.velo[4 * k], 10.0f);
        EXPECT_EQ(w.velo[4 * k + 1], 3.0f); // y and z velocities are the flow's
    }
    // The interior open cell was shifted by the whole first inflow velocity.
    EXPECT_EQ(w.velo[4 * 2], 13.0f);
    EXPECT_EQ(w.densg[2], 9.0f);
}

TEST(CfdWindTunnel, ChangedInflowShiftsOpenCellsAndPushesFreeObjects) {
    struct Case {
        const char* what;
        double previous;
        bool density_curve, hold_start, after_start;
        float interior;  // x velocity of the open interior cell (i = 3, j = 1)
        double force0;   // x force on node 1 (mass 2)
        bool last_layer; // the last x layer is rewritten
    };
    const Case cases[] = {
        {"rising inflow", 6.0, false, false, true, 7.0f, 2.0 * 4.0 / 1.0e-3, true},
        {"steady inflow", 10.0, false, false, true, 3.0f, 0.0, true},
        {"density function", 6.0, true, false, true, 3.0f, 0.0, false},
        {"user initial state at the start", 0.0, false, true, false, 3.0f, 0.0, true},
        {"first call at the start", 0.0, false, false, false, 13.0f, 0.0, true},
    };
    for (const Case& c : cases) {
        Tunnel w;
        w.call.previous_velocity = c.previous;
        w.call.density_curve = c.density_curve;
        w.call.hold_start = c.hold_start;
        w.call.after_start = c.after_start;
        w.block[6] = 1; // i = 3, j = 2: blocked
        w.run();
        EXPECT_EQ(w.velo[4 * 2], c.interior) << c.what;
        EXPECT_EQ(w.velo[4 * 6], 3.0f) << c.what; // a blocked cell keeps its velocity
        EXPECT_DOUBLE_EQ(w.force[0], c.force0) << c.what;
        EXPECT_EQ(w.force[3], 0.0) << c.what; // not a free-object node
        EXPECT_DOUBLE_EQ(w.force[6], c.force0 * 5.0 / 2.0) << c.what;
        EXPECT_EQ(w.force[1], 0.0) << c.what;
        EXPECT_EQ(w.inflow(3), c.last_layer) << c.what;
    }
}

TEST(CfdWindTunnel, InternalVolumeKeepsItsVelocityAndTwoLayersCoverTwoCells) {
    Tunnel w;
    w.geo[2] = 1;
    w.run();
    EXPECT_EQ(w.velo[4 * 2], 3.0f);
    EXPECT_EQ(w.velo[4 * 6], 13.0f);

    // nx = 2: both layers are inflow, and so the whole domain.
    Tunnel two;
    two.call.nx = 2;
    two.call.ny = 4;
    two.run();
    for (int k = 0; k < Tunnel::n; ++k)
        EXPECT_TRUE(two.inflow(k)) << k;
}

// The tube's air is carried along with a rising inflow: the x momentum of cfd.out over its
// mass follows the velocity function, and the mass stays that of the tube.
TEST(CfdWindTunnelRun, GasFollowsARisingInflow) {
    DeckRun r;
    run_deck_text(r, slurp(std::string(TERVANE_TEST_DECKS) + "/cfd/wind_tunnel.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    std::istringstream in(r.file("cfd.out"));
    std::string line;
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::vector<double> v;
        double x = 0;
        while (f >> x)
            v.push_back(x);
        if (v.size() == 14) rows.push_back(v);
    }
    ASSERT_GT(rows.size(), 10u);
    enum { kTime, kMomentumX = 7, kMass = 12 };
    const double tube = 1.2 * 0.4 * 0.01 * 0.01;
    for (const auto* row : {&rows[rows.size() / 2], &rows.back()}) {
        const double t = (*row)[kTime], v = 100.0 * t / 2.0e-3;
        EXPECT_NEAR((*row)[kMass], tube, 0.02 * tube) << t;
        EXPECT_NEAR((*row)[kMomentumX] / (*row)[kMass], v, 0.05 * v + 0.5) << t;
    }
}

} // namespace
