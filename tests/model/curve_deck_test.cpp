// The decks of tests/decks/curves read as a run reads them (pre-pass, keyword reader), then
// built into curves, functions, tables and paths: echo blocks, files and the input errors.

#include "curve_fixture.hpp"

#include "core/units.hpp"
#include "input/command_records.hpp"
#include "core/command_source.hpp"
#include "input/keyword_reader.hpp"
#include "input/prepass.hpp"
#include "model/curve_input.hpp"
#include "model/grid_maps.hpp"
#include "model/id_maps.hpp"
#include "model/paths.hpp"
#include "core/run_phase.hpp"
#include "model/tables.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tervane;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/curves/";

// Takes a deck file through reading and model build inside the test process, with the echo and
// output files going to the test's folder.
class CurveDeck : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        // Set after the base set-up, so that nothing done there can override it for the read.
        new_parser_enabled = 0;
    }
    // Reads the deck and builds its curves, tables and paths in the order of the model build.
    void build(const std::string& deck) {
        function_services_install();
        ::testing::internal::CaptureStdout();
        // The reader's console output is captured and thrown away. The capture ends before the
        // build steps, so what they print still shows in the test log.
        input_prepass({kDecks + deck});
        input_read_keywords();
        ::testing::internal::GetCapturedStdout();
        // The base fixture leaves this at 0; the build steps run with 1, and a test that evaluates
        // expressions afterwards sets it back.
        data_phase = 1;
        table_source_switch = 0;
        maps_setup();
        // The order shows in the echo file: tables, then paths, then curves and functions.
        // Swapping these calls would break the echo text expected below.
        tables_setup();
        paths_setup();
        curves_setup();
    }
};

TEST_F(CurveDeck, CurveFunctionTableAndPathGiveTheirEchoBlocksAndFiles) {
    // Must come before the build, because the blocks are written while the commands are processed.
    echo_open();
    build("curves.k");
    const std::string echo = echo_text();
    // Has to be an ASSERT: with the heading absent, substr below would get npos and throw instead
    // of reporting the echo text.
    ASSERT_NE(echo.find("[ TABLES ]"), std::string::npos) << echo;
    // What the reader echoes itself (input files, output folder) comes first.
    EXPECT_EQ(echo.substr(echo.find("[ TABLES ]")),
              "[ TABLES ]\n"
              "\n"
              "  TABLE ID                    7\n"
              "  TITLE                       Yield table\n"
              "  Table data:                 rate                       "
              "0.1000000E+03       0.2000000E+03\n"
              "                                     0.1000000E+01       "
              "0.1000000E+02       0.2000000E+02\n"
              "\n"
              "[ PATHS ]\n"
              "\n"
              "  PATH ID                     4\n"
              "  Number of coordinates       3\n"
              "\n"
              "  0.0000E+00  0.0000E+00  0.0000E+00\n"
              "  1.0000E+00  0.0000E+00  0.0000E+00\n"
              "  1.0000E+00  1.0000E+00  0.0000E+00\n"
              "\n"
              "[ CURVES ]\n"
              "\n"
              "  CURVE ID                    7\n"
              "  TITLE                       Pressure ramp\n"
              "  Abscissa units              time\n"
              "  Oridinate units             stress\n"
              "  Number of data pairs        2\n"
              "\n"
              "[ ANALYTICALLY DEFINED FUNCTIONS ]\n"
              "\n"
              "  FUNCTION ID                 3\n"
              "  TITLE                       -no title-\n"
              "  Type                        scalar\n"
              "  x           y\n"
              "  0.0000E+00  2.5000E+00\n"
              "  1.0000E+00  2.5000E+00\n"
              "\n");
    // No unit system is chosen for this deck, so the heads name the quantities without a unit in
    // brackets.
    EXPECT_EQ(file_text("curve_000007.out"), "# UNIT SYSTEM: undefined\n"
                                             "#\n"
                                             "#.x {Time}\n"
                                             "#!Pressure ramp {Stress}\n"
                                             "#\n"
                                             "#--------------|--------------|\n"
                                             "#       x      |       y      |\n"
                                             "#--------------|--------------|\n"
                                             "   0.000000E+00   0.000000E+00\n"
                                             "   1.000000E-02   2.500000E+06\n");
    // A constant needs no real sampling: 2.5 is written as two pairs, at x = 0 and x = 1.
    EXPECT_EQ(file_text("function_000003.out"), "# UNIT SYSTEM: undefined\n"
                                                "#\n"
                                                "#.x\n"
                                                "#!Function value\n"
                                                "#\n"
                                                "#--------------|--------------|\n"
                                                "#       x      |       y      |\n"
                                                "#--------------|--------------|\n"
                                                "   0.000000E+00   2.500000E+00\n"
                                                "   1.000000E+00   2.500000E+00\n");
    data_phase = 0;
    // Compiled into slot 8: the first slots are the entries of the curve table.
    EXPECT_DOUBLE_EQ(value("crv(7,0.004)+fcn(3)+table(7,2,3)", 8), 1.0e6 + 2.5 + 20.0);
    double p[3] = {};
    // The path runs 1 along x and then 1 along y. A distance of 1.5 uses up the first leg and half
    // of the second, which is the point (1, 0.5, 0).
    path_position(4, 1.5, 0, p);
    EXPECT_EQ(p[1], 0.5);
}

