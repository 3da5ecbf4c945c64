// Whole runs of OBJECT and MAT_OBJECT commands with the tests' own object library.
#include "support/deck_edit.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The child inherits the library setting for the length of one run.
tervane::testing::ProgramResult run_deck(const TempDir& dir, const std::string& deck,
                                         const std::string& library) {
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << deck;
    setenv("TERVANE_OBJECT_LIBRARY", library.c_str(), 1);
    auto res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    unsetenv("TERVANE_OBJECT_LIBRARY");
    return res;
}

const std::string kPlate = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-7\n*OBJECT\n\"a plate\"\nplate, 1, 1\n"
                           "*END\n";

} // namespace

TEST(ObjectRun, ObjectBuildsItsPiecesAndNestedMaterial) {
    TempDir dir;
    const auto res = run_deck(dir, kPlate, TERVANE_TEST_OBJECT_LIB);
    ASSERT_EQ(res.exitCode, 0) << res.out;
    const std::string info = slurp(dir.str() + "/out/tervane.info");
    EXPECT_NE(info.find("  Component type              box\n"), std::string::npos) << info;
    const std::size_t parts = info.find("[ PART DATA ]");
    ASSERT_NE(parts, std::string::npos) << info;
    EXPECT_NE(info.find("  Material ID                 1\n", parts), std::string::npos);
    // 0.1 x 0.1 x 0.01 m of density 7800.
    EXPECT_NE(info.find("  Mass                        0.78\n", parts), std::string::npos)
        << info.substr(parts);
}

TEST(ObjectRun, MaterialObjectTakesItsParametersWorkedOut) {
    TempDir dir;
    const std::string deck = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-7\n*COMPONENT_BOX\n1, 1, 1, 1, 1\n"
                             "0, 0, 0, 1, 1, 1\n*PART\n1, 5\n*MAT_OBJECT\n\"library steel\"\n"
                             "steel, 5, 1, 2\nk = 3\nE = %k * 6.0e10, Young's modulus\n*END\n";
    const auto res = run_deck(dir, deck, TERVANE_TEST_OBJECT_LIB);
    ASSERT_EQ(res.exitCode, 0) << res.out;
    const std::string info = slurp(dir.str() + "/out/tervane.info");
    EXPECT_NE(info.find("  MATERIAL ID                 5\n"), std::string::npos) << info;
    EXPECT_NE(info.find("  TITLE                       library steel\n"
                        "  Type                        Object\n"
                        "  OBJECT ID                   steel\n"
                        "  Calibration number          1\n"
                        "  Revision number             2\n"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("  Young's modulus             1.8000E+11\n"), std::string::npos) << info;
}

TEST(ObjectRun, FailuresStopWithExitCodeOne) {
    const struct {
        std::string deck;
        const char* library;
        const char* text;
    } cases[] = {
        {kPlate, "/nonexistent/libtrvlib.so", "Object library not loaded"},
        {tervane::testing::replaced(kPlate, "plate, 1, 1", "bridge, 1, 1"), TERVANE_TEST_OBJECT_LIB,
         "Unknown object in the test library"},
        {tervane::testing::replaced(kPlate, "\"a plate\"\nplate, 1, 1\n", ""),
         TERVANE_TEST_OBJECT_LIB, "Missing input"},
        {"*TIME\n1.0e-7\n*MAT_OBJECT\nsteel, 0\n*END\n", TERVANE_TEST_OBJECT_LIB, "Missing input"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto res = run_deck(dir, c.deck, c.library);
        EXPECT_EQ(res.exitCode, 1) << c.deck << res.out;
        EXPECT_NE(res.out.find(c.text), std::string::npos) << c.text << "\n" << res.out;
    }
}

// *MAT_OBJECT_PTX is a material command of its own, not an object.
TEST(ObjectRun, MaterialObjectPtxIsNoObjectCommand) {
    TempDir dir;
    const auto res = run_deck(dir, "*TIME\n1.0e-7\n*MAT_OBJECT_PTX\n1, 1000\n*END\n",
                              "/nonexistent/libtrvlib.so");
    EXPECT_EQ(res.out.find("Object library not loaded"), std::string::npos) << res.out;
    EXPECT_EQ(res.out.find("Missing input"), std::string::npos) << res.out;
}

// A material object read in a ~conceal block shows its id and title but none of its data.
TEST(ObjectRun, ConcealedMaterialObjectKeepsItsDataOutOfTheEcho) {
    TempDir dir;
    const std::string deck = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-7\n*COMPONENT_BOX\n1, 1, 1, 1, 1\n"
                             "0, 0, 0, 1, 1, 1\n*PART\n1, 5\n~conceal\n*MAT_OBJECT\n"
                             "\"library steel\"\nsteel, 5, 1, 2\n~end_conceal\n*END\n";
    const auto res = run_deck(dir, deck, TERVANE_TEST_OBJECT_LIB);
    ASSERT_EQ(res.exitCode, 0) << res.out;
    const std::string info = slurp(dir.str() + "/out/tervane.info");
    EXPECT_NE(info.find("  MATERIAL ID                 5\n"), std::string::npos) << info;
    EXPECT_NE(info.find("  TITLE                       library steel\n"), std::string::npos);
    EXPECT_EQ(info.find("Young's modulus"), std::string::npos) << info;
}
