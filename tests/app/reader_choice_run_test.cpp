// Whole runs with each reader: the newer parser (the default) and the classic reader
// (--disable-new-parser). A unit cube moving at 10 m/s carries 0.5 * 1000 kg * 100 = 5e4 J,
// whatever directives surround its mesh and however often it is included.

#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::vector<std::string> kReaders[] = {{}, {"--disable-new-parser"}};

// Column c (from 1) of the first data line of energy.out.
std::string first_row_column(const std::string& energy, std::size_t c) {
    const std::vector<std::string> rows = data_lines(energy);
    if (rows.empty()) return "";
    std::istringstream in(rows.front());
    std::string v;
    for (std::size_t k = 0; k < c && (in >> v); ++k) {
    }
    return v;
}

const char* kHead = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6\n*OUTPUT\n1.0e-7, 1.0e-7, 1.0\n";
const char* kNodes = "*NODE\n1, 0, 0, 0\n2, 1, 0, 0\n3, 1, 1, 0\n4, 0, 1, 0\n5, 0, 0, 1\n"
                     "6, 1, 0, 1\n7, 1, 1, 1\n8, 0, 1, 1\n";
const char* kElement = "*ELEMENT_SOLID\n1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n";
const char* kRest = "*MAT_ELASTIC\n1, 1000, 2.0e15, 0.3\n*PART\n1, 1\n"
                    "*INITIAL_VELOCITY\nP, 1, 10.0\n*END\n";

std::string cube(const std::string& before_nodes = "") {
    return kHead + before_nodes + kNodes + kElement + kRest;
}

void run_with(DeckRun& r, const std::string& deck, const std::vector<std::string>& extra,
              const std::string& name = "deck.k") {
    std::filesystem::create_directories(r.dir.path() / "out");
    std::ofstream(r.dir.path() / name) << deck;
    std::vector<std::string> args = {"-i", name, "-o", "out"};
    args.insert(args.end(), extra.begin(), extra.end());
    r.res = run_program(TERVANE_EXE, args, r.dir.str());
}

TEST(ReaderChoiceRun, BothReadersGiveTheCubeItsKineticEnergy) {
    struct Case {
        const char* name;
        std::string deck;
        std::string mesh; // mesh.k beside the deck, when not empty
        const char* energy;
        const char* hexahedra;
    };
    const std::string mesh = std::string(kNodes) + kElement + "*END\n";
    const Case cases[] = {
        {"plain", cube(), "", "0.50000E+05", "  Linear hexahedra            1\n"},
        {"hidden in nested braces", cube("{\n{\n}\n*NODE\n1, 9.0, 9.0, 9.0\n}\n"), "",
         "0.50000E+05", "  Linear hexahedra            1\n"},
        {"repeated no time", cube("~repeat 0\n*NODE\n1, 9.0, 9.0, 9.0\n~end_repeat\n"), "",
         "0.50000E+05", "  Linear hexahedra            1\n"},
        {"included twice",
         std::string(kHead) + "*INCLUDE\nmesh.k\n*INCLUDE\nmesh.k\n0, 0, 0, 100, 100, 0, 0, 0\n" +
             "0, 0, 0, 5.0, 0, 0\n" + kRest,
         mesh, "0.10000E+06", "  Linear hexahedra            2\n"},
        {"on two threads", cube("*SMP\n2\n"), "", "0.50000E+05",
         "  Linear hexahedra            1\n"},
    };
    for (const Case& c : cases)
        for (const auto& reader : kReaders) {
            DeckRun r;
            if (!c.mesh.empty()) {
                std::filesystem::create_directories(r.dir.path());
                std::ofstream(r.dir.path() / "mesh.k") << c.mesh;
            }
            run_with(r, c.deck, reader);
            const std::string what = std::string(c.name) + (reader.empty() ? "" : " classic");
            ASSERT_EQ(r.res.exitCode, 0) << what << "\n" << r.res.out << r.res.err;
            EXPECT_EQ(first_row_column(r.file("energy.out"), 8), c.energy) << what;
            EXPECT_NE(r.file("tervane.info").find(c.hexahedra), std::string::npos) << what;
            // The parser reads every command of these decks without a word.
            EXPECT_EQ(r.res.err.find("Error"), std::string::npos) << what << r.res.err;
            EXPECT_EQ(r.res.err.find("Warning"), std::string::npos) << what << r.res.err;
        }
    for (const auto& reader : kReaders) {
        DeckRun r;
        run_with(r, slurp(std::string(TERVANE_TEST_DECKS) + "/elements/prism.k"), reader);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        EXPECT_EQ(first_row_column(r.file("energy.out"), 8), "0.25000E+05");
    }
    // x=1 is the default; any other value selects the classic reader for every command, so
    // nothing the parser would have read is dropped.
    for (const char* x : {"x=1", "x=0", "x=2"}) {
        DeckRun r;
        run_with(r, cube(), {x});
        ASSERT_EQ(r.res.exitCode, 0) << x << "\n" << r.res.out << r.res.err;
        EXPECT_EQ(first_row_column(r.file("energy.out"), 8), "0.50000E+05") << x;
        EXPECT_NE(r.file("tervane.info").find("  Linear hexahedra            1\n"),
                  std::string::npos)
            << x;
    }
}

