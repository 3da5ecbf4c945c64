/*
 * Feeds short texts to `expr_parse` and checks the token arrays it fills, the expression class,
 * and what it leaves elsewhere: global switches, parameter and Python tables, or the text itself.
 * Most tests go through `codes`, which returns the token codes and leaves the other arrays in
 * `t_`, so a check on `t_` concerns the latest `codes` call. Tests of text rewriting call the
 * parser directly, because `codes` works on its own copy of the text. Invalid input ends the
 * process, so those cases run as death tests.
 */
#include "model/model_fixture.hpp"

#include "core/named_arrays.hpp"
#include "functions/expression_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tervane;
using modeltest::ModelFixture;

namespace {

class ExprParse : public ModelFixture {
  protected:
    // Tokenises the whole text (positions 1..size) and returns the codes.
    std::vector<std::int32_t> codes(std::string text, std::int32_t keep_class = 0) {
        // Starts from fresh tokens, so a flag or value left by an earlier text cannot satisfy a
        // later check.
        t_ = ExprTokens{};
        expr_parse(1, static_cast<std::int32_t>(text.size()), text, t_, keep_class);
        return {t_.code.begin(), t_.code.begin() + t_.count};
    }
    ExprTokens t_;
};

using Codes = std::vector<std::int32_t>;

TEST_F(ExprParse, TokenCodesAndClassesOfTheEdgeCases) {
    struct Case {
        const char* text;
        Codes codes;
        // Not a function of the codes alone; literals add nothing to it, so "vabs*2" has the class
        // of "vabs".
        std::int32_t cls;
    };
    // Several rows pin where one token ends: "*-" is the single code 107, but "**" is two 102s,
    // and "1..5" is 4000, 105, 4000 rather than the literals "1." and ".5".
    const Case cases[] = {
        {"sin(t)", {200, 1000, 3165, 1001}, 1},
        {"2+3", {4000, 100, 4000}, 0},
        {"x*2", {3152, 102, 4000}, 3},
        {"2*-3", {4000, 107, 4000}, 0},
        {"2**3", {4000, 102, 102, 4000}, 0},
        {"2/-3/4^5", {4000, 108, 4000, 103, 4000, 104, 4000}, 0},
        {"1..5", {4000, 105, 4000}, 1},
        {".5", {4000}, 0},
        {"-2", {101, 4000}, 0},
        {"x", {3152}, 3},
        {"(x) ", {1000, 3152, 1001}, 3},
        {"[x]", {1000, 3152, 1001}, 3},
        {"vabs*2", {3179, 102, 4000}, 3},
        {"thetax", {3179}, 2}, // same code as vabs, its own class
        {"sigzz+sigxy+sigyx", {3193, 100, 3194, 100, 3194}, 3},
        {"X9", {3909}, 3},
        {"X10", {3910}, 2},
        {"D1+D19", {3921, 100, 3939}, 3},
        {"P12", {6}, 1},
        {"PS3", {7}, 1},
        {"G1&&P2", {9, 900, 6}, 1},
        {"N5||NS7|P1", {10, 901, 11, 901, 6}, 1},
        {"1!=2<=3>=4==5=6<7>8",
         {4000, 905, 4000, 906, 4000, 907, 4000, 908, 4000, 902, 4000, 904, 4000, 903, 4000},
         1},
        {"min(1,2;3)", {214, 1000, 4000, 106, 4000, 109, 4000, 1001}, 1},
        {")(", {1001, 1000}, 0}, // order of brackets is not the tokeniser's business
        {"fcn(3)", {235, 1000, 4000, 1001}, 2},
        {"log(2)+ln(3)", {218, 1000, 4000, 1001, 100, 218, 1000, 4000, 1001}, 0},
        {"lognorminv(0.5,1,2)", {282, 1000, 4000, 106, 4000, 106, 4000, 1001}, 3},
        {"table_fcn(1)", {284, 1000, 4000, 1001}, 2},
        {"d(1)", {280, 1000, 4000, 1001}, 1},
        {"\tpi ", {4000}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codes(c.text), c.codes) << c.text;
        EXPECT_EQ(t_.expr_class, c.cls) << c.text;
    }
    // "fcn" and "crv" leave the class alone when the caller keeps it.
    EXPECT_EQ(codes("crv(3)", 1), (Codes{235, 1000, 4000, 1001}));
    // Without the flag, "fcn(3)" in the table has the same four codes but gives class 2.
    EXPECT_EQ(t_.expr_class, 0);
}

TEST_F(ExprParse, LiteralValuesAndEntityIds) {
    codes("1.5e-3+2E+2*pi-.25");
    // Operands sit at even indices and operators at odd ones: the "+" in "2E+2" belongs to the
    // exponent, while the "-" before ".25" is a token of its own, so `rval[6]` is positive.
    ASSERT_EQ(t_.count, 7);
    EXPECT_DOUBLE_EQ(t_.rval[0], 1.5e-3);
    EXPECT_DOUBLE_EQ(t_.rval[2], 200.0);
    EXPECT_EQ(t_.rval[4], 3.14159265359); // the language's pi, not the double nearest pi
    EXPECT_DOUBLE_EQ(t_.rval[6], 0.25);

    // The digit in the name counts from one: r6 reads the sixth element, 11.
    repeat_cycle_counters = {3, 7, 0, 0, 0, 11};
    codes("r1+r2*r6");
    EXPECT_EQ(t_.rval[0], 3.0);
    EXPECT_EQ(t_.rval[2], 7.0);
    EXPECT_EQ(t_.rval[4], 11.0);

    codes("P12+PS3-G40&&N123456789");
    EXPECT_EQ(t_.ival[0], 12);
    EXPECT_EQ(t_.ival[2], 3);
    EXPECT_EQ(t_.ival[4], 40);
    EXPECT_EQ(t_.ival[6], 123456789);
}

TEST_F(ExprParse, ArgumentFlagsAndSwitches) {
    codes("epsp*rate+T");
    EXPECT_EQ(t_.flags[0], 1);
    EXPECT_EQ(t_.flags[1], 1);
    EXPECT_EQ(t_.flags[2], 1);
    codes("epsc");
    EXPECT_EQ(t_.flags[0], 1);
    EXPECT_EQ(t_.flags[1], 0);

    EXPECT_EQ(impulse_intensity_switch, 0);
    codes("mine_dry(1,2)+dmg_es(3)+amax");
    EXPECT_EQ(impulse_intensity_switch, 1);
    EXPECT_EQ(element_damage_switch, 1);
    EXPECT_EQ(acceleration_max_switch, 1);
    codes("2"); // the switches are never cleared by the tokeniser
    EXPECT_EQ(impulse_intensity_switch, 1);
}

TEST_F(ExprParse, ParameterReferences) {
    // The tokeniser's code is 4000 plus the parameter number. The compiled list instead holds the
    // place of the value, 4000 + 20 * (a - 1) + 1, so parameter 3 is 4003 here and 4041 there.
    const std::int32_t a = define("a_1", {4.0});
    const std::int32_t v = define("vec", {1, 2, 3});
    EXPECT_EQ(codes("%a_1+2"), (Codes{4000 + a, 100, 4000}));
    EXPECT_EQ(t_.bracket[0], 0);
    EXPECT_EQ(codes("%vec(2)"), (Codes{4000 + v, 1000, 4000, 1001}));
    EXPECT_EQ(t_.bracket[0], 1);
    EXPECT_EQ(at(ip_parm_used, a), 1);

    // Visible from inner scopes, not from the global level.
    parm_scope_parent_set(2, 1);
    parm_scope_parent_set(3, 2);
    // Defined in scope 2 and looked up from scope 3, so the search has to climb to the parent.
    const std::int32_t inner = define("local", {1.0}, 2);
    parm_scope_current = 3;
    EXPECT_EQ(codes("%local"), (Codes{4000 + inner}));
}

TEST_F(ExprParse, EmptyExpressionGivesNothing) {
    std::string text = "sin(x)";
    ExprTokens t;
    // Nonzero values beforehand show that the empty range 4..3 clears both fields rather than
    // leaving them untouched.
    t.count = 5;
    t.expr_class = 3;
    expr_parse(4, 3, text, t);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.expr_class, 0);
    EXPECT_EQ(text, "sin(x)");
}

