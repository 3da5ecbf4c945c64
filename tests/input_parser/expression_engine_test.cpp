/*
 * Sends expression texts through an engine and compares the value, the rewritten text or the error
 * message with what decks rely on. A full evaluation first rewrites the text (brackets,
 * parameters, random numbers, trigonometric arguments) and then compiles and computes it; later
 * tests call single rewriting steps directly. Scalars, vectors and tables live in the engine under
 * named scopes, so tests that store values make their own engine. Within such a test the order of
 * calls matters, since setScope directs the stores that follow and a symbol stays with its first
 * binding.
 */
#include "input_parser/expression_engine.hpp"

#include "functions/function_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ip = tervane::input_parser;

namespace {

// Being the marker, NaN cannot also be an expected value in the table. An expression that really
// gives NaN, 0/0, is checked in a separate test.
constexpr double kFails = std::numeric_limits<double>::quiet_NaN(); // marks a compile error

// A tolerance of 0 asks for exactly the expected double.
struct Case {
    const char* text;
    double expected;
    double tolerance;
};

} // namespace

// Each text through the whole evaluation: rewriting steps, compile and value.
TEST(ExpressionEngine, AcceptanceTable) {
    const double inf = std::numeric_limits<double>::infinity();
    // Trigonometric arguments are in degrees, even for asin: 0.5 becomes 0.0087266 before the
    // function is applied. An explicit deg2rad is not converted twice. norminv(10, 2, 0.975) is 10
    // + 2*1.959964, and its optional fourth argument caps the deviation, here at 2. A constant
    // such as e counts only when it is the whole text; in e*1 it is Euler's number. Powers group
    // from the right, so 2^3^2 is 2^9, and % keeps the sign of the dividend.
    const Case cases[] = {
        {"2*[3+1]", 7.0, 0.0},
        {"sin(30)", 0.5, 1e-16},
        {"sinr(pi/6)", 0.5, 1e-16},
        {"sin(deg2rad(30))", 0.5, 1e-16},
        {"SIN(30)", 0.5, 1e-16},
        {"Cos(DEG2RAD(60))", 0.5, 1e-15},
        {"asin(0.5)", 0.008726757025787037, 1e-18},
        {"norminv(10, 2, 0.975)", 13.919928, 1e-6},
        {"norminv(0, 1, 0.5)", 0.0, 1e-15},
        {"norminv(0, 1, 0.999, 2)", 2.0, 0.0},
        {"norminv(0, 1, 0)", -inf, 0.0},
        {"norminv(0, 1, 1.5)", inf, 0.0},
        {"lognorminv(0, 1, 0.5)", 1.0, 1e-15},
        {"norminv(0, 1)", kFails, 0.0},
        {"norminv(0, 1, 0.5, 1, 2)", kFails, 0.0},
        {"d(2.5, 3)", 1.0, 0.0},
        {"d(2.4, 3)", 0.0, 0.0},
        {"d(-2.5, -3)", 1.0, 0.0},
        {"H(0) + sign(0)", 2.0, 0.0},
        {"h(-1)", 0.0, 0.0},
        {"xyz", 7.0, 0.0},
        {"ZYX", 7.0, 0.0},
        {"yxz", 7.0, 0.0},
        {"mm/ton/s", 2.0, 0.0},
        {"MM/TON/S*2", kFails, 0.0},
        {"si", 1.0, 0.0},
        {" e ", 4.0, 0.0},
        {"e*1", 2.718281828459045, 0.0},
        {"ns", 1.0, 0.0},
        {"10 % 3", 1.0, 0.0},
        {"-7 % 3", -1.0, 0.0},
        {"2^3^2", 512.0, 0.0},
        {"-2^2", -4.0, 0.0},
        {"1/0", inf, 0.0},
        {"1 + 2*3 - 4/2", 5.0, 0.0},
        {"(1 < 2) + (2 <= 2) + (3 > 4) + (1 == 1) + (1 != 1) + (2 >= 3)", 3.0, 0.0},
        {"1 AND 0 or 1", 1.0, 0.0},
        {"not(1) + NOT 0", 1.0, 0.0},
        {"1 xor 1", 0.0, 0.0},
        {"if(1 > 2, 10, 20)", 20.0, 0.0},
        {"IF(1, 10, 1/0)", 10.0, 0.0},
        {"1 > 0 ? 3 : 4", 3.0, 0.0},
        {"abs(-2) + sqrt(16) + exp(0) + log(1) + pow(2, 10)", 1031.0, 0.0},
        {"min(3, 1, 2) + max(3, 1, 2) + floor(2.7) + ceil(2.1) + round(2.5)", 12.0, 0.0},
        {"erf(0) + ln(1) + atan2r(1, 1)*4", 3.141592653589793, 1e-15},
        {"sum(1, 2, 3) + avg(2, 4)", 9.0, 0.0},
        {"1.5e2 + .5 + 2.", 152.5, 0.0},
        {"", kFails, 0.0},
        {"   ", kFails, 0.0},
        {"1 +", kFails, 0.0},
        {"(1", kFails, 0.0},
        {"foo(1)", kFails, 0.0},
        {"unknown_name", kFails, 0.0},
        {"sqrt(1, 2)", kFails, 0.0},
        {"table(1)", kFails, 0.0},
    };
    ip::ExpressionEngine engine;
    for (const Case& c : cases) {
        // Set to something other than 0 so that the check after a failure proves that evaluate
        // itself wrote the 0.
        double value = -123.0;
        const ip::ParseResult r = engine.evaluate(c.text, value);
        if (std::isnan(c.expected)) {
            EXPECT_EQ(r.first, ip::kError) << c.text;
            EXPECT_EQ(value, 0.0) << c.text;
            continue;
        }
        ASSERT_EQ(r.first, ip::kSuccess) << c.text << ": " << r.second;
        // Infinity minus infinity is NaN, so infinite values are compared directly and not by
        // distance.
        if (std::isinf(c.expected))
            EXPECT_EQ(value, c.expected) << c.text;
        else
            EXPECT_NEAR(value, c.expected, c.tolerance) << c.text;
    }
}

