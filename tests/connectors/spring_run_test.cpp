// Whole runs of decks with spring connectors: two rigid cubes tied by four springs oscillate
// with the period and amplitude of the two-mass system, and the input errors stop the run.

#include "support/deck_edit.hpp"
#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct DeckRun {
    TempDir dir;
    tervane::testing::ProgramResult res;
    std::string file(const std::string& name) const { return read_file(dir.str() + "/out/" + name); }
};

void run_deck(DeckRun& r, const std::string& deck) {
    fs::create_directory(r.dir.path() / "out");
    std::ofstream(r.dir.path() / "deck.k") << deck;
    r.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
}

std::string springs_deck() {
    return read_file(kDecks + "/connectors/springs.k");
}

using tervane::testing::replaced;

// Mean period from the sign changes of spring 1's elongation, and its largest magnitude.
void oscillation(const std::string& spring_out, double& period, double& amplitude) {
    std::vector<double> t, e;
    for (const auto& r : result_rows(spring_out))
        if (r.size() >= 5 && r[1] == 1.0) {
            t.push_back(r[0]);
            e.push_back(r[2]);
        }
    std::vector<double> crossings;
    amplitude = 0.0;
    for (std::size_t i = 1; i < e.size(); ++i) {
        amplitude = std::max(amplitude, std::abs(e[i]));
        if (i > 1 && ((e[i - 1] > 0) != (e[i] > 0)))
            crossings.push_back(t[i - 1] + (t[i] - t[i - 1]) * e[i - 1] / (e[i - 1] - e[i]));
    }
    period = crossings.size() < 2 ? 0.0
                                  : 2.0 * (crossings.back() - crossings.front()) /
                                        double(crossings.size() - 1);
}

// Reduced mass (7.8 + 4 x 0.005) / 2 = 3.91 kg on four springs of 1.0e5 N/m; the cubes part at
// 2 m/s, so the elongation swings by 2 / omega.
const double kOmega = std::sqrt(4.0e5 / 3.91);

TEST(SpringRun, RigidCubesOscillateOnFourSprings) {
    DeckRun r;
    run_deck(r, springs_deck());
    ASSERT_EQ(r.res.exitCode, 0) << (r.res.out + r.res.err);
    double period = 0.0, amplitude = 0.0;
    oscillation(r.file("spring.out"), period, amplitude);
    EXPECT_NEAR(period, 2.0 * M_PI / kOmega, 0.01 * 0.019645);
    EXPECT_NEAR(amplitude, 2.0 / kOmega, 0.01 * 6.25e-3);

    // Rigid kinetic plus spring elastic energy, after the first cycle.
    const auto energy = result_rows(r.file("energy.out"));
    ASSERT_GT(energy.size(), 10u);
    double lo = 1e30, hi = -1e30;
    for (std::size_t i = 1; i < energy.size(); ++i) {
        const double sum = energy[i][1] + energy[i][6];
        lo = std::min(lo, sum);
        hi = std::max(hi, sum);
    }
    EXPECT_LT((hi - lo) / hi, 0.01) << lo << " " << hi;
    EXPECT_NEAR(hi, 7.82, 0.08);

    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ SPRING CONNECTORS ]"), std::string::npos);
    EXPECT_NE(info.find("  Failure force               1.0000E+20"), std::string::npos) << info;
}

// Without a largest step the springs' own step bounds the run from its first cycle on.
TEST(SpringRun, SpringStepBoundsTheFirstCycle) {
    DeckRun r;
    run_deck(r, replaced(springs_deck(), "0.05, 0.9, 0, 1.0e-5", "0.05, 0.9"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const auto steps = result_rows(r.file("dt.out"));
    ASSERT_GT(steps.size(), 100u);
    // 0.9 sqrt(0.5 x 0.01 / 1.0e5) from the start.
    EXPECT_NEAR(steps[0][1], 0.9 * std::sqrt(0.5 * 0.01 / 1.0e5), 1e-9);
    double period = 0.0, amplitude = 0.0;
    oscillation(r.file("spring.out"), period, amplitude);
    EXPECT_NEAR(period, 2.0 * M_PI / kOmega, 0.01 * 0.019645);
    EXPECT_NEAR(amplitude, 2.0 / kOmega, 0.01 * 6.25e-3);
}

// The same springs with the force given as a function of the elongation.
TEST(SpringRun, StiffnessFunctionGivesTheSameSwing) {
    std::string deck = springs_deck();
    for (int k = 0; k < 4; ++k) deck = replaced(deck, "0.01, 1.0e5,", "0.01, fcn(5),");
    deck = replaced(deck, "*END", "*FUNCTION\n5\n1.0e5*dnorm\n*END");
    DeckRun r;
    run_deck(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << (r.res.out + r.res.err);
    double period = 0.0, amplitude = 0.0;
    oscillation(r.file("spring.out"), period, amplitude);
    EXPECT_NEAR(period, 2.0 * M_PI / kOmega, 0.01 * 0.019645);
    EXPECT_NEAR(amplitude, 2.0 / kOmega, 0.01 * 6.25e-3);
    EXPECT_NE(r.file("tervane.info").find("  Stiffness function ID       5"), std::string::npos);
}

// Massless springs with a stiffness have no stable step: the run stops and says why.
TEST(SpringRun, MasslessStiffSpringStopsOnItsStep) {
    std::string deck = springs_deck();
    for (int k = 0; k < 4; ++k) deck = replaced(deck, "0.01, 1.0e5,", "0.0, 1.0e5,");
    DeckRun r;
    run_deck(r, deck);
    EXPECT_EQ(r.res.exitCode, 1);
    EXPECT_NE((r.res.out + r.res.err).find(" It is limited by the spring time step"),
              std::string::npos)
        << r.res.out;
}

TEST(SpringRun, InputErrorsNameTheCommandAndField) {
    const struct {
        const char* from;
        const char* to;
        const char* where;
        const char* text;
    } cases[] = {
        {"3, 6, 13,", "1, 6, 13,", ",1 in file", " Multiply defined spring ID (1)"},
        {"3, 6, 13,", "3, 66, 13,", ",2 in file", " Invalid node ID (66)"},
        {"3, 6, 13,", "3, 6, 99,", ",3 in file", " Invalid node ID (99)"},
        {"3, 6, 13, 0.01, 1.0e5,", "3, 6, 13, 0.01, fcn(5),", ",5 in file",
         " Invalid function ID (5)"},
        {"3, 6, 13, 0.01, 1.0e5, 0,", "3, 6, 13, 0.01, 1.0e5, fcn(7),", ",6 in file",
         " Invalid function ID (7)"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck(r, replaced(springs_deck(), c.from, c.to));
        EXPECT_EQ(r.res.exitCode, 1) << c.text;
        EXPECT_NE((r.res.out + r.res.err).find(std::string("Error in command *CONNECTOR_SPRING at line 32") +
                                    c.where),
                  std::string::npos)
            << (r.res.out + r.res.err);
        EXPECT_NE((r.res.out + r.res.err).find(c.text), std::string::npos) << (r.res.out + r.res.err);
    }
}

} // namespace
