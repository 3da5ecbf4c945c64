// The increment formulas of the damage types on hand-worked points.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <functional>
#include <initializer_list>

namespace tervane {
namespace {

// A point in uniaxial tension of 300 (deviator 200, -100, -100), or as the case sets it.
struct Point {
    double P[12] = {};
    double s[6] = {200.0, -100.0, -100.0, 0.0, 0.0, 0.0};
    double sigma_eq = 300.0;
    double pressure = -100.0; // the mean stress 100 in tension
    double strain[6] = {};
    double ep = 0.1, dep = 0.01, rate = 0.0, temperature = 300.0, ev = 0.0;
    double direction[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::int32_t size_cap = 0;
    double volume = 0.0;
    double damage = 0.0, damage2 = 0.0;

    void params(std::initializer_list<double> values) {
        int k = 0;
        for (double v : values)
            P[k++] = v;
    }
    void run(std::int32_t type, std::int32_t failure = 2) {
        const double references[11] = {};
        damage_update(type, failure, references, P, damage, damage2, s, sigma_eq, pressure,
                      strain, ep, dep, rate, temperature, ev, direction, size_cap, volume);
    }
};

class DamageFormulas : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_reset();
        time_data[kTimeStep] = 1e-6;
    }
    void TearDown() override { engine_reset(); }
};

TEST_F(DamageFormulas, HandWorkedIncrements) {
    struct Case {
        const char* name;
        std::int32_t type;
        std::function<void(Point&)> set;
        double damage, damage2;
    };
    // sigma1 = 200 + 100 = 300 in tension; eta = 1/3.
    const Case cases[] = {
        {"JC with eps0 at the rate", 1,
         [](Point& p) { p.params({0.5, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0}); }, 0.02, 0.0},
        {"CL without rate law", 2, [](Point& p) { p.params({3000.0}); }, 300.0 * 0.01 / 3000.0,
         0.0},
        // Size cap: Wc = min(P1, P2 V^(-1/3)) = min(3000, 100 / 2).
        {"CL with the size cap", 2,
         [](Point& p) {
             p.params({3000.0, 100.0});
             p.size_cap = 1;
             p.volume = 8.0;
         },
         300.0 * 0.01 / 50.0, 0.0},
        {"CL in compression", 2,
         [](Point& p) {
             p.params({3000.0});
             p.pressure = 400.0;
         },
         0.0, 0.0},
        {"CL without plastic flow", 2,
         [](Point& p) {
             p.params({3000.0});
             p.dep = 0.0;
             p.damage = 0.4;
         },
         0.4, 0.0},
        // sigma1 = 300 above the limit 100, without a time constant: D2 jumps to 1.
        {"CL tensile limit without plastic flow", 2,
         [](Point& p) {
             p.params({3000.0, 0.0, 100.0});
             p.dep = 0.0;
         },
         0.0, 1.0},
        {"strain without limits keeps D2", 5,
         [](Point& p) {
             p.damage = 0.7;
             p.damage2 = 0.25;
         },
         0.25, 0.25},
        {"MTSB in tension ignores the rate term", 7,
         [](Point& p) { p.params({0.2, 0.0, 1.0e9, 0.0}); }, 0.01 / 0.2, 0.0},
        // t = (1 - D) P1 = 600; sb = 300 below t: with P3 = 0 D2 is the ratio all the same.
        {"brittle ratio below 1", 8, [](Point& p) { p.params({600.0}); }, 0.0, 0.5},
        {"brittle at full damage", 8,
         [](Point& p) {
             p.params({600.0});
             p.damage = 1.0;
             p.damage2 = 0.4;
         },
         1.0, 1.0},
        {"shear band without plastic flow decays D2", 11,
         [](Point& p) {
             p.params({1.0, 1.0, 1.0, 0.0, 1e-6, 0.3});
             p.dep = 0.0;
             p.damage2 = 2.0;
         },
         0.3, 2.0 * std::exp(-1.0)},
        {"Hosford-Coulomb keeps the whole part of D2", 12,
         [](Point& p) {
             p.params({2.0, 1e9, 0.0, 1.0, 0.0, 0.0, 1000.0, 1e-6});
             p.dep = 0.0;
             p.damage2 = 1.2;
         },
         // 1.2 k + (1 - k) 300 / 1000 = 0.63 with k = exp(-1) would fall below 1.
         0.0, 1.0},
        {"CL extended with gamma 0", 18, [](Point& p) { p.params({3000.0, 0.5, 0.0}); },
         300.0 * 0.01 / 3000.0, 0.0},
    };
    for (const Case& c : cases) {
        Point p;
        c.set(p);
        p.run(c.type);
        EXPECT_NEAR(p.damage, c.damage, 1e-12 * std::fmax(1.0, c.damage)) << c.name;
        EXPECT_NEAR(p.damage2, c.damage2, 1e-12 * std::fmax(1.0, c.damage2)) << c.name;
    }
}

// A Johnson-Cook point without a rate of its own gets dep / dt back.
TEST_F(DamageFormulas, JohnsonCookWritesTheRateBack) {
    Point p;
    p.params({0.5, 0.0, 0.0, 0.1, 0.0, 1.0});
    p.run(1);
    EXPECT_DOUBLE_EQ(p.rate, 0.01 / 1e-6);
    const double ef = 0.5 * (1.0 + 0.1 * std::log(1e4));
    EXPECT_NEAR(p.damage, 0.01 / ef, 1e-14);
}

// s = Q diag(l) Q^T for the rotation Q of the unit quaternion (w, x, y, z), tensor shear.
void rotated(const double* l, double w, double x, double y, double z, double* s) {
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    w /= n, x /= n, y /= n, z /= n;
    const double Q[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    const int I[6] = {0, 1, 2, 0, 1, 2}, J[6] = {0, 1, 2, 1, 2, 0};
    for (int k = 0; k < 6; ++k) {
        s[k] = 0.0;
        for (int m = 0; m < 3; ++m)
            s[k] += Q[I[k]][m] * l[m] * Q[J[k]][m];
    }
}

// The difference of largest_principal from the first value of sym3_principal_values, in
// units of the rounding of the tensor's largest value. The solver's cubic overflows above
// about 1e50: such tensors are compared through an exact power-of-two scaling.
double ulps_from_solver(const double* s) {
    double m = 0.0;
    for (int k = 0; k < 6; ++k)
        m = std::fmax(m, std::fabs(s[k]));
    const int e = m > 1e40 ? std::ilogb(m) : 0;
    double scaled[6], l[3];
    for (int k = 0; k < 6; ++k)
        scaled[k] = std::ldexp(s[k], -e);
    sym3_principal_values(scaled, l);
    for (double& v : l)
        v = std::ldexp(v, e);
    const double scale = std::max({std::fabs(l[0]), std::fabs(l[1]), std::fabs(l[2])});
    const double got = largest_principal(s);
    if (scale == 0.0) return got == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    return std::fabs(got - l[0]) / (scale * std::numeric_limits<double>::epsilon());
}

constexpr double kUlps = 3.0;

// Where the closed form is delicate: no deviator, repeated values (where the cubic's
// derivative vanishes), near-repeated values, and magnitudes far from 1 in either direction.
TEST(LargestPrincipal, AgreesWithTheSolverOnHardCases) {
    struct Case {
        const char* name;
        double l[3];
        double expected; // the largest value where rounding cannot move it, else NaN
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"zero", {0.0, 0.0, 0.0}, 0.0},
        {"hydrostatic", {-7.0, -7.0, -7.0}, -7.0},
        {"hydrostatic huge", {3e200, 3e200, 3e200}, 3e200},
        // Repeated largest values with an exact deviator: the repeated value itself, not the
        // 0/0 of a Newton step at a double root.
        {"two equal largest, exact deviator", {2.0, 2.0, -4.0}, 2.0},
        {"two equal smallest, exact deviator", {4.0, -2.0, -2.0}, nan},
        {"two equal largest", {3.0, 3.0, -1.0}, nan},
        {"two equal smallest", {3.0, -1.0, -1.0}, nan},
        {"two equal, offset far from the deviator", {1e6 + 1.0, 1e6 + 1.0, 1e6}, nan},
        {"pure shear values", {1.0, 0.0, -1.0}, nan},
        {"near-repeated largest", {1.0, 1.0 - 1e-9, -2.0}, nan},
        {"near-repeated smallest", {2.0, -1.0, -1.0 + 1e-12}, nan},
        {"large", {4e45, -1e45, 2.5e44}, nan},
        {"huge", {4e150, -1e150, 2.5e149}, nan},
        {"huge, two equal largest", {1e200, 1e200, -3e199}, nan},
        {"tiny", {-4e-20, 1e-20, 2.5e-21}, nan},
        {"deviator below the solver's threshold", {-4e-150, 1e-150, 2.5e-151}, nan},
        {"deviator tiny against the mean", {1.0 + 1e-15, 1.0, 1.0 - 1e-15}, nan},
    };
    // Axis-aligned and in two rotated frames.
    const double frames[3][4] = {{1, 0, 0, 0}, {0.9, 0.3, -0.2, 0.4}, {0.1, -0.7, 0.5, 0.5}};
    for (const Case& c : cases) {
        for (const auto& q : frames) {
            double s[6];
            rotated(c.l, q[0], q[1], q[2], q[3], s);
            EXPECT_LE(ulps_from_solver(s), kUlps) << c.name << " in frame " << q[1];
            if (q[0] == 1.0 && !std::isnan(c.expected)) {
                EXPECT_EQ(largest_principal(s), c.expected) << c.name;
            }
        }
    }
}

// Random tensors over a range of magnitudes, half of them with clustered values in a random
// frame.
TEST(LargestPrincipal, AgreesWithTheSolverOnRandomTensors) {
    std::mt19937_64 rng(48);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-100, 100);
    double worst = 0.0;
    for (int n = 0; n < 1000000; ++n) {
        const double scale = std::ldexp(1.0, exponent(rng));
        double s[6];
        if (n % 2 == 0) {
            for (double& v : s)
                v = scale * unit(rng);
        } else {
            const double base = unit(rng), spread = std::ldexp(1.0, -exponent(rng) % 40 - 1);
            const double l[3] = {scale * base, scale * (base + spread * unit(rng)),
                                 scale * (base + spread * unit(rng))};
            rotated(l, unit(rng), unit(rng), unit(rng), unit(rng), s);
        }
        worst = std::max(worst, ulps_from_solver(s));
    }
    EXPECT_LE(worst, kUlps);
}

// The Cockcroft-Latham increment max(sigma1, 0) dep / Wc with sigma1 from the solver's values,
// in tension, in compression and across the sign change of sigma1.
TEST_F(DamageFormulas, CockcroftLathamIncrementFollowsTheLargestPrincipalStress) {
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int n = 0; n < 20000; ++n) {
        Point p;
        p.params({2.0e5});
        for (double& v : p.s)
            v = 1e8 * unit(rng);
        p.s[2] = -p.s[0] - p.s[1];
        p.sigma_eq = 0.0;
        p.pressure = 1e8 * unit(rng);
        p.dep = 1e-3;
        double l[3];
        sym3_principal_values(p.s, l);
        const double s1 = l[0] - p.pressure;
        p.run(2);
        const double expected = std::fmax(s1, 0.0) * 1e-3 / 2.0e5;
        EXPECT_NEAR(p.damage, expected, 16 * std::numeric_limits<double>::epsilon() * 1e8 * 1e-3 / 2.0e5)
            << "point " << n;
        EXPECT_EQ(p.sigma_eq, sym3_von_mises(p.s)) << "point " << n;
    }
}

} // namespace
} // namespace tervane
