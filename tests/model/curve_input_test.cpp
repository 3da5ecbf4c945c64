// Input of curves and functions from the command data: echo blocks, curve and function files,
// the checks with their messages, function classification and sampling, integral copies and
// the per-output-time lines of scalar functions.

#include "curve_fixture.hpp"

#include "core/units.hpp"
#include "model/curve_input.hpp"
#include "core/run_phase.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tervane;

namespace {

// Feeds curves_setup with command data written directly into the keyword arrays, so no deck or
// reader is involved. A test first adds its commands, sets times, units and echo as needed, and
// then calls curves_setup once.
class CurveInput : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        // The base set-up puts 0 here, so this has to follow it.
        data_phase = 1;
    }
    // One *CURVE: id, quantities, scale factors, pairs and title.
    void curve(std::int32_t id, std::int32_t qx, std::int32_t qy, double sx, double sy,
               const std::vector<double>& pairs, const std::string& title = "") {
        std::vector<double> reals{sx, sy};
        reals.insert(reals.end(), pairs.begin(), pairs.end());
        // The ints hold no number of pairs; this value closes the list instead. One pair (0, 0) is
        // stored as sx, sy, 0, 0, -1.0e20.
        reals.push_back(-1.0e20);
        command(kCurveKeyword, {id, qx, qy, 0, -14378}, reals, field(title, 160) + "*");
    }
    // One *FUNCTION: id, derivative, type X and Y, unit system, expression and title.
    void function(std::int32_t id, const std::string& expression, std::int32_t type_x = 0,
                  std::int32_t type_y = 0, std::int32_t derivative = 0,
                  const std::string& title = "", std::int32_t system = 0) {
        std::vector<double> reals(kFunctionReals, 0.0);
        // The stored order differs from the parameter order: derivative comes second here, ahead
        // of the two types. The text is two fields of 160 characters, title first and expression
        // after it.
        command(kFunctionKeyword, {id, derivative, type_x, type_y, system, 0, 0}, reals,
                field(title, 160) + field(expression, 160));
    }
    // Words 2 and 3 of an entry are its first and last pair number, both included and counted from
    // 1; pair k has x at 2k - 1 and y at 2k. An entry without pairs has its last number one below
    // the first, so the loop does not run and the result is empty.
    std::vector<std::pair<double, double>> pairs_of(std::int32_t n) {
        std::vector<std::pair<double, double>> p;
        for (std::int32_t k = word(n, 2); k <= word(n, 3); ++k)
            p.emplace_back(at(ip_lc_val, 2LL * k - 1), at(ip_lc_val, 2LL * k));
        return p;
    }
};

