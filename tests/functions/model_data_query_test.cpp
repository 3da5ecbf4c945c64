// The evaluator's side of the model-data intrinsics: what it hands the model (code, operands,
// the function's id), what it does with the answer (a value, or the operand left in place),
// the signs and result slots of "hist", "fuser" and "hists", the main-thread rule, and the
// load models it computes itself.

#include "function_fixture.hpp"

#include "core/pool_fixture.hpp"
#include "core/run_phase.hpp"
#include "core/units.hpp"
#include "functions/expression_parser.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tervane;
using modeltest::FunctionFixture;

struct Seen {
    std::int32_t code = 0, function_id = 0;
    std::vector<double> args;
};
std::vector<Seen> seen;
double answer = 0.0;
bool answers = true;

bool fake_model(const ModelDataQuery& q, double& y) {
    seen.push_back({q.code, q.function_id, std::vector<double>(q.args, q.args + q.count)});
    y = answer;
    return answers;
}

class ModelDataQueries : public FunctionFixture {
  protected:
    void SetUp() override {
        FunctionFixture::SetUp();
        eval_services.model_data = fake_model;
        seen.clear();
        answer = 0.0;
        answers = true;
        data_phase = 0;
        eval_record_int(2, 1) = 77; // the user id of the function in slot 2
    }
};

TEST_F(ModelDataQueries, OperandsAndTheFunctionIdGoToTheModel) {
    struct Case {
        const char* text;
        std::int32_t code;
        std::vector<double> args;
    };
    const Case cases[] = {
        {"xn(5)", 203, {5}},
        {"fc(2+1)", 213, {3}},
        {"wi", 250, {}},
        {"epsp_part(3, 1)", 486, {3, 1}},
        {"crr_part(4, 2, 1e-3)", 606, {4, 2, 1e-3}},
        {"dist_surf(0, 0, -1)", 242, {0, 0, -1}},
        {"hists(6, 2)", 491, {6, 2}},
    };
    answer = 2.5;
    for (const Case& c : cases) {
        seen.clear();
        EXPECT_EQ(value(c.text), 2.5) << c.text;
        ASSERT_EQ(seen.size(), 1u) << c.text;
        EXPECT_EQ(seen[0].code, c.code) << c.text;
        EXPECT_EQ(seen[0].function_id, 77) << c.text;
        EXPECT_EQ(seen[0].args, c.args) << c.text;
    }
}

TEST_F(ModelDataQueries, AnUnansweredOperandStaysInPlace) {
    answers = false;
    EXPECT_EQ(value("xn(5)"), 5.0);
    EXPECT_EQ(value("1e-7 + 0.0*xn(1)"), 1e-7);
    EXPECT_EQ(value("2*fxr(3) + 1"), 7.0);
}

TEST_F(ModelDataQueries, SignsAndResultSlotsOfTheRecordsThatNegateThemselves) {
    answer = 4.0;
    eval_context[101] = 3.0; // a point named: the model reads its history
    EXPECT_EQ(value("-hist(1)"), -4.0);
    EXPECT_EQ(value("-hists(2, 1) + 10"), 6.0);
    EXPECT_EQ(value("-fuser(2, 7, 2, 3)"), -4.0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].args, (std::vector<double>{2, 7, 2, 3}));
    // Mode 1 is the evaluator's own, mode 3 is nothing; neither asks the model.
    seen.clear();
    EXPECT_EQ(value("fuser(1, 9.5, 2, 3)"), 9.5);
    EXPECT_EQ(value("fuser(3, 9.5, 2, 3)"), 0.0);
    data_phase = 1;
    EXPECT_EQ(value("fuser(1, 9.5)"), 0.0);
    EXPECT_TRUE(seen.empty());
    // Face values of the point, gated by the build.
    eval_context[252] = 8.0;
    eval_context[263] = 9.0;
    EXPECT_EQ(value("face_val0(2) + face_val(3)"), 0.0);
    data_phase = 0;
    EXPECT_EQ(value("face_val0(2) + face_val(3)"), 17.0);
}