// The quotient of the classic expressions: a deck's term/1000 is the same double with either
// reader; a zero divisor keeps its infinity or NaN.
TEST(ExpressionEngine, QuotientsRoundAsTheClassicReader) {
    ip::ExpressionEngine engine;
    double value = 0.0;
    ASSERT_EQ(engine.evaluate("3.2e-5/1000", value).first, ip::kSuccess);
    EXPECT_EQ(value, 3.2e-8);
    // a and d repeat the operands of the text, so both sides divide the same two doubles and must
    // agree to the last bit.
    const struct {
        const char* text;
        double a, d;
    } cases[] = {{"0.2/100", 0.2, 100},
                 {"7/3", 7, 3},
                 {"1e-300/7", 1e-300, 7},
                 {"-5/0.3", -5, 0.3},
                 {"2/-3", 2, -3}};
    for (const auto& c : cases) {
        ASSERT_EQ(engine.evaluate(c.text, value).first, ip::kSuccess) << c.text;
        EXPECT_EQ(value, tervane::expr_quotient(c.a, c.d)) << c.text;
    }
    ASSERT_EQ(engine.evaluate("-1/0", value).first, ip::kSuccess);
    EXPECT_EQ(value, -std::numeric_limits<double>::infinity());
    ASSERT_EQ(engine.evaluate("0/0", value).first, ip::kSuccess);
    EXPECT_TRUE(std::isnan(value));
}

// The message shows the text after rewriting: the outer brackets are gone, %a is a number and
// cos(1) is wrapped. sin(x stays as it is because its parenthesis never closes.
TEST(ExpressionEngine, CompileErrorNamesTheRewrittenText) {
    ip::ExpressionEngine engine;
    engine.setScalar("p_a", 2.5);
    double v = 1.0;
    EXPECT_EQ(engine.evaluate("[MM/TON/S*2]", v).second,
              "Failed to compile expression: MM/TON/S*2");
    EXPECT_EQ(engine.evaluate("%a + sin(x", v).second,
              "Failed to compile expression: (2.5000000000000000e+00) + sin(x");
    EXPECT_EQ(engine.evaluate("  ", v).second, "Failed to compile expression: ");
    EXPECT_EQ(engine.evaluate("cos(1) +", v).second,
              "Failed to compile expression: cos(deg2rad(1)) +");
}

