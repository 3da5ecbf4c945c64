/*
 * Exercises command file parameters from lookup to printed listing. Tests define parameters
 * through the model fixture, then adjust the parallel named arrays directly, where parameter p has
 * its values from 20*(p-1)+1 on. Lookup by name respects the current scope, while setting by name
 * does not. Parameter 1 holds the random seed, which ties the generator tests to the same arrays.
 * The echo tests open the listing and the log in the fixture's directory, call the echo once and
 * compare the text read back from disk.
 */
#include "model/model_fixture.hpp"

#include "core/attn_log.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "core/command_source.hpp"
#include "functions/parameters.hpp"
#include "functions/random_generator.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane;
using modeltest::ModelFixture;

namespace {

class Parameters : public ModelFixture {};

TEST_F(Parameters, LookupReadsTheNameAndLeavesThePositionOnItsLastCharacter) {
    const std::int32_t p = define("a_1", {2.5, 7.0});
    // Positions count from one, so 2 is the first character after the percent sign; the name a_1
    // then ends at 4, not on the plus sign.
    std::int32_t pos = 2;
    double value = 0.0;
    EXPECT_EQ(parm_lookup("%a_1+2", pos, 1, 6, value, 1), p);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(at(ip_parm_used, p), 1);

    // The name ends at the text end even inside a longer field.
    pos = 2;
    // The end position 4 cuts the name before xyz, which would otherwise be read as part of it.
    EXPECT_EQ(parm_lookup("%a_1xyz", pos, 1, 4, value, 1), p);

    pos = 2;
    // A non-zero start value shows that a failed lookup resets the result to zero. With mode 0 an
    // unknown name returns index 0 instead of ending the run.
    value = 9.0;
    EXPECT_EQ(parm_lookup("%b+1", pos, 1, 4, value, 0), 0);
    EXPECT_EQ(value, 0.0);
}

TEST_F(Parameters, ScopedParametersAreSeenFromTheirScopeAndInnerScopes) {
    // Scope tree: 1 global level, 2 and 4 inside 1, 3 inside 2.
    parm_scope_parent_set(2, 1);
    // The search climbs the parent links, so from scope 3 it passes through 2 and then 1 before
    // the global definitions.
    parm_scope_parent_set(3, 2);
    parm_scope_parent_set(4, 1);
    const std::int32_t global = define("v", {1.0});
    const std::int32_t in2 = define("v", {2.0}, 2);
    const std::int32_t only2 = define("w", {3.0}, 2);

    // Sets the scope before each lookup, because the lookup takes it from a global and not from an
    // argument. The mode is 0, so a name that is out of sight comes back as 0.
    auto find = [](const char* text, std::int32_t scope) {
        parm_scope_current = scope;
        std::int32_t pos = 2;
        double value = 0.0;
        return parm_lookup(text, pos, 1, static_cast<std::int32_t>(std::string(text).size()), value,
                           0);
    };
    EXPECT_EQ(find("%v", 0), global);
    EXPECT_EQ(find("%v", 1), global);
    EXPECT_EQ(find("%v", 2), in2); // the inner definition hides the outer one
    EXPECT_EQ(find("%v", 3), in2);
    EXPECT_EQ(find("%v", 4), global);
    EXPECT_EQ(find("%w", 3), only2);
    EXPECT_EQ(find("%w", 4), 0); // a sibling scope does not see it
    EXPECT_EQ(find("%w", 0), 0);
}

class ParametersDeath : public Parameters {};

TEST_F(ParametersDeath, LookupFailuresEndTheRun) {
    // Output is sent to stderr first, since a death test matches its pattern against stderr alone.
    auto lookup = [](std::string text, std::int32_t mode) {
        pooltest::stdout_to_stderr();
        std::int32_t pos = 2;
        double value = 0.0;
        parm_lookup(text, pos, 1, static_cast<std::int32_t>(text.size()), value, mode);
    };
    // Mode 1 reports the whole expression along with the name, mode 2 the name alone. The pattern
    // is a regular expression, hence the escaped asterisk.
    EXPECT_EXIT(lookup("%nope*2", 1), ::testing::ExitedWithCode(1),
                "Error: Undefined parameter in expression\n       Expression %nope\\*2\n"
                "       Parameter  nope\n");
    EXPECT_EXIT(lookup("%nope*2", 2), ::testing::ExitedWithCode(1),
                "Error: Undefined parameter\n       Parameter  nope\n");
    // A name of 41 characters ends the run even in mode 0, which tolerates an unknown one.
    EXPECT_EXIT(lookup("%" + std::string(41, 'a'), 0), ::testing::ExitedWithCode(1),
                "Error: Invalid parameter in expression\n       Expression %a{41}\n");
}

// Arrays made for fewer parameters end the run at their own room, naming it: the next one
// would be written beyond them.
TEST_F(ParametersDeath, ArraysOfAChosenRoomStopTheParameterBeyondIt) {
    // The count is put back to zero after the arrays are made, so p0 to p2 fill the three places
    // and p3 triggers the stop.
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            parm_arrays_create(3);
            parm_count = 0;
            for (int k = 0; k < 4; ++k)
                parm_append("p" + std::to_string(k), 0, 0);
        },
        ::testing::ExitedWithCode(1), "Error: More than 3 command file parameters");
}