TEST_F(CurveInput, CurveAndConstantFunctionGiveTheirEchoBlocksAndFiles) {
    // The factors apply to the stored pairs: (10, 2.5) becomes 10 * 0.001 = 0.01 and 2.5 * 1.0e6 =
    // 2.5e6.
    curve(7, 3, 5, 0.001, 1.0e6, {0.0, 0.0, 10.0, 2.5}, "Pressure ramp");
    function(3, "2.5");
    // The unit system must be in place before the build, as the curve file is written there with
    // [s] and [Pa] in its head.
    current_unit_system = 1;
    unit_systems_init();
    echo_open();
    curves_setup();

    EXPECT_EQ(echo_text(), "[ CURVES ]\n"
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
    EXPECT_EQ(file_text("curve_000007.out"), "# UNIT SYSTEM: m/kg/s/K\n"
                                             "#\n"
                                             "#.x {Time [s]}\n"
                                             "#!Pressure ramp {Stress [Pa]}\n"
                                             "#\n"
                                             "#--------------|--------------|\n"
                                             "#       x      |       y      |\n"
                                             "#--------------|--------------|\n"
                                             "   0.000000E+00   0.000000E+00\n"
                                             "   1.000000E-02   2.500000E+06\n");
    EXPECT_EQ(file_text("function_000003.out"), "# UNIT SYSTEM: m/kg/s/K\n"
                                                "#\n"
                                                "#.x\n"
                                                "#!Function value\n"
                                                "#\n"
                                                "#--------------|--------------|\n"
                                                "#       x      |       y      |\n"
                                                "#--------------|--------------|\n"
                                                "   0.000000E+00   2.500000E+00\n"
                                                "   1.000000E+00   2.500000E+00\n");

    // The table: curve, function, the curve's running integral.
    ASSERT_EQ(curve_entry_count, 3);
    EXPECT_EQ(curve_index(7, 0), 1);
    EXPECT_EQ(curve_index(3, 0), 2);
    // The constant function ends up as data pairs, just like a curve.
    EXPECT_EQ(word(2, 4), kCurvePairs);
    EXPECT_EQ(word(3, 1), 0);
    // The integral at 0.01 is the triangle under the ramp: 0.01 * 2.5e6 / 2 = 12500.
    EXPECT_EQ(pairs_of(3), (std::vector<std::pair<double, double>>{{0.0, 0.0}, {0.01, 12500.0}}));
    EXPECT_DOUBLE_EQ(curve_value(1, 0.005), 1.25e6);
    // The pairs of this function end at x = 1, yet its value holds far beyond them.
    EXPECT_DOUBLE_EQ(curve_value(2, 123.0), 2.5);
    EXPECT_DOUBLE_EQ(value("crv(7,0.002)"), 5.0e5);
}

TEST_F(CurveInput, FileNamesCarryTheIdOverTheZeros) {
    EXPECT_EQ(curve_file_name("curve_000000.out", 7), "curve_000007.out");
    EXPECT_EQ(curve_file_name("function_000000.out", 42), "function_000042.out");
    // The id is laid over the name so that its last digit falls on the last zero. Nine digits are
    // three more than the six zeros and also cover "ve_", while the length of the name stays the
    // same.
    EXPECT_EQ(curve_file_name("curve_000000.out", 123456789), "cur123456789.out");
}

TEST_F(CurveInput, ScaleFactorOfZeroMeansOneAndTheFirstPairIsNeverCompared) {
    // The abscissa factor 0 leaves x as it is, while the ordinate factor 2 turns (1, 1) into (1,
    // 2).
    curve(1, 0, 0, 0.0, 2.0, {0.0, 0.0, 1.0, 1.0});
    // The abscissas fall as given, 5, -1, -2, and rise once multiplied by -1, to -5, 1, 2. The
    // curve is accepted, so it is not the order of the raw values that counts.
    curve(2, 0, 0, -1.0, 0.0, {5.0, 1.0, -1.0, 2.0, -2.0, 3.0});
    curves_setup();
    EXPECT_EQ(pairs_of(1), (std::vector<std::pair<double, double>>{{0.0, 0.0}, {1.0, 2.0}}));
    EXPECT_EQ(pairs_of(2),
              (std::vector<std::pair<double, double>>{{-5.0, 1.0}, {1.0, 2.0}, {2.0, 3.0}}));
    // No echo, no files while the echo is off.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "curve_000001.out"));
}

TEST_F(CurveInput, RepeatedAbscissaStopsWithMessage24) {
    // x = 1 appears with y = 1 and y = 2, so the curve would have two values there.
    curve(1, 0, 0, 1.0, 1.0, {0.0, 0.0, 1.0, 1.0, 1.0, 2.0});
    // EXPECT_EXIT runs the block in a child process and matches the pattern against its standard
    // error. The messages go to standard output, hence the redirection as the first step inside
    // the block. The pattern piece (.|\n)* lets other lines stand between the two texts.
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            curves_setup();
        },
        ::testing::ExitedWithCode(1), "Error in command \\*CURVE(.|\n)*Curve is not a function");
}

TEST_F(CurveInput, OnePairStopsWithMessage100) {
    curve(1, 0, 0, 1.0, 1.0, {0.0, 0.0});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            curves_setup();
        },
        ::testing::ExitedWithCode(1), "Too few data points in curve");
}

// Both commands have to be named, the curve first, so that a user can find either place in the
// input.
TEST_F(CurveInput, CurveAndFunctionWithOneIdGiveMessage23Twice) {
    curve(7, 0, 0, 1.0, 1.0, {0.0, 0.0, 1.0, 1.0});
    function(7, "1");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            curves_setup();
        },
        ::testing::ExitedWithCode(1),
        "Error in command \\*CURVE(.|\n)*Multiply defined curve/function ID \\(7\\)(.|\n)*"
        "Error in command \\*FUNCTION(.|\n)*Multiply defined curve/function ID \\(7\\)");
}

