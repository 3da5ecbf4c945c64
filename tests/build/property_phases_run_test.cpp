#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS);

// The one-hexahedron deck followed by the commands of a case.
std::string block_deck(const std::string& commands) {
    return slurp(kDecks + "/property_phases/block.k") + commands + "*END\n";
}

} // namespace

// The benchmark block, run for a few steps: the element property phases and the initial
// velocities show their lines, and the part echo carries the block's mass (8960 kg/m3 times
// half a cubic metre).
TEST(PropertyPhasesRun, BenchmarkBlockShowsItsPhasesAndPartMass) {
    std::string deck = slurp(kDecks + "/benchmark/t1.k");
    deck = std::regex_replace(deck, std::regex("term = 0\\.2"), "term = 1e-6");
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    std::size_t at = 0;
    for (const char* line :
         {"Faces and edges", "Element properties - pass 1", "Element properties - pass 2",
          "Element properties - pass 3", "Initial velocities", "Finished"}) {
        const std::size_t found = r.res.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing or out of order\n" << r.res.out;
        at = found;
    }
    for (const char* absent :
         {"Initializing HAZ", "Contact", "Boundary conditions", "External loads - pass 1"})
        EXPECT_EQ(r.res.out.find(absent), std::string::npos) << absent;
    const std::string info = r.file("tervane.info");
    const std::size_t part = info.find("[ PART DATA ]");
    ASSERT_NE(part, std::string::npos) << info;
    EXPECT_TRUE(std::regex_search(info.substr(part), std::regex("\n  Mass +4480\\.0\n")))
        << info.substr(part, 1200);
}

// A set id given twice stops the run at the later command, even when the sets are valid.
TEST(PropertyPhasesRun, RepeatedFaceSetIdStops) {
    DeckRun r;
    run_deck_text(r, block_deck("*SET_FACE\n7\n1, 2, 3, 4\n*SET_FACE\n8\n5, 6, 7, 8\n"
                                "*SET_FACE\n7\n1, 2, 6, 5\n"));
    EXPECT_EQ(r.res.exitCode, 1) << r.res.out << r.res.err;
    // The third command's id sits on line 31 of the deck.
    EXPECT_NE(r.res.out.find(" Error in command *SET_FACE at line 31,1 in file deck.k\n"
                             " Set defined more than once"),
              std::string::npos)
        << r.res.out;
}

// Node and element histories selected for output: the run goes through and writes them.
TEST(PropertyPhasesRun, OutputSelectionsRunThrough) {
    DeckRun r;
    run_deck_text(r, block_deck("*SET_NODE\n3\n5, 6, 7\n*OUTPUT_NODE\n1, 3\n*OUTPUT_NODE\n0, 8\n"
                                "*OUTPUT_ELEMENT\n4, 1\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_NE(r.file("node.out").find("Node id"), std::string::npos);
    EXPECT_NE(r.file("element.out").find("Element id"), std::string::npos);
}
