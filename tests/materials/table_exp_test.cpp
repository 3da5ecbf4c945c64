// The inline exponential against the library's: within one unit in the last place over the
// range it covers, exact where the exponential is exact, and the library's own value outside.

#include "materials/table_exp.hpp"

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

TEST(TableExp, WithinOneUlpOfTheLibrary) {
    std::mt19937_64 rng(7);
    // Small arguments (the powers of stretches near 1), moderate ones and the ends of the
    // covered range, where the result nears the limits of the normal range.
    const double spans[] = {1e-8, 0.01, 1.0, 30.0, 699.9};
    std::int64_t worst = 0;
    for (double span : spans) {
        std::uniform_real_distribution<double> u(-span, span);
        for (int k = 0; k < 200000; ++k) {
            const double x = u(rng);
            worst = std::max(worst, ulps_apart(table_exp(x), std::exp(x)));
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(TableExp, ExactPointsAndTheLibraryOutsideItsRange) {
    EXPECT_EQ(table_exp(0.0), 1.0);
    EXPECT_EQ(table_exp(-0.0), 1.0);
    // Multiples of ln 2 / 128 land on table entries times powers of two.
    EXPECT_LE(ulps_apart(table_exp(std::log(2.0)), 2.0), 1);
    EXPECT_LE(ulps_apart(table_exp(-10.0 * std::log(2.0)), 1.0 / 1024.0), 1);
    const double outside[] = {700.0, -700.0, 709.7, -745.0, 800.0, -800.0};
    for (double x : outside)
        EXPECT_EQ(table_exp(x), std::exp(x)) << x;
    EXPECT_EQ(table_exp(std::numeric_limits<double>::infinity()),
              std::numeric_limits<double>::infinity());
    EXPECT_EQ(table_exp(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_TRUE(std::isnan(table_exp(std::numeric_limits<double>::quiet_NaN())));
}

// The lane form gives each lane the scalar form's number, bit for bit, whatever the other
// lane holds.
TEST(TableExp, LanesMatchTheScalarForm) {
    std::mt19937_64 rng(3);
    const double spans[] = {1e-8, 1.0, 30.0, 699.9};
    for (double span : spans) {
        std::uniform_real_distribution<double> u(-span, span);
        for (int k = 0; k < 100000; ++k) {
            const Lanes<2> x = {u(rng), -u(rng) * 0.5};
            const Lanes<2> y = table_exp_lanes<2>(x);
            for (int q = 0; q < 2; ++q)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(y[q]),
                          std::bit_cast<std::uint64_t>(table_exp(x[q])))
                    << x[q];
        }
    }
}

} // namespace
} // namespace tervane
