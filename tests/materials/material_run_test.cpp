// Material decks through the program: the echo block in tervane.info, the notes in
// tervane.attn and the decks whose materials stop the run.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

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

// The directory comes from a compile-time macro; the trailing slash lets a test append a bare file
// name.
const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/materials/";

// Holds the text of the logs rather than their paths, because the TempDir they are written to is
// local to run_deck.
struct DeckRun {
    tervane::testing::ProgramResult result;
    std::string info, attn;
};

// Writes the deck into a fresh directory, runs the program on it and reads back both logs. The
// exit code is left for the caller to check, since several tests expect the run to fail. The
// entries of extra follow the four fixed arguments.
DeckRun run_deck(const std::string& deck_text, const std::vector<std::string>& extra = {}) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // deck.k before the program opens it. A named stream could still hold the text in its buffer
    // when run_program starts.
    std::ofstream(dir.path() / "deck.k") << deck_text;
    DeckRun r;
    std::vector<std::string> args = {"-i", "deck.k", "-o", "out"};
    args.insert(args.end(), extra.begin(), extra.end());
    r.result = run_program(TERVANE_EXE, args, dir.str());
    r.info = slurp(dir.str() + "/out/tervane.info");
    r.attn = slurp(dir.str() + "/out/tervane.attn");
    return r;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(MaterialRun, JohnsonCookOfTheFirstBenchmarkIsEchoedWithItsDefaults) {
    const DeckRun r = run_deck(slurp(kDecks + "t1_material.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    const std::size_t at = r.info.find("[ MATERIAL PROPERTIES ]");
    // This has to be an ASSERT: substr below throws when its start is npos.
    ASSERT_NE(at, std::string::npos) << r.info;
    // The heading is 23 characters long and a blank line follows it, so the block's text begins at
    // offset 25. Searching from there skips the blank line under the heading and finds the one
    // that closes the block; the + 2 keeps both closing newlines in the comparison.
    EXPECT_EQ(r.info.substr(at, r.info.find("\n\n", at + 25) + 2 - at),
              "[ MATERIAL PROPERTIES ]\n"
              "\n"
              "  MATERIAL ID                 1\n"
              "  TITLE                       -no title-\n"
              "  Type                        Johnson-Cook\n"
              "  Density                     8960.0\n"
              "  Young's modulus             1.1700E+11\n"
              "  Poisson's ratio             0.355\n"
              "  A                           6.5000E+07\n"
              "  B                           3.5600E+08\n"
              "  n                           0.37\n"
              "  C                           0.013\n"
              "  m                           1.05\n"
              "  T0                          293.0\n"
              "  Tm                          1377.0\n"
              "  eps0                        1.0\n"
              "  d                           1.0\n"
              "  e                           1.0\n"
              "  Transition strain (WeldSim) 0.0\n"
              "  Thermal softening limit     0.0\n"
              "  Thermal node split limit    0.0\n"
              "\n");
    // The material block comes before the part data.
    EXPECT_LT(at, r.info.find("[ PART DATA ]"));
    EXPECT_EQ(r.attn.find("material"), std::string::npos) << r.attn;
}

// Steel in mm/ton/s: with rho 7.85e-9 no note; 1000 times too dense (7.85e6 kg/m3) the density
// note, its sound speed of about 149 m/s still inside the band of 100 to 10000 m/s; 10000 times
// too dense also the sound-speed note, about 47 m/s, given in mm/s.
TEST(MaterialRun, SteelGivenTooDenseInMillimetreUnitsGetsItsNotes) {
    // Material 4 has the ordinary density and is the control; 3 is 1000 times and 5 is 10000 times
    // denser.
    const DeckRun r = run_deck("*UNIT_SYSTEM\nMMTONS\n*TIME\n1.0\n"
                               "*MAT_ELASTIC\n3, 7.85e-6, 210000, 0.3\n"
                               "*MAT_ELASTIC\n4, 7.85e-9, 210000, 0.3\n"
                               "*MAT_ELASTIC\n5, 7.85e-5, 210000, 0.3\n*END\n");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    EXPECT_EQ(occurrences(r.attn, "Unusual density of material"), 2) << r.attn;
    EXPECT_EQ(occurrences(r.attn, "Unusual speed-of-sound in material"), 1) << r.attn;
    EXPECT_EQ(occurrences(r.attn, "material_id = 3"), 1) << r.attn;
    EXPECT_EQ(occurrences(r.attn, "material_id = 4"), 0) << r.attn;
    // Named once by the density note and once by the sound-speed note, which accounts for the
    // three notes counted above.
    EXPECT_EQ(occurrences(r.attn, "material_id = 5"), 2) << r.attn;
    // With a single sound-speed note in the log, the first line starting with "c = " belongs to
    // material 5.
    const std::size_t c = r.attn.find("\nc = ");
    ASSERT_NE(c, std::string::npos) << r.attn;
    // 1.2 is 3 (1 - 2 * 0.3), so the root is taken of bulk modulus over density: 175000 / 7.85e-5
    // gives about 47216 mm/s. The + 5 skips the newline and "c = ", and stod stops at the first
    // character after the number.
    EXPECT_NEAR(std::stod(r.attn.substr(c + 5)), std::sqrt(210000 / (1.2 * 7.85e-5)), 1.0);
}

TEST(MaterialRun, ErrorDecksStopWithTheirMessages) {
    // The count is exact, so a message printed too often fails as well; the duplicate ID is
    // expected twice. In the first deck the sixth and seventh values of the second data line, 300
    // and 200, put T0 above Tm.
    const struct {
        const char* deck;
        const char* text;
        int times;
    } cases[] = {
        {"*MAT_JC\n1, 8960, 117e9, 0.355\n65e6, 356e6, 0.37, 0.013, 1.05, 300, 200, 1\n",
         "Reference temperature (T0) must not be higher than the melting temperature (Tm)", 1},
        {"*MAT_ELASTIC\n7, 7800, 2e11, 0.3\n*MAT_JC\n7, 8960, 117e9, 0.355\n",
         "Multiply defined material ID", 2},
        {"*MAT_JC\n1, 0, 117e9, 0.355\n65e6, 356e6\n", "Invalid density", 1},
        {"*MAT_ELASTIC\n1, 7800, 2e11, 0.5\n", "Invalid Poisson's ratio", 1},
        {"*MAT_METAL\n1, 7800, 2e11, 0.3\n", "Invalid curve/function ID", 1},
        {"*MAT_ELASTIC\n1, 7800, -2e11, 0.3\n", "Invalid Young's modulus", 1},
    };
    for (const auto& c : cases) {
        // Each fragment holds only its material commands; the time command and the end marker are
        // added here.
        const DeckRun r = run_deck(std::string("*TIME\n1.0\n") + c.deck + "*END\n");
        EXPECT_EQ(r.result.exitCode, 1) << c.deck << r.result.out << r.result.err;
        EXPECT_EQ(occurrences(r.result.out, c.text), c.times) << c.deck << "\n"
                                                              << r.result.out << r.result.err;
    }
}

// A user material echoes one "cmat" line per slot from 7 to its last non-zero slot, then stops:
// what its library declares is not read yet.
TEST(MaterialRun, UserMaterialEchoesItsParametersUpToTheLastNonZeroSlot) {
    // The second data line fills slots 7, 8 and 9, echoed as cmat6, cmat7 and cmat8. Slot 7 is
    // zero but still printed, because non-zero slots follow it.
    const std::string deck = "*TIME\n1.0\n*MAT_USER_1\n2, 1000, 5e9, 0.3\n0, 4.5, 7.25\n*END\n";
    // The newer parser wants the library of every user material, whatever the failure policy.
    for (const char* fail_on : {"1", "0"}) {
        const DeckRun p = run_deck(deck, {"--fail-on", fail_on});
        EXPECT_EQ(p.result.exitCode, 1) << fail_on;
        // This message is looked for on stderr, whereas the material errors of the other decks are
        // looked for on stdout.
        EXPECT_NE(p.result.err.find("Command *MAT_USER_1 requires dll=<path> for user defined "
                                    "material model file"),
                  std::string::npos)
            << p.result.err;
    }
    // No element uses the material: the classic reader goes on without a user material library.
    const DeckRun r = run_deck(deck, {"--disable-new-parser"});
    EXPECT_EQ(r.result.exitCode, 0);
    const std::size_t at = r.info.find("  Type                        user defined 1\n");
    ASSERT_NE(at, std::string::npos) << r.info;
    const std::size_t end = r.info.find("\n\n", at);
    ASSERT_NE(end, std::string::npos);
    // Taking end + 1 keeps only the first of the two newlines, so the expected text stops right
    // after the last cmat line.
    EXPECT_EQ(r.info.substr(at, end + 1 - at), "  Type                        user defined 1\n"
                                 "  Density                     1000.0\n"
                                 "  Young's modulus             5.0000E+09\n"
                                 "  Poisson's ratio             0.3\n"
                                 "  cmat6                       0.0\n"
                                 "  cmat7                       4.5\n"
                                 "  cmat8                       7.25\n");
}

// Materials 30, 10, 20 are stored as 10, 20, 30; a message about the one stored second names
// its command, the third read.
TEST(MaterialRun, MaterialsEchoInIdOrderAndMessagesNameTheirCommand) {
    const std::string deck = "*TIME\n1.0\n"
                             "*MAT_ELASTIC\n30, 7800, 2e11, 0.3\n"
                             "*MAT_ELASTIC\n10, 7800, 2e11, 0.3\n"
                             "*MAT_ELASTIC\n20, 7800, 2e11, 0.6\n*END\n";
    const DeckRun r = run_deck(deck);
    EXPECT_EQ(r.result.exitCode, 1);
    const std::size_t m10 = r.info.find("  MATERIAL ID                 10\n");
    const std::size_t m20 = r.info.find("  MATERIAL ID                 20\n");
    ASSERT_NE(m10, std::string::npos) << r.info;
    EXPECT_LT(m10, m20);
    // Material 30 is stored after the faulty 20, so the run stops before its block is written,
    // although it was read first.
    EXPECT_EQ(r.info.find("  MATERIAL ID                 30\n"), std::string::npos);
    EXPECT_NE(r.result.out.find("*MAT_ELASTIC at line 8,4"), std::string::npos) << r.result.out;
}

} // namespace
