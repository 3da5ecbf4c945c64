// Reactive particles on a 3 x 3 x 3 grid of 1 m cells: drag, clipping at blocked neighbours,
// burning into the open cells around, and the group sums; then a burning group in a closed
// air box keeping group mass plus gas mass.
#include "cfd/cfd_reactive_particles.hpp"

#include "cfd/cfd_domain.hpp"
#include "core/named_arrays.hpp"
#include "model/feature_counts.hpp"
#include "support/deck_run.hpp"
#include "support/in_process_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::cfd;
using namespace tervane::testing;
using tervane::at;
using tervane::ptr;

namespace {

constexpr int kN = 27;
const double kSphere = 4.0 / 3.0 * std::numbers::pi;

struct Box {
    ReactiveGrid g;
    std::vector<float> velo = std::vector<float>(4 * kN, 0.0f),
                       densg = std::vector<float>(kN, 1.0f), pres = std::vector<float>(kN, 1e5f),
                       enrg = std::vector<float>(kN, 2.5e5f), ohm = std::vector<float>(kN, 0.4f),
                       cv = std::vector<float>(kN, 718.0f);
    std::vector<std::int32_t> block = std::vector<std::int32_t>(kN, 0);
    std::vector<std::int32_t> gi = std::vector<std::int32_t>(20, 0);
    std::vector<float> gr = std::vector<float>(20, 0.0f);
    std::vector<float> states = std::vector<float>(20, 0.0f);
    double burn_rate = 0.0, ignition = 1.0;
    Box() {
        for (int a = 0; a < 3; ++a) {
            g.n[a] = 3;
            g.upper[a] = 3.0f;
        }
        gi[0] = 7;
        gi[1] = gi[2] = 1; // one particle
        gi[3] = 1;         // burn-rate curve
        gi[4] = 2;         // ignition curve
        gr[0] = 1.0f;      // particle density: a light particle of 4.2 g
        gr[2] = 1.0f;      // drag coefficient
        gr[4] = 0.3f;      // omega of the products
        at(1.5f, 1.5f, 1.5f, 0.1f);
    }
    void at(float x, float y, float z, float r) {
        states[0] = x;
        states[1] = y;
        states[2] = z;
        states[6] = r;
    }
    void run(float dt = 1e-3f) {
        ReactiveCells c{velo.data(), densg.data(), pres.data(), enrg.data(),
                        ohm.data(),  cv.data(),    block.data()};
        reactive_group_advance(g, c, gi.data(), gr.data(), states.data(), dt,
                               [&](std::int32_t curve, double, double, double) {
                                   return curve == 1 ? burn_rate : ignition;
                               });
    }
    double gas_mass() const {
        double m = 0;
        for (float r : densg)
            m += r;
        return m;
    }
    double particle_mass() const {
        const double r = states[6];
        return kSphere * gr[0] * r * r * r;
    }
};

TEST(CfdReactiveParticles, DragMovesAtMostHalfTheRelativeVelocityAndConservesMomentum) {
    // At rest in gas at rest: nothing moves.
    Box still;
    still.run();
    EXPECT_EQ(still.states[0], 1.5f);
    EXPECT_EQ(still.states[3], 0.0f);

    // The light particle in a fast flow: the drag would exceed the limit, so half.
    Box fast;
    fast.velo[4 * 13] = 200.0f;
    const double m = fast.particle_mass();
    fast.run();
    EXPECT_FLOAT_EQ(fast.states[3], 100.0f);
    EXPECT_FLOAT_EQ(fast.states[0], 1.5f + 0.5f * 1e-3f * 100.0f);
    // The gas of the cell (1 kg) gives the particle its momentum.
    EXPECT_NEAR(fast.velo[4 * 13] + m * fast.states[3], 200.0, 1e-3);

    // A heavy particle feels the drag law, below the limit.
    Box heavy;
    heavy.velo[4 * 13] = 10.0f;
    heavy.gr[0] = 1.0e6f;
    heavy.run();
    const double mh = kSphere * 1.0e6 * 1e-3, D = 0.5 * std::numbers::pi * 0.01 * 1.0 * 10.0 * 10.0;
    EXPECT_NEAR(heavy.states[3], D * 1e-3 / mh, 1e-6);
}

TEST(CfdReactiveParticles, BlockedNeighboursStopTheMotionTowardsThem) {
    struct Case {
        const char* what;
        int blocked; // neighbour cell
        float flow[3];
        float expect[3]; // particle velocity after the advance, in units of half the flow
    };
    const Case cases[] = {
        {"blocked +x", 14, {200, 0, 0}, {0, 0, 0}},
        {"blocked -x, flow +x", 12, {200, 0, 0}, {1, 0, 0}},
        {"blocked -y, flow -y", 10, {0, -200, 0}, {0, 0, 0}},
        {"blocked +z, flow +y+z", 22, {0, 200, 200}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        Box b;
        b.block[c.blocked] = 2;
        for (int a = 0; a < 3; ++a)
            b.velo[4 * 13 + a] = c.flow[a];
        b.run();
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(b.states[3 + a], 0.5f * c.flow[a] * c.expect[a]) << c.what << a;
    }
}

TEST(CfdReactiveParticles, BurnDepositsIntoTheOpenCellsAround) {
    struct Case {
        const char* what;
        float x, y, z;
        float q;
        int blocked; // cells blocked: -1 none, 27 all but none open
        int receivers;
    };
    const Case cases[] = {
        {"centre, all open", 1.5f, 1.5f, 1.5f, 5e6f, -1, 27},
        {"corner cell", 0.5f, 0.5f, 0.5f, 5e6f, -1, 8},
        {"one neighbour blocked", 1.5f, 1.5f, 1.5f, 5e6f, 14, 26},
        {"no open cell", 1.5f, 1.5f, 1.5f, 5e6f, 27, 0},
        {"no chemical energy", 1.5f, 1.5f, 1.5f, 0.0f, -1, 0},
    };
    for (const Case& c : cases) {
        Box b;
        b.gr[5] = c.q;
        b.burn_rate = 20.0; // 20 mm of the 100 mm radius in the advance
        b.ignition = 0.0;
        b.states[8] = 1.0f; // burning
        b.at(c.x, c.y, c.z, 0.1f);
        if (c.blocked == 27)
            for (auto& k : b.block)
                k = 1;
        else if (c.blocked >= 0)
            b.block[c.blocked] = 2;
        const double before = b.particle_mass() + b.gas_mass();
        const double m0 = b.particle_mass();
        b.run();
        EXPECT_NEAR(b.particle_mass() + b.gas_mass(), before, 1e-6 * before) << c.what;
        int received = 0;
        for (int k = 0; k < kN; ++k)
            received += b.densg[k] > 1.0f ? 1 : 0;
        EXPECT_EQ(received, c.receivers) << c.what;
        if (c.receivers == 0) {
            EXPECT_EQ(b.states[6], 0.1f) << c.what; // it did not burn
            continue;
        }
        const double dm = m0 - b.particle_mass();
        EXPECT_NEAR(dm, kSphere * (1e-3 - 0.08 * 0.08 * 0.08), 1e-9) << c.what;
        for (int k = 0; k < kN; ++k)
            if (b.densg[k] > 1.0f) {
                EXPECT_NEAR(b.enrg[k] - 2.5e5, dm * c.q / c.receivers, 0.05) << c.what << k;
                EXPECT_LT(b.ohm[k], 0.4f) << c.what << k;
            }
        // The group sums are those before the advance.
        EXPECT_FLOAT_EQ(b.gr[10], static_cast<float>(m0)) << c.what;
        EXPECT_FLOAT_EQ(b.gr[11], static_cast<float>(m0 * c.q)) << c.what;
        EXPECT_FLOAT_EQ(b.gr[12], c.x) << c.what;
    }
}

TEST(CfdReactiveParticles, IgnitionAndBurnOut) {
    // Not ignited while the ignition function is not positive; then burns in the same advance.
    Box b;
    b.gr[5] = 5e6f;
    b.burn_rate = 50.0;
    b.ignition = 0.0;
    b.run();
    EXPECT_EQ(b.states[8], 0.0f);
    EXPECT_EQ(b.states[6], 0.1f);
    b.ignition = 1.0;
    b.run();
    EXPECT_EQ(b.states[8], 1.0f);
    EXPECT_FLOAT_EQ(b.states[6], 0.05f);
    b.run();
    b.run();
    EXPECT_EQ(b.states[6], 0.0f);
    EXPECT_EQ(b.states[7], 1.0f);
    // A burnt-out particle is neither moved nor summed.
    b.velo[4 * 13] = 100.0f;
    b.run();
    EXPECT_EQ(b.gr[10], 0.0f);
    EXPECT_EQ(b.states[3], 0.0f);
}

std::vector<std::vector<double>> data_rows(const std::string& text, std::size_t width) {
    std::vector<std::vector<double>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::vector<double> v;
        double x = 0;
        while (f >> x)
            v.push_back(x);
        if (v.size() == width) out.push_back(v);
    }
    return out;
}

// Half a unit in the last of the five digits a file prints a value with.
double print_resolution(double v) {
    if (v == 0.0) return 0.0;
    return 0.5 * std::pow(10.0, std::floor(std::log10(std::abs(v))) + 1.0 - 5.0);
}

TEST(CfdReactiveParticlesRun, BurningGroupKeepsGroupPlusGasMass) {
    DeckRun r;
    run_deck_text(r, slurp(std::string(TERVANE_TEST_DECKS) + "/cfd/reactive_box.k"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto gas = data_rows(r.file("cfd.out"), 14);
    const auto group = data_rows(r.file("cfd_reactive_particle.out"), 7);
    ASSERT_EQ(gas.size(), group.size());
    ASSERT_GT(gas.size(), 5u);
    // The group has burnt a good part of its mass by the end.
    EXPECT_LT(group.back()[2], 0.7 * group.front()[2]);
    // A group line holds the group as the last advance found it, before its burn; the gas line
    // beside it the gas after that advance. So the group line of advance a and the gas line of
    // advance a - 1 (column N) describe one instant; the gas does not change between advances.
    // The first group line is the start: the gas had its ambient 1.2 kg/m3 then.
    const double total = 1.2 * 0.2 * 0.2 * 0.2 + group.front()[2];
    std::size_t pairs = 0;
    for (std::size_t k = 0; k < gas.size(); ++k) {
        const double n = gas[k][13];
        for (std::size_t j = 0; j < k; ++j) {
            if (gas[j][13] != n - 1.0) continue;
            const double sum = gas[j][12] + group[k][2];
            const double tol = print_resolution(gas[j][12]) + print_resolution(group[k][2]) +
                               1e-6 * total;
            EXPECT_NEAR(sum, total, tol) << "advance " << n << " at " << gas[k][0];
            ++pairs;
            break;
        }
    }
    EXPECT_GT(pairs, gas.size() / 2);
}

// Mass of the reactive particles as they stand now (not the group line, which is the state
// before the last advance), and of the gas in the cells, read from the run's own arrays.
struct Masses {
    double particles = 0.0, gas = 0.0;
    std::int32_t burnt_out = 0;
};
Masses masses_now() {
    namespace t = tervane;
    Masses m;
    const std::int32_t* gi = ptr(t::ip_cfd_rp_idata);
    const float* gr = ptr(t::ip_cfd_rp_rdata);
    const float* s = ptr(t::ip_cfd_rp_state);
    for (std::int32_t p = gi[1]; p <= gi[2]; ++p) {
        const float* q = s + 20 * (p - 1);
        if (std::lround(q[7]) == 1) {
            ++m.burnt_out;
            continue;
        }
        const double r = q[6];
        m.particles += kSphere * gr[0] * r * r * r;
    }
    const t::CfdGrid g = t::cfd_grid();
    double v = 1.0;
    for (int a = 0; a < 3; ++a)
        v *= (g.upper[a] - g.lower[a]) / g.n[a];
    const float* rho = ptr(t::ip_cfd_densg);
    for (std::int64_t c = 0; c < g.cells(); ++c)
        m.gas += rho[c] * v;
    return m;
}

// The whole run in this process (model build, time loop and end), so that group and gas are
// taken from the arrays at one and the same instant: the files cannot show it, since the group
// line is the state before the advance's burn, the gas line the state after it, and at five
// digits a gas mass just above 0.01 kg is only known to 5e-5.
TEST(CfdReactiveParticlesRun, GroupPlusGasMassAtOneInstantStaysTheSame) {
    namespace t = tervane;
    struct Case {
        const char* what;
        const char* end;
        const char* rate;     // regression speed, m/s
        const char* position; // particle position
        bool burns_out;
    };
    const Case cases[] = {
        {"centre, half the mass burnt", "1.0e-3", "1", "0.1, 0.1, 0.1", false},
        {"corner cell, burnt out half-way", "5.0e-4", "20", "0.01, 0.01, 0.01", true},
    };
    for (const Case& c : cases) {
        std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/cfd/reactive_box.k");
        const auto swap = [&](const std::string& from, const std::string& to) {
            const auto at_ = deck.find(from);
            ASSERT_NE(at_, std::string::npos) << from;
            deck.replace(at_, from.size(), to);
        };
        swap("*TIME\n1.0e-3", std::string("*TIME\n") + c.end);
        swap("0, 1\n1, 1", std::string("0, ") + c.rate + "\n1, " + c.rate);
        swap("0.1, 0.1, 0.1", c.position);
        InProcessRun run;
        run.build(deck);
        ASSERT_EQ(t::reactive_particle_count, 1) << c.what;
        const Masses start = masses_now();
        const double total = start.particles + start.gas;
        ASSERT_GT(start.particles, 0.05 * total) << c.what;
        run.run();
        const Masses end = masses_now();

        EXPECT_EQ(end.burnt_out, c.burns_out ? 1 : 0) << c.what;
        if (!c.burns_out) {
            EXPECT_LT(end.particles, 0.6 * start.particles) << c.what;
        }
        EXPECT_NEAR(end.particles + end.gas, total, 1e-5 * total) << c.what;
        // The group line at the end is the mass before the last advance: between what is left
        // and what there was.
        const double reported = at(t::ip_cfd_rp_rdata, 11);
        EXPECT_GE(reported, end.particles * (1.0 - 1e-6)) << c.what;
        EXPECT_LE(reported, start.particles * (1.0 + 1e-6)) << c.what;
    }
}

// The driven gas is the same to the bit on one thread and on eight: the burning group and the
// wind tunnel.
TEST(CfdReactiveParticlesRun, SameBitsForAnyThreadCount) {
    for (const char* deck : {"reactive_box.k", "wind_tunnel.k"}) {
        const std::string text = slurp(std::string(TERVANE_TEST_DECKS) + "/cfd/" + deck);
        DeckRun one, eight;
        run_deck_text(one, with_before_end(text, "*SMP\n1\n"));
        run_deck_text(eight, with_before_end(text, "*SMP\n8\n"));
        ASSERT_EQ(one.res.exitCode, 0) << deck << one.res.out;
        ASSERT_EQ(eight.res.exitCode, 0) << deck << eight.res.out;
        EXPECT_FALSE(one.file("cfd.out").empty()) << deck;
        EXPECT_EQ(one.file("cfd.out"), eight.file("cfd.out")) << deck;
        EXPECT_EQ(one.file("cfd_reactive_particle.out"), eight.file("cfd_reactive_particle.out"))
            << deck;
    }
}

} // namespace