// The integer flag describes the whole parameter after scaling: one fractional element clears it,
// as 3.5 does in mixed. A large value clears it as well, as the whole number 20000 shows.
TEST_F(Parameters, FindAndValueForThePythonLayer) {
    define("ints", {2.0, 3.0});
    const std::int32_t mixed = define("mixed", {2.0, 3.5});
    const std::int32_t scaled = define("scaled", {4.0, -6.0});
    at(ip_parm_unit_sf, scaled) = 0.5;
    const std::int32_t big = define("big", {20000.0});

    std::int32_t index = -1, size = -1, integer = -1;
    parm_find("ints", index, size, integer);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(integer, 1);
    parm_find("mixed", index, size, integer);
    EXPECT_EQ(index, mixed);
    EXPECT_EQ(integer, 0);
    parm_find("big", index, size, integer);
    EXPECT_EQ(index, big);
    EXPECT_EQ(integer, 0);
    parm_find("scaled", index, size, integer);
    EXPECT_EQ(integer, 1); // 2 and -3 after scaling

    // The value -7 is a marker: an unknown name must leave the outputs as the caller set them.
    index = size = integer = -7;
    parm_find("missing", index, size, integer);
    EXPECT_EQ(index, -7);
    EXPECT_EQ(integer, -7);

    double value = 0.0;
    // The stored -6 is multiplied by the scale factor 0.5, giving -3.
    parm_value(scaled, 2, value);
    EXPECT_EQ(value, -3.0);
    parm_value(mixed, 2, value);
    EXPECT_EQ(value, 3.5);
    // Once the parameter counts as text, asking for its number leaves the caller's value alone, so
    // 11 survives.
    at(ip_parm_type, mixed) = kParmTypeText;
    value = 11.0;
    parm_value(mixed, 1, value);
    EXPECT_EQ(value, 11.0);
}

TEST_F(Parameters, SetByNameWhateverTheScope) {
    const std::int32_t scoped = define("depth", {1.0}, 5);
    // Leading blanks and the percent sign are skipped, and the definition in scope 5 is found
    // although this test selects no scope.
    parm_set("  %depth", 4.0);
    EXPECT_EQ(at(ip_parm_value, 20LL * (scoped - 1) + 1), 4.0);
    const std::int32_t before = parm_count;
    // The name ends at the first blank, so the parameter is created as fresh and the other words
    // are dropped. It starts out unreferenced.
    parm_set("fresh more words", 8.0);
    EXPECT_EQ(parm_count, before + 1);
    EXPECT_EQ(parm_name(parm_count), "fresh");
    EXPECT_EQ(at(ip_parm_value, 20LL * (parm_count - 1) + 1), 8.0);
    EXPECT_EQ(at(ip_parm_used, parm_count), 0);
    EXPECT_TRUE(parm_name_is(parm_count, "fresh"));
    // Names are compared in full; a matching beginning is not enough.
    EXPECT_FALSE(parm_name_is(parm_count, "fres"));
}

