/*
 * Feeds short texts to the routines that rewrite an input line in place and compares what is left
 * after trimming. Lines are padded to 160 characters and parameter fields to 80, and the helpers
 * also check that the rewrite keeps that width. Expansion depends on a global switch, which the
 * set-up turns on and one test turns off again. Parameters are defined first, since the bracket
 * and parameter expansions look them up by name.
 */
#include "function_fixture.hpp"

#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "functions/expression_parser.hpp"
#include "functions/inline_expressions.hpp"
#include "functions/parameters.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tervane;
using modeltest::FunctionFixture;

namespace {

class InlineExpressions : public FunctionFixture {
  protected:
    void SetUp() override {
        FunctionFixture::SetUp();
        inline_expansion_switch = 1;
    }
    static std::string brackets(const std::string& text) {
        std::string line = text::field(text, 160);
        line_expand_brackets(line);
        EXPECT_EQ(line.size(), 160u);
        return std::string(text::trim_right(line));
    }
    static std::string params(const std::string& text) {
        std::string field = text::field(text, 80);
        // The length passed is that of the unpadded text, while the field keeps room on the right
        // for a longer result.
        line_expand_params(field, static_cast<std::int32_t>(text.size()));
        EXPECT_EQ(field.size(), 80u);
        return std::string(text::trim_right(field));
    }
};

TEST_F(InlineExpressions, BracketsAreReplacedByTheirValues) {
    define("a", {4.0});
    define("n", {1.0});
    define("m", {2.0});
    const std::int32_t s = define("s", {'o', 'k'});
    // The values hold character codes; the type set here makes the bracket yield them as text and
    // not as a number.
    at(ip_parm_type, s) = kParmTypeText;
    // The first counter is what r1 reads in the cases below; ar1 is not taken for it and its
    // bracket stays.
    repeat_cycle_counters[0] = 3;
    struct Case {
        const char* line;
        const char* want;
    };
    // A whole result is written without a decimal point, as 6/3 gives 2, and another one with 13
    // decimals and an exponent.
    const Case cases[] = {
        {"1,[%a+1],3", "1, 5 ,3"},
        {"[2.5]", "[2.5]"},         // nothing to evaluate
        {"x [1,2] y", "x [1,2] y"}, // a list stays
        {"[(2*3)]", "6"},
        {"[(1/3)]", "3.3333333333333E-01"},
        {"[(6/3)]", "2"},
        {"[(-2.5)]", "-2.5000000000000E+00"},
        {"[%n+[%m]]", "3"}, // nested brackets merge into one expression
        {"[r1], [ar1]", "3 , [ar1]"},
        {"id,  [%a*2] ,[%n+0]", "id, 8 , 1"},
        {"[%s]", "ok"},     // a string parameter gives its text
        {"1,[%a", "1,[%a"}, // an unbalanced bracket stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(brackets(c.line), c.want) << c.line;
}

TEST_F(InlineExpressions, ParameterFields) {
    const std::int32_t t = define("t", {2.0});
    define("w", {0.5});
    EXPECT_EQ(params("%t"), "2");
    EXPECT_EQ(params("  %t,%w"), "2 , 5.0000000000000E-01");
    // Each parameter has room for 20 values, so the first value of parameter t is at 20*(t-1)+1.
    at(ip_parm_value, 20 * (t - 1) + 1) = 0.001;
    EXPECT_EQ(params("%t"), "1.0000000000000E-03");
    at(ip_parm_value, 20 * (t - 1) + 1) = 0.0;
    EXPECT_EQ(params("%t"), "0");
}

TEST_F(InlineExpressions, SwitchedOffNothingChanges) {
    inline_expansion_switch = 0;
    define("a", {4.0});
    EXPECT_EQ(brackets("1,[%a+1],3"), "1,[%a+1],3");
    EXPECT_EQ(params("%a"), "%a");
    std::string line = text::field(",,5", 160);
    line_fill_empty_fields(line, 160);
    EXPECT_EQ(text::trim_right(line), ",,5");
}

TEST_F(InlineExpressions, EmptyFieldsAndBlanks) {
    struct Case {
        const char* text;
        std::int32_t length;
        const char* want;
    };
    // With length 4, "1,,," first grows to "1,0,," and the fifth character is then cut, leaving
    // "1,0,". A trailing empty field, as in "1,2,", gets no zero.
    const Case cases[] = {
        {",,5", 160, "0,0,5"},
        {", ,5", 160, "0, 0,5"},
        {"1,2,", 160, "1,2,"},
        {"1,,,", 4, "1,0,"}, // what the insertions push past the length is lost
    };
    for (const Case& c : cases) {
        std::string line = text::field(c.text, 160);
        line_fill_empty_fields(line, c.length);
        EXPECT_EQ(text::trim_right(line), c.want) << c.text;
        EXPECT_EQ(line.size(), 160u);
    }

    std::string line = text::field("a b  c d", 160);
    // The start column counts from one: from column 3 on blanks go, while the blank in column 2
    // stays until the call with 1.
    line_strip_blanks(line, 3);
    EXPECT_EQ(text::trim_right(line), "a bcd");
    line_strip_blanks(line, 1);
    EXPECT_EQ(text::trim_right(line), "abcd");
    line = text::field("a b", 160);
    // A start beyond the 160 characters must change nothing.
    line_strip_blanks(line, 161);
    EXPECT_EQ(text::trim_right(line), "a b");
}

} // namespace
