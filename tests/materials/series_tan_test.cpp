// The inline tangent against the library's over its range, on both sides of its two switch
// points (0.6744 and pi/4), and the library's own value outside it.

#include "materials/series_tan.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace tervane {
namespace {

std::int64_t ulps_apart(double a, double b) {
    const auto ia = std::bit_cast<std::int64_t>(a), ib = std::bit_cast<std::int64_t>(b);
    return ia > ib ? ia - ib : ib - ia;
}

TEST(SeriesTan, WithinTwoUlpOfTheLibraryOverItsRange) {
    std::mt19937_64 rng(11);
    struct Span {
        double lo, hi;
    };
    // Tiny arguments, the plain series, the turned series, the reciprocal branch up to the
    // tangent fit's end (1.3377) and on towards the pole.
    const Span spans[] = {
        {0.0, 1e-6}, {0.0, 0.6744}, {0.6744, 0.7854}, {0.7853, 1.3377}, {1.3377, 1.5707}};
    std::int64_t worst = 0;
    for (const Span& span : spans) {
        std::uniform_real_distribution<double> u(span.lo, span.hi);
        for (int k = 0; k < 200000; ++k) {
            const double x = k % 2 == 0 ? u(rng) : -u(rng);
            const double t = series_tan(x);
            ASSERT_EQ(std::signbit(t), std::signbit(std::tan(x))) << x;
            worst = std::max(worst, ulps_apart(t, std::tan(x)));
        }
    }
    EXPECT_LE(worst, 2);
}

TEST(SeriesTan, ExactPointsAndTheLibraryOutsideItsRange) {
    EXPECT_EQ(series_tan(0.0), 0.0);
    EXPECT_TRUE(std::signbit(series_tan(-0.0)));
    EXPECT_LE(ulps_apart(series_tan(0.7853981633974483), 1.0), 1);
    const double outside[] = {1.5707963267948966, -1.5707963267948966, 2.0, -3.0, 100.0};
    for (double x : outside)
        EXPECT_EQ(series_tan(x), std::tan(x)) << x;
    EXPECT_TRUE(std::isnan(series_tan(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(series_tan(std::numeric_limits<double>::infinity())));
}

} // namespace
} // namespace tervane
