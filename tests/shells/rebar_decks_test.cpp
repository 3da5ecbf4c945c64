// Rebar decks run by the program: the bar of grid.k built in its block and run (echo, counts,
// part mass, rebar.out), the counts of other grids, and the rebar input the set-up refuses.

#include "support/deck_run.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using tervane::testing::data_lines;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kGrid = std::string(TERVANE_TEST_DECKS) + "/rebar/grid.k";

struct DeckResult {
    int exit_code;
    std::string console;
    std::string info;
    std::string rebar_out;
    std::string energy_out;
};

DeckResult run_text(const std::string& text) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << text;
    const auto res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    return {res.exitCode, res.out + res.err, slurp(dir.str() + "/out/tervane.info"),
            slurp(dir.str() + "/out/rebar.out"), slurp(dir.str() + "/out/energy.out")};
}

// grid.k up to its bar, then the given commands.
std::string grid_with(const std::string& commands) {
    const std::string deck = slurp(kGrid);
    return deck.substr(0, deck.find("*COMPONENT_REBAR")) + commands + "*END\n";
}

// The value of an echo line "label...value" (label padded to 30 characters).
std::string echo_value(const std::string& info, const std::string& label, std::size_t from = 0) {
    const std::string key = label + std::string(30 - label.size(), ' ');
    const std::size_t at = info.find(key, from);
    if (at == std::string::npos) return "<missing " + label + ">";
    const std::size_t start = at + key.size();
    return info.substr(start, info.find('\n', start) - start);
}

std::string node_count(const std::string& info) {
    const std::size_t at = info.find("[ NUMBER OF NODES ]");
    if (at == std::string::npos) return "<missing>";
    const std::size_t line = info.find("  ", at + 20);
    return info.substr(line + 2, info.find('\n', line) - line - 2);
}

TEST(RebarDecks, GridBarIsBuiltInItsBlockAndRunsToItsEnd) {
    const DeckResult r = run_text(slurp(kGrid));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    const std::size_t block = r.info.find("[ COMPONENT REBAR ]");
    ASSERT_NE(block, std::string::npos);
    EXPECT_EQ(echo_value(r.info, "  N1", block), "2");
    EXPECT_EQ(echo_value(r.info, "  N2", block), "0");
    EXPECT_EQ(echo_value(r.info, "  h", block), "0.25");
    EXPECT_EQ(echo_value(r.info, "  Rebar elements"), "4");
    // 11 x 2 x 2 block nodes and the 5 bar nodes.
    EXPECT_EQ(node_count(r.info), "49");
    // 7800 x 0.785398 x 0.02^2 x 1 in the part data of the bar part.
    const std::size_t part = r.info.find("  PART ID                     2");
    ASSERT_NE(part, std::string::npos);
    EXPECT_NEAR(std::stod(echo_value(r.info, "  Mass", part)), 7800 * 0.785398 * 0.02 * 0.02, 1e-5);
    EXPECT_EQ(echo_value(r.info, "  Number of elements", part), "4");
    // rebar.out opens with the part table.
    EXPECT_NE(r.rebar_out.find("#------------------------------------------|--------|\n"
                               "#                  title                   |   id   |\n"
                               "#------------------------------------------|--------|\n"
                               "#%" +
                               std::string(40, ' ') + "         2\n#\n"),
              std::string::npos)
        << r.rebar_out;
    // Then one line per text output (those of energy.out), the part's truss mass in each.
    const auto lines = data_lines(r.rebar_out);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines.size(), data_lines(r.energy_out).size());
    for (const std::string& line : lines) {
        ASSERT_EQ(line.size(), 23u + 5 * 13) << line;
        EXPECT_EQ(line.substr(13, 10), "         2") << line;
        EXPECT_EQ(line.substr(23, 13), "  0.24504E+01") << line;
    }
}

