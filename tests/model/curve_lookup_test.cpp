// Look-ups in the curve table: interpolation and extrapolation, the stored value and slope,
// the per-cycle refresh, inverse look-ups, integrals and the scans over the pairs.

#include "curve_fixture.hpp"

#include "core/run_phase.hpp"
#include "model/feature_counts.hpp"
#include "model/function_discretize.hpp"
#include "model/id_maps.hpp"
#include "model/part_reals.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tervane;

namespace {

class CurveLookup : public modeltest::CurveFixture {};

TEST_F(CurveLookup, InterpolatesAndExtrapolatesAndStoresTheSegmentSlope) {
    const std::int32_t n = add_pairs(5, {{0.0, 0.0}, {1.0, 10.0}, {2.0, 10.0}, {4.0, 0.0}});
    struct Case {
        double x, value, slope;
    } cases[] = {
        {-1.0, -10.0, 10.0},                    // before the first pair: first segment extended
        {0.5, 5.0, 10.0},    {1.0, 10.0, 10.0}, // an inner abscissa belongs to the segment below
        {1.5, 10.0, 0.0},    {3.0, 5.0, -5.0},
        {6.0, -10.0, -5.0}, // beyond the last pair: last segment extended
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(curve_value(n, c.x), c.value) << "x = " << c.x;
        EXPECT_DOUBLE_EQ(real(n, 2), c.value);
        EXPECT_DOUBLE_EQ(real(n, 4), c.slope) << "x = " << c.x;
        EXPECT_DOUBLE_EQ(curve_interp(n, c.x), c.value);
    }
    // The thread-safe look-up leaves the stored value alone.
    curve_value(n, 0.5);
    EXPECT_DOUBLE_EQ(curve_interp(n, 3.0), 5.0);
    EXPECT_DOUBLE_EQ(real(n, 2), 5.0);
    EXPECT_DOUBLE_EQ(real(n, 4), 10.0);
}

TEST_F(CurveLookup, EntriesWithoutPairsOrWithOnePairReadNothingBeyondThem) {
    add_pairs(1, {{0.0, 1.0}, {1.0, 2.0}});
    const std::int32_t none = add_pairs(2, {});
    const std::int32_t one = add_pairs(3, {{2.0, 7.0}});
    add_pairs(4, {{5.0, 100.0}, {6.0, 200.0}});
    EXPECT_EQ(curve_value(none, 0.5), 0.0);
    EXPECT_EQ(curve_interp(none, 0.5), 0.0);
    EXPECT_EQ(curve_value(one, -3.0), 7.0);
    EXPECT_EQ(real(one, 4), 0.0);
    EXPECT_EQ(curve_interp(one, 9.0), 7.0);
    EXPECT_EQ(curve_integral(one, 0.0, 2.0), 14.0);
}

TEST_F(CurveLookup, IndexOfUserIdsAndValidIndices) {
    add_pairs(7, {{0.0, 0.0}, {1.0, 1.0}});
    add_function(3, "2", kCurveScalarFunction);
    EXPECT_EQ(curve_index(7, 0), 1);
    EXPECT_EQ(curve_index(3, 0), 2);
    for (std::int32_t id : {0, -1, 4, 8, 1000})
        EXPECT_EQ(curve_index(id, 0), 0) << id;
    EXPECT_EQ(curve_i2u(2), 3);

    data_phase = 1;
    EXPECT_TRUE(curve_index_valid(1));
    EXPECT_FALSE(curve_index_valid(2)); // only the curves exist while the build is early
    data_phase = 0;
    EXPECT_TRUE(curve_index_valid(2));
    EXPECT_FALSE(curve_index_valid(3));
    EXPECT_FALSE(curve_index_valid(0));
}

TEST_F(CurveLookup, UnknownIdWithKeywordStopsWithMessage10) {
    add_pairs(7, {{0.0, 0.0}, {1.0, 1.0}});
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            curve_index(8, 23);
        },
        ::testing::ExitedWithCode(1), "Invalid curve/function ID");
}

