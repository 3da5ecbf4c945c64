// Runs that write state files at their dumps: what the files hold, what they are named, that a
// set is only ever complete, and the forming thickness a formed sheet reports.
#include "output/trv_reader.hpp"
#include "support/deck_edit.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Two copper boxes, parts 1 (45 nodes, 16 hexahedra) and 2, dumps at 1.0e-3 and 2.0e-3; the
// state holds part 1.
const std::string kTwoBoxes = std::string(TERVANE_TEST_DECKS) + "/output/state_two.k";
const std::string kSheet = std::string(TERVANE_TEST_DECKS) + "/output/forming_sheet.k";

using tervane::testing::replaced;

// The payload lengths of the records of a record-framed file.
std::vector<std::int32_t> record_lengths(const fs::path& file) {
    const std::string b = slurp(file.string());
    std::vector<std::int32_t> lengths;
    for (std::size_t at = 0; at + 4 <= b.size();) {
        std::int32_t n = 0;
        std::memcpy(&n, b.data() + at, 4);
        lengths.push_back(n);
        at += 8 + static_cast<std::size_t>(n < 0 ? -n : n);
    }
    return lengths;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

bool any_temporary(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".tmp") return true;
    return false;
}

class StateRun : public ::testing::Test {
  protected:
    // Runs the deck text in a fresh folder with the output folder "out".
    tervane::testing::ProgramResult run(const std::string& deck_text) {
        std::ofstream(dir_.path() / "deck.k") << deck_text;
        fs::create_directories(out());
        return run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir_.str());
    }
    fs::path out() const { return dir_.path() / "out"; }
    TempDir dir_;
};

TEST_F(StateRun, SelectedPartWithItsBinaryCompanions) {
    const auto res = run(slurp(kTwoBoxes));
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    for (const char* name : {"tervane_state01.k", "tervane_state01.bin", "tervane_state_mesh01.k",
                             "tervane_state_velo01.bin", "tervane_state02.k", "tervane_state02.bin",
                             "tervane_state_mesh02.k", "tervane_state_velo02.bin"})
        EXPECT_TRUE(fs::exists(out() / name)) << name;
    EXPECT_FALSE(any_temporary(out()));
    EXPECT_FALSE(fs::exists(out() / "tervane_state_merge01.k"));

    const auto lines = lines_of(slurp((out() / "tervane_state01.k").string()));
    ASSERT_GE(lines.size(), 3u + 45 + 1 + 16 + 1);
    EXPECT_EQ(lines[0], "*INCLUDE_BINARY");
    EXPECT_EQ(lines[1], "tervane_state01.bin");
    EXPECT_EQ(lines[2], "*NODE");
    for (int k = 1; k <= 45; ++k) {
        const std::string& line = lines[static_cast<std::size_t>(2 + k)];
        EXPECT_EQ(line.size(), 61u) << line;
        EXPECT_EQ(std::stoi(line.substr(0, 10)), k);
    }
    EXPECT_EQ(lines[48], "*ELEMENT_SOLID");
    for (int k = 1; k <= 16; ++k) {
        const std::string& line = lines[static_cast<std::size_t>(48 + k)];
        EXPECT_EQ(std::stoi(line.substr(0, 10)), k);
        EXPECT_EQ(std::stoi(line.substr(11, 10)), 1) << "part of " << line;
    }
    EXPECT_EQ(lines.size(), 66u);
    EXPECT_EQ(lines.back(), "*END");

    // The mesh file: the same nodes and elements without the binary include.
    const auto mesh = lines_of(slurp((out() / "tervane_state_mesh01.k").string()));
    ASSERT_EQ(mesh.size(), 64u);
    EXPECT_EQ(mesh[0], "*NODE");
    EXPECT_EQ(mesh[46], "*ELEMENT_SOLID");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), mesh);

    // 128 points of 16 hexahedra; 45 nodes.
    EXPECT_EQ(record_lengths(out() / "tervane_state01.bin"),
              (std::vector<std::int32_t>{4, 8, 2048, 84992}));
    EXPECT_EQ(record_lengths(out() / "tervane_state_velo01.bin"),
              (std::vector<std::int32_t>{4, 8, 180, 1080}));
    // A run continued from the first dump writes the second set as the whole run did.
    fs::create_directories(dir_.path() / "B");
    const auto more =
        run_program(TERVANE_EXE, {"-d", "out/tervane_database01.bin", "-o", "B"}, dir_.str());
    ASSERT_EQ(more.exitCode, 0) << more.out << more.err;
    for (const char* name : {"tervane_state02.k", "tervane_state02.bin", "tervane_state_velo02.bin",
                             "tervane_state_mesh02.k"})
        EXPECT_EQ(slurp((dir_.path() / "B" / name).string()), slurp((out() / name).string()))
            << name;

    // The first key: element 1, a linear hexahedron, point 1, material type 2.
    const std::string bin = slurp((out() / "tervane_state01.bin").string());
    std::int32_t key[4];
    std::memcpy(key, bin.data() + 12 + 16 + 4, sizeof key);
    EXPECT_EQ(key[0], 1);
    EXPECT_EQ(key[1], 2);
    EXPECT_EQ(key[2], 1);
    EXPECT_EQ(key[3], 2);
    // Part 1 moves at 10 m/s; velocities are those of the dump, nodes in id order.
    const std::string velo = slurp((out() / "tervane_state_velo01.bin").string());
    std::int32_t first_id = 0;
    std::memcpy(&first_id, velo.data() + 12 + 16 + 4, 4);
    EXPECT_EQ(first_id, 1);
}

