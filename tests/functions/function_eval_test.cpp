#include "function_fixture.hpp"

#include "core/run_state.hpp"

#include <thread>

#include "core/messages.hpp"
#include "core/units.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_math.hpp"
#include "functions/function_table.hpp"
#include "functions/parameters.hpp"
#include "core/run_phase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>

// Counts every allocation of the test program, so that a test can show that evaluation makes
// none: every form of the global operator new is replaced by a counting one on malloc, and
// every operator delete by free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> allocations{0};

void* counted(std::size_t size, std::size_t align = 0) {
    ++allocations;
    if (size == 0) size = 1;
    void* p = nullptr;
    if (align > alignof(std::max_align_t)) {
        if (::posix_memalign(&p, align, size) != 0) p = nullptr;
    } else {
        p = std::malloc(size);
    }
    return p;
}
void* counted_or_throw(std::size_t size, std::size_t align = 0) {
    if (void* p = counted(size, align)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) {
    return counted_or_throw(n);
}
void* operator new[](std::size_t n) {
    return counted_or_throw(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return counted(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return counted(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return counted_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return counted_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

using namespace tervane;
using modeltest::FunctionFixture;

namespace {

class FunctionEval : public FunctionFixture {
  protected:
    void SetUp() override {
        FunctionFixture::SetUp();
        eval_context[kContextPoint] = 3.0;      // x
        eval_context[kContextPoint + 1] = -2.0; // y
    }
};

TEST_F(FunctionEval, EdgeCasesOfTheArithmetic) {
    struct Case {
        const char* text;
        double want;
        double tolerance;
    };
    const Case cases[] = {
        {"2.5", 2.5, 0.0},
        {"2*-x", -6.0, 0.0},
        {"2*(-x)", -6.0, 0.0},
        {"-x^2", -9.0, 0.0},
        {"-2^2", 4.0, 0.0}, // the sign belongs to the literal
        {"10/0", 0.0, 0.0},
        {"10/-0", 0.0, 0.0},
        {"x/(y+2)", 0.0, 0.0},
        {"(-8)^(1/3)", 0.0, 0.0},
        {"(-2)^2", 4.0, 0.0},
        {"2^3^2", 64.0, 0.0},
        {"1+2*3", 7.0, 0.0},
        {"(1+2)*3", 9.0, 0.0},
        {"2*3+4*5", 26.0, 0.0},
        {"1-(2-3)", 2.0, 0.0},
        {"x-y-1", 4.0, 0.0},
        {"sin(90)", 1.0, 1e-15},
        {"cos(0)+tan(45)", 2.0, 1e-7},
        {"atan(1)", 45.0, 1e-5},
        {"exp(0)+log(0)+log10(100)+sqrt(y)", 3.0, 0.0},
        {"abs(y)+sign(0)+H(0)", 3.0, 0.0},
        {"sign(y)+H(x)", 0.0, 0.0},
        {"round(2.5)", 3.0, 0.0},
        {"round(-2.5)", -3.0, 0.0},
        {"floor(2.9999999999)", 3.0, 0.0}, // rounded down in single precision
        {"floor(-2.5)+ceil(2.1)", 0.0, 0.0},
        {"round(1e12)", 2147483648.0, 0.0}, // saturates, then single precision
        {"min()", 1e20, 0.0},
        {"max()", -1e20, 0.0},
        {"min(x+1,y)", -2.0, 0.0},
        {"max(1,5,3)", 5.0, 0.0},
        {"mod(7,3)+mod(-7,3)", 0.0, 0.0},
        {"mod(1,0)", 0.0, 0.0},
        {"d(2.4,1.6,2)", 1.0, 0.0},
        {"d(2.4,2.6)", 0.0, 0.0},
        {"croot_max(1,0,0,-8)", 2.0, 1e-12},
        {"norminv(0.5,10,2)", 10.0, 1e-12},
        {"norminv(1,0,1,3)", 3.0, 0.0},
        {"1e3*-2", -2000.0, 0.0},
        {"-sin(90)", -1.0, 1e-15},
    };
    for (const Case& c : cases) {
        const double got = value(c.text);
        if (c.tolerance == 0.0)
            EXPECT_EQ(got, c.want) << c.text;
        else
            EXPECT_NEAR(got, c.want, c.tolerance) << c.text;
    }
    // "pi" is the language's own decimal value.
    const double s = value("sinr(pi)");
    EXPECT_NE(s, 0.0);
    EXPECT_LT(std::fabs(s), 1e-11);
    EXPECT_EQ(eval_result_count, 1);
}

// A quotient is the dividend times the reciprocal, the rounding the newer parser shares: the
// output interval term/1000 of a deck must be one double whichever reader computes it.
TEST_F(FunctionEval, QuotientsRoundAsTheSharedReciprocal) {
    EXPECT_EQ(value("3.2e-5/1000"), 3.2e-8);
    const struct {
        const char* text;
        double a, d;
    } cases[] = {{"0.2/100", 0.2, 100},
                 {"7/3", 7, 3},
                 {"1e-300/7", 1e-300, 7},
                 {"-5/0.3", -5, 0.3},
                 {"2/-3", 2, -3}};
    for (const auto& c : cases)
        EXPECT_EQ(value(c.text), expr_quotient(c.a, c.d)) << c.text;
}

TEST_F(FunctionEval, VectorsAndMatrices) {
    using V = std::vector<double>;
    EXPECT_EQ(values("1,2*3"), (V{1, 6}));
    EXPECT_EQ(values("(1,2,3)*2"), (V{2, 4, 6}));
    EXPECT_EQ(values("2*(1,2,3)"), (V{2, 4, 6}));
    EXPECT_EQ(values("[1,2]+[3,4]"), (V{4, 6}));
    EXPECT_EQ(values("[1,2,3]-1"), (V{0, 1, 2}));
    // Signs after a separator and in front of a group.
    EXPECT_EQ(values("x,-y"), (V{3, 2}));
    EXPECT_EQ(values("(1,-(2+3))"), (V{1, -5}));
    EXPECT_EQ(values("-(1,2)"), (V{-1, -2}));
    EXPECT_NEAR(values("1,-sin(90)").at(1), -1.0, 1e-15);
    EXPECT_EQ(values("[1,2;3,4]*2"), (V{2, 4, 6, 8}));
    EXPECT_EQ(eval_result_rows, 2);
    EXPECT_EQ(values("dot((1,2,3),(4,5,6))"), (V{32}));
    EXPECT_EQ(values("dot(1)"), (V{0}));
    EXPECT_EQ(values("cross(1,0,0,0,1,0)"), (V{0, 0, 1}));
    EXPECT_EQ(values("-cross(1,0,0,0,1,0)"), (V{0, 0, -1}));
    EXPECT_EQ(values("cross(1,0,0,0,1,0)*2"), (V{0, 0, 2}));
    const V unit = values("normalize(3,4)");
    ASSERT_EQ(unit.size(), 2u);
    EXPECT_DOUBLE_EQ(unit[0], 0.6);
    EXPECT_DOUBLE_EQ(unit[1], 0.8);
    EXPECT_EQ(values("normalize(0,0)"), (V{0, 0}));
    EXPECT_EQ(values("transp([1,2;3,4])"), (V{1, 3, 2, 4}));
    EXPECT_EQ(eval_result_rows, 2);
    EXPECT_EQ(values("inv([2,0;0,4])"), (V{0.5, 0, 0, 0.25}));
    EXPECT_EQ(values("inv([1,2,3;4,5,6;7,8,9])"), (V(9, 0.0))); // singular: zero matrix
    EXPECT_EQ(values("matmul([1,2;3,4],[1,1])"), (V{3, 7}));
    EXPECT_EQ(values("matmul([1,2;3,4],[1,0;0,2])"), (V{1, 4, 3, 8}));
    EXPECT_EQ(values("matmul([1,2,3],[1,0,0])"), (V{1, 0, 0, 2, 0, 0, 3, 0, 0}));
    EXPECT_EQ(eval_result_rows, 3);

    const V r = values("rotmat(0,0,1,90)");
    const V want{0, -1, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(r.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_NEAR(r[i], want[i], 1e-15) << i;
    EXPECT_EQ(eval_result_rows, 3);
    // The rotation applied to a vector.
    const V turned = values("matmul(rotmat(0,0,1,90),[1,0,0])");
    ASSERT_EQ(turned.size(), 3u);
    EXPECT_NEAR(turned[0], 0.0, 1e-15);
    EXPECT_NEAR(turned[1], 1.0, 1e-15);

    // A singular 2 by 2 inverse divides by zero.
    const V singular = values("inv([1,1;1,1])");
    EXPECT_FALSE(std::isfinite(singular[0]));
}

// A view names the context values that a slot reads, or all of them when an intrinsic can reach
// context values of its own (another function, history variables, the time of a ramp); an
// evaluation through it gives what the plain call gives.
TEST_F(FunctionEval, ViewNamesTheContextValuesASlotReads) {
    const struct {
        const char* text;
        std::vector<std::int32_t> read;
        bool any;
    } cases[] = {
        {"2.5", {}, false},
        {"x*y+sin(t)-max(x,1)", {152, 153, 165}, false},
        {"(X - vz)/J^2 + I1", {176, 157, 238, 232}, false},
        {"fcn(14)+x", {152}, true},
        {"hist(2)*y", {153}, true},
        {"smooth_d(1,0,2)", {}, true},
    };
    eval_context[kContextTime] = 0.5;
    eval_context[kContextPoint0] = 7.0;
    eval_context[kContextVelocity + 2] = 1.5;
    eval_context[kContextVolumeRatio] = 1.25;
    eval_context[kContextIsochoricI1] = 3.5;
    for (const auto& c : cases) {
        function_compile(2, std::string(c.text));
        const EvalSlotView view = function_eval_view(2);
        EXPECT_EQ(view.slot, 2);
        EXPECT_EQ(view.reads_any, c.any) << c.text;
        for (std::int32_t e = 0; e <= kEvalContextSize; ++e) {
            const bool named = std::find(c.read.begin(), c.read.end(), e) != c.read.end();
            EXPECT_EQ(view.reads(e), named || c.any) << c.text << " " << e;
        }
        if (!c.any) {
            EXPECT_EQ(function_eval_value(view, 2), function_eval_value(2, 2)) << c.text;
        }
    }
    EXPECT_NE(function_eval_value(function_eval_view(2), 2), 0.0);
}

TEST_F(FunctionEval, Parameters) {
    using V = std::vector<double>;
    const std::int32_t a = define("a", {4.0});
    const std::int32_t v = define("v", {1.0, 2.0, 3.0});
    define("i", {2.0});
    EXPECT_EQ(values("%a+1"), (V{5}));
    EXPECT_EQ(values("%v*2"), (V{2, 4, 6}));
    EXPECT_EQ(values("%v+%v"), (V{2, 4, 6}));
    EXPECT_EQ(values("%v(3)"), (V{3}));
    EXPECT_EQ(values("%v(%i)"), (V{2}));
    EXPECT_EQ(values("%v(%i+1)*10"), (V{30})); // index computed at run time
    EXPECT_EQ(values("dot(%v,%v)"), (V{14}));
    EXPECT_EQ(values("cross(%v,1,0,0)"), (V{0, 3, -2}));

    // Values are read at evaluation, not at compilation.
    function_compile(2, std::string("%a*x"));
    at(ip_parm_value, 20 * (a - 1) + 1) = 10.0;
    EXPECT_EQ(function_eval_value(2, 2), 30.0);

    // A computed index outside the parameter stops the run.
    at(ip_parm_value, 20 * (v - 1) + 1) = 1.0;
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            msg_context_set(76, 1, 0, 0);
            values("%v(%i+5)");
        },
        ::testing::ExitedWithCode(1), "Undefined variable\n v");
}

TEST_F(FunctionEval, StringParameter) {
    const std::int32_t s = define("s", {97.0, 98.0, 99.0});
    at(ip_parm_type, s) = kParmTypeText;
    function_compile(2, std::string("%s+1"));
    double out[20] = {};
    for (double& o : out)
        o = -1.0;
    function_result_count = 0;
    function_eval(2, EvalBuffer{out, nullptr, 20}, 0, 0, 0, 0, 0);
    EXPECT_EQ(function_result_count, 20);
    EXPECT_EQ(out[0], 97.0);
    EXPECT_EQ(out[2], 99.0);
    EXPECT_EQ(out[3], 0.0);
    EXPECT_EQ(out[19], 0.0);
    EXPECT_EQ(at(ip_parm_used, s), 1);
}

TEST_F(FunctionEval, Lists) {
    using L = std::vector<std::int32_t>;
    EXPECT_EQ(list("1..4, 7"), (L{1, 2, 3, 4, 7}));
    EXPECT_EQ(list("5..3"), (L{5}));
    EXPECT_EQ(list("1..10", 3), (L{1, 2, 3}));
    EXPECT_EQ(list("-3, 5..6, -8"), (L{-3, 5, 6, -8}));
    EXPECT_EQ(list("2.6, 1+1"), (L{3, 2}));
    // A range to a huge bound stops at the buffer's end.
    EXPECT_EQ(list("1..2000000000").size(), 100u);
}

TEST_F(FunctionEval, Conditions) {
    using L = std::vector<std::int32_t>;
    EXPECT_EQ(list("(1 > 2) || (3 == 3)"), (L{1}));
    EXPECT_EQ(list("(1<2)&&(3>4)"), (L{}));
    EXPECT_EQ(list("(1<2)||(3>4)"), (L{1}));
    EXPECT_EQ(list("x+1 >= 4 && x != 2"), (L{1}));
    EXPECT_EQ(list("x*2 < 5"), (L{}));
    EXPECT_EQ(list("y < -1"), (L{1}));
    EXPECT_EQ(list("(x > 1) && ((y < 0) || (x > 5))"), (L{1}));
}

TEST_F(FunctionEval, CacheAtOneTime) {
    time_data[kCurrentTime] = 1.0; // later than the start time
    time_data[kTimeStep] = 0.5;
    function_compile(3, std::string("x*2"));
    eval_record_int(3, 4) = 2; // scalar function
    EXPECT_EQ(function_eval_value(3), 6.0);
    eval_context[kContextPoint] = 5.0;
    eval_result_count = -7;
    EXPECT_EQ(function_eval_value(3), 6.0); // the stored value
    EXPECT_EQ(eval_result_count, -7);
    EXPECT_EQ(function_eval_value(3, 1), 10.0); // forced
    EXPECT_EQ(eval_record_real(3, 2), 10.0);
    // The rate over the step is kept beside the value.
    time_data[kCurrentTime] = 1.5;
    eval_context[kContextPoint] = 6.0;
    EXPECT_EQ(function_eval_value(3), 12.0);
    EXPECT_EQ(eval_record_real(3, 4), (12.0 - 10.0) / 0.5);
    EXPECT_EQ(eval_record_real(3, 6), 1.5);

    // A field function is evaluated at every call.
    eval_record_int(3, 4) = 3;
    eval_context[kContextPoint] = 7.0;
    EXPECT_EQ(function_eval_value(3), 14.0);

    // At the start time a scalar function is evaluated at every call.
    time_data[kCurrentTime] = 0.0;
    eval_record_int(3, 4) = 2;
    eval_context[kContextPoint] = 1.0;
    EXPECT_EQ(function_eval_value(3), 2.0);
    eval_context[kContextPoint] = 2.0;
    EXPECT_EQ(function_eval_value(3), 4.0);

    // A literal without records stores nothing.
    function_compile(4, std::string("2.5"));
    time_data[kCurrentTime] = 2.0;
    EXPECT_EQ(function_eval_value(4), 2.5);
    EXPECT_EQ(eval_result_count, 1);
    EXPECT_EQ(eval_record_real(4, 2), 0.0);
}

TEST_F(FunctionEval, RunningIntegrals) {
    function_compile(3, std::string("1"));
    eval_record_int(3, 7) = 1;
    time_data[kTimeStep] = 0.1;
    time_data[kCurrentTime] = 0.1;
    EXPECT_DOUBLE_EQ(function_eval_value(3), 0.1);
    EXPECT_DOUBLE_EQ(function_eval_value(3), 0.1); // same time: the stored sum
    time_data[kCurrentTime] = 0.2;
    EXPECT_DOUBLE_EQ(function_eval_value(3), 0.2);
    EXPECT_DOUBLE_EQ(function_eval_value(3, 1), 0.3); // forced: integrates again

    // A double integral of the constant 2 with records.
    function_compile(4, std::string("x-1"));
    eval_record_int(4, 7) = 2;
    time_data[kTimeStep] = 1.0;
    for (int i = 1; i <= 3; ++i) {
        time_data[kCurrentTime] = i;
        function_eval_value(4);
    }
    EXPECT_DOUBLE_EQ(eval_record_real(4, 4), 6.0);  // first integral 2 + 2 + 2
    EXPECT_DOUBLE_EQ(eval_record_real(4, 2), 12.0); // 2 + 4 + 6
}

TEST_F(FunctionEval, UnitsOfInlineParameters) {
    current_unit_system = 2; // MMTONS model
    unit_systems_init();
    const std::int32_t len = define("len", {1.0});
    at(ip_parm_unit, 2 * (len - 1) + 1) = 2; // length
    at(ip_parm_unit, 2 * (len - 1) + 2) = 1; // written in SI
    convert_from_system = 2;
    EXPECT_DOUBLE_EQ(value("%len+0", 1), 1000.0); // slot 1 at the start time: command units
    EXPECT_DOUBLE_EQ(value("%len+0", 2), 1.0);
    current_unit_system = 0;
    convert_from_system = 0;
}

// Function references through the curve table, standing in here: user id 10 + k is slot k.
std::int32_t test_curve_index(std::int32_t id) {
    return id >= 13 && id <= 15 ? id - 10 : 0;
}
double test_curve_value(std::int32_t k, double) {
    return function_eval_value(k);
}

class FunctionReferences : public FunctionEval {
  protected:
    void SetUp() override {
        FunctionEval::SetUp();
        eval_services.curve_index = test_curve_index;
        eval_services.curve_value = test_curve_value;
        for (std::int32_t k = 3; k <= 5; ++k) {
            eval_record_int(k, 1) = 10 + k;
            eval_record_int(k, 4) = 2;
        }
        data_phase = 0;
        time_data[kCurrentTime] = 1.0;
    }
};

TEST_F(FunctionReferences, ValuesKindsAndTheReadingPhase) {
    function_compile(3, std::string("fcn(14)+1"));
    function_compile(4, std::string("x*2"));
    EXPECT_EQ(function_eval_value(3), 7.0);
    EXPECT_EQ(eval_last_function_ref, 14);
    // Referring to a field function makes a field function.
    eval_record_int(4, 4) = 3;
    function_eval_value(3, 1);
    EXPECT_EQ(eval_record_int(3, 4), 3);

    // While the command files are read a reference is only recorded.
    data_phase = -1;
    EXPECT_EQ(value("fcn(14)"), -14.0);
    EXPECT_EQ(value("fld(9)"), 0.0);
    EXPECT_EQ(eval_last_function_ref, -9);
}

TEST_F(FunctionReferences, SelfReferenceReadsTheStoredValue) {
    function_compile(3, std::string("fcn(13)+1"));
    eval_record_real(3, 2) = 41.0;
    EXPECT_EQ(function_eval_value(3, 1), 42.0);
    EXPECT_EQ(function_eval_value(3, 1), 43.0);
}

TEST_F(FunctionReferences, ALoopOfReferencesStopsTheRun) {
    function_compile(3, std::string("fcn(14)+1"));
    function_compile(4, std::string("fcn(15)*2"));
    function_compile(5, std::string("fcn(13)-x"));
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            function_eval_value(3);
        },
        ::testing::ExitedWithCode(1),
        "Error: Functions refer to each other in a loop\n +Function IDs 13 -> 14 -> 15 -> 13");
}

TEST_F(FunctionReferences, UnknownIdStopsWithMessage275) {
    function_compile(3, std::string("fcn(99)"));
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            function_eval_value(3);
        },
        ::testing::ExitedWithCode(1),
        "Error in command \\*FUNCTION.*\n Invalid function/curve ID referenced in \\*FUNCTION "
        "with ID=13");
}

TEST_F(FunctionEval, RandomNumbersRepeatWithTheirSeed) {
    at(ip_parm_value, 1) = 7.0; // parameter "seed"
    std::vector<double> first;
    for (int i = 0; i < 3; ++i)
        first.push_back(value("rnd(5)"));
    random_generator_reset();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(value("rnd()"), first[static_cast<std::size_t>(i)]);
    for (const double r : first) {
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
    }
    EXPECT_NE(first[0], first[1]);
    EXPECT_EQ(generator_seeded, 1);
}

TEST_F(FunctionEval, ServicesAndModelDataNotInstalledStopClearly) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"xn(5)", "Error: Intrinsic function xn needs the model data"},
        {"wi", "Error: Intrinsic function wi needs the model data"},
        {"table(1,1,1)", "Error: Intrinsic function table needs the tables"},
        {"map(1,0,0,0)", "Error: Intrinsic function map needs the grid maps"},
        {"vol_geo(1)", "Error: Intrinsic function vol_geo needs the element faces"},
    };
    eval_services = EvalServices{}; // the evaluator on its own: no curve table, tables or maps
    data_phase = 0;
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                value(c.text);
            },
            ::testing::ExitedWithCode(1), c.message)
            << c.text;
    }
    // Without the curve table a reference cannot be looked up.
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            value("fcn(3)");
        },
        ::testing::ExitedWithCode(1), "Error: Intrinsic function fcn needs the curve table");
    // A geometry-skipping caller gets 0 without any face data.
    function_compile(2, std::string("vol_fs(1)"));
    double out = -1.0;
    function_eval(2, EvalBuffer{&out, nullptr, 1}, 0, 1, 2, 0, 0);
    EXPECT_EQ(out, 0.0);
}

