// Damage maps in whole runs on the copper block of 4 x 4 x 4 hexahedra over [0, 1]^3: the map
// files written at the end, a map read back by the next run, erosion over empty cells, and the
// input errors.

#include "support/deck_run.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;
using tervane::testing::slurp;

const std::string kBlock = std::string(TERVANE_TEST_DECKS) + "/output/sensor_block.k";
// After the map number 7 come part 1, the 2 x 2 x 2 cells and coordinate system 0, then two
// opposite corners of the box. The box lies wholly inside the block, so none of its eight cells is
// empty.
const std::string kMap7 = "*OUTPUT_DAMAGE_MAP\n7\n1, 2, 2, 2, 0\n0.1, 0.1, 0.1, 0.9, 0.9, 0.9\n";

// Looks in the run's own folder, where the maps land; the info and error listings are fetched
// through r.file instead.
std::string working_file(const DeckRun& r, const std::string& name) {
    return slurp(r.dir.str() + "/" + name);
}

TEST(DamageMapRun, MapFilesInTheWorkingFolder) {
    // The longest title a command line holds keeps its closing quote.
    const std::string title(158, 'T');
    DeckRun r;
    // Map 9: corners in any order, the upper cell of each column over empty space.
    run_deck_with(r, kBlock,
                  kMap7 + "*OUTPUT_DAMAGE_MAP\n\"" + title +
                      "\"\n9\n1, 1, 1, 2, 0\n0.6, 0.6, 1.5, 0.4, 0.4, 0.5\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    // 2 x 2 x 2 cells give eight values of ten characters each. The whole text is compared, so a
    // changed blank or header line fails the test too.
    EXPECT_EQ(working_file(r, "damage_map7.k"), "#\n# x0:  0.100E+00  0.100E+00  0.100E+00\n"
                                                "# x1:  0.900E+00  0.900E+00  0.900E+00\n#\n*MAP\n"
                                                "         7         2         2         2\n" +
                                                    std::string(" 0.000E+00") +
                                                    " 0.000E+00 0.000E+00 0.000E+00 0.000E+00"
                                                    " 0.000E+00 0.000E+00 0.000E+00\n*END\n");
    // The corners come out sorted per axis: (0.6, 0.6, 1.5) and (0.4, 0.4, 0.5) become x0 = (0.4,
    // 0.4, 0.5) and x1 = (0.6, 0.6, 1.5). The single column is cut at z = 1.0, the top of the
    // block, so its lower cell gives 0 and its upper one -1. The minus sign takes the first of the
    // ten characters, hence no blank between the two values.
    EXPECT_EQ(working_file(r, "damage_map9.k"),
              "#\n# x0:  0.400E+00  0.400E+00  0.500E+00\n"
              "# x1:  0.600E+00  0.600E+00  0.150E+01\n#\n*MAP\n\"" +
                  std::string(158, 'T') + "\"\n         9         1         1         2\n" +
                  " 0.000E+00-0.100E+01\n*END\n");
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "out" / "damage_map7.k"));
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ OUTPUT DAMAGE MAPS ]"), std::string::npos);
    EXPECT_NE(info.find("  (x1,y1,z1)                  6.0000E-01  6.0000E-01  1.5000E+00"),
              std::string::npos)
        << info;
}

// The deck includes damage_map7.k and also asks for an output map of number 7, so the result would
// land on the run's own input. It goes to the same name with a leading underscore instead.
TEST(DamageMapRun, MapReadByTheRunIsNotOverwritten) {
    DeckRun r;
    const std::string mine = "*MAP\n7, 1, 1, 1\n0.5\n*END\n";
    std::ofstream(r.dir.path() / "damage_map7.k") << mine;
    run_deck_with(r, kBlock, "*INCLUDE\ndamage_map7.k\n" + kMap7);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    EXPECT_EQ(working_file(r, "damage_map7.k"), mine);
    EXPECT_NE(working_file(r, "_damage_map7.k").find("         7         2         2         2"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "damage_map7.k.tmp"));
}

