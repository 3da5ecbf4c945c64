// The field version of the Johnson-Cook model evaluates its parameters at each integration
// point: a function of position gives every point its own value.

#include "model/element_fixture.hpp"

#include "materials/mat_jc.hpp"
#include "model/curves.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_table.hpp"
#include "core/run_phase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

using namespace tervane;

class JcFieldInit : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        db_resize(ip_lc_val, 0, 10);
        db_resize(ip_lc_u2i, 0, 10);
        function_table_reserve(2);
        eval_record_reserve(2);
        // Entry 1: a field function of the point's x coordinate.
        function_compile(1, "2e8 + 1e7*x");
        eval_record_int(1, 1) = 5;
        eval_record_int(1, 2) = 1;
        eval_record_int(1, 3) = 0;
        eval_record_int(1, 4) = kCurveFieldFunction;
        curve_entry_count = 1;
        function_count = 1;
        data_phase = 0;
    }
};

TEST_F(JcFieldInit, ParametersFollowThePointPosition) {
    std::array<double, 200> params{};
    std::array<std::int32_t, 200> ids{};
    params[1] = 200e9; // E
    params[2] = 0.3;
    params[6] = 1.0;    // A as a value: replaced by the function
    params[7] = 400e6;  // B as a value
    params[11] = 293.0; // T0
    ids[6] = 1;         // A is function entry 1
    std::array<double, 6> stiffness{};
    double lowest = 1e30, highest = -1e30;
    for (std::int32_t q = 1; q <= 8; ++q) {
        std::array<double, 22> h{};
        mat_jc_field_init(params.data(), ids.data(), h.data(), stiffness.data(), 2, q, kHexLinear);
        double xyz[3];
        ip_coord_(2, kHexLinear, q, xyz);
        EXPECT_DOUBLE_EQ(eval_context[kContextPoint], xyz[0]); // the evaluator's current point
        // At set-up the point is where it started: functions of "X", "Y", "Z" see it too.
        for (int c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(eval_context[kContextPoint0 + c], xyz[c]) << c;
        EXPECT_DOUBLE_EQ(h[3], 2e8 + 1e7 * xyz[0]) << q;
        EXPECT_DOUBLE_EQ(h[21], h[3]); // the static yield stress starts at A
        EXPECT_EQ(h[4], 400e6);
        EXPECT_EQ(h[18], 293.0);
        lowest = std::min(lowest, h[3]);
        highest = std::max(highest, h[3]);
    }
    // The second hexahedron spans x = 2..4: its points lie inside.
    EXPECT_GT(lowest, 2e8 + 1e7 * 2.0);
    EXPECT_LT(highest, 2e8 + 1e7 * 4.0);
    EXPECT_GT(highest - lowest, 1e6);
    EXPECT_DOUBLE_EQ(stiffness[0], 200e9 / 2.6);
    EXPECT_DOUBLE_EQ(stiffness[1], 200e9 / (3.0 - 1.8));
}

} // namespace
