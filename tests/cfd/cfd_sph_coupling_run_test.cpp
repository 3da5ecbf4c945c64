// A steel plate of SPH particles across a closed gas box with the higher pressure on its left:
// the gas pushes it along +x, and the run gives the same files for any thread count.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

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

TEST(CfdSphCouplingRun, GasPushesThePlateTheSameForAnyThreadCount) {
    DeckRun one, eight;
    run_deck_text(one, with_before_end(plate_deck(), "*SMP\n1\n"));
    run_deck_text(eight, with_before_end(plate_deck(), "*SMP\n8\n"));
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out;
    ASSERT_EQ(eight.res.exitCode, 0) << eight.res.out;
    for (const char* f : {"cfd.out", "particle_domain.out"})
        EXPECT_EQ(one.file(f), eight.file(f)) << f;

    // The SPH x-momentum (column 26) grows at a steady rate from 0. The pressure difference of
    // 1.0e5 Pa on the 0.05 x 0.05 m faces bounds it by 250 N; the particles along the box walls,
    // whose normals point out of the box, take no load, so the rate stays well below.
    const std::vector<double> p = column(one.file("particle_domain.out"), 26);
    const std::vector<double> t = column(one.file("particle_domain.out"), 1);
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p[0], 0.0);
    const double rate = p.back() / t.back();
    EXPECT_GT(rate, 0.5 * 250.0);
    EXPECT_LT(rate, 250.0);
    for (std::size_t k = 1; k < p.size(); ++k)
        EXPECT_NEAR(p[k] / t[k], rate, 0.03 * rate) << k;
}

} // namespace
