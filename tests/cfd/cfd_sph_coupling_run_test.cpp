// A steel plate of SPH particles across a closed gas box with the higher pressure on its left:
// the gas pushes it along +x, and the run gives the same files for any thread count.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

std::string plate_deck() {
    return slurp(std::string(TERVANE_TEST_DECKS) + "/cfd/sph_plate_box.k");
}

// Column c (1-based) of the data rows of a text result.
std::vector<double> column(const std::string& text, int c) {
    std::vector<double> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        double v = 0;
        for (int k = 0; k < c && row >> v; ++k) {
        }
        out.push_back(v);
    }
    return out;
}

// The runs that check the module against the host keep the CFD and its coupling on the host.
struct HostCfd {
    explicit HostCfd(bool on) {
        if (on) setenv("TERVANE_HOST_CFD_ADVANCE", "1", 1);
    }
    ~HostCfd() { unsetenv("TERVANE_HOST_CFD_ADVANCE"); }
};

struct Path {
    const char* name;
    const char* gpu; // the *GPU line
    bool host_cfd;
};
const Path kPaths[] = {
    {"HostCoupling", "*GPU\n0, 0, 0, 0, 1\n", true},
    {"HostCouplingDeviceParticles", "*GPU\n0, 0, 1, 0, 1\n", true},
    {"ModuleCoupling", "*GPU\n0, 0, 1, 0, 1\n", false},
};

void run_plate(DeckRun& r, const Path& path, int threads) {
    const HostCfd env(path.host_cfd);
    run_deck_text(r, with_before_end(plate_deck(), std::string(path.gpu) + "*SMP\n" +
                                                       std::to_string(threads) + "\n"));
}

class CfdSphCouplingRun : public ::testing::TestWithParam<Path> {};

TEST_P(CfdSphCouplingRun, GasPushesThePlateTheSameForAnyThreadCount) {
    DeckRun one, eight;
    run_plate(one, GetParam(), 1);
    run_plate(eight, GetParam(), 8);
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out << one.res.err;
    ASSERT_EQ(eight.res.exitCode, 0) << eight.res.out << eight.res.err;
    for (const char* f : {"cfd.out", "particle_domain.out"})
        EXPECT_EQ(one.file(f), eight.file(f)) << f;

    // The SPH x-momentum (column 26) grows from 0 at (p - p0) A: 1.0e5 Pa on the plate's
    // 0.048 x 0.048 m faces. The first output interval holds the start of the coupling, so the
    // steady rate is taken between the later outputs.
    const std::vector<double> p = column(one.file("particle_domain.out"), 26);
    const std::vector<double> t = column(one.file("particle_domain.out"), 1);
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p[0], 0.0);
    const double load = 1.0e5 * 0.048 * 0.048;
    EXPECT_NEAR(p.back() / t.back(), load, 0.03 * load);
    for (std::size_t k = 2; k < p.size(); ++k)
        if (t[k] - t[k - 1] > 1.0e-5) {
            EXPECT_NEAR((p[k] - p[k - 1]) / (t[k] - t[k - 1]), load, 0.03 * load) << k;
        }

    // The box is closed and the waves have not reached its end walls: the walls and the blocked
    // cells hold the gas, whose x-momentum (column 8 of cfd.out) stays near 0 while the plate
    // takes its load.
    const std::vector<double> gas = column(one.file("cfd.out"), 8);
    ASSERT_GE(gas.size(), 4u);
    for (const double g : gas)
        EXPECT_LT(std::abs(g), 1.0e-3 * p.back());
}

INSTANTIATE_TEST_SUITE_P(Paths, CfdSphCouplingRun, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// The module's coupling against the host coupling over the same device particles: the same
// bodies on the same state give the same files.
TEST(CfdSphCouplingModule, GivesTheHostCouplingFiles) {
    DeckRun host, module;
    run_plate(host, kPaths[1], 1);
    run_plate(module, kPaths[2], 1);
    ASSERT_EQ(host.res.exitCode, 0) << host.res.err;
    ASSERT_EQ(module.res.exitCode, 0) << module.res.err;
    for (const char* f : {"cfd.out", "particle_domain.out"}) {
        EXPECT_FALSE(host.file(f).empty()) << f;
        EXPECT_EQ(module.file(f), host.file(f)) << f;
    }
}

// A coupled domain needs the particles on the CFD's device: the run stops at the CFD's set-up.
TEST(CfdSphCouplingModule, RefusesParticlesOffTheCfdDevice) {
    const struct {
        const char* extra;
        const char* text;
    } cases[] = {
        {"*GPU\n0, 0, 0, 0, 1\n",
         " GPU acceleration for Discrete Particles must be enabled of coupled with CFD"},
        {"*GPU_ADVANCED\n0\n0\n1, 0\n0\n0\n0\n1, 1\n",
         " Discrete Particles and CFD must reside on the same GPU for this functionality to work"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, with_before_end(plate_deck(), c.extra));
        EXPECT_EQ(r.res.exitCode, 1) << c.extra << r.res.out;
        EXPECT_NE(r.res.err.find(c.text), std::string::npos) << c.extra << r.res.err;
    }
}

} // namespace