TEST_F(CurveInput, TheFirstDuplicateInEntryOrderIsReported) {
    // The ids in entry order are 9, 5, 5, 9. The pair of 5s is complete sooner, at entry 3, but 9
    // is expected because its first entry comes earlier.
    curve(9, 0, 0, 1.0, 1.0, {0.0, 0.0, 1.0, 1.0});
    curve(5, 0, 0, 1.0, 1.0, {0.0, 0.0, 1.0, 1.0});
    function(5, "1");
    function(9, "1");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            curves_setup();
        },
        ::testing::ExitedWithCode(1),
        "Multiply defined curve/function ID \\(9\\)(.|\n)*"
        "Error in command \\*FUNCTION(.|\n)*Multiply defined curve/function ID \\(9\\)");
}

TEST_F(CurveInput, InvalidIdsStop) {
    function(0, "1");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            curves_setup();
        },
        ::testing::ExitedWithCode(1), "Invalid function ID");
}

TEST_F(CurveInput, UnitSystemWithoutDataTypesStopsWithMessage195) {
    // Unit system 2 is given while both data types are 0, so there is no quantity to convert by.
    function(4, "1", 0, 0, 0, "", 2);
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            curves_setup();
        },
        ::testing::ExitedWithCode(1), "Unit system conversion requires data type information");
}

TEST_F(CurveInput, FunctionsAreClassifiedAndSampled) {
    // Sets the end of the range for sampling functions of time, and must be known before the
    // build.
    time_data[kEndTime] = 2.0;
    function(1, "2*t", 3);          // time only: sampled over [0, 2]
    function(2, "100+50*epsp^0.5"); // one argument: sampled over [0, 10]
    function(3, "x+1");             // a point quantity: a field function
    function(4, "5", 0, 0, 1);      // a derivative makes it scalar even though sampled
    function(5, "T*2");             // temperature
    echo_open();
    curves_setup();

    const std::int32_t f1 = curve_index(1, 0), f2 = curve_index(2, 0), f3 = curve_index(3, 0),
                       f4 = curve_index(4, 0), f5 = curve_index(5, 0);
    // Word 4 holds the kind of entry after classification, and word 5 differs by argument: 0 for
    // t, 1 for epsp and 3 for T.
    EXPECT_EQ(word(f1, 4), kCurvePairs);
    EXPECT_EQ(word(f1, 5), 0);
    const auto p1 = pairs_of(f1);
    ASSERT_EQ(p1.size(), 2u); // a straight line keeps its ends only
    EXPECT_EQ(p1.front(), (std::pair<double, double>{0.0, 0.0}));
    // The last sample may miss the end time slightly, so the next check uses the x actually stored
    // instead of 2.
    EXPECT_NEAR(p1.back().first, 2.0, 0.002);
    EXPECT_DOUBLE_EQ(p1.back().second, 2.0 * p1.back().first);
    EXPECT_EQ(time_data[kCurrentTime], 0.0); // the time is set back after sampling over it

    EXPECT_EQ(word(f2, 4), kCurvePairs);
    EXPECT_EQ(word(f2, 5), 1);
    const auto p2 = pairs_of(f2);
    EXPECT_LT(p2.size(), 200u);
    EXPECT_EQ(p2.front().first, 0.0);
    // The value is interpolated between the samples that were kept, hence the tolerance: the exact
    // value is about 179.06.
    EXPECT_NEAR(curve_value(f2, 2.5), 100.0 + 50.0 * std::sqrt(2.5), 0.05);

    EXPECT_EQ(word(f3, 4), kCurveFieldFunction);
    // A field function has no pairs, which shows as a last pair number one below the first.
    EXPECT_EQ(word(f3, 3), word(f3, 2) - 1);
    // Without the derivative a constant such as this one would be turned into pairs, as the 2.5 in
    // the first test is. Word 7 keeps the derivative.
    EXPECT_EQ(word(f4, 4), kCurveScalarFunction);
    EXPECT_EQ(word(f4, 7), 1);
    EXPECT_EQ(word(f5, 5), 3);
    EXPECT_EQ(pairs_of(f5).front(), (std::pair<double, double>{0.0, 0.0}));
    // This is the end of the temperature range, an abscissa; the function value there is twice as
    // large.
    EXPECT_NEAR(pairs_of(f5).back().first, 2500.0, 3.0);

    const std::string echo = echo_text();
    // Unlike the constant, which is echoed with its x and y values, this function is echoed by its
    // expression although it was sampled too.
    EXPECT_NE(echo.find("  FUNCTION ID                 2\n"
                        "  TITLE                       -no title-\n"
                        "  Type                        scalar\n"
                        "  Expression                  100+50*epsp^0.5\n"
                        "\n"),
              std::string::npos)
        << echo;
    EXPECT_NE(echo.find("  FUNCTION ID                 3\n"
                        "  TITLE                       -no title-\n"
                        "  Type                        field\n"
                        "  Expression                  x+1\n"
                        "\n"),
              std::string::npos)
        << echo;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "function_000002.out"));
    // A field function depends on the point and has no single x-y list, so no file is expected for
    // it.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "function_000003.out"));
}