TEST_F(CurveLookup, FunctionEntriesEvaluateAndFieldBoundEntriesReadTheField) {
    const std::int32_t f = add_function(9, "3*t+1", kCurveScalarFunction);
    time_data[kCurrentTime] = 2.0;
    eval_context[kContextTime] = 2.0;
    EXPECT_DOUBLE_EQ(curve_value(f, 123.0), 7.0); // x is not used
    eval_context[kContextTime] = 4.0;
    EXPECT_DOUBLE_EQ(curve_value(f, 0.0), 7.0);        // cached for this time
    EXPECT_DOUBLE_EQ(curve_value_fresh(f, 0.0), 13.0); // evaluated anew

    word(f, 6) = 2;
    eval_context[kContextFieldBase + 2] = 42.0;
    EXPECT_DOUBLE_EQ(curve_value(f, 0.0), 42.0);
    data_phase = 1; // while the commands are read the function itself answers
    EXPECT_DOUBLE_EQ(curve_value_fresh(f, 0.0), 13.0);
}

// A material's function: its table while the GPU may take the element work, else itself.
TEST_F(CurveLookup, MaterialFunctionsUseTheirTableWhileTheGpuMayTakeTheElements) {
    const std::int32_t f = add_function(9, "2*epsp", kCurveScalarFunction);
    db_resize(ip_function_disc_i2l, 0, f);
    db_resize(ip_function_idisc, 0, kDiscIntWords);
    db_resize(ip_function_rdisc, 0, kDiscRealWords);
    db_resize(ip_function_vdisc, 0, 2);
    at(ip_function_idisc, 4) = 2; // two points over epsp 0..1 holding 5 and 6
    at(ip_function_idisc, 12) = kContextPlasticStrain;
    at(ip_function_idisc, 16) = 1;
    at(ip_function_rdisc, 5) = 1.0;
    at(ip_function_vdisc, 1) = 5.0;
    at(ip_function_vdisc, 2) = 6.0;
    eval_context[kContextPlasticStrain] = 0.5;
    gpu_element_switch = 1;
    EXPECT_DOUBLE_EQ(function_value_disc(f), 1.0); // no record for the entry yet
    at(ip_function_disc_i2l, f) = 1;
    EXPECT_DOUBLE_EQ(function_value_disc(f), 5.5);
    gpu_element_switch = 0;
    EXPECT_DOUBLE_EQ(function_value_disc(f), 1.0);
    gpu_element_switch = 1;
}

TEST_F(CurveLookup, UpdateAllRefreshesCurvesAndScalarFunctionsAtTheCurrentTime) {
    const std::int32_t c = add_pairs(1, {{0.0, 0.0}, {10.0, 20.0}});
    const std::int32_t s = add_function(2, "t*t", kCurveScalarFunction);
    const std::int32_t p = add_function(3, "t+100", kCurveFieldFunction);
    const std::int32_t integral = add_pairs(0, {{0.0, 0.0}, {10.0, 5.0}});
    curve_count = 1;
    function_count = 2;
    (void)integral;
    word(s, 5) = 1;
    time_data[kCurrentTime] = 3.0;
    curve_update_all();
    EXPECT_DOUBLE_EQ(real(c, 2), 6.0);
    EXPECT_DOUBLE_EQ(real(c, 4), 2.0);
    EXPECT_DOUBLE_EQ(real(s, 2), 9.0);
    EXPECT_DOUBLE_EQ(eval_context[kContextTime], 3.0);
    EXPECT_EQ(real(p, 2), 0.0);        // field functions are evaluated where they are used
    EXPECT_EQ(real(integral, 2), 0.0); // integral copies are not refreshed

    curve_step_flags_reset();
    EXPECT_EQ(word(s, 5), 0);
}