// Input of any depth or length has to come back as an error instead of exhausting the stack. The
// checks fix only a span: 100 nested parentheses must work and 5000 must not.
TEST(ExpressionEngine, NestingAndSizeLimitsAreCompileErrors) {
    ip::ExpressionEngine engine;
    double v = 0.0;
    const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
    EXPECT_EQ(engine.evaluate(deep, v).first, ip::kError);
    const std::string shallow = std::string(100, '(') + "1" + std::string(100, ')');
    EXPECT_EQ(engine.evaluate(shallow, v).first, ip::kSuccess);
    std::string longSum = "1";
    for (int i = 0; i < 20000; ++i)
        longSum += "+1";
    EXPECT_EQ(engine.evaluate(longSum, v).first, ip::kError);
    std::string minus(3000, '-');
    EXPECT_EQ(engine.evaluate(minus + "1", v).first, ip::kError);
}

TEST(ExpressionEngine, BindingRules) {
    ip::ExpressionEngine engine;
    double v = 0.0;
    engine.setScalar("a", 1.0);
    ASSERT_EQ(engine.evaluate("a*10", v).first, ip::kSuccess);
    EXPECT_EQ(v, 10.0);
    engine.setScalar("a", 2.0); // same entry, new value: the symbol reads it
    engine.evaluate("a*10", v);
    EXPECT_EQ(v, 20.0);

    // Reserved words, function names and invalid symbols stay unbound but stored.
    engine.setScalar("sin", 5.0);
    engine.setScalar("and", 5.0);
    engine.setScalar("1x", 5.0);
    EXPECT_TRUE(engine.hasScalar("sin"));
    EXPECT_EQ(engine.evaluate("sin + 1", v).first, ip::kError);
    EXPECT_EQ(engine.evaluate("and", v).first, ip::kError);

    // An empty vector is stored but not bound; a filled one reaches the aggregates.
    engine.setVector("empty", {});
    EXPECT_TRUE(engine.hasVector("empty"));
    EXPECT_EQ(engine.evaluate("sum(empty)", v).first, ip::kError);
    engine.setVector("w", {1.0, 2.0, 3.0});
    engine.evaluate("sum(w) + avg(w) + max(w, 7)", v);
    // sum(w) is 6, avg(w) is 2, and max takes a vector and a number together, giving 7.
    EXPECT_EQ(v, 6.0 + 2.0 + 7.0);
    // The new vector is shorter than the bound one, so its size has to be read anew along with its
    // values.
    engine.setVector("w", {10.0});
    engine.evaluate("sum(w)", v);
    EXPECT_EQ(v, 10.0);

    // First binding wins: bound in scope s1, later stored in the default scope.
    engine.setScope("s1");
    engine.setScalar("b", 1.0);
    engine.setScope("");
    engine.setScalar("b", 2.0);
    engine.setScalar("p_b", 2.0);
    engine.evaluate("b", v);
    // The symbol b in expressions stays tied to the entry of s1, while getScalar searches the
    // stores and finds the default scope first. The two ways can therefore give different values
    // for one name.
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(engine.getScalar("b"), 2.0);

    // Names are compared exactly in the stores.
    EXPECT_FALSE(engine.hasScalar("A"));
}

// The last argument of setScalar names a scope directly, so the 9 goes to "other" although "inner"
// is current, and no lookup here sees it. For p_x the default value 2 wins over the 1 of "inner".
// p_only is missing in the default scope and is found only while "inner" is current.
TEST(ExpressionEngine, ScopesResolveToTheDefaultFirst) {
    ip::ExpressionEngine engine;
    engine.setScope("inner");
    engine.setScalar("p_x", 1.0);
    engine.setScalar("p_x", 9.0, "", 0, "", "other");
    engine.setScope("");
    engine.setScalar("p_x", 2.0);
    engine.setScope("inner");
    EXPECT_EQ(engine.getScalar("p_x"), 2.0);
    engine.setScalar("p_only", 3.0);
    EXPECT_TRUE(engine.hasScalar("p_only"));
    engine.setScope("");
    EXPECT_FALSE(engine.hasScalar("p_only"));
    // Unlike the stored scalars, constants are found regardless of case.
    EXPECT_TRUE(engine.hasConstant("Xy"));
    EXPECT_EQ(engine.getConstant("zy"), 5);
}