// A material update publishes its own state without naming a point: "hist(k)" then reads
// context element 220 + k and "seff" element 211, while "sig_eff" stays the part intrinsic
// that takes a part id.
TEST_F(FunctionEval, HistReadsThePublishedStateUnlessAPointIsNamed) {
    eval_services = EvalServices{};
    data_phase = 0;
    eval_context[101] = 0.0;
    eval_context[222] = 7.5;
    eval_context[228] = -2.0;
    eval_context[211] = 300.0;
    EXPECT_EQ(value("hist(2)"), 7.5);
    EXPECT_EQ(value("1 - hist(8)*hist(2)"), 16.0);
    EXPECT_EQ(value("-hist(2) + 1"), -6.5);
    EXPECT_EQ(value("seff/hist(2)"), 40.0);
    EXPECT_EQ(value("hist(900)"), 0.0); // beyond the context: nothing to read
    for (const char* text : {"hist(2)", "sig_eff(1)"}) {
        EXPECT_EXIT(
            {
                pooltest::stdout_to_stderr();
                eval_context[101] = 4.0; // a point whose history only the model can read
                value(text);
            },
            ::testing::ExitedWithCode(1), "needs the model data")
            << text;
    }
}

double text_cell(const double*, std::int32_t, double* text) {
    text[0] = 'o';
    text[1] = 'k';
    return kEvalTextCellMarker;
}