TEST_F(StateRun, SwitchesAndSelection) {
    const struct {
        const char* selection;
        bool main, binary;
        std::size_t velocity_bytes;
    } cases[] = {
        {"*OUTPUT_STATE\n6, 1, 1, 1\n", true, false, 0},
        {"*OUTPUT_STATE\n7, 0\n", false, false, 0},
        {"", false, false, 0},
        {"*OUTPUT_STATE\n100\n", true, true, (4 + 8) + (8 + 8) + (90 * 4 + 8) + (90 * 24 + 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        fs::remove_all(out());
        const auto res = run(replaced(slurp(kTwoBoxes), "*OUTPUT_STATE\n6, 1\n", c.selection));
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        EXPECT_EQ(fs::exists(out() / "tervane_state01.k"), c.main);
        EXPECT_EQ(fs::exists(out() / "tervane_state01.bin"), c.binary);
        EXPECT_EQ(fs::exists(out() / "tervane_state_velo01.bin"), c.main);
        if (c.main) {
            EXPECT_EQ(fs::file_size(out() / "tervane_state_velo01.bin"), c.velocity_bytes);
        }
        if (c.main && !c.binary) {
            EXPECT_EQ(lines_of(slurp((out() / "tervane_state01.k").string()))[0], "*NODE");
        }
        EXPECT_TRUE(fs::exists(out() / "tervane_database01.bin"));
    }
}

TEST_F(StateRun, TwelfthDumpAndRing) {
    // Twenty dumps on a ring of twelve: 1..12, then 1..8 again.
    const auto res = run(replaced(slurp(kTwoBoxes), "2.0e-5, 2.0e-5, 1.0e-3\n",
                                  "2.0e-5, 2.0e-5, 1.0e-4\n0, 0, 0, 0, 12\n"));
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    for (const char* name : {"tervane_state12.k", "tervane_state_velo12.bin", "tervane_state12.bin",
                             "tervane_state_mesh12.k"})
        EXPECT_TRUE(fs::exists(out() / name)) << name;
    EXPECT_FALSE(fs::exists(out() / "tervane_state13.k"));
    EXPECT_FALSE(any_temporary(out()));
}

// A run whose input is a state file of an earlier run, writing into the same folder: its own
// state file must not overwrite that input.
TEST_F(StateRun, StateFileOfTheInputIsNotOverwritten) {
    fs::create_directories(dir_.path() / "A");
    std::ofstream(dir_.path() / "first.k")
        << replaced(slurp(kTwoBoxes), "*OUTPUT_STATE\n6, 1\n", "*OUTPUT_STATE\n6, 1, 0, 1\n");
    auto res = run_program(TERVANE_EXE, {"-i", "first.k", "-o", "A"}, dir_.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const fs::path input = dir_.path() / "A" / "tervane_state01.k";
    ASSERT_TRUE(fs::exists(input));
    const std::string before = slurp(input.string());

    std::ofstream(dir_.path() / "second.k") << "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-4\n"
                                               "*OUTPUT\n5.0e-5, 5.0e-5, 1.0e-4\n"
                                               "*OUTPUT_STATE\n6, 1\n"
                                               "*INCLUDE\n./A/tervane_state01.k\n"
                                               "*MAT_JC\n1, 8960, 117e9, 0.355\n"
                                               "65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1\n"
                                               "*PART\n1, 1\n*END\n";
    res = run_program(TERVANE_EXE, {"-i", "second.k", "-o", "A"}, dir_.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_EQ(slurp(input.string()), before);
    const fs::path written = dir_.path() / "A" / "_tervane_state01.k";
    ASSERT_TRUE(fs::exists(written));
    const auto lines = lines_of(slurp(written.string()));
    // The binary file does not clash: it keeps its name, and the include names it as written.
    EXPECT_EQ(lines[0], "*INCLUDE_BINARY");
    EXPECT_EQ(lines[1], "tervane_state01.bin");
    EXPECT_TRUE(fs::exists(dir_.path() / "A" / "tervane_state01.bin"));
    EXPECT_FALSE(any_temporary(dir_.path() / "A"));
}

// A file of the set that cannot be written ends the run with one error line naming it, and
// leaves neither that set nor any temporary file behind.
TEST_F(StateRun, FailedWriteLeavesNoCutSet) {
    fs::create_directories(out() / "tervane_state_mesh01.k.tmp"); // cannot be created as a file
    const auto res = run(slurp(kTwoBoxes));
    EXPECT_EQ(res.exitCode, 1);
    EXPECT_NE(res.err.find(" Error: dump 01 at time "), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("tervane_state_mesh01.k.tmp"), std::string::npos) << res.err;
    EXPECT_FALSE(fs::exists(out() / "tervane_state01.k"));
    EXPECT_FALSE(fs::exists(out() / "tervane_state01.k.tmp"));
    EXPECT_FALSE(fs::exists(out() / "tervane_state_velo01.bin.tmp"));
}

// The thickness and thinning ranges of the first result state.
struct ThicknessRange {
    float thickness_min = -1, thickness_max = -1, thinning_min = -1, thinning_max = -1;
};

ThicknessRange thickness_range(const fs::path& out) {
    const auto db = trv_reader::readDatabase((out / "tervane.trv").string());
    ThicknessRange r;
    for (const auto& chunk : db.chunks) {
        if (chunk.tag != 1021u) continue;
        for (const auto& e : trv_reader::parseRanges(chunk).entries) {
            if (e.name == "Thickness") {
                r.thickness_min = e.minimum;
                r.thickness_max = e.maximum;
            } else if (e.name == "Thickness reduction") {
                r.thinning_min = e.minimum;
                r.thinning_max = e.maximum;
            }
        }
        break;
    }
    return r;
}

TEST_F(StateRun, FormingThicknessOfASheet) {
    const std::string sheet = slurp(kSheet);
    // The same sheet 1 thick with no initial thickness given: it is taken as measured.
    const std::string plain = replaced(sheet.substr(0, sheet.find("*INITIAL_THICKNESS")) + "*END\n",
                                       "0, 0, 0, 10, 10, 1.5", "0, 0, 0, 10, 10, 1");
    // Two layers of 0.5 in one part: the faces between them lie inside the part, so the
    // thickness runs in the plane, across 10.
    const std::string layers = replaced(plain, "1, 1, 1, 1, 1\n", "1, 1, 1, 1, 2\n");
    const struct {
        const char* label;
        std::string deck;
        float thickness, thinning;
        std::string initial_line;
    } cases[] = {
        {"given 2.0, measured 1.5", sheet, 1.5f, 25.0f, "1, 0.200E+01"},
        {"1 thick, none given", plain, 1.0f, 0.0f, "1, 0.100E+01"},
        {"two layers in one part", layers, 10.0f, 0.0f, "1, 0.100E+02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(out());
        const auto res = run(c.deck);
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        const ThicknessRange r = thickness_range(out());
        EXPECT_FLOAT_EQ(r.thickness_min, c.thickness);
        EXPECT_FLOAT_EQ(r.thickness_max, c.thickness);
        EXPECT_NEAR(r.thinning_min, c.thinning, 1e-4);
        EXPECT_NEAR(r.thinning_max, c.thinning, 1e-4);
        const auto lines = lines_of(slurp((out() / "tervane_state01.k").string()));
        const auto at = std::find(lines.begin(), lines.end(), "*INITIAL_THICKNESS");
        ASSERT_NE(at, lines.end());
        // (I10,',',E10.3) left-justified: the id's leading blanks trail the line.
        EXPECT_EQ(*(at + 1), c.initial_line + std::string(9, ' '));
    }
}

TEST_F(StateRun, InputErrorsNameTheirCommand) {
    const struct {
        std::string deck, text;
    } cases[] = {
        {replaced(slurp(kSheet), "8, 2.0\n", "9, 2.0\n"), "INITIAL_THICKNESS"},
        {replaced(slurp(kTwoBoxes), "*OUTPUT_STATE\n6, 1\n",
                  "*OUTPUT_STATE\n6, 1\n*OUTPUT_STATE\n6, 2\n"),
         " Multiple commands not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto res = run(c.deck);
        EXPECT_EQ(res.exitCode, 1);
        EXPECT_NE((res.out + res.err).find(c.text), std::string::npos) << res.out << res.err;
    }
}

} // namespace