TEST_F(CurveInput, ScalarFunctionFilesGetALinePerOutputTime) {
    time_data[kEndTime] = 0.0; // no termination time: a function of time is not sampled
    function(6, "3*t", 3, 3, 0, "Ramp");
    echo_open();
    curves_setup();
    const std::int32_t n = curve_index(6, 0);
    EXPECT_EQ(word(n, 4), kCurveScalarFunction);
    time_data[kCurrentTime] = 2.0;
    eval_context[kContextTime] = 2.0;
    function_output();
    time_data[kCurrentTime] = 4.0;
    eval_context[kContextTime] = 4.0;
    function_output();
    // The head appears once although two calls were made, so the calls append to the file. It also
    // lacks the column ruler that files of sampled functions have.
    EXPECT_EQ(file_text("function_000006.out"), "# UNIT SYSTEM: undefined\n"
                                                "#\n"
                                                "#.Time {Time}\n"
                                                "#!Ramp {Time}\n"
                                                "   2.000000E+00   6.000000E+00\n"
                                                "   4.000000E+00   1.200000E+01\n");
}

TEST_F(CurveInput, FunctionCommandsAreReadAfterTheFunctionTableGrows) {
    // More functions than the fixture's table holds: making room for them moves pool i, which
    // holds the command data read while compiling and echoing.
    time_data[kEndTime] = 0.0; // nothing is sampled: every function keeps its own data types
    constexpr std::int32_t kFunctions = 12;
    for (std::int32_t id = 1; id <= kFunctions; ++id)
        function(id, "3*t", 3, 3, 0, "Ramp " + std::to_string(id));
    // Guards the premise of the test: if the table already had room for 12 functions it would not
    // have to grow, and the checks below would prove nothing.
    ASSERT_LT(function_table_slots(), kFunctions);
    echo_open();
    curves_setup();

    const std::string echo = echo_text();
    // Each function is checked by itself, because data read from the old place after a move could
    // spoil some titles or types and leave others right.
    for (std::int32_t id = 1; id <= kFunctions; ++id) {
        const std::string title = "Ramp " + std::to_string(id);
        EXPECT_EQ(word(curve_index(id, 0), 4), kCurveScalarFunction) << id;
        // The newline after the title matters: without it "Ramp 1" would also be found inside
        // "Ramp 10".
        EXPECT_NE(echo.find(field("  TITLE", 30) + title + "\n"), std::string::npos) << echo;
        EXPECT_NE(file_text(curve_file_name("function_000000.out", id))
                      .find("#.Time {Time}\n#!" + title + " {Time}\n"),
                  std::string::npos)
            << id;
    }
}

TEST_F(CurveInput, GeneratedIdsAreNeitherEchoedNorWritten) {
    curve(generated_id_base + 5, 0, 0, 1.0, 1.0, {0.0, 0.0, 1.0, 1.0});
    function(generated_id_base + 6, "1");
    echo_open();
    curves_setup();
    // Not even the section headings are written when the commands have only generated ids.
    EXPECT_EQ(echo_text(), "");
    // The curve is still entered in the table and can be found by its id; just the output is left
    // out.
    EXPECT_EQ(curve_index(generated_id_base + 5, 0), 1);
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 looks at the start of the name only and returns 0 exactly when the
        // name begins with that text.
        EXPECT_NE(name.rfind("curve_", 0), 0u) << name;
        EXPECT_NE(name.rfind("function_", 0), 0u) << name;
    }
}

} // namespace