// The parser's model checks name file, line and column before the build: a missing part stops
// the run (the classic reader stops too, at its build); an inverted element is a warning.
TEST(ReaderChoiceRun, ModelChecksNameTheElementLine) {
    std::string part5 = cube();
    part5.replace(part5.find("*PART\n1, 1\n"), 11, "*PART\n5, 1\n");
    std::string inverted = cube();
    inverted.replace(inverted.find("1, 1, 1, 2, 3, 4, 5, 6, 7, 8"), 28,
                     "1, 1, 5, 6, 7, 8, 1, 2, 3, 4");
    const struct {
        const char* what;
        std::string deck;
        std::vector<std::string> extra;
        int exit_code;
        std::string console; // standard output and error
    } cases[] = {
        {"missing part",
         part5,
         {},
         1,
         "Error at line 17,2 in file part5.k\nMissing PART id 1 referenced by element id 1\n"},
        {"missing part past the log limit",
         part5,
         {"--log-limit", "0"},
         1,
         "Suppressed 1 errors and 0 warnings after reaching the log limit of 0.\n"},
        {"inverted hexahedron",
         inverted,
         {},
         0,
         "Warning at line 17,1 in file part5.k\nCollapsed element id 1 (linear hexahedron) has "
         "non-positive signed volume at integration point 1: -0.125\n"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_with(r, c.deck, c.extra, "part5.k");
        EXPECT_EQ(r.res.exitCode, c.exit_code) << c.what << "\n" << r.res.out << r.res.err;
        EXPECT_NE((r.res.out + r.res.err).find(c.console), std::string::npos)
            << c.what << "\n"
            << r.res.out << r.res.err;
        // A stopped run leaves no results.
        EXPECT_EQ(std::filesystem::exists(r.dir.path() / "out" / "energy.out"), c.exit_code == 0)
            << c.what;
        DeckRun classic;
        run_with(classic, c.deck, {"--disable-new-parser"}, "part5.k");
        EXPECT_EQ(classic.res.exitCode, c.exit_code) << c.what << " classic\n" << classic.res.out;
    }
}

// A command the parser leaves to the classic reader skips the parser's mesh checks; the build's
// element messages then name the element's own file and line with either reader.
TEST(ReaderChoiceRun, ElementMessagesOfTheBuildNameFileAndLine) {
    // A MAT_ELASTIC line with more fields than it reads: a warning for the classic reader.
    const std::string wide_mat = "*MAT_ELASTIC\n1, 1000, 2.0e15, 0.3" + std::string(17, ',') +
                                 " 7\n*PART\n1, 1\n*INITIAL_VELOCITY\nP, 1, 10.0\n*END\n";
    const std::string bad_element = "*ELEMENT_SOLID\n1, 1, 1, 2, 3, 4, 5, 6, 7, 9\n";
    const struct {
        const char* what;
        std::string deck;
        std::string mesh; // mesh.k beside the deck, when not empty
        const char* message;
    } cases[] = {
        {"in the deck", kHead + std::string(kNodes) + bad_element + wide_mat, "",
         " Error in command *ELEMENT_SOLID at line 17,10 in file deck.k\n Invalid node ID (9)\n"},
        {"in an included file", kHead + std::string("*INCLUDE\nmesh.k\n") + wide_mat,
         kNodes + bad_element + "*END\n",
         " Error in command *ELEMENT_SOLID at line 11,10 in file mesh.k\n Invalid node ID (9)\n"},
    };
    for (const auto& c : cases)
        for (const auto& reader : kReaders) {
            DeckRun r;
            if (!c.mesh.empty()) {
                std::filesystem::create_directories(r.dir.path());
                std::ofstream(r.dir.path() / "mesh.k") << c.mesh;
            }
            run_with(r, c.deck, reader);
            const std::string x = std::string(c.what) + (reader.empty() ? "" : " classic");
            EXPECT_EQ(r.res.exitCode, 1) << x << "\n" << r.res.out << r.res.err;
            EXPECT_NE(r.res.out.find(c.message), std::string::npos) << x << "\n" << r.res.out;
        }
}

} // namespace