TEST_F(CurveLookup, InverseInPairsAndByMarchingAFunction) {
    const std::int32_t c = add_pairs(1, {{0.0, 0.0}, {1.0, 10.0}, {3.0, 20.0}});
    double x = -7.0;
    EXPECT_DOUBLE_EQ(curve_inverse(c, 15.0, 0.0, 0, x), 5.0);
    EXPECT_DOUBLE_EQ(x, 2.0);
    curve_inverse_tab(c, 25.0, x);
    EXPECT_DOUBLE_EQ(x, 4.0); // extrapolated on the last segment

    const std::int32_t f = add_function(2, "2*epsp", kCurveFieldFunction);
    x = 0.0;
    const double slope = curve_inverse(f, 1.0, 0.01, kContextPlasticStrain, x);
    EXPECT_NEAR(x, 0.5, 1e-9);
    EXPECT_NEAR(slope, 2.0, 1e-9);
    x = 1.0; // downwards
    curve_inverse(f, 0.5, 0.01, kContextPlasticStrain, x);
    EXPECT_NEAR(x, 0.25, 1e-9);
    double unchanged = 3.0;
    curve_inverse_tab(f, 1.0, unchanged);
    EXPECT_EQ(unchanged, 3.0);
}

TEST_F(CurveLookup, InverseOfAFlatFunctionStopsWithMessage79) {
    const std::int32_t f = add_function(2, "5", kCurveFieldFunction);
    double x = 0.0;
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            // Within tolerance at once: no change.
            curve_inverse(f, 5.001, 0.1, kContextPlasticStrain, x);
        },
        ::testing::ExitedWithCode(1), "monotonically increasing stress-strain curve");
}

TEST_F(CurveLookup, InverseThatNeverReachesTheTargetStopsAfterABoundedMarch) {
    const std::int32_t f = add_function(2, "0-epsp", kCurveFieldFunction);
    double x = 0.0;
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            curve_inverse(f, 1.0, 0.1, kContextPlasticStrain, x);
        },
        ::testing::ExitedWithCode(1), "Function ID 2 does not reach the value 1");
}

// The integral of the piecewise-linear function with extended end segments, by fine
// trapezoids of the interpolation.
double reference_integral(std::int32_t n, double a, double b) {
    const int steps = 200000;
    const double h = (b - a) / steps;
    double s = 0.0;
    for (int i = 0; i < steps; ++i)
        s += 0.5 * h * (curve_interp(n, a + i * h) + curve_interp(n, a + (i + 1) * h));
    return s;
}

TEST_F(CurveLookup, IntegralOverAnyIntervalIncludingTheExtendedEnds) {
    const std::int32_t n = add_pairs(1, {{1.0, 2.0}, {2.0, 4.0}, {4.0, 0.0}, {5.0, 1.0}});
    const double intervals[][2] = {{1.0, 5.0},  {1.5, 3.0},  {-2.0, 0.5}, {-1.0, 3.0},
                                   {6.0, 8.0},  {4.5, 9.0},  {-3.0, 9.0}, {2.0, 2.0},
                                   {2.5, 2.75}, {5.5, 5.75}, {0.0, 1.0}};
    for (const auto& ab : intervals)
        EXPECT_NEAR(curve_integral(n, ab[0], ab[1]), reference_integral(n, ab[0], ab[1]), 1e-7)
            << "[" << ab[0] << ", " << ab[1] << "]";
    const std::int32_t f = add_function(2, "1", kCurveScalarFunction);
    EXPECT_EQ(curve_integral(f, 0.0, 1.0), 0.0);
}

