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
}

} // namespace
