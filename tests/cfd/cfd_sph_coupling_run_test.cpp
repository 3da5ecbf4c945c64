// A steel plate of SPH particles across a closed gas box with the higher pressure on its left:
// the gas pushes it along +x, and the run gives the same files for any thread count.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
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

// A CFD domain asks for *GPU: the CFD alone (a coupled domain keeps the host advance and the
// host particles), and the CFD with the particles on a host device.
class CfdSphCouplingRun : public ::testing::TestWithParam<const char*> {};

TEST_P(CfdSphCouplingRun, GasPushesThePlateTheSameForAnyThreadCount) {
    const std::string gpu = GetParam();
    DeckRun one, eight;
    run_deck_text(one, with_before_end(plate_deck(), gpu + "*SMP\n1\n"));
    run_deck_text(eight, with_before_end(plate_deck(), gpu + "*SMP\n8\n"));
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out;
    ASSERT_EQ(eight.res.exitCode, 0) << eight.res.out;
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

INSTANTIATE_TEST_SUITE_P(Paths, CfdSphCouplingRun,
                         ::testing::Values("*GPU\n0, 0, 0, 0, 1\n", "*GPU\n0, 0, 1, 0, 1\n"));

} // namespace