TEST_F(FunctionEval, TextCellOfATableEndsTheCall) {
    eval_services.table_value = text_cell;
    function_compile(2, std::string("table(1,2,3)+5"));
    double out[21] = {};
    function_eval(2, EvalBuffer{out, nullptr, 21}, 0, 0, 2, 0, 0);
    EXPECT_EQ(out[0], kEvalTextCellMarker);
    EXPECT_EQ(out[1], 'o');
    EXPECT_EQ(out[2], 'k');
}

TEST_F(FunctionEval, CountModeKeepsWhatTheOperationsWrote) {
    function_compile(2, std::string("dot((1,2),(3,4))*2"));
    double out[4] = {};
    function_eval(2, EvalBuffer{out, nullptr, 4}, 0, 0, 2, 2, 0);
    EXPECT_EQ(out[0], 11.0);
    EXPECT_EQ(eval_result_count, 2);
    // A one-element buffer receives one value of a three-value result.
    function_compile(2, std::string("1,2,3"));
    double one[2] = {0.0, -1.0};
    function_eval(2, EvalBuffer{one, nullptr, 1}, 0, 0, 2, 0, 0);
    EXPECT_EQ(one[0], 1.0);
    EXPECT_EQ(one[1], -1.0);
    EXPECT_EQ(eval_result_count, 3);
}

