// Gas sources in a closed air box: the mass and energy columns of cfd.out grow by what the
// source's curves inject, with and without a mass flow.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/cfd/";

std::vector<std::vector<double>> rows(const std::string& text) {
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
        out.push_back(v);
    }
    return out;
}

enum { kTime, kDt, kWi, kWk, kMass = 12 };

} // namespace

TEST(CfdSources, ClosedBoxGainsTheInjectedMassAndEnergy) {
    std::ifstream in(kDecks + "source_box.k");
    std::stringstream s;
    s << in.rdbuf();
    struct Case {
        const char* mass_curve;
        double mass_rate;
    };
    for (const Case& c : {Case{"0, 1\n1, 1\n", 1.0}, Case{"0, 0\n1, 0\n", 0.0}}) {
        std::string deck = s.str();
        deck.replace(deck.find("0, 1\n1, 1\n"), 10, c.mass_curve);
        DeckRun r;
        run_deck_text(r, deck);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
        const auto cfd = rows(r.file("cfd.out"));
        ASSERT_GT(cfd.size(), 10u);
        const auto& first = cfd.front();
        const auto& last = cfd.back();
        const double t = last[kTime];
        ASSERT_NEAR(t, 1.0e-3, 1e-5);
        // The sums are taken in the advance, before that advance's injection: they lag by at
        // most one gas step, within the half per cent asked.
        const double mass = last[kMass] - first[kMass];
        const double energy = last[kWi] + last[kWk] - first[kWi] - first[kWk];
        EXPECT_NEAR(mass, c.mass_rate * t, 0.005 * 1.0e-3 + 1e-7) << c.mass_rate;
        EXPECT_LE(energy, 1.0e6 * t + 1.0) << c.mass_rate;
        EXPECT_GE(energy, 1.0e6 * (t - 2.0 * last[kDt]) - 1.0) << c.mass_rate;
        // With the mass flow the gas stays cooler and the steps shorter: within 0.5 %.
        if (c.mass_rate > 0.0) {
            EXPECT_NEAR(energy, 1.0e6 * t, 0.005 * 1.0e6 * t);
        }
    }
}