TEST(ExpressionEngine, MissingNamesEndTheRun) {
    ip::ExpressionEngine engine;
    // EXPECT_EXIT runs the statement in a child process, so the exit does not end this program.
    EXPECT_EXIT(engine.getScalar("nope"), testing::ExitedWithCode(1), "Variable not found: nope");
    EXPECT_EXIT(engine.getConstant("nope"), testing::ExitedWithCode(1), "Constant not found: nope");
    EXPECT_EXIT(engine.substituteRepeatCounters("1, r2"), testing::ExitedWithCode(1),
                "Variable not found: r2");
}

TEST(ExpressionEngine, ParameterReferences) {
    ip::ExpressionEngine engine;
    engine.setScalar("p_a", 2.5);
    engine.setScalar("pd_a", 7.0);
    engine.setScalar("pd_only", -0.001);
    engine.setVector("p_v", {1.0, 2.0, 3.0});
    engine.setScalar("p_i", 2.0);
    engine.setScalar("p_s(2)", 4.0);
    struct Rewrite {
        const char* in;
        const char* out;
    };
    // p_ is tried before pd_, so %a is 2.5 and not 7. Indices count from 1 and round half away
    // from zero: 2.5 picks element 3, 1.5 element 2. An index outside 1 to 3 leaves the text
    // unchanged, and the compile step then fails. %s(2) finds the scalar stored under the full
    // name p_s(2). A % followed by a blank remains the modulo operator. The parentheses keep a
    // negative value whole next to another operator.
    const Rewrite rewrites[] = {
        {"%a*2", "(2.5000000000000000e+00)*2"},
        {"%only", "(-1.0000000000000000e-03)"},
        {"%v(2)", "(2.0000000000000000e+00)"},
        {"%v(2.5)", "(3.0000000000000000e+00)"},
        {"%v(1.5)", "(2.0000000000000000e+00)"},
        {"%v(%i)", "(2.0000000000000000e+00)"},
        {"%v(0)", "%v(0)"},
        {"%v(4)", "%v(4)"},
        {"%v(i+(1))", "%v(i+(1))"},
        {"%s(2)", "(4.0000000000000000e+00)"},
        {"10 % 3", "10 % 3"},
        {"1 %", "1 %"},
        {"%missing+%a", "%missing+(2.5000000000000000e+00)"},
    };
    for (const Rewrite& r : rewrites)
        EXPECT_EQ(engine.substituteParameters(r.in), r.out) << r.in;
    // The % and outer blanks are dropped, and the flag selects the prefix pd_ for defaults.
    EXPECT_EQ(engine.parameterName("%thick", false), "p_thick");
    EXPECT_EQ(engine.parameterName("thick ", true), "pd_thick");
    EXPECT_EQ(engine.parameterName("a %b", false), "p_a b");
    EXPECT_EQ(engine.substituteLocals("%x+%y", {{"x", 4.0}}), "(4.0000000000000000e+00)+%y");
    EXPECT_EQ(ip::ExpressionEngine::removeBrackets("[1, [2]]"), "1, 2");
    double v = 0.0;
    EXPECT_EQ(engine.evaluate("%v(4)", v).first, ip::kError);
}

TEST(ExpressionEngine, RepeatCounters) {
    ip::ExpressionEngine engine;
    engine.setScalar("r1", 12.0);
    // Counters are written with six significant digits, so 1234567 turns into 1.23457e+06. Only
    // whole words are replaced, and %r1 is left for the parameter step.
    engine.setScalar("r2", 1234567.0);
    EXPECT_EQ(engine.substituteRepeatCounters("r1, r2, r1a, xr1, r_1, %r1, (r1)"),
              "12, 1.23457e+06, r1a, xr1, r_1, %r1, (12)");
}