// The program itself: the deck runs to the end with its files; the error decks end the run
// with exit code 1 and their messages.
TEST_F(CurveDeck, ProgramRunsTheDecks) {
    // The program gets the relative folder name out and runs in dir_, so the folder is made there
    // first.
    std::filesystem::create_directory(dir_ / "out");
    const auto ok = tervane::testing::run_program(
        TERVANE_EXE, {"-i", kDecks + "curves.k", "-o", "out"}, dir_.string());
    // Stops here on failure, since the checks below read files that only a finished run is sure to
    // have written.
    ASSERT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    const std::string info = file_text("out/tervane.info");
    // The leading newline ties the heading to the start of a line.
    EXPECT_NE(info.find("\n[ CURVES ]\n\n  CURVE ID                    7\n"), std::string::npos)
        << info;
    EXPECT_NE(info.find("\n[ ANALYTICALLY DEFINED FUNCTIONS ]\n"), std::string::npos);
    EXPECT_NE(info.find("\n[ TABLES ]\n"), std::string::npos);
    EXPECT_NE(info.find("\n[ PATHS ]\n"), std::string::npos);
    EXPECT_NE(file_text("out/curve_000007.out").find("   1.000000E-02   2.500000E+06\n"),
              std::string::npos);

    // Each deck lists pieces of text that must appear in the output. They are looked up one by
    // one, so their order is not checked. The pieces stop before the file name, which depends on
    // where the decks are stored.
    const struct {
        const char* deck;
        std::vector<std::string> lines;
    } cases[] = {
        {"repeated_abscissa.k",
         {" Error in command *CURVE at line 5 in file ", " Curve is not a function\n"}},
        {"one_pair.k", {" Error in command *CURVE at line 2 in file ", " Too few data points"}},
        {"duplicate_id.k",
         {" Error in command *CURVE at line 2 in file ",
          " Multiply defined curve/function ID (7)\n", " Error in command *FUNCTION at line 6 "}},
        {"table_columns.k",
         {" Error in command *TABLE at line 2 in file ", " Invalid number of data columns (17)"}},
    };
    // The decks share the out folder with the good run, so only the exit code and the printed
    // messages are looked at, not the files.
    for (const auto& c : cases) {
        const auto r = tervane::testing::run_program(
            TERVANE_EXE, {"-i", kDecks + c.deck, "-o", "out"}, dir_.string());
        EXPECT_EQ(r.exitCode, 1) << c.deck << "\n" << r.out << r.err;
        for (const std::string& line : c.lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << c.deck << ": " << line << "\n"
                                                           << r.out;
    }
}

} // namespace
