// The increment formulas of the damage types on hand-worked points.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "materials/damage.hpp"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
} // namespace tervane
