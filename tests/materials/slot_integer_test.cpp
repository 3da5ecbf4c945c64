// The inline rounding of slot switches agrees with std::lround, halves and the values just
// beside them included.

#include "materials/slot_integer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tervane {
namespace {

TEST(SlotInteger, RoundsAsLroundDoes) {
    // Ties go away from zero, so 2.5 gives 3 and -2.5 gives -3, where rounding to even would give
    // 2. For 0.49999999999999994, adding 0.5 already rounds to 1.0 in double, so truncating that
    // sum would give 1 instead of 0. The largest entries still round to values a 32-bit integer
    // holds.
    const double cases[] = {0.0,
                            -0.0,
                            0.5,
                            -0.5,
                            2.5,
                            -2.5,
                            0.49999999999999994,
                            -0.49999999999999994,
                            1.4999999999999998,
                            4503599627370495.5 / 4503599627370496.0, // just below 1
                            2147483646.5,
                            -2147483646.5,
                            2147483647.0,
                            -2147483648.0,
                            64.0,
                            -15.7};
    for (const double x : cases)
        EXPECT_EQ(slot_integer(x), static_cast<std::int32_t>(std::lround(x))) << x;

    std::mt19937_64 draw(7);
    std::uniform_real_distribution<double> spread(-3.0e4, 3.0e4);
    for (int n = 0; n < 20000; ++n) {
        // A uniform draw hardly ever hits a tie, so odd passes build one: -7.2 becomes -7 + 0.5 =
        // -6.5, which must give -7.
        const double x = n % 2 == 0 ? spread(draw) : std::round(spread(draw)) + 0.5;
        // Stops at the first mismatch, so one fault does not print thousands of failures.
        ASSERT_EQ(slot_integer(x), static_cast<std::int32_t>(std::lround(x))) << x;
    }
}

} // namespace
} // namespace tervane
