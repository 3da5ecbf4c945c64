// The inline tangent against the library's over its range, on both sides of its two switch
// points (0.6744 and pi/4), and the library's own value outside it.

#include "materials/series_tan.hpp"

#include "support/ulps.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace tervane {
namespace {

using testing::ulps_apart;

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

// The lane form gives each lane the scalar form's number, bit for bit: both lanes on the
// plain series, and lanes on different sides of the switch points (which takes the form that
// selects per lane).
TEST(SeriesTan, LanesMatchTheScalarForm) {
    std::mt19937_64 rng(5);
    struct Span {
        double lo, hi;
    };
    const Span spans[] = {{0.0, 1e-6}, {0.0, 0.6744}, {0.6744, 0.7854}, {0.7853, 1.5707}};
    for (const Span& a : spans) {
        for (const Span& b : spans) {
            std::uniform_real_distribution<double> ua(a.lo, a.hi), ub(b.lo, b.hi);
            for (int k = 0; k < 20000; ++k) {
                const Lanes<2> x = {k % 2 == 0 ? ua(rng) : -ua(rng),
                                    k % 3 == 0 ? -ub(rng) : ub(rng)};
                const Lanes<2> t = series_tan_lanes<2>(x);
                for (int q = 0; q < 2; ++q)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(t[q]),
                              std::bit_cast<std::uint64_t>(series_tan(x[q])))
                        << x[q];
            }
        }
    }
    const Lanes<2> edges = {0.6744, 0.7853981633974483};
    const Lanes<2> t = series_tan_lanes<2>(edges);
    EXPECT_EQ(t[0], series_tan(0.6744));
    EXPECT_EQ(t[1], series_tan(0.7853981633974483));
    const Lanes<2> zeros = {0.0, -0.0};
    const Lanes<2> tz = series_tan_lanes<2>(zeros);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(tz[1]), std::bit_cast<std::uint64_t>(-0.0));
}

} // namespace
} // namespace tervane