TEST(RebarDecks, GridsCountTheirNodesAndTrusses) {
    // Block nodes 44; the bar's nodes are added to them.
    const struct {
        const char* component;
        const char* nodes;
        const char* trusses;
    } cases[] = {
        // An exact multiple of h is not cut once more: 3 + 2 nodes, 4 trusses.
        {"1, 2, 2, 0, 0\n0, 0.05, 0.05, 1, 0.05, 0.05, 0.25, 0\n", "49", "4"},
        // h = 0.2: two intermediate nodes per interval, 6 trusses of 1/6.
        {"1, 2, 2, 0, 0\n0, 0.05, 0.05, 1, 0.05, 0.05, 0.2, 0\n", "51", "6"},
        // Corners given from the far end: the same bar.
        {"1, 2, 2, 0, 0\n1, 0.05, 0.05, 0, 0.05, 0.05, 0.2, 0\n", "51", "6"},
        // h = 0: one truss per grid interval.
        {"1, 2, 2, 0, 0\n0, 0.05, 0.05, 1, 0.05, 0.05, 0, 0\n", "47", "2"},
        // N1 = -2, N3 = 1: three vertical bars and none along x.
        {"1, 2, -2, 0, 1\n0, 0.05, 0.02, 1, 0.05, 0.08, 0, 0\n", "50", "3"},
        // A 2 x 1 grid in x and y, both directions with bars: 6 nodes, 2 x 2 + 3 x 1 trusses.
        {"1, 2, 2, 1, 0\n0, 0.02, 0.05, 1, 0.08, 0.05, 0, 0\n", "50", "7"},
    };
    for (const auto& c : cases) {
        const DeckResult r = run_text(grid_with(std::string("*COMPONENT_REBAR\n") + c.component));
        EXPECT_EQ(r.exit_code, 0) << c.component << r.console;
        EXPECT_EQ(node_count(r.info), c.nodes) << c.component;
        EXPECT_EQ(echo_value(r.info, "  Rebar elements"), c.trusses) << c.component;
    }
}

TEST(RebarDecks, ElementRebarSharesItsNodesAndPartChangesCountTheirTrusses) {
    // Three trusses on four existing nodes: no node is added.
    const std::string bars = "*NODE\n1001, 0.1, 0.05, 0.05\n1002, 0.3, 0.05, 0.05\n"
                             "1003, 0.5, 0.05, 0.05\n1004, 0.7, 0.05, 0.05\n"
                             "*ELEMENT_REBAR\n7, 2, 1001, 1002, 0\n8, 2, 1002, 1003, 1\n"
                             "9, 2, 1003, 1004, 0\n";
    const DeckResult r = run_text(grid_with(bars));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_EQ(node_count(r.info), "48");
    EXPECT_EQ(echo_value(r.info, "  Rebar elements"), "3");

    // Trusses whose midpoint lies in the box move to the second bar part.
    const DeckResult moved =
        run_text(grid_with(bars + "*PART\n3, 2, 0, 0.01\n*GEOMETRY_BOX\n5\n0, 0, 0, 0.45, 1, 1\n"
                                  "*CHANGE_PART_ID\n1\n2, 3, 5\n"));
    EXPECT_EQ(moved.exit_code, 0) << moved.console;
    EXPECT_EQ(echo_value(moved.info, "  Converted rebar elements"), "2");
}

TEST(RebarDecks, RefinedRegionSplitsTheBarsInside) {
    // A truss of 0.2 inside the box, one with an end outside it (never split); 47 nodes and
    // 2 trusses before.
    const std::string bars = "*NODE\n1001, 0.1, 0.05, 0.05\n1002, 0.3, 0.05, 0.05\n"
                             "1003, 0.7, 0.05, 0.05\n"
                             "*ELEMENT_REBAR\n7, 2, 1001, 1002, 0\n8, 2, 1002, 1003, 0\n"
                             "*GEOMETRY_BOX\n5\n0, 0, 0, 0.4, 1, 1\n";
    const struct {
        const char* refine;
        const char* nodes;
        const char* trusses;
    } cases[] = {
        // Level 3, segments of at least 0.08: min(3, trunc(2.5)) = 2 pieces.
        {"*REFINE\n6, 2, 3, 5, 0, 0.08\n", "48", "3"},
        // Level 3 alone: 3 pieces.
        {"*REFINE\n6, 2, 3, 5\n", "49", "4"},
        // Overlapping commands: the larger count, not the product.
        {"*REFINE\n6, 2, 2, 5\n*REFINE\n6, 2, 3, 5\n", "49", "4"},
        // Level 1, or a segment longer than the truss: unchanged.
        {"*REFINE\n6, 2, 1, 5\n", "47", "2"},
        {"*REFINE\n6, 2, 3, 5, 0, 0.5\n", "47", "2"},
    };
    for (const auto& c : cases) {
        const DeckResult r = run_text(grid_with(bars + c.refine));
        EXPECT_EQ(r.exit_code, 0) << c.refine << r.console;
        EXPECT_EQ(echo_value(r.info, "  Rebar elements"), c.trusses) << c.refine;
        EXPECT_EQ(node_count(r.info), c.nodes) << c.refine;
    }
}