TEST_F(ExprParse, AHundredTokensFitExactly) {
    // Each comma is one token. With the 101 commas that fail in `InvalidExpressions`, this fixes
    // the limit at 100.
    EXPECT_EQ(codes(std::string(100, ',')).size(), 100u);
    EXPECT_EQ(t_.code[99], 106);
}

TEST_F(ExprParse, PythonFunctionReferences) {
    EXPECT_EQ(codes("mod.fn(2)"), (Codes{2000, 1000, 4000, 1001}));
    EXPECT_EQ(python_function_ref_count, 1);
    // One name record is 41 characters: 6 of name, a terminating zero and 34 blanks.
    EXPECT_EQ(std::string(ptr(ip_script_python), 41),
              "mod.fn" + std::string(1, '\0') + std::string(34, ' '));
    EXPECT_EQ(codes("2*other.g(x)+mod.fn(1)"),
              (Codes{4000, 102, 2001, 1000, 3152, 1001, 100, 2000, 1000, 4000, 1001}));
    EXPECT_EQ(used_length(ip_script_python), 3 * 41);
    // Counts from zero, like the codes: 2001 is name 1, and a repeated "mod.fn" gets 2000 again.
    EXPECT_EQ(py_function_name(1), "other.g");
}

TEST_F(ExprParse, BlankedQuotesVanish) {
    expr_blank_quotes = 1;
    std::string text = "\"ab c\" 2";
    ExprTokens t;
    expr_parse(1, static_cast<std::int32_t>(text.size()), text, t);
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.code[0], 4000);
    // The quotes are blanked too, in the caller's text: six characters plus the existing space
    // make seven blanks, and the "2" keeps its position.
    EXPECT_EQ(text, "       2");
}

