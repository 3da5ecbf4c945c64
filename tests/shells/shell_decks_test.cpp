// Shell decks run by the program: the cantilever strip's first bending period and energy
// balance, and the shell commands the build refuses.

#include "support/result_rows.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

struct DeckRun {
    int exit_code;
    std::string console;
    std::string node;
    std::string energy;
};

DeckRun run_file(const std::string& deck) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    const auto res = run_program(TERVANE_EXE, {"-i", deck, "-o", "out"}, dir.str());
    return {res.exitCode, res.out + res.err, slurp(dir.str() + "/out/node.out"),
            slurp(dir.str() + "/out/energy.out")};
}

DeckRun run_text(const std::string& text, bool classic = false) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << text;
    std::vector<std::string> args = {"-i", "deck.k", "-o", "out"};
    if (classic) args.push_back("--disable-new-parser");
    const auto res = run_program(TERVANE_EXE, args, dir.str());
    return {res.exitCode, res.out + res.err, "", ""};
}

// Mean period from the zero crossings of the tip's z displacement (node.out column 8),
// each pair of crossings half a period apart.
double tip_period(const std::string& node_out) {
    const auto rows = result_rows(node_out);
    std::vector<double> crossings;
    for (std::size_t i = 2; i < rows.size(); ++i) {
        const double z0 = rows[i - 1][7], z1 = rows[i][7];
        if (z0 * z1 < 0.0)
            crossings.push_back(rows[i - 1][0] -
                                (rows[i][0] - rows[i - 1][0]) * z0 / (z1 - z0));
    }
    if (crossings.size() < 3) return 0.0;
    return 2.0 * (crossings.back() - crossings.front()) / double(crossings.size() - 1);
}

// Largest drift of the total energy (last column of energy.out) against its first value.
double energy_drift(const std::string& energy_out) {
    const auto rows = result_rows(energy_out);
    if (rows.empty()) return 1.0;
    const double e0 = rows.front().back();
    double drift = 0.0;
    for (const auto& r : rows)
        drift = std::max(drift, std::abs(r.back() - e0) / e0);
    return drift;
}

TEST(ShellDecks, CantileverSwingsWithItsFirstBendingPeriod) {
    // T1 = 2 pi L^2 / (1.8751^2 t sqrt(E / (12 rho))) for L = 1, t = 0.01, E = 2.1e11,
    // rho = 7850.
    const double T1 =
        2.0 * M_PI / (1.8751 * 1.8751 * 0.01 * std::sqrt(2.1e11 / (12.0 * 7850.0)));
    // The triangles book their stress work with their own through-thickness rule: their sum
    // swings by up to 1 % over a period.
    const struct {
        const char* deck;
        double tolerance;
        double drift;
    } cases[] = {{"cantilever.k", 0.05, 0.005}, {"cantilever_tri.k", 0.10, 0.02}};
    for (const auto& c : cases) {
        const DeckRun r = run_file(std::string(TERVANE_TEST_DECKS) + "/shells/" + c.deck);
        ASSERT_EQ(r.exit_code, 0) << c.deck << r.console;
        const double T = tip_period(r.node);
        EXPECT_NEAR(T, T1, c.tolerance * T1) << c.deck;
        // The swing trades kinetic for bending energy and keeps the sum.
        EXPECT_LT(energy_drift(r.energy), c.drift) << c.deck;
        const auto rows = result_rows(r.energy);
        double elastic = 0.0;
        for (const auto& row : rows)
            elastic = std::max(elastic, row[1]);
        EXPECT_GT(elastic, 0.5 * rows.front().back()) << c.deck;
    }
}

const std::string kSquare = R"(*NODE
1, 0, 0, 0
2, 1, 0, 0
3, 1, 1, 0
4, 0, 1, 0
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*MAT_JC
5, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*TIME
1.0e-3
)";

TEST(ShellDecks, BadShellCommandsStopNamingTheRecord) {
    const struct {
        const char* body;
        const char* message;
        // The newer parser's, when it stops the run before the classic reader.
        const char* parser = nullptr;
    } cases[] = {
        {"*PART\n1, 1, 0, 0.01\n*ELEMENT_SHELL\n1, 1, 1, 2, 3, 9\n", " Invalid node ID",
         "Error at line 16,1 in file deck.k\nMissing NODE id 9 referenced by element id 1\n"},
        {"*PART\n1, 1, 0, 0.01\n*ELEMENT_SHELL\n1, 1, 1, 2, 3, 4\n1, 1, 1, 2, 3, 3\n",
         " Multiply defined element ID's", "deck.k\nDuplicate element ID found: 1\n"},
        {"*PART\n1, 1, 0, 0.01\n*ELEMENT_SHELL\n1, 7, 1, 2, 3, 4\n", " Invalid part ID",
         "Error at line 16,2 in file deck.k\nMissing PART id 7 referenced by element id 1\n"},
        {"*PART\n1, 5, 0, 0.01\n*ELEMENT_SHELL\n1, 1, 1, 2, 3, 4\n",
         " Shell supports *MAT_ELASTIC, *MAT_METAL, *MAT_MOONEY_RIVLIN and *MAT_RIGID with "
         "material ID=5\n"},
        {"*PART\n1, 1, 0, -0.01\n*ELEMENT_SHELL\n1, 1, 1, 2, 3, 4\n",
         "Error in command *PART: part ID=1 holds shells but its thickness is -0.01"},
    };
    for (const auto& c : cases)
        for (const bool classic : {false, true}) {
            if (classic && c.parser == nullptr) continue;
            const DeckRun r = run_text(kSquare + c.body + "*END\n", classic);
            EXPECT_EQ(r.exit_code, 1) << c.body << r.console;
            if (c.parser != nullptr && !classic) {
                EXPECT_NE(r.console.find(c.parser), std::string::npos) << c.body << r.console;
                continue;
            }
            EXPECT_NE(r.console.find(c.message), std::string::npos) << c.body << r.console;
            if (std::string(c.message).rfind("Error in command *PART", 0) != 0) {
                EXPECT_NE(r.console.find("Error in command *ELEMENT_SHELL"), std::string::npos)
                    << c.body << r.console;
            }
        }
}

} // namespace