TEST(ExpressionEngine, RandomNumbers) {
    ip::ExpressionEngine a, b;
    // Equal seeds must give equal sequences, and seeding again must restart them, so the first
    // number comes back below.
    a.seed(42);
    b.seed(42);
    std::vector<double> first;
    for (int i = 0; i < 5; ++i) {
        double x = 0.0, y = 0.0;
        ASSERT_EQ(a.evaluate("rnd", x).first, ip::kSuccess);
        b.evaluate("rnd", y);
        EXPECT_EQ(x, y);
        EXPECT_GE(x, 0.0);
        EXPECT_LT(x, 1.0);
        first.push_back(x);
    }
    EXPECT_NE(first[0], first[1]);
    a.seed(42);
    double again = 0.0;
    a.evaluate("rnd", again);
    EXPECT_EQ(again, first[0]);

    // The first draw after the seed 1 and 100 discards, as the generator defines it.
    ip::ExpressionEngine fresh;
    std::mt19937_64 reference(1);
    reference.discard(100);
    // The upper 53 of the 64 bits are scaled by 2^-53, which fills a double's precision and stays
    // below 1.
    const double u = static_cast<double>(reference() >> 11) * 0x1.0p-53;
    double x = 0.0;
    fresh.evaluate("rnd", x);
    EXPECT_EQ(x, u);

    // rnd is replaced only as a word of its own, not as part of a longer name or after a %.
    const std::string kept = fresh.substituteRandom("rnd2 grnd %rnd rnd_x");
    EXPECT_EQ(kept, "rnd2 grnd %rnd rnd_x");
    EXPECT_EQ(fresh.substituteRandom("2*rnd").rfind("2*0.", 0), 0u);
}

TEST(ExpressionEngine, TrigRewriting) {
    using E = ip::ExpressionEngine;
    // The outer argument is wrapped as a whole, and the call inside it is left as it is. Names
    // such as sinr and atan2 do not match because no parenthesis follows the function name
    // directly, and an unclosed call stays unchanged.
    EXPECT_EQ(E::wrapTrigArguments("sin(cos(60))"), "sin(deg2rad(cos(60)))");
    EXPECT_EQ(E::wrapTrigArguments("mycos(1)"), "mycos(deg2rad(1))");
    EXPECT_EQ(E::wrapTrigArguments("atan2(1,2)+sinr(1)+cosh(2)"),
              "atan2(1,2)+sinr(1)+cosh(deg2rad(2))");
    EXPECT_EQ(E::wrapTrigArguments("TANH(1)+sin(2"), "TANH(deg2rad(1))+sin(2");
    EXPECT_EQ(E::wrapTrigArguments("sin()"), "sin(deg2rad())");
    EXPECT_EQ(E::wrapTrigArguments("sin("), "sin(");
}

TEST(ExpressionEngine, TablesAndConditions) {
    ip::ExpressionEngine engine;
    engine.setTable("table_data_5", {{1.0, 2.0}, {3.0, 4.0, 5.0}});
    engine.setScope("s");
    engine.setTable("table_data_6", {{6.0}});
    double v = 0.0;
    engine.evaluate("table(5, 2, 1)", v);
    EXPECT_EQ(v, 3.0);
    // The table number is cut, not rounded: 5.9 means table 5, whose row 2 has a third value, 5.
    // Table 6 has no second row and would give 0.
    engine.evaluate("table(5.9, 2, 3)", v);
    EXPECT_EQ(v, 5.0);
    engine.evaluate("table(6, 1, 1)", v);
    EXPECT_EQ(v, 6.0);
    // Row 0, a column beyond the two of row 1, and an unknown table. Each compiles and gives 0
    // instead of an error.
    for (const char* outside : {"table(5, 0, 1)", "table(5, 1, 3)", "table(7, 1, 1)"}) {
        engine.evaluate(outside, v);
        EXPECT_EQ(v, 0.0) << outside;
    }
    // Starts as true so that the false after the failed compile must come from evaluateCondition.
    bool flag = true;
    EXPECT_EQ(engine.evaluateCondition("1 +", flag).first, ip::kError);
    EXPECT_FALSE(flag);
    engine.evaluateCondition("0/0", flag);
    EXPECT_TRUE(flag); // NaN is not zero
}