TEST_F(ExprParse, IncludeOffsetsRewriteIdsInTheText) {
    // The last element shifts the ids of "fcn" and the third those of "dmgp"; the argument of
    // "sin" is no id and stays 7.
    const std::int32_t offsets[5] = {0, 0, 100, 0, 1000};
    std::string text = "fcn(5)+fcn(995)*sin(7)+dmgp(3)";
    // The blanks are room to grow: the three ids lengthen the text by 3, 1 and 2 characters, from
    // 30 to 36.
    text.resize(60, ' ');
    ExprTokens t;
    expr_parse(1, 60, text, t, 0, offsets, 1);
    EXPECT_EQ(text.substr(0, 38), "fcn(1005)+fcn(1995)*sin(7)+dmgp(103)  ");
    EXPECT_EQ(t.rval[2], 5.0); // tokens keep the ids as written
    EXPECT_EQ(t.rval[7], 995.0);

    std::string same = "fcn(5)      ";
    // The final 0 switches rewriting off even though offsets are passed.
    expr_parse(1, 12, same, t, 0, offsets, 0);
    EXPECT_EQ(same, "fcn(5)      ");
}

TEST(ExprRewriteId, WidthAndShift) {
    char copy[] = "fcn(995)+2     ";
    std::int32_t shift = 0;
    // Positions 5 to 7, counted from one, hold "995". The new id is one digit longer, so the rest
    // moves right over a trailing blank and `shift` records the 1.
    ASSERT_TRUE(expr_rewrite_id(copy, 15, 5, 7, shift, 995.0, 1000));
    EXPECT_STREQ(copy, "fcn(1995)+2    ");
    EXPECT_EQ(shift, 1);
    char tight[] = "fcn(5)";
    shift = 0;
    EXPECT_FALSE(expr_rewrite_id(tight, 6, 5, 5, shift, 5.0, 1000)); // ")" would be lost
    EXPECT_STREQ(tight, "fcn(5)");
}

// Every error ends the run; the console text goes to standard output.
class ExprParseDeath : public ExprParse {
  protected:
    // `EXPECT_EXIT` matches only standard error, hence the redirection. The statement runs in a
    // child process, so globals it changes do not reach later cases.
    void parse_fails(std::string text, const char* message) {
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                codes(text);
            },
            ::testing::ExitedWithCode(1), message)
            << text;
    }
};

TEST_F(ExprParseDeath, InvalidExpressions) {
    for (const char* text : {"1.2.3", "1e5e3", "ab", "SIN(1)", "Sin(1)", "X0", "X20", "a&b", "!1",
                             "%nope", "1.e", "x$"})
        parse_fails(text, "Invalid expression");
    parse_fails("Px", "Invalid input format");
    parse_fails("PS+1", "Invalid input format");
    parse_fails("(1", "Unbalanced parentheses");
    parse_fails("1)", "Unbalanced parentheses");
    parse_fails(std::string(101, ','), "Invalid expression");

    // The text has no spare blanks, so "1005" cannot fit in six positions and the parser stops
    // instead of cutting off the ")".
    const std::int32_t offsets[5] = {0, 0, 0, 0, 1000};
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            std::string text = "fcn(5)";
            ExprTokens t;
            expr_parse(1, 6, text, t, 0, offsets, 1);
        },
        ::testing::ExitedWithCode(1), "Invalid expression");
}

TEST_F(ExprParseDeath, CaretUnderTheOffendingCharacter) {
    // The "a" of "ab" is character 10, and the echoed line starts with one blank, so ten blanks
    // precede the caret.
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            msg_context_set(76, 1, 0, 0);
            codes("2*sin(x)+ab+1");
        },
        ::testing::ExitedWithCode(1),
        "Error in command \\*FUNCTION.*\n Invalid expression\n 2\\*sin\\(x\\)\\+ab\\+1\n {10}\\^");
}

TEST_F(ExprParseDeath, FirstPositionBelowOne) {
    // No message context is set here, so the text starts with plain "Error:" instead of naming a
    // command.
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            std::string text = "sin(t)";
            ExprTokens t;
            expr_parse(0, 6, text, t);
        },
        ::testing::ExitedWithCode(1), "\n\nError: Invalid expression\n       sin\\(t\\)");
}

} // namespace
