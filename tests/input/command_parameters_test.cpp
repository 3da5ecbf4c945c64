/*
 * Feeds single definition lines to the parameter table and checks what each leaves there: slot,
 * scope, size, values, source position and unit factor. Slots count from one, and a parameter is
 * identified by its name together with its scope, so the same name may stand in several slots. The
 * lines of a test share one table and build on each other, which makes their order matter. Lines
 * that must stop the run are tried in a child process.
 */
#include "functions/function_fixture.hpp"

#include "core/named_arrays.hpp"
#include "core/unit_tags.hpp"
#include "core/units.hpp"
#include "input/command_parameters.hpp"
#include "functions/parameters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tervane;

namespace {

class CommandParameters : public modeltest::FunctionFixture {
  protected:
    // Returns the slot of the parameter with this name in exactly this scope, or 0 when there is
    // none; enclosing scopes are not searched. The scope array holds two words for each slot and
    // the first one is compared, so slot 3 is looked up at index 5.
    static std::int32_t find(const std::string& name, std::int32_t scope) {
        for (std::int32_t p = 1; p <= parm_count; ++p)
            if (parm_name_is(p, name) && at(ip_parm_scope, 2LL * (p - 1) + 1) == scope) return p;
        return 0;
    }
    // Reads the stored number directly, without the unit factor. Each slot owns 20 consecutive
    // values: element 3 of slot 2 lies at 20 * 1 + 3 = 23.
    static double value(std::int32_t p, std::int32_t k = 1) {
        return at(ip_parm_value, 20LL * (p - 1) + k);
    }
    static ParmLine define(const std::string& line, std::int32_t kind = kParmKindScoped,
                           ParmPlace place = {1, 0, 0}) {
        return parm_define_line(line, 0, 0, kind, 3, 17, 0, place);
    }
};

TEST_F(CommandParameters, ElementsScalarsListsAndTheirShape) {
    define("a = 2");
    // Setting element 3 of a scalar extends it: element 1 keeps its 2, the skipped element 2 reads
    // 0 and the size grows to 3.
    define("a(3) = 7");
    const std::int32_t a = find("a", 1);
    ASSERT_NE(a, 0);
    EXPECT_EQ(value(a, 1), 2.0);
    EXPECT_EQ(value(a, 2), 0.0);
    EXPECT_EQ(value(a, 3), 7.0);
    EXPECT_EQ(at(ip_parm_size, a), 3);

    // Later lines use earlier values; a redefinition replaces every value.
    define("%v = (1, 2*%a(3), 3)  \"three values\"");
    // The leading % is not part of the stored name. The second value is 2 * 7 = 14, taken from
    // element 3 of a.
    const std::int32_t v = find("v", 1);
    EXPECT_EQ(at(ip_parm_size, v), 3);
    EXPECT_EQ(value(v, 2), 14.0);
    EXPECT_EQ(parm_description_get(v).substr(0, 12), "three values");
    EXPECT_EQ(at(ip_parm_file, v), 3);
    EXPECT_EQ(at(ip_parm_line, v), 17);
    // The slot is reused, the size falls from 3 to 1, and the old 14 in element 2 must be cleared.
    define("v = 5");
    EXPECT_EQ(find("v", 1), v);
    EXPECT_EQ(at(ip_parm_size, v), 1);
    EXPECT_EQ(value(v, 2), 0.0);
}

TEST_F(CommandParameters, LinesThatAreNoDefinitions) {
    const std::int32_t before = parm_count;
    // A blank line, a keyword or a directive closes the command, while a comment or a description
    // alone is passed over and the command goes on. Neither kind adds a slot.
    EXPECT_EQ(define("   "), ParmLine::ends_command);
    EXPECT_EQ(define("*NODE"), ParmLine::ends_command);
    EXPECT_EQ(define("~end_if"), ParmLine::ends_command);
    EXPECT_EQ(define("# a = 1"), ParmLine::skipped);
    EXPECT_EQ(define("\"a description alone\""), ParmLine::skipped);
    EXPECT_EQ(parm_count, before);
}

TEST_F(CommandParameters, TextValueFromTheQuotedText) {
    define("name = \"steel\"");
    const std::int32_t p = find("name", 1);
    EXPECT_EQ(at(ip_parm_type, p), kParmTypeText);
    EXPECT_EQ(at(ip_parm_size, p), 1);
    // Text is kept as one character code per element, yet its size counts as 1. The element after
    // the last letter is 0.
    EXPECT_EQ(value(p, 1), 's');
    EXPECT_EQ(value(p, 5), 'l');
    EXPECT_EQ(value(p, 6), 0.0);
}

TEST_F(CommandParameters, DefaultsNeverOverrideAndBorrowFromEnclosingScopes) {
    // Scope 1 is the global level; 2 inside 1; 3 inside 2.
    parm_scope_parent_set(2, 1);
    parm_scope_parent_set(3, 2);
    define("t = 4");
    define("t = 9", kParmKindDefault);
    EXPECT_EQ(value(find("t", 1)), 4.0);

    // A global definition counts as defined at the top level too.
    define("g = 1", kParmKindGlobal, {2, 0, 0});
    define("g = 5", kParmKindDefault, {1, 0, 0});
    EXPECT_EQ(value(find("g", 0)), 1.0);
    EXPECT_EQ(find("g", 1), 0);

    // Inside scope 3 the default copies the value of the nearest enclosing definition.
    define("t = 6", kParmKindScoped, {2, 0, 0});
    // Scope 2 is nearer than scope 1, so the copy is 6 and not 4, and the line's own 100 is not
    // used.
    define("t = 100", kParmKindDefault, {3, 0, 0});
    EXPECT_EQ(value(find("t", 3)), 6.0);

    // Nothing enclosing: the default defines.
    define("u = 8", kParmKindDefault, {3, 0, 0});
    EXPECT_EQ(value(find("u", 3)), 8.0);
}

TEST_F(CommandParameters, SeedIsGlobalWhateverTheKind) {
    define("seed = 77", kParmKindScoped, {5, 0, 0});
    EXPECT_EQ(find("seed", 5), 0);
    // Read from slot 1 directly: the definition made in scope 5 lands in that entry.
    EXPECT_EQ(value(1), 77.0);
}

TEST_F(CommandParameters, TrailingQuantityScalesFromTheSourceSystem) {
    current_unit_system = 1; // model in SI
    unit_systems_init();
    // LENGTH stands inside the quotes here, so it belongs to the description and counts as no
    // quantity.
    EXPECT_EQ(parm_trailing_quantity("a = 2 \"x, LENGTH\""), 0);
    std::int32_t column = 0;
    EXPECT_EQ(parm_trailing_quantity("a = 2 \"len\", LENGTH", &column), quantity_id("LENGTH"));
    // Counted from one, column 12 holds the comma in front of LENGTH.
    EXPECT_EQ(column, 12);

    // Written in millimetres (system 2), read in metres.
    parm_define_line("len = 250 \"plate\", LENGTH", 0, 2, kParmKindScoped, -1, 0,
                     quantity_id("LENGTH"), {1, 0, 0});
    const std::int32_t p = find("len", 1);
    // The table keeps the number as written and the factor beside it; only parm_value multiplies
    // them, 250 * 0.001 = 0.25.
    EXPECT_EQ(value(p), 250.0);
    EXPECT_DOUBLE_EQ(at(ip_parm_unit_sf, p), 0.001);
    double scaled = 0.0;
    parm_value(p, 1, scaled);
    EXPECT_DOUBLE_EQ(scaled, 0.25);

    // Without a description the quantity item is not part of the expression.
    parm_define_line("w = 3, LENGTH", 0, 2, kParmKindScoped, -1, 0, 0, {1, 0, 0});
    EXPECT_EQ(value(find("w", 1)), 3.0);
    EXPECT_DOUBLE_EQ(at(ip_parm_unit_sf, find("w", 1)), 0.001);
}

TEST_F(CommandParameters, DeclaredDesignVariables) {
    // Only the first item becomes the name. The 1.0 and 5.0 behind it are not stored as the value,
    // which stays 0 until something sets it.
    const std::int32_t p = parm_declare("  thick, 1.0, 5.0", 2, 40, 1);
    EXPECT_EQ(parm_name(p), "thick");
    EXPECT_EQ(at(ip_parm_name, 40LL * (p - 1) + 6), 0); // blank stored as 0
    EXPECT_EQ(at(ip_parm_scope, 2LL * (p - 1) + 1), 0);
    EXPECT_EQ(at(ip_parm_size, p), 1);
    EXPECT_EQ(value(p), 0.0);
    EXPECT_EQ(at(ip_parm_line, p), 40);

    // A reader that starts the table anew gets the variables back, once.
    parm_declare("width 2 6", 2, 41, 0);
    // Cuts the table back to its first slot, as a reader that starts over does. The second replay
    // must find both names present and add nothing: 1 + 2 = 3 slots.
    parm_count = 1;
    parm_declarations_replay();
    parm_declarations_replay();
    ASSERT_EQ(parm_count, 3);
    EXPECT_EQ(parm_name(2), "thick");
    EXPECT_EQ(parm_name(3), "width");
    EXPECT_EQ(at(ip_parm_line, 3), 41);
    parm_declarations_clear();
    parm_count = 1;
    parm_declarations_replay();
    EXPECT_EQ(parm_count, 1);
}

using CommandParametersDeath = CommandParameters;

TEST_F(CommandParametersDeath, DefinitionsThatStopTheRun) {
    struct Case {
        const char* line;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"= 4", "Error in command \\*PARAMETER"},
        {"a(21) = 4", "Element index outside 1..20"},
        {"a = (1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21)", "More than 20 values"},
        {"a = \"a text of more than twenty\"", "Text value longer than 20"},
        {"a = ", "Invalid expression"},
    };
    // The messages go to standard output, but EXPECT_EXIT matches standard error only, so the
    // child redirects its output before it defines the line. The limits are passed narrowly, with
    // element 21 and 21 values against 20.
    for (const Case& c : cases)
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                define(c.line);
            },
            ::testing::ExitedWithCode(1), c.shown)
            << c.line;
}

} // namespace