TEST(DamageMapRun, EmptyMapCellsErodeBeforeTheFirstCycle) {
    DeckRun r;
    run_deck_with(r, kBlock,
                  "*MAP\n8, 1, 1, 1\n-1.0\n*INITIAL_DAMAGE_MAP\n1\n6, 1, 8, 0, 0, 0, 0, 0, 0\n"
                  "0, 0, 0, 0.5, 1, 1, 0\n");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string list = r.file("eroded_elements.info");
    std::vector<std::string> records;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') records.push_back(line);
    // The box ends at x = 0.5, which is a face between elements: two of the four layers in x lie
    // inside it, 2 x 4 x 4 = 32 elements.
    ASSERT_EQ(records.size(), 32u) << list;
    for (const std::string& line : records)
        EXPECT_NE(line.find(" 0.000000E+00     6"), std::string::npos) << line;
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ DAMAGE MAPPING ]"), std::string::npos);
    EXPECT_NE(info.find("  Erode empty space           yes"), std::string::npos);
    // The fields after the map number on the mapping's first line are all 0, yet the factor in
    // force is echoed as 1.0.
    EXPECT_NE(info.find("  Damage scale factor         1.0"), std::string::npos) << info;
}

TEST(DamageMapRun, InputErrorsStopTheRun) {
    const std::string map = "*MAP\n8, 1, 1, 1\n-1.0\n";
    const std::string mapping = "*INITIAL_DAMAGE_MAP\n1\n";
    struct Case {
        std::string commands, message, keyword;
    };
    // Each entry spoils one thing in an otherwise valid command, so its message has a single
    // cause: for instance a cell count of 0, a box from z = 0.5 to z = 0.5, or map 9 where only
    // map 8 is defined. A flat box is reported as zero volume for an output map but as an invalid
    // value for a mapping.
    const std::vector<Case> cases = {
        {"*OUTPUT_DAMAGE_MAP\n7\n1, 2, 0, 2, 0\n0, 0, 0, 1, 1, 1\n", "Invalid number",
         "OUTPUT_DAMAGE_MAP"},
        {"*OUTPUT_DAMAGE_MAP\n7\n1, 2, 2, 2, 0\n0, 0, 0.5, 1, 1, 0.5\n", "Zero volume",
         "OUTPUT_DAMAGE_MAP"},
        {"*OUTPUT_DAMAGE_MAP\n7\n3, 2, 2, 2, 0\n0, 0, 0, 1, 1, 1\n", "Invalid part ID",
         "OUTPUT_DAMAGE_MAP"},
        {"*OUTPUT_DAMAGE_MAP\n7\n1, 2, 2, 2, 4\n0, 0, 0, 1, 1, 1\n", "Invalid coordinate system ID",
         "OUTPUT_DAMAGE_MAP"},
        {map + mapping + "6, 1, 9\n0, 0, 0, 1, 1, 1\n", "Invalid value", "INITIAL_DAMAGE_MAP"},
        {map + mapping + "6, 1, 8\n0, 0, 0, 1, 0, 1\n", "Invalid value", "INITIAL_DAMAGE_MAP"},
        {map + mapping + "5, 1, 8\n0, 0, 0, 1, 1, 1\n", "Invalid entity type",
         "INITIAL_DAMAGE_MAP"},
        {map + mapping + "6, 3, 8\n0, 0, 0, 1, 1, 1\n", "Invalid part ID", "INITIAL_DAMAGE_MAP"},
    };
    for (const Case& c : cases) {
        // A new run for each case, so that the error file holds the messages of this case alone.
        DeckRun r;
        run_deck_with(r, kBlock, c.commands);
        EXPECT_EQ(r.res.exitCode, 1) << c.commands;
        const std::string err = r.file("tervane.err");
        EXPECT_NE(err.find(c.message), std::string::npos) << c.commands << err;
        EXPECT_NE(err.find("#" + c.keyword + "#"), std::string::npos) << err;
    }
}

} // namespace

namespace {

TEST(DamageMapRun, MapThatCannotBeWrittenFailsTheRun) {
    DeckRun r;
    // A folder in the map's place: the finished map cannot be renamed into it.
    std::filesystem::create_directory(r.dir.path() / "damage_map7.k");
    run_deck_with(r, kBlock, kMap7);
    EXPECT_EQ(r.res.exitCode, 1) << r.res.out;
    EXPECT_NE(r.res.err.find(" Error: damage map 7 could not be written: "), std::string::npos)
        << r.res.err;
    // The map is first written under the .tmp name; a failed rename must not leave that file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "damage_map7.k.tmp"));
}

} // namespace
