// Whole runs of OBJECT and MAT_OBJECT commands with the tests' own object library.
#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using tervane::testing::DeckRun;
using tervane::testing::slurp;

namespace {

// The child inherits the library setting for the length of one run.
void run_deck(DeckRun& r, const std::string& deck, const std::string& library,
              const std::vector<std::string>& extra = {}) {
    // The last argument makes setenv replace a value that is already there, so the library of the
    // test wins over one set in the shell.
    setenv("TERVANE_OBJECT_LIBRARY", library.c_str(), 1);
    tervane::testing::run_deck_text(r, deck, extra);
    // The variable is removed, not put back to an earlier value, so a later run in this process
    // starts without a library unless it sets one.
    unsetenv("TERVANE_OBJECT_LIBRARY");
}

const std::string kPlate = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-7\n*OBJECT\n\"a plate\"\nplate, 1, 1\n"
                           "*END\n";

} // namespace

// Covers the way from the *OBJECT command through both text pieces to the nested material: the box
// proves the first piece arrived, the part with its material and mass the second piece and the
// steel fetched for it.
TEST(ObjectRun, ObjectBuildsItsPiecesAndNestedMaterial) {
    DeckRun r;
    run_deck(r, kPlate, TERVANE_TEST_OBJECT_LIB);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("  Component type              box\n"), std::string::npos) << info;
    // The searches below start at this heading, so an equal line in an earlier section of the file
    // can not satisfy them.
    const std::size_t parts = info.find("[ PART DATA ]");
    ASSERT_NE(parts, std::string::npos) << info;
    EXPECT_NE(info.find("  Material ID                 1\n", parts), std::string::npos);
    // 0.1 x 0.1 x 0.01 m of density 7800.
    EXPECT_NE(info.find("  Mass                        0.78\n", parts), std::string::npos)
        << info.substr(parts);
}

TEST(ObjectRun, MaterialObjectTakesItsParametersWorkedOut) {
    DeckRun r;
    const std::string deck = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-7\n*COMPONENT_BOX\n1, 1, 1, 1, 1\n"
                             "0, 0, 0, 1, 1, 1\n*PART\n1, 5\n*MAT_OBJECT\n\"library steel\"\n"
                             "steel, 5, 1, 2\nk = 3\nE = %k * 6.0e10, Young's modulus\n*END\n";
    run_deck(r, deck, TERVANE_TEST_OBJECT_LIB);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("  MATERIAL ID                 5\n"), std::string::npos) << info;
    EXPECT_NE(info.find("  TITLE                       library steel\n"
                        "  Type                        Object\n"
                        "  OBJECT ID                   steel\n"
                        "  Calibration number          1\n"
                        "  Revision number             2\n"),
              std::string::npos)
        << info;
    // The echo shows the value that came back in the library's material text, so this line checks
    // both directions of the exchange.
    EXPECT_NE(info.find("  Young's modulus             1.8000E+11\n"), std::string::npos) << info;
}

// The newer parser fetches the object first and reports a refusal under the object's name;
// the classic reader gives the library's own text.
TEST(ObjectRun, FailuresStopWithExitCodeOne) {
    // Four decks, each run with both readers: a library that can not be loaded, an object name the
    // library refuses, an *OBJECT with no data lines, and a material object with id 0. The last
    // two must give the same text from either reader.
    const struct {
        std::string deck;
        const char* library;
        const char* parser;
        const char* classic;
    } cases[] = {
        {kPlate, "/nonexistent/libtrvlib.so",
         "Error at line 5 in file plate\nFailed to load object", "Object library not loaded"},
        {tervane::testing::replaced(kPlate, "plate, 1, 1", "bridge, 1, 1"), TERVANE_TEST_OBJECT_LIB,
         "Error at line 5 in file bridge\nFailed to load object",
         "Unknown object in the test library"},
        {tervane::testing::replaced(kPlate, "\"a plate\"\nplate, 1, 1\n", ""),
         TERVANE_TEST_OBJECT_LIB, "Missing input", "Missing input"},
        {"*TIME\n1.0e-7\n*MAT_OBJECT\nsteel, 0\n*END\n", TERVANE_TEST_OBJECT_LIB, "Missing input",
         "Missing input"},
    };
    // The newer parser is the default; the classic reader needs the extra argument.
    for (const auto& c : cases)
        for (const bool classic : {false, true}) {
            DeckRun r;
            run_deck(r, c.deck, c.library,
                     classic ? std::vector<std::string>{tervane::testing::kClassicReader}
                             : std::vector<std::string>{});
            const char* text = classic ? c.classic : c.parser;
            EXPECT_EQ(r.res.exitCode, 1) << c.deck << r.res.out << r.res.err;
            // Both streams are joined, so the check does not depend on which of them carries the
            // message.
            EXPECT_NE((r.res.out + r.res.err).find(text), std::string::npos)
                << text << "\n"
                << r.res.out << r.res.err;
        }
}

// *MAT_OBJECT_PTX is a material command of its own, not an object.
TEST(ObjectRun, MaterialObjectPtxIsNoObjectCommand) {
    // The library path does not exist, so treating this command as an object would end in "Object
    // library not loaded". The exit code is left unchecked, as only the absence of the two object
    // messages matters here.
    DeckRun r;
    run_deck(r, "*TIME\n1.0e-7\n*MAT_OBJECT_PTX\n1, 1000\n*END\n", "/nonexistent/libtrvlib.so");
    EXPECT_EQ(r.res.out.find("Object library not loaded"), std::string::npos) << r.res.out;
    EXPECT_EQ(r.res.out.find("Missing input"), std::string::npos) << r.res.out;
}

// A material object read in a ~conceal block shows its id and title but none of its data.
TEST(ObjectRun, ConcealedMaterialObjectKeepsItsDataOutOfTheEcho) {
    // Same material as in the parameter test but without parameters. That test shows the "Young's
    // modulus" label is printed for an open material, which gives its absence here a meaning.
    DeckRun r;
    const std::string deck = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-7\n*COMPONENT_BOX\n1, 1, 1, 1, 1\n"
                             "0, 0, 0, 1, 1, 1\n*PART\n1, 5\n~conceal\n*MAT_OBJECT\n"
                             "\"library steel\"\nsteel, 5, 1, 2\n~end_conceal\n*END\n";
    run_deck(r, deck, TERVANE_TEST_OBJECT_LIB);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out;
    const std::string info = r.file("tervane.info");
    // Id and title are looked for first, so that the missing modulus can not come from a material
    // that was never read.
    EXPECT_NE(info.find("  MATERIAL ID                 5\n"), std::string::npos) << info;
    EXPECT_NE(info.find("  TITLE                       library steel\n"), std::string::npos);
    EXPECT_EQ(info.find("Young's modulus"), std::string::npos) << info;
}
