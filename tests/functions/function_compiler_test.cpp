#include "function_fixture.hpp"

#include "core/messages.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_table.hpp"

#include <gtest/gtest.h>

using namespace tervane;
using modeltest::FunctionFixture;

namespace {

class FunctionCompile : public FunctionFixture {};

// Words 1 to 4 of a record.
struct Words {
    std::int32_t w1, w2, w3, w4;
};

void expect_records(const std::vector<FunctionOp>& ops, std::initializer_list<Words> want,
                    const char* text) {
    ASSERT_EQ(ops.size(), want.size()) << text;
    std::size_t i = 0;
    for (const Words& w : want) {
        EXPECT_EQ(ops[i].w1, w.w1) << text << " record " << i + 1;
        EXPECT_EQ(ops[i].w2, w.w2) << text << " record " << i + 1;
        EXPECT_EQ(ops[i].w3, w.w3) << text << " record " << i + 1;
        EXPECT_EQ(ops[i].w4, w.w4) << text << " record " << i + 1;
        ++i;
    }
}

TEST_F(FunctionCompile, RecordsOfTheReductionOrder) {
    // x + y * z: the product goes into z's range (the last token, followed by an empty slot,
    // is the longer operand), then the sum into the same range.
    expect_records(records("x+y*z"), {{3, 5, 6, 102}, {1, 5, 6, 100}}, "x+y*z");
    const std::vector<FunctionOp> sum = records("x+y*z");
    EXPECT_EQ(sum[0].w6, 3);
    EXPECT_EQ(sum[1].w6, 1);
    EXPECT_EQ(sum[1].w8, 1);
    EXPECT_EQ(sum[1].w9, 1);
    // Subtractions keep the result in the left operand.
    expect_records(records("x-y-z"), {{1, 1, 1, 101}, {1, 1, 2, 101}}, "x-y-z");
    // Powers associate to the left.
    expect_records(records("x^y^z"), {{1, 3, 1, 104}, {1, 5, 1, 104}}, "x^y^z");
    // The group is reduced before the function applies; the result stays in x's slot.
    expect_records(records("sin(x+y)"), {{3, 3, 3, 100}, {3, 0, 3, 200}}, "sin(x+y)");
    // An argument list: (first argument, last argument, name slot, code).
    expect_records(records("min(x,y)"), {{3, 5, 1, 214}}, "min(x,y)");
}

TEST_F(FunctionCompile, StoredListAndResultCount) {
    function_compile(2, std::string("2.5"));
    EXPECT_EQ(function_code(2, 1), 4000);
    EXPECT_EQ(function_value(2, 1), 2.5);
    EXPECT_EQ(function_length(2), 0);
    EXPECT_EQ(function_result_count, 1);

    // A sign in front of a literal is folded into it.
    function_compile(2, std::string("-3"));
    EXPECT_EQ(function_code(2, 1), 4000);
    EXPECT_EQ(function_value(2, 1), -3.0);
    EXPECT_EQ(function_int(2, 1), -3);
    EXPECT_EQ(function_code(2, 2), 0);
    EXPECT_EQ(function_length(2), 0);

    function_compile(2, std::string("2*-3"));
    EXPECT_EQ(function_code(2, 2), 107);

    // sin(x) keeps its name and brackets; the record names slots only.
    function_compile(2, std::string("sin(x)"));
    EXPECT_EQ(function_code(2, 1), 200);
    EXPECT_EQ(function_code(2, 2), 1000);
    EXPECT_EQ(function_code(2, 3), 3152);
    EXPECT_EQ(function_code(2, 4), 1001);

    // Adjacent signs merge: "--" is "+", "+-" is "-".
    function_compile(2, std::string("x--y+-z"));
    EXPECT_EQ(function_code(2, 2), 100);
    EXPECT_EQ(function_code(2, 4), 101);

    function_compile(2, std::string("1,2,3"));
    EXPECT_EQ(function_result_count, 3);
    function_compile(2, std::string("cross(1,0,0,0,1,0)"));
    EXPECT_EQ(function_result_count, 3);
    function_compile(2, std::string("rotmat(0,0,1,30)"));
    EXPECT_EQ(function_result_count, 9);
}

TEST_F(FunctionCompile, ParameterReferences) {
    const std::int32_t a = define("a", {4.0});
    const std::int32_t v = define("v", {1.0, 2.0, 3.0});
    const std::int32_t m = define("m", {1.0, 2.0, 3.0, 4.0});
    at(ip_parm_nrow, m) = 2;
    define("i", {2.0});

    function_compile(2, std::string("%a"));
    EXPECT_EQ(function_code(2, 1), 4000 + 20 * (a - 1) + 1);
    EXPECT_EQ(at(ip_parm_used, a), 1);

    // An indexed reference with a literal or parameter index becomes that element.
    function_compile(2, std::string("%v(3)"));
    EXPECT_EQ(function_code(2, 1), 4000 + 20 * (v - 1) + 3);
    EXPECT_EQ(function_code(2, 2), 0);
    function_compile(2, std::string("%v(%i)"));
    EXPECT_EQ(function_code(2, 1), 4000 + 20 * (v - 1) + 2);

    // A vector is expanded into a group of its elements with an empty slot before the end.
    function_compile(2, std::string("%v"));
    EXPECT_EQ(function_code(2, 1), 998);
    EXPECT_EQ(function_code(2, 2), 4000 + 20 * (v - 1) + 1);
    EXPECT_EQ(function_code(2, 4), 4000 + 20 * (v - 1) + 3);
    EXPECT_EQ(function_code(2, 5), 0);
    EXPECT_EQ(function_code(2, 6), 999);
    EXPECT_EQ(function_result_count, 3);
    // A matrix keeps its rows apart with ";".
    function_compile(2, std::string("%m"));
    EXPECT_EQ(function_code(2, 4), 109);
    EXPECT_EQ(function_code(2, 7), 0);
    EXPECT_EQ(function_code(2, 8), 999);
    EXPECT_EQ(function_result_count, 4);
}

TEST_F(FunctionCompile, ClassAndFlags) {
    std::int32_t flags[10] = {};
    std::int32_t cls = 0;
    std::string text = "epsp*2";
    function_compile(2, text, 1, 6, cls, flags);
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(flags[0], 1);
    // With a model quantity of class 2 the function is evaluated per point: class 3, no flags.
    text = "epsp*dt";
    function_compile(2, text, 1, 7, cls, flags);
    EXPECT_EQ(cls, 3);
    EXPECT_EQ(flags[0], 0);
    text = "fcn(3)";
    function_compile(2, text, 1, 6, cls, flags, 1);
    EXPECT_EQ(cls, 0);
}

class CompileErrors : public FunctionFixture {};

TEST_F(CompileErrors, NumberedMessagesEndTheRun) {
    define("v", {1.0, 2.0, 3.0});
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"sqrt(-4)", " Can not take the square root of a negative number"},
        {"sqrt(1-2)", " Can not take the square root of a negative number"},
        {"*3", " Invalid operation"},
        {"2^-1", " Invalid operation"},
        {"2(3)", " Missing operator before left parenthesis"},
        {"x(3)", " Missing operator before left parenthesis"},
        {"(2)3", " Missing operator after right parenthesis"},
        {"cross(1,2,3)", " Invalid vector length in cross product function"},
        {"[1,2]+[1,2,3]", " Invalid vector length in add or subtract operation"},
        {"%v(5)", " Undefined variable\n v\n \\^"},
        {"vmax_cfd(1)", " No arguments are allowed when calling intrinsic function vmax_cfd"},
        {"min(1..3)", " Invalid expression"},
        {"sin", " Invalid expression"},
        {"sin(1,2)", " Invalid expression"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                msg_context_set(76, 1, 0, 0);
                function_compile(2, std::string(c.text));
            },
            ::testing::ExitedWithCode(1), c.message)
            << c.text;
    }
}

TEST_F(CompileErrors, ConsoleOnlyErrors) {
    define("v", {1.0, 2.0, 3.0});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            function_compile(2, std::string("%v(x)"));
        },
        ::testing::ExitedWithCode(1), "Invalid index");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            function_compile(2, std::string("matmul([1,2,3],[1,2])"));
        },
        ::testing::ExitedWithCode(1), "Error: matmul 3 2");
}

} // namespace