TEST(ParmEchoText, ValueAndIntegerColumns) {
    struct Case {
        double x;
        const char* want;
    };
    // Expected texts without their trailing blanks; every column is 13 characters.
    const Case cases[] = {
        {3.5, " 3.5"},
        {-0.25, "-0.25"},
        {0.0, " 0.0"},
        {12345.678, " 12345.68"},
        {99999.5, " 99999.5"},
        {1e-5, " 0.00001"},
        {123456.0, " 1.235E+05"},
        {-1e-7, "-1.000E-07"},
        {2.0, " 2.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parm_value_text(c.x), text::field(c.want, 13)) << c.x;
    EXPECT_EQ(parm_int_text(123), text::field(" 123", 13));
    EXPECT_EQ(parm_int_text(-123), text::field("-123", 13));
    EXPECT_EQ(parm_int_text(0), text::field(" 0", 13));
}

TEST_F(Parameters, RandomSeedIsRecordedAndRepeatable) {
    std::int32_t seed = 12345;
    // The seed is passed by reference and also stored as the value of parameter 1, where the echo
    // finds it.
    random_seed_set(seed);
    EXPECT_EQ(generator_seeded, 1);
    EXPECT_EQ(at(ip_parm_value, 1), 12345.0);
    const double first = random_draw_double();
    // Seeding again must rewind the generator, so the first draw comes out the same.
    random_seed_set(seed);
    EXPECT_EQ(random_draw_double(), first);

    // A zero seed comes from the clock as minutes * 60 + seconds and is written back.
    const std::time_t before = std::time(nullptr);
    seed = 0;
    random_seed_set(seed);
    const std::time_t after = std::time(nullptr);
    auto clock_seed = [](std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        return local.tm_min * 60 + local.tm_sec;
    };
    EXPECT_TRUE(seed == clock_seed(before) || seed == clock_seed(after)) << seed;
    EXPECT_EQ(at(ip_parm_value, 1), static_cast<double>(seed));
}

TEST_F(Parameters, SeedFromTheParameterAtModelInitialisation) {
    auto draws_after_fill = [](std::int32_t s) {
        random_seed_fill(s);
        return random_draw_double();
    };
    // Parameter "seed" with value 1 leaves the generator as it is.
    random_seed_fill(77);
    const double expected = random_draw_double();
    // The draw above moved the generator on, so it is filled again; an untouched generator then
    // has to repeat that draw.
    random_seed_fill(77);
    at(ip_parm_value, 1) = 1.0;
    random_seed_from_parm(0);
    EXPECT_EQ(random_draw_double(), expected);

    at(ip_parm_value, 1) = 9.4; // rounded to 9, no draws discarded, parameter unchanged
    random_seed_from_parm(0);
    // Drawn into a variable first, because the helper in the comparison refills the generator and
    // would overwrite the state under test.
    const double got = random_draw_double();
    EXPECT_EQ(got, draws_after_fill(9));
    EXPECT_EQ(at(ip_parm_value, 1), 9.4);
}

// Opens the two output files that the echo writes to, the listing and the attention log, and
// supplies helpers to place parameters in files and read the listing back. The unit system must be
// chosen before its tables are built, and the echo is switched on here so that one test can switch
// it off.
class ParameterEcho : public Parameters {
  protected:
    void SetUp() override {
        Parameters::SetUp();
        current_unit_system = 2; // lengths in mm
        unit_systems_init();
        echo_enabled = 1;
        ASSERT_TRUE(
            io::unit_open(kEchoUnit, (dir_ / "tervane.info").string(), io::OpenMode::Replace));
        attn_log_open((dir_ / "tervane.attn").string(), "1.0.0", "1");
    }
    // Records where a parameter was defined and whether anything referenced it, and returns its
    // index so that the call can wrap a definition.
    static std::int32_t in_file(std::int32_t p, std::int32_t file, std::int32_t line,
                                std::int32_t used = 1) {
        at(ip_parm_file, p) = file;
        at(ip_parm_line, p) = line;
        at(ip_parm_used, p) = used;
        return p;
    }
    std::vector<std::string> echo_lines() {
        // The listing is read through a separate stream, so buffered lines have to reach the disk
        // first.
        io::unit_flush(kEchoUnit);
        std::istringstream in(tervane::testing::slurp((dir_ / "tervane.info").string()));
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
};

TEST_F(ParameterEcho, BlockByFileWithVectorsMatricesAndTheUnreferencedNote) {
    at(ip_parm_used, 1) = 1; // seed
    input_file_add("model.k");
    input_file_add("sub/inc.k");
    input_file_add("obj.k");
    db_resize(ip_file_tree, 0, 6);
    at(ip_file_tree, 3) = 1; // sub/inc.k included from model.k at line 20
    at(ip_file_tree, 4) = 20;
    at(ip_file_tree, 5) = 1; // obj.k from an object expansion
    at(ip_file_tree, 6) = 0;

    const std::int32_t length = in_file(define("length", {2.0}), 1, 12);
    // Unit entries also come in pairs per parameter; 2 in the first one prints as mm in the chosen
    // unit system.
    at(ip_parm_unit, 2LL * (length - 1) + 1) = 2;
    parm_description_set(length, "plate length");
    in_file(define("vec", {2.0, 3.5}), 1, 13, 0);
    const std::int32_t mat = in_file(define("mat", {1, 2, 3, 4}, 2), 1, 14);
    // Four values in two rows make a 2 by 2 matrix. They are listed row by row, so the second
    // value appears as mat(1,2).
    at(ip_parm_nrow, mat) = 2;
    const std::int32_t label = in_file(define("label", {97.0}), 1, 15);
    at(ip_parm_type, label) = kParmTypeText;
    parm_description_set(label, "a text");
    in_file(define("early", {-3.0}), 1, 30);
    // Concealed and unreferenced at once, so that its absence from both the listing and the log is
    // put to the test.
    parm_concealed_set(in_file(define("hidden", {5.0}), 1, 31, 0), 1);
    in_file(define("b", {0.001}), 2, 3, 0);
    in_file(define("c", {12345.678}), 3, 1);

    parm_echo();
    const std::string header =
        "  PARAMETER                   VALUE       DIMENSION        LINE    DESCRIPTION";
    // The number format is chosen per parameter, not per value: vec(1) prints as 2.0 because
    // vec(2) is 3.5, while the whole number in length prints as 2. A text parameter leaves the
    // value column blank.
    const std::vector<std::string> want = {
        "[ COMMAND FILE PARAMETERS ]",
        "",
        "  Intrinsic:",
        header,
        "  seed                        1                            0       seed to random "
        "number generator",
        "  model.k",
        header,
        "  length                      2           mm               12      plate length",
        "  vec(1)                      2.0                          13",
        "  vec(2)                      3.5                          13",
        "  label                                                    15      a text",
        "  early                      -3                            30",
        "  mat(1,1)                    1                            14", // scope 2 comes last
        "  mat(1,2)                    2                            14",
        "  mat(2,1)                    3                            14",
        "  mat(2,2)                    4                            14",
        "  sub/inc.k included from model.k at line 20",
        header,
        "  b                           0.001                        3",
        "  obj.k included from object",
        header,
        "  c                           12345.68                     1",
    };
    EXPECT_EQ(echo_lines(), want);

    // One note per parameter nothing referenced; concealed ones stay out of the log too.
    const std::string attn = tervane::testing::slurp((dir_ / "tervane.attn").string());
    std::size_t entries = 0;
    for (std::size_t at = attn.find("[[log]]"); at != std::string::npos;
         at = attn.find("[[log]]", at + 1))
        ++entries;
    // The two are vec and b. Although vec has two elements it gets a single entry.
    EXPECT_EQ(entries, 2u);
    EXPECT_NE(attn.find("note = \"Unreferenced command file parameter\"\nparameter = \"vec\""),
              std::string::npos)
        << attn;
    EXPECT_NE(attn.find("parameter = \"b\""), std::string::npos);
    EXPECT_EQ(attn.find("hidden"), std::string::npos);
}

TEST_F(ParameterEcho, NothingWhileTheEchoIsOff) {
    // The listing file stays open, so an empty result shows that not even the heading was written.
    echo_enabled = 0;
    parm_echo();
    EXPECT_TRUE(echo_lines().empty());
}

} // namespace
