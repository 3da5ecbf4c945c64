#include "output/keyword_exports.hpp"

#include "support/temp_dir.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

using namespace tervane;

namespace {

// A final newline adds no empty entry, so line counts are exact and back() is the last keyword. An
// empty text gives an empty vector, which is why sizes are asserted before lines are indexed.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// The undeformed grid of a box of unit cells.
std::vector<double> grid(const RemeshBox& b) {
    // Three values per node. In a 2 x 2 x 2 box node (i, j, k) starts at 3 * (i + 3 j + 9 k),
    // which puts the middle node at 3 * 13.
    std::vector<double> x;
    for (int k = 0; k <= b.cells[2]; ++k)
        for (int j = 0; j <= b.cells[1]; ++j)
            for (int i = 0; i <= b.cells[0]; ++i)
                x.insert(x.end(), {double(i), double(j), double(k)});
    return x;
}

// The last two box fields are axes numbered from 1, with 0 for none. The first doubles the cells
// along its axis; the second halves them, dropping the remainder but keeping at least one. {4, 2,
// 2} with axes 1 and 3 gives 4 * 2, 2 and 2 / 2.
TEST(RemeshBox, NewElementCounts) {
    const struct {
        RemeshBox box;
        std::array<std::int32_t, 3> expected;
    } cases[] = {
        {{1, {4, 2, 2}, 1, 3}, {8, 2, 1}},
        {{1, {4, 2, 2}, 2, 2}, {4, 1, 2}}, // coarsening wins on the same axis
        {{1, {4, 2, 1}, 0, 3}, {4, 2, 1}}, // one element stays one
        {{1, {4, 2, 3}, 0, 3}, {4, 2, 1}},
        {{1, {4, 2, 2}, 7, -1}, {4, 2, 2}}, // no such axis
    };
    for (const auto& c : cases) EXPECT_EQ(remesh_box_cells(c.box), c.expected);
}

TEST(RemeshBox, CoarsenedMeshStillFillsTheBox) {
    // Three cells coarsened to one: the far nodes stay on the far face.
    const RemeshBox box{1, {1, 1, 3}, 0, 3};
    const std::vector<std::string> l = lines_of(remesh_box_text(box, grid(box)));
    ASSERT_EQ(l.size(), 1u + 8u + 1u + 1u + 1u);
    EXPECT_EQ(l[8], "       8 0.100000000E+01 0.100000000E+01 0.300000000E+01");
    // The eight nodes go round the bottom face and then the top one: 1, 2, 4, 3, because node 3
    // already starts the next row in y.
    EXPECT_EQ(l[10], "       1       1       1       2       4       3       5       6       8       7");
}

TEST(RemeshBox, SmoothingKeepsEdgesAndPullsInnerNodes) {
    // A 2 x 2 x 2 box with its middle node pushed off centre: smoothing pulls it back.
    const RemeshBox box{1, {2, 2, 2}, 0, 0};
    std::vector<double> x = grid(box);
    x[3 * 13] += 0.5; // node (1, 1, 1)
    x[3 * 26] += 0.5; // corner (2, 2, 2) stays where it is
    const std::vector<std::string> l = lines_of(remesh_box_text(box, x));
    ASSERT_EQ(l.size(), 1u + 27u + 1u + 8u + 1u);
    EXPECT_EQ(l[27], "      27 0.250000000E+01 0.200000000E+01 0.200000000E+01");
    // The node number fills 8 columns and each coordinate 16, so this is x of node 14. It started
    // at 1.5 and must come back to within 0.01 of the centre, though not exactly onto it.
    const double middle = std::stod(l[14].substr(8, 16));
    EXPECT_GT(middle, 1.0);
    EXPECT_LT(middle, 1.01);
    EXPECT_EQ(l.back(), "*END");
}

TEST(NodeMotion, BlocksAndLettersPerKind) {
    // Nodes 1, 2, 3 of kinds displacement, velocity, acceleration; two samples.
    const std::vector<std::int32_t> nodes{1, 1, 2, 2, 3, 3};
    const std::vector<double> times{0.0, 1.0e-4};
    // Two samples of three nodes with three components, in that order of nesting. Each value
    // equals its index, so a printed number tells which entry was read: 9 is sample 1, node 1, x.
    std::vector<double> values(18);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = double(k);
    const std::string text = bc_motion_node_text(nodes, 2, times, values,
                                                 [](std::int32_t i) { return 1200 + i; });
    const std::vector<std::string> l = lines_of(text);
    // Each node takes 18 lines: six for the motion block, then three curves of a header, an ID and
    // one line per sample. Curve IDs run on across the nodes, so node 2 starts at 4 and node 3
    // ends at 9.
    ASSERT_EQ(l.size(), 3u * (6u + 3u * 4u) + 1u);
    EXPECT_EQ(l[0], "*BC_MOTION");
    EXPECT_EQ(l[1], "1201    ");
    EXPECT_EQ(l[2], "N, 1201             ");
    EXPECT_EQ(l[3], "D, X, 1             ");
    EXPECT_EQ(l[18 + 3], "V, X, 4             ");
    EXPECT_EQ(l[36 + 5], "A, Z, 9             ");
    EXPECT_EQ(l[6], "*CURVE");
    EXPECT_EQ(l[7], "1       ");
    EXPECT_EQ(l[8], "  0.0000E+00,  0.0000E+00");
    EXPECT_EQ(l[9], "  0.1000E-03,  0.9000E+01"); // sample 1, node 1, x
    EXPECT_EQ(l.back(), "*END");
    // No sample: the blocks and curve headers alone.
    EXPECT_EQ(lines_of(bc_motion_node_text(nodes, 0, {}, {},
                                           [](std::int32_t i) { return i; }))
                  .size(),
              3u * (6u + 3u * 2u) + 1u);
}

TEST(KeywordExportsRun, RemeshedBoxInTheWorkingFolder) {
    tervane::testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "out");
    const std::string deck = std::string(TERVANE_TEST_DECKS) + "/output/remesh_box.k";
    const auto res = tervane::testing::run_program(TERVANE_EXE, {"-i", deck, "-o", "out"},
                                                   dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    // Although the output folder is "out", the export belongs in the folder the program was
    // started in, and no .tmp file may stay behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "remesh_box_1.k"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "remesh_box_1.k.tmp"));
    const std::vector<std::string> l =
        lines_of(tervane::testing::slurp((dir.path() / "remesh_box_1.k").string()));
    // 54 nodes are 9 x 3 x 2 and 16 elements 8 x 2 x 1. The box is 1 long in x, hence the step of
    // 1 / 8 = 0.125, and the first element takes nodes 10 and 28 from the next row and layer.
    ASSERT_EQ(l.size(), 1u + 54u + 1u + 16u + 1u);
    EXPECT_EQ(l[0], "*NODE");
    // The run leaves the unloaded box where it was, to within round-off.
    ASSERT_EQ(l[2].size(), 8u + 3u * 16u);
    EXPECT_EQ(l[2].substr(0, 24), "       2 0.125000000E+00");
    // Compared as numbers, since round-off could change the printed digits of a zero.
    EXPECT_NEAR(std::stod(l[2].substr(24, 16)), 0.0, 1.0e-12);
    EXPECT_NEAR(std::stod(l[2].substr(40, 16)), 0.0, 1.0e-12);
    EXPECT_NEAR(std::stod(l[54].substr(8, 16)), 1.0, 1.0e-12); // the far corner
    EXPECT_NEAR(std::stod(l[54].substr(40, 16)), 0.5, 1.0e-12);
    EXPECT_EQ(l[55], "*ELEMENT_SOLID");
    EXPECT_EQ(l[56],
              "       1       1       1       2      11      10      28      29      38      37");
    EXPECT_EQ(l.back(), "*END");
}

TEST(KeywordExportsRun, InputOfTheSameNameIsNotOverwritten) {
    tervane::testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "out");
    const std::string deck = std::string(TERVANE_TEST_DECKS) + "/output/remesh_box.k";
    // The input deck itself now holds the name the export would take.
    std::filesystem::copy_file(deck, dir.path() / "remesh_box_1.k");
    const std::string before = tervane::testing::slurp((dir.path() / "remesh_box_1.k").string());
    const auto res = tervane::testing::run_program(
        TERVANE_EXE, {"-i", "remesh_box_1.k", "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_EQ(tervane::testing::slurp((dir.path() / "remesh_box_1.k").string()), before);
    // The export moves to a name with a leading underscore and is complete there: 1 + 54 + 1 + 16
    // + 1 = 73 lines.
    EXPECT_EQ(lines_of(tervane::testing::slurp((dir.path() / "_remesh_box_1.k").string())).size(),
              73u);
}

} // namespace