TEST_F(CurveLookup, ScansOverThePairs) {
    const std::int32_t c = add_pairs(4, {{-1.0, 3.0}, {0.0, 0.0}, {2.0, 8.0}, {3.0, 8.0}});
    const std::int32_t neg = add_pairs(6, {{1.0, -3.0}, {2.0, -1.0}});
    const std::int32_t f = add_function(8, "1", kCurveScalarFunction);

    EXPECT_EQ(curve_x_of_max(c), 2.0); // the first of two equal maxima
    EXPECT_EQ(curve_first_zero_x(c), 0.0);
    EXPECT_EQ(curve_first_zero_x(neg), 1.0e20);
    EXPECT_EQ(curve_y_max(c), 8.0);
    EXPECT_EQ(curve_y_max(neg), 0.0);
    EXPECT_EQ(curve_max_secant(c), 4.0); // x = 0 is passed over
    EXPECT_EQ(curve_max_secant(neg), 0.0);
    EXPECT_EQ(curve_max_slope(c), 4.0);
    EXPECT_EQ(curve_max_slope(neg), 2.0);
    EXPECT_EQ(curve_max_slope(f), 0.0);

    double lo = 0.0, hi = 0.0;
    curve_y_range_in(c, -1.0, 2.0, lo, hi); // the first pair is never taken
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 8.0);
    curve_y_range_in(c, 10.0, 20.0, lo, hi);
    EXPECT_EQ(lo, 1.0e20);
    EXPECT_EQ(hi, -1.0e20);
    curve_y_range_in(f, -1.0, 2.0, lo, hi);
    EXPECT_EQ(lo, 1.0e20);

    EXPECT_EQ(curve_last_x(4), 3.0);
    for (std::int32_t id : {8, 5, 9, 0, 10000})
        EXPECT_EQ(curve_last_x(id), 1.0e20) << id;
    double x = -1.0, y = -1.0;
    curve_last_pair(c, x, y);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 8.0);
    curve_last_pair(f, x, y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(curve_x_of_max(f), 1.0e20);
}

TEST_F(CurveLookup, ScanThresholdFindsWhereTheQuotientFallsBelowTheMean) {
    // y = x: the quotient 1 falls below the mean ordinate once x passes 1.
    const std::int32_t rising = add_pairs(1, {{0.0, 0.0}, {2.0, 2.0}});
    EXPECT_NEAR(curve_scan_threshold(rising), 1.0005, 1e-6);
    // y = 1 + 4x: the mean passes 4 at x = 0.75.
    const std::int32_t steep = add_pairs(2, {{0.0, 1.0}, {2.0, 9.0}});
    EXPECT_NEAR(curve_scan_threshold(steep), 0.7505, 1e-6);
    // Falling, then rising above its mean again: the early threshold is withdrawn.
    const std::int32_t dip = add_pairs(3, {{0.0, 1.0}, {1.0, 0.0}, {2.0, 0.5}});
    EXPECT_EQ(curve_scan_threshold(dip), 1.0e20);
}

TEST_F(CurveLookup, ContextValuesAndPartCachesAreSet) {
    const std::int32_t f = add_function(1, "p+epsp+sigy0+T+dmg", kCurveFieldFunction);
    EXPECT_DOUBLE_EQ(curve_value_in_context(f, 0.0, 1.0, 2.0, 4.0, 8.0, 16.0), 31.0);

    db_resize(ip_part_rdata, 0, 2 * kPartRealWords);
    part_real(1, PartReal::cached_mass) = 3.0;
    part_real(2, PartReal::cached_added_mass) = 4.0;
    part_real(2, PartReal::cached_damage) = 5.0;
    part_real(2, PartReal::cached_damage + 1) = 6.0;
    part_step_reset();

    // "fuser": node 12 is internal node 2, moving with x-velocity 3.
    db_resize(ip_node_u2i, 0, 12);
    at(ip_node_u2i, 12) = 2;
    node_id_max = 12;
    db_resize(ip_node_velo, 0, 6);
    at(ip_node_velo, 4) = 3.0;
    EXPECT_EQ(function_node_operand(1, 7.0, 2.0, 5.0), 7.0);
    EXPECT_EQ(function_node_operand(2, 12.0, 2.0, 5.0), 30.0);
    EXPECT_EQ(function_node_operand(3, 12.0, 2.0, 5.0), 0.0);
    node_id_max = 0;
    EXPECT_EQ(part_real(1, PartReal::cached_mass), 0.0);
    EXPECT_EQ(part_real(2, PartReal::cached_added_mass), 0.0);
    EXPECT_EQ(part_real(2, PartReal::cached_damage), -1.0);
    EXPECT_EQ(part_real(2, PartReal::cached_damage + 1), 6.0); // not a cache: left alone
}

} // namespace