TEST_F(FunctionEval, EvaluationAllocatesNothing) {
    function_compile(3, std::string("220.0e6 + 150.0e6*epsp^0.2 + min(x, 2)*sin(t)"));
    eval_record_int(3, 4) = 3;
    double sum = 0.0;
    const long before = allocations.load();
    for (int i = 0; i < 1000; ++i) {
        eval_context[kContextPlasticStrain] = 0.001 * i;
        sum += function_eval_value(3);
    }
    EXPECT_EQ(allocations.load(), before);
    EXPECT_GT(sum, 0.0);
}

// A worker thread evaluates with its own context values while the main thread evaluates the
// same function with others, and leaves the cache words and the main thread's result shape
// alone. Run under ThreadSanitizer, this also shows that they share nothing they write.
TEST_F(FunctionReferences, AWorkerEvaluatesInItsOwnContextAndStoresNothing) {
    time_data[kCurrentTime] = 2.0;
    function_compile(3, std::string("pres*2 + fcn(14)"));
    function_compile(4, std::string("T + 1"));
    eval_record_real(3, 2) = -5.0; // a value stored for this time by the main thread
    eval_record_real(3, 6) = 2.0;
    eval_record_real(4, 2) = -6.0;
    eval_record_real(4, 6) = 2.0;
    eval_context[kContextPressure] = 100.0;
    eval_context[kContextTemperature] = 10.0;
    eval_result_count = -3;

    double worker_sum = 0.0;
    std::thread worker([&] {
        EvalWorkerContext own;
        own.values[kContextPressure] = 1.0;
        own.values[kContextTemperature] = 20.0;
        const EvalWorkerScope scope(own);
        EXPECT_TRUE(eval_on_worker());
        for (int i = 0; i < 2000; ++i)
            worker_sum += function_eval_value(3);
    });
    double main_sum = 0.0;
    for (int i = 0; i < 2000; ++i)
        main_sum += function_eval_value(4, 2);
    worker.join();
    EXPECT_FALSE(eval_on_worker());
    // The worker's pres and T, evaluated anew at each call instead of the stored -5.
    EXPECT_EQ(worker_sum, 2000 * (1.0 * 2 + 21.0));
    EXPECT_EQ(main_sum, 2000 * 11.0);
    EXPECT_EQ(eval_record_real(3, 2), -5.0);
    EXPECT_EQ(eval_record_real(4, 2), -6.0);
    EXPECT_EQ(eval_record_int(3, 4), 2); // the referenced kind is not merged in
    EXPECT_EQ(eval_context[kContextPressure], 100.0);
}

// What only the main thread may do stops a worker's evaluation through the stop of its thread
// (the contact task carries it out after its wait).
TEST_F(FunctionEval, RandomNumbersStopOnAWorker) {
    function_compile(3, std::string("rnd(1)"));
    static int stopped = 0;
    stopped = 0;
    std::thread worker([] {
        program_exit_thread_intercept([](int code) {
            stopped = code;
            throw 1;
        });
        EvalWorkerContext own;
        const EvalWorkerScope scope(own);
        try {
            function_eval_value(3, 2);
        } catch (int) {
        }
        program_exit_thread_intercept(nullptr);
    });
    worker.join();
    EXPECT_EQ(stopped, 1);
}

} // namespace