TEST_F(ModelDataQueries, TheModelIsReadOnTheMainThreadOnly) {
    function_compile(2, std::string("xn(1) + airy(10, 2, 3, 9.81)"));
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            EvalWorkerContext own;
            const EvalWorkerScope scope(own);
            function_eval_value(2, 2);
        },
        ::testing::ExitedWithCode(1), "Intrinsic function xn needs the main thread");
    // The load models read only their arguments and the context: a worker computes them.
    EvalWorkerContext own;
    own.values[165] = 0.5;
    const EvalWorkerScope scope(own);
    function_compile(3, std::string("airy(10, 2, 3, 9.81)"));
    EXPECT_NEAR(function_eval_value(3, 2), 0.600083140676563, 1e-14);
}

TEST_F(ModelDataQueries, AiryWaveElevationAndVelocities) {
    eval_context[165] = 0.5;
    eval_context[155] = 0.5, eval_context[156] = 0.2, eval_context[157] = -0.1;
    eval_context[159] = 0.6, eval_context[160] = 0.0, eval_context[161] = 0.8;
    // Reference values from the wave formulas: k = 2 pi / L, w = sqrt(g k).
    EXPECT_NEAR(value("airy(10, 2, 3, 9.81)"), 0.600083140676563, 1e-14);
    EXPECT_NEAR(value("airy_vp(10, 2, 3, -1, 9.81)"), 1.0595105811485215, 1e-13);
    EXPECT_NEAR(value("airy_vn(10, 2, 3, -1, 9.81)"), -0.4157063486891129, 1e-13);
    // Above the surface the particles have no velocity.
    EXPECT_EQ(value("airy_vp(10, 2, 3, 0.7, 9.81)"), 0.0);
    EXPECT_EQ(value("airy_vn(10, 2, 3, 0.7, 9.81)"), 0.0);
    // A wave of no length gives a finite value.
    EXPECT_TRUE(std::isfinite(value("airy(0, 2, 3, 9.81)")));
    EXPECT_TRUE(seen.empty());
}

TEST_F(ModelDataQueries, BuriedChargeLoad) {
    current_unit_system = 1;
    current_unit_factors.fill(1.0);
    const auto at_point = [](double x, double y, double z, double nz, double t, double dist) {
        eval_context[152] = x, eval_context[153] = y, eval_context[154] = z;
        eval_context[159] = 0.0, eval_context[160] = 0.0, eval_context[161] = nz;
        eval_context[165] = t;
        eval_context[167] = dist;
    };
    // Reference values from the model's formulas: off the axis, and on it with a time scale.
    at_point(0.3, 0.4, 0.2, -1.0, 0.01, 0.0);
    EXPECT_NEAR(value("mine_dry(5, 0, 0, -0.5, 0)") / 60377.03393683622, 1.0, 1e-12);
    at_point(0.0, 0.0, 0.2, -1.0, 0.001, 0.1);
    EXPECT_NEAR(value("mine_dry(5, 0, 0, -0.5, 0, 2)") / 10606509.8377503, 1.0, 1e-12);
    EXPECT_EQ(impulse_intensity_switch, 2);
    // A face looking up, a point below the charge, a time before the arrival: no load.
    at_point(0.3, 0.4, 0.2, 1.0, 0.01, 0.0);
    EXPECT_EQ(value("mine_dry(5, 0, 0, -0.5, 0)"), 0.0);
    at_point(0.3, 0.4, -0.6, -1.0, 0.01, 0.0);
    EXPECT_EQ(value("mine_dry(5, 0, 0, -0.5, 0)"), 0.0);
    at_point(0.3, 0.4, 0.2, -1.0, 1e-5, 0.0);
    EXPECT_EQ(value("mine_dry(5, 0, 0, -0.5, 0)"), 0.0);
    EXPECT_TRUE(seen.empty());
    current_unit_system = 0;
    at_point(0.3, 0.4, 0.2, -1.0, 0.01, 0.0);
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            value("mine_dry(5, 0, 0, -0.5, 0)");
        },
        ::testing::ExitedWithCode(1), "mine_dry requires a unit system");
}

} // namespace
