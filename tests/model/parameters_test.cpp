/*
 * Exercises the parameter table through its lookups by name, scope and index, then the echo
 * columns and the random seed kept as parameter 1. Tests define parameters through the fixture,
 * which returns the 1-based index that later reads use. Values sit in blocks of twenty per
 * parameter, and the current scope, the parameter count and the generator state are global, so the
 * order of calls inside a test carries meaning.
 */
#include "model_fixture.hpp"

#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "model/parameters.hpp"
#include "model/random_generator.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

using namespace tervane;
using modeltest::ModelFixture;

namespace {

class Parameters : public ModelFixture {};

TEST_F(Parameters, LookupReadsTheNameAndLeavesThePositionOnItsLastCharacter) {
    const std::int32_t p = define("a_1", {2.5, 7.0});
    // Positions count from 1 and start just after the percent sign; the name a_1 fills 2 to 4,
    // which is why the position ends at 4 and not on the plus sign.
    std::int32_t pos = 2;
    double value = 0.0;
    EXPECT_EQ(parm_lookup("%a_1+2", pos, 1, 6, value, 1), p);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(at(ip_parm_used, p), 1);

    // The name ends at the text end even inside a longer field.
    pos = 2;
    // The text end of 4 cuts the field after a_1; read to the end of the string, the name would be
    // a_1xyz.
    EXPECT_EQ(parm_lookup("%a_1xyz", pos, 1, 4, value, 1), p);

    pos = 2;
    // A value other than zero beforehand shows that a failed lookup in mode 0 clears it, besides
    // returning index 0.
    value = 9.0;
    EXPECT_EQ(parm_lookup("%b+1", pos, 1, 4, value, 0), 0);
    EXPECT_EQ(value, 0.0);
}

TEST_F(Parameters, ScopedParametersAreSeenFromTheirScopeAndInnerScopes) {
    // Scope tree: 1 global level, 2 and 4 inside 1, 3 inside 2.
    parm_scope_parent_set(2, 1);
    parm_scope_parent_set(3, 2);
    parm_scope_parent_set(4, 1);
    const std::int32_t global = define("v", {1.0});
    const std::int32_t in2 = define("v", {2.0}, 2);
    const std::int32_t only2 = define("w", {3.0}, 2);

    auto find = [](const char* text, std::int32_t scope) {
        // Lookup takes the scope from this global, so it is set before each search.
        parm_scope_current = scope;
        std::int32_t pos = 2;
        double value = 0.0;
        return parm_lookup(text, pos, 1, static_cast<std::int32_t>(std::string(text).size()), value,
                           0);
    };
    EXPECT_EQ(find("%v", 0), global);
    // Scope 1 has no v of its own, and the search goes on outward to the global one.
    EXPECT_EQ(find("%v", 1), global);
    EXPECT_EQ(find("%v", 2), in2); // the inner definition hides the outer one
    EXPECT_EQ(find("%v", 3), in2);
    EXPECT_EQ(find("%v", 4), global);
    EXPECT_EQ(find("%w", 3), only2);
    EXPECT_EQ(find("%w", 4), 0); // a sibling scope does not see it
    // The search never goes inward: from the global level the w of scope 2 is not found.
    EXPECT_EQ(find("%w", 0), 0);
}

class ParametersDeath : public Parameters {};

TEST_F(ParametersDeath, LookupFailuresEndTheRun) {
    auto lookup = [](std::string text, std::int32_t mode) {
        // Exit tests match their pattern against stderr, so the messages must be sent there.
        pooltest::stdout_to_stderr();
        std::int32_t pos = 2;
        double value = 0.0;
        parm_lookup(text, pos, 1, static_cast<std::int32_t>(text.size()), value, mode);
    };
    // Mode 1 reports the whole expression along with the name, mode 2 the name alone. A name of 41
    // characters ends the run even in mode 0, where an unknown name would merely return 0.
    EXPECT_EXIT(lookup("%nope*2", 1), ::testing::ExitedWithCode(1),
                "Error: Undefined parameter in expression\n       Expression %nope\\*2\n"
                "       Parameter  nope\n");
    EXPECT_EXIT(lookup("%nope*2", 2), ::testing::ExitedWithCode(1),
                "Error: Undefined parameter\n       Parameter  nope\n");
    EXPECT_EXIT(lookup("%" + std::string(41, 'a'), 0), ::testing::ExitedWithCode(1),
                "Error: Invalid parameter in expression\n       Expression %a{41}\n");
}

TEST_F(Parameters, FindAndValueForThePythonLayer) {
    define("ints", {2.0, 3.0});
    const std::int32_t mixed = define("mixed", {2.0, 3.5});
    const std::int32_t scaled = define("scaled", {4.0, -6.0});
    // The factor applies on reading: the stored 4 and -6 count as 2 and -3, both for the integer
    // flag and for parm_value().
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
    // 20000 is whole and still not flagged as integer, so a whole value alone is not enough for
    // the flag.
    EXPECT_EQ(integer, 0);
    parm_find("scaled", index, size, integer);
    EXPECT_EQ(integer, 1); // 2 and -3 after scaling

    // The marker -7 proves that an unknown name leaves the outputs untouched, so a caller has to
    // preset them.
    index = size = integer = -7;
    parm_find("missing", index, size, integer);
    EXPECT_EQ(index, -7);
    EXPECT_EQ(integer, -7);

    double value = 0.0;
    parm_value(scaled, 2, value);
    EXPECT_EQ(value, -3.0);
    parm_value(mixed, 2, value);
    EXPECT_EQ(value, 3.5);
    // Once the parameter is marked as text, parm_value() leaves the caller's variable alone, and
    // the preset 11 survives.
    at(ip_parm_type, mixed) = kParmTypeText;
    value = 11.0;
    parm_value(mixed, 1, value);
    EXPECT_EQ(value, 11.0);
}

TEST_F(Parameters, SetByNameWhateverTheScope) {
    const std::int32_t scoped = define("depth", {1.0}, 5);
    // Leading blanks and the percent sign are skipped, and the parameter of scope 5 is changed in
    // place instead of a new one being added.
    parm_set("  %depth", 4.0);
    EXPECT_EQ(at(ip_parm_value, 20LL * (scoped - 1) + 1), 4.0);
    const std::int32_t before = parm_count;
    // The name ends at the first blank; as no parameter is called fresh, one is appended at the
    // end of the table.
    parm_set("fresh more words", 8.0);
    EXPECT_EQ(parm_count, before + 1);
    EXPECT_EQ(parm_name(parm_count), "fresh");
    EXPECT_EQ(at(ip_parm_value, 20LL * (parm_count - 1) + 1), 8.0);
    // Setting a value does not mark the parameter as used, whereas the lookup in the first test
    // does.
    EXPECT_EQ(at(ip_parm_used, parm_count), 0);
    EXPECT_TRUE(parm_name_is(parm_count, "fresh"));
    EXPECT_FALSE(parm_name_is(parm_count, "fres"));
}

// The first column is kept for the sign. Fixed notation still serves 99999.5 and 0.00001, while
// 123456 and -1e-7 go over to exponent form with three decimals.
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
    random_seed_set(seed);
    EXPECT_EQ(generator_seeded, 1);
    EXPECT_EQ(at(ip_parm_value, 1), 12345.0);
    const double first = random_draw_double();
    // Seeding again with the same number must rewind the generator, so the next draw equals the
    // first.
    random_seed_set(seed);
    EXPECT_EQ(random_draw_double(), first);

    // A zero seed comes from the clock as minutes * 60 + seconds and is written back.
    const std::time_t before = std::time(nullptr);
    seed = 0;
    random_seed_set(seed);
    // The clock is read on both sides of the call, since the second may change in between; either
    // reading is accepted. At 2 minutes 5 seconds past the hour the seed is 125.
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
    // The first draw has moved the generator on, so it is filled again before the call that should
    // leave it alone.
    random_seed_fill(77);
    at(ip_parm_value, 1) = 1.0;
    random_seed_from_parm(0);
    EXPECT_EQ(random_draw_double(), expected);

    at(ip_parm_value, 1) = 9.4; // rounded to 9, no draws discarded, parameter unchanged
    random_seed_from_parm(0);
    // Drawn before the comparison, because draws_after_fill() reseeds the same generator.
    const double got = random_draw_double();
    EXPECT_EQ(got, draws_after_fill(9));
    EXPECT_EQ(at(ip_parm_value, 1), 9.4);
}

} // namespace
