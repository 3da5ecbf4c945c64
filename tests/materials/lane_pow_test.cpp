// The inline logarithm and power against the library's: within a unit in the last place over
// the arguments the material laws give them, the library's own value where its conventions
// decide, and every lane the one-lane number whatever the others hold.

#include "materials/lane_pow.hpp"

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

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

// Arguments spread over many binades (log-uniform) and close to 1, where the logarithm
// cancels.
double argument(std::mt19937_64& rng, int kind) {
    if (kind == 0) return std::exp(std::uniform_real_distribution<double>(-40.0, 40.0)(rng));
    return 1.0 + std::uniform_real_distribution<double>(-1e-3, 1e-3)(rng);
}

TEST(LanePow, WithinOneUlpOfTheLibrary) {
    std::mt19937_64 rng(11);
    // Hardening and softening exponents, a rate exponent and a negative one.
    const double exponents[] = {0.3, 0.07, 1.09, 2.5, -0.5, 1.0 / 3.0, 1.0};
    std::int64_t worst_pow = 0, worst_log = 0;
    for (int kind = 0; kind < 2; ++kind)
        for (int k = 0; k < 100000; ++k) {
            const double x = argument(rng, kind);
            worst_log = std::max(worst_log, ulps_apart(lanes_log<1>(x), std::log(x)));
            for (double y : exponents)
                if (std::fabs(y * std::log(x)) < 690.0)
                    worst_pow = std::max(worst_pow, ulps_apart(lanes_pow<1>(x, y), std::pow(x, y)));
        }
    EXPECT_LE(worst_pow, 1);
    EXPECT_LE(worst_log, 1);
    // Plastic strains of a few steps: x = 1e-12 .. 1.
    std::uniform_real_distribution<double> u(-12.0, 0.0);
    for (int k = 0; k < 100000; ++k) {
        const double x = std::pow(10.0, u(rng));
        EXPECT_LE(ulps_apart(lanes_pow<1>(x, 0.3), std::pow(x, 0.3)), 1) << x;
    }
}

TEST(LanePow, ExactPointsAndTheLibraryAtTheEdges) {
    EXPECT_EQ(lanes_log<1>(1.0), 0.0);
    EXPECT_EQ(lanes_pow<1>(1.0, 0.3), 1.0);
    EXPECT_EQ(lanes_pow<1>(0.7, 0.0), 1.0);
    EXPECT_EQ(bits(lanes_pow<1>(0.0, 0.3)), bits(0.0));
    EXPECT_EQ(lanes_pow<1>(4.0, 0.5), 2.0);
    const double xs[] = {0.0, -0.0, -1.0, -8.0, kInf, -kInf, kNaN, 1e-310, 1e300, 1e-300};
    const double ys[] = {0.3, -0.3, 3.0, -2.0, 1e300, 2.5};
    for (double x : xs) {
        const double l = lanes_log<1>(x), want = std::log(x);
        EXPECT_TRUE(bits(l) == bits(want) || (std::isnan(l) && std::isnan(want))) << x;
        for (double y : ys) {
            const double p = lanes_pow<1>(x, y), ref = std::pow(x, y);
            if (std::fabs(y * std::log(std::fabs(x))) < 690.0 && x > 0.0 && std::isfinite(x))
                EXPECT_LE(ulps_apart(p, ref), 1) << x << " " << y;
            else
                EXPECT_TRUE(bits(p) == bits(ref) || (std::isnan(p) && std::isnan(ref)))
                    << x << " " << y;
        }
    }
}

// Width 4 and 2 against one lane, bit for bit, with edge values mixed into regular ones, now
// and then two of them in one set (a +0, which takes its power without the library, beside one
// that takes the library).
TEST(LanePow, LanesMatchTheOneLaneForm) {
    std::mt19937_64 rng(5);
    const double odd[] = {0.0, -1.0, kNaN, kInf, 1e-310, 1.0, -0.0};
    for (int k = 0; k < 50000; ++k) {
        Lanes<4> x;
        for (int q = 0; q < 4; ++q)
            x[q] = argument(rng, (k + q) % 2);
        if (k % 7 == 0) x[k % 4] = odd[k % 6];
        if (k % 11 == 0) x[(k + 1) % 4] = odd[(k / 11) % 7];
        const double y = k % 3 == 0 ? 0.3 : -1.7;
        const Lanes<4> p4 = lanes_pow<4>(x, y), l4 = lanes_log<4>(x);
        const Lanes<2> p2 = lanes_pow<2>(Lanes<2>{x[2], x[3]}, y);
        for (int q = 0; q < 4; ++q) {
            const double p1 = lanes_pow<1>(x[q], y), l1 = lanes_log<1>(x[q]);
            ASSERT_TRUE(bits(p4[q]) == bits(p1) || (std::isnan(p4[q]) && std::isnan(p1))) << x[q];
            ASSERT_TRUE(bits(l4[q]) == bits(l1) || (std::isnan(l4[q]) && std::isnan(l1))) << x[q];
            if (q >= 2) {
                const double w = p2[q - 2];
                ASSERT_TRUE(bits(w) == bits(p1) || (std::isnan(p1) && std::isnan(w)));
            }
        }
    }
}

// Whole sets of zeros (plastic strains before the first yield) and sets with one zero apart,
// against one lane bit for bit: +0 and -0 to powers whose sign rules differ (an odd integer
// keeps the sign of -0, a negative power gives an infinity).
TEST(LanePow, SetsOfZerosTakeTheOneLaneBits) {
    const double ys[] = {0.3, 3.0, 2.0, -0.5, -3.0, 1e300};
    const Lanes<4> sets[] = {
        {0.0, 0.0, 0.0, 0.0}, {-0.0, -0.0, -0.0, -0.0}, {0.0, -0.0, 0.0, -0.0},
        {0.0, 0.0, 0.0, 0.5}, {1e-310, 0.0, 0.0, 0.0},  {0.0, 0.0, kNaN, 0.0},
    };
    for (const Lanes<4>& x : sets)
        for (double y : ys) {
            const Lanes<4> p4 = lanes_pow<4>(x, y);
            const Lanes<2> p2 = lanes_pow<2>(Lanes<2>{x[0], x[1]}, y);
            for (int q = 0; q < 4; ++q) {
                const double p1 = lanes_pow<1>(x[q], y);
                EXPECT_TRUE(bits(p4[q]) == bits(p1) || (std::isnan(p4[q]) && std::isnan(p1)))
                    << x[q] << " " << y << " lane " << q;
                if (q < 2) {
                    EXPECT_TRUE(bits(p2[q]) == bits(p1) || (std::isnan(p2[q]) && std::isnan(p1)))
                        << x[q] << " " << y << " lane " << q;
                }
            }
        }
    EXPECT_EQ(bits(lanes_pow<1>(-0.0, 3.0)), bits(-0.0));
}

} // namespace
} // namespace tervane