TEST(RebarDecks, CouplingCommandsDeleteOrReleaseWhatLeavesTheConcrete) {
    // Three trusses of 0.5 from x = 0 to 1.5; the block ends at x = 1, so the last truss has an
    // end without host. Command 4 deletes it; command 5 (concrete: the bar's own part) skips
    // it and releases the three hosted nodes left, each once.
    const DeckResult r = run_text(
        grid_with("*COMPONENT_REBAR\n1, 2, 3, 0, 0\n0, 0.05, 0.05, 1.5, 0.05, 0.05, 0, 0\n"
                  "*COUPLING_REBAR\n4\n6, 2, 6, 1, 0\n*COUPLING_REBAR\n5\n6, 2, 6, 2, 1\n"));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    const std::size_t block = r.info.find("[ COUPLING REBAR ]\n\n");
    ASSERT_NE(block, std::string::npos) << r.info;
    EXPECT_EQ(echo_value(r.info, "  Command ID", block), "4");
    EXPECT_EQ(echo_value(r.info, "  Rebar entity type", block).substr(0, 4), "Part");
    EXPECT_EQ(echo_value(r.info, "  Concrete entity ID", block), "1");
    EXPECT_EQ(echo_value(r.info, "  Deleted rebar elements", block), "1");
    const std::size_t second = r.info.find("  Command ID                  5", block);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(echo_value(r.info, "  Deactivated coupling points", second), "3");
}

TEST(RebarDecks, RebarInputTheSetUpRefuses) {
    const std::string nodes = "*NODE\n1001, 0.1, 0.05, 0.05\n1002, 0.3, 0.05, 0.05\n";
    const struct {
        std::string commands;
        std::string error;
    } cases[] = {
        {"*COMPONENT_REBAR\n1, 2, 2, 0, 0\n0, 0.05, 0.05, 1, 0.06, 0.05, 0.25, 0\n",
         "Error in command *COMPONENT_REBAR at line 24,4 in file deck.k\n"
         " Invalid discretization of component"},
        {"*COMPONENT_REBAR\n1, 2, 2, 1, 0\n0, 0.05, 0.05, 1, 0.05, 0.05, 0.25, 0\n",
         "Error in command *COMPONENT_REBAR at line 24,4 in file deck.k\n"
         " Invalid discretization of component"},
        {"*COMPONENT_REBAR\n1, 1, 2, 0, 0\n0, 0.05, 0.05, 1, 0.05, 0.05, 0.25, 0\n",
         "Error in command *COMPONENT_REBAR at line 24,2 in file deck.k\n"
         " Invalid material type"},
        {"*COMPONENT_REBAR\n1, 2, 2, 0, 0, 9\n0, 0.05, 0.05, 1, 0.05, 0.05, 0.25, 0\n",
         "Error in command *COMPONENT_REBAR at line 24,6 in file deck.k\n"
         " Invalid coordinate system ID"},
        {nodes + "*ELEMENT_REBAR\n0, 2, 1001, 1002, 0\n",
         "Error in command *ELEMENT_REBAR at line 27,1 in file deck.k\n Invalid element ID (0)"},
        {nodes + "*ELEMENT_REBAR\n5, 77, 1001, 1002, 0\n",
         "Error in command *ELEMENT_REBAR at line 27,2 in file deck.k\n Invalid part ID (77)"},
        {nodes + "*ELEMENT_REBAR\n5, 2, 1001, 99999, 0\n",
         "Error in command *ELEMENT_REBAR at line 27,4 in file deck.k\n Invalid node ID (99999)"},
        {nodes + "*ELEMENT_REBAR\n5, 1, 1001, 1002, 0\n",
         "Error in command *ELEMENT_REBAR at line 27,2 in file deck.k\n Invalid material type"},
        {"*GEOMETRY_BOX\n5\n0, 0, 0, 0.5, 1, 1\n*CHANGE_PART_ID\n1\n2, 1, 5\n"
         "*COMPONENT_REBAR\n1, 2, 2, 0, 0\n0, 0.05, 0.05, 1, 0.05, 0.05, 0.25, 0\n",
         "Error in command *CHANGE_PART_ID at line 27,3 in file deck.k\n"
         " Invalid material type"},
    };
    for (const auto& c : cases) {
        const DeckResult r = run_text(grid_with(c.commands));
        EXPECT_EQ(r.exit_code, 1) << c.commands;
        EXPECT_NE(r.console.find(c.error), std::string::npos) << c.commands << r.console;
    }

    // A rebar material without hardening curve: the material.
    std::string no_curve = slurp(kGrid);
    no_curve.replace(no_curve.find("2, 7800, 2.0e11\n1\n"), 18, "2, 7800, 2.0e11\n0\n");
    const DeckResult m = run_text(no_curve);
    EXPECT_EQ(m.exit_code, 1);
    EXPECT_NE(m.console.find("Error in command *MAT_REBAR at line 20,1 in file deck.k\n"
                             " Invalid curve/function ID"),
              std::string::npos)
        << m.console;

    // A bar part without diameter: the PART command that defines it.
    std::string deck = slurp(kGrid);
    deck.replace(deck.find("2, 2, 0, 0.02"), 13, "2, 2");
    const DeckResult r = run_text(deck);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.console.find("Error in command *PART at line 22 in file deck.k\n"
                             " Please specify rebar diameter"),
              std::string::npos)
        << r.console;
}

} // namespace
