// The damage evaluator's own work: field references of the parameters, the effective stress
// it supplies, the cap of D, and the Lode parameter.

#include "app/engine_reset.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "core/run_phase.hpp"
#include "materials/damage.hpp"
#include "materials/damage_body.hpp"
#include "model/element_types.hpp"
#include "functions/function_eval.hpp"
#include "model/id_maps.hpp"
#include "core/vector_tensor.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>

namespace tervane {
namespace {

// What the probe formula saw of its point.
DamagePoint seen;
int probe_calls = 0;

void probe(DamagePoint& point) {
    seen = point;
    ++probe_calls;
    point.damage += 0.25;
    point.damage2 = 7.0;
    if (point.rate == 0.0) point.rate = 42.0;
}

class DamageUpdate : public ::testing::Test {
  protected:
    static constexpr std::int32_t kProbeType = 13;
    void SetUp() override {
        engine_reset();
        field_total = 3;
        for (int k = 1; k <= 3; ++k)
            eval_context[static_cast<std::size_t>(kContextFieldBase + k)] = 100.0 * k;
        damage_formulas[kProbeType] = probe;
        probe_calls = 0;
    }
    void TearDown() override { engine_reset(); }

    // Runs the evaluator with the probe type and the given references; returns D.
    double run(const double* references, double& sigma_eq, double& rate,
               std::int32_t type = kProbeType, std::int32_t failure = 0, double damage = 0.5) {
        const double params[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        const double s[6] = {200.0, -100.0, -100.0, 0.0, 0.0, 0.0};
        const double strain[6] = {};
        const double direction[9] = {};
        double damage2 = 0.0;
        damage_update(type, failure, references, params, damage, damage2, s, sigma_eq, 50.0, strain,
                      0.1, 0.01, rate, 300.0, 0.0, direction, 0, 0.0);
        return damage;
    }
};

TEST_F(DamageUpdate, FieldReferencesReplaceParameters) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int k;            // reference position (0-based)
        double reference; // its value
        double expected;  // parameter k as the formula sees it
    };
    const Case cases[] = {
        {0, 3.0, 300.0}, // P1 from field 3
        {4, 1.2, 100.0}, // rounded to field 1
        {7, 2.0, 200.0}, // R8 is the last reference processing fills
        {8, 1.0, 9.0},   // R9 never names a field
        {10, 2.0, 11.0}, // nor R11
        {2, 4.0, 3.0},   // beyond the defined fields
        {3, -1.0, 4.0},  // not a field index
        {1, -0.0, 2.0},  // a negative zero references nothing
        {5, nan, 6.0},   // a stale NaN
        {6, 1e300, 7.0}, // nor a huge value
    };
    for (const Case& c : cases) {
        double references[11] = {};
        references[c.k] = c.reference;
        double sigma_eq = 1.0, rate = 0.0;
        run(references, sigma_eq, rate);
        ASSERT_EQ(probe_calls, 1);
        probe_calls = 0;
        EXPECT_EQ(seen.param[c.k], c.expected) << c.k << " " << c.reference;
        for (int j = 0; j < 12; ++j) {
            if (j != c.k) {
                EXPECT_EQ(seen.param[j], j + 1.0);
            }
        }
    }
}

TEST_F(DamageUpdate, ZeroEffectiveStressIsTakenFromTheDeviator) {
    const double references[11] = {};
    double sigma_eq = 0.0, rate = 0.0;
    run(references, sigma_eq, rate);
    EXPECT_DOUBLE_EQ(sigma_eq, 300.0); // von Mises of (200, -100, -100)
    EXPECT_DOUBLE_EQ(seen.sigma_eq, 300.0);
    EXPECT_EQ(rate, 42.0); // a rate the formula sets comes back
    sigma_eq = 123.0;
    run(references, sigma_eq, rate);
    EXPECT_EQ(seen.sigma_eq, 123.0);
    EXPECT_EQ(seen.rate, 42.0);
    EXPECT_EQ(seen.pressure, 50.0);
    EXPECT_EQ(seen.ep, 0.1);
    EXPECT_EQ(seen.dep, 0.01);
    EXPECT_EQ(seen.temperature, 300.0);
}

// Cockcroft-Latham runs inside the evaluator without the table's call: it must still take
// field values for its parameters, and a replaced row of type 2 must still be the one called.
TEST_F(DamageUpdate, CockcroftLathamTakesFieldsAndHonoursAReplacedRow) {
    const double params[12] = {1.0e9}; // Wc
    const double s[6] = {200.0, -100.0, -100.0, 0.0, 0.0, 0.0};
    const double strain[6] = {};
    const double direction[9] = {};
    const auto increment = [&](const double* references) {
        double damage = 0.0, damage2 = 0.0, sigma_eq = 1.0, rate = 0.0;
        damage_update(2, 0, references, params, damage, damage2, s, sigma_eq, -50.0, strain,
                      0.1, 0.01, rate, 300.0, 0.0, direction, 0, 0.0);
        return damage;
    };
    const double none[11] = {};
    double wc_from_field_2[11] = {};
    wc_from_field_2[0] = 2.0;
    // sigma1 = 200 + 50 in tension; Wc from the slot, then from field 2 (200).
    EXPECT_DOUBLE_EQ(increment(none), 250.0 * 0.01 / 1.0e9);
    EXPECT_DOUBLE_EQ(increment(wc_from_field_2), 250.0 * 0.01 / 200.0);
    damage_formulas[2] = probe;
    EXPECT_DOUBLE_EQ(increment(none), 0.25);
    EXPECT_EQ(probe_calls, 1);
    EXPECT_EQ(seen.param[0], 1.0e9);
    damage_formulas_reset();
    EXPECT_DOUBLE_EQ(increment(wc_from_field_2), 250.0 * 0.01 / 200.0);
}

TEST_F(DamageUpdate, CapAtOneForZeroStressAndErosionOnly) {
    const double references[11] = {};
    struct Case {
        std::int32_t type;
        std::int32_t failure;
        double damage_in;
        double damage_out;
    };
    const Case cases[] = {
        {0, 0, 1.5, 1.0},           {0, 1, 1.5, 1.0},          {0, 2, 1.5, 1.5},
        {0, 4, 1.5, 1.5},           {kProbeType, 1, 0.9, 1.0}, // the formula's increment is capped
                                                               // too
        {kProbeType, 3, 0.9, 1.15}, {21, 0, 0.4, 0.4},         {-3, 0, 0.4, 0.4},
    };
    for (const Case& c : cases) {
        double sigma_eq = 1.0, rate = 0.0;
        EXPECT_DOUBLE_EQ(run(references, sigma_eq, rate, c.type, c.failure, c.damage_in),
                         c.damage_out)
            << c.type << " " << c.failure;
    }
    EXPECT_EQ(probe_calls, 2);
}

TEST(StressStateAngle, TensionShearCompressionAndNoDeviator) {
    struct Case {
        double a[6];
        double xi;
        double tolerance;
    };
    const Case cases[] = {
        {{2.0, -1.0, -1.0, 0.0, 0.0, 0.0}, 1.0, 1e-12},
        {{-2.0, 1.0, 1.0, 0.0, 0.0, 0.0}, -1.0, 1e-5},   // 0.63662 pi is not exactly 2
        {{50.0, 50.0, 50.0, 30.0, 0.0, 0.0}, 0.0, 1e-5}, // shear on a mean stress
        {{7.0, 7.0, 7.0, 0.0, 0.0, 0.0}, 1.0, 0.0},
        {{0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, 1.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(stress_state_angle(c.a), c.xi, c.tolerance) << c.a[0] << " " << c.a[3];
}

class FieldValuesLoad : public pooltest::PoolFixture {};

TEST_F(FieldValuesLoad, CopiesThePointsFieldsIntoTheContext) {
    field_total = 3;
    // Two linear hexahedra, eight points each, three fields per point.
    db_resize(solid_family(kHexLinear).field, 0, 2 * 8 * 3);
    for (std::int64_t j = 1; j <= 2 * 8 * 3; ++j)
        at(solid_family(kHexLinear).field, j) = static_cast<double>(j);
    field_values_load(2, kHexLinear, 5);
    // Element 2, point 5: values (1 * 8 + 4) * 3 + 1 .. + 3.
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(eval_context[static_cast<std::size_t>(kContextFieldBase + k)], 36.0 + k);
    EXPECT_EQ(eval_context[kContextFieldBase + 4], 0.0);

    double params[200] = {};
    EXPECT_FALSE(damage_uses_fields(params));
    params[kSlotDamageReferences - 1 + 2] = 1.0;
    EXPECT_FALSE(damage_uses_fields(params)); // no damage type
    params[kSlotDamageType - 1] = 1.0;
    EXPECT_TRUE(damage_uses_fields(params));
}

// The step a CUDA unit runs for type T (DamageAt<T>, the time step passed in) against the CPU
// evaluator (the run's time step) for every type, on points with and without plastic flow,
// rate, tension and compression: D, D2, the rate and the effective stress to the bit.
TEST(DamageStep, DeviceFormGivesTheCpuEvaluatorsBits) {
    engine_reset();
    constexpr double kDt = 2.5e-7;
    time_data[kTimeStep] = kDt;
    const double references[11] = {};
    const double params[12] = {1.5, 0.8, 1.2, 0.5, 2.0, 0.3, 293.0, 1500.0, 1.0, 0.2, 0.6, 0.5};
    struct Point {
        double s[6], strain[6], direction[9];
        double pressure, ep, dep, rate, temperature, volumetric, volume, damage, damage2;
        std::int32_t failure, size_cap;
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Point> points(48);
    for (std::size_t k = 0; k < points.size(); ++k) {
        Point& x = points[k];
        for (int c = 0; c < 6; ++c) {
            x.s[c] = 2.0e2 * u(rng);
            // Type 4 has no form for shear strains: half the points have none.
            x.strain[c] = c < 3 || k % 2 == 0 ? 0.05 * u(rng) : 0.0;
        }
        const double mean = (x.s[0] + x.s[1] + x.s[2]) / 3.0;
        for (int c = 0; c < 3; ++c)
            x.s[c] -= mean;
        for (int c = 0; c < 9; ++c)
            x.direction[c] = (c % 4 == 0 ? 1.0 : 0.0) + 0.2 * u(rng);
        x.pressure = 1.5e2 * u(rng);
        x.ep = 0.2 + 0.2 * u(rng);
        x.dep = k % 4 == 0 ? 0.0 : 1.0e-3 * (1.0 + u(rng));
        x.rate = k % 3 == 0 ? 0.0 : 1.0e2 * (1.0 + u(rng));
        x.temperature = 600.0 + 300.0 * u(rng);
        x.volumetric = 0.02 * u(rng);
        x.volume = 1.0e-3 * (1.5 + u(rng));
        x.damage = 0.45 + 0.45 * u(rng);
        x.damage2 = 0.25 + 0.25 * u(rng);
        x.failure = static_cast<std::int32_t>(k % 3);
        x.size_cap = static_cast<std::int32_t>(k % 2);
    }
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const auto check = [&]<std::int32_t T>() {
        if constexpr (T == 4) return; // below, on the points without shear strain
        bool moved = false;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const Point& x = points[k];
            double D = x.damage, D2 = x.damage2, rate = x.rate, q = 0.0;
            damage_update(T, x.failure, references, params, D, D2, x.s, q, x.pressure, x.strain,
                          x.ep, x.dep, rate, x.temperature, x.volumetric, x.direction,
                          x.size_cap, x.volume);
            double dD = x.damage, dD2 = x.damage2, drate = x.rate, dq = 0.0;
            DamageAt<T>{kDt}(x.failure, references, params, dD, dD2, x.s, dq, x.pressure,
                             x.strain, x.ep, x.dep, drate, x.temperature, x.volumetric,
                             x.direction, x.size_cap, x.volume);
            EXPECT_EQ(bits(dD), bits(D)) << "type " << T << ", point " << k;
            EXPECT_EQ(bits(dD2), bits(D2)) << "type " << T << ", point " << k;
            EXPECT_EQ(bits(drate), bits(rate)) << "type " << T << ", point " << k;
            EXPECT_EQ(bits(dq), bits(q)) << "type " << T << ", point " << k;
            moved = moved || D != x.damage || D2 != x.damage2;
        }
        EXPECT_TRUE(moved) << "type " << T << " left every point as it was";
    };
    [&]<std::size_t... T>(std::index_sequence<T...>) {
        (check.template operator()<static_cast<std::int32_t>(T) + 1>(), ...);
    }(std::make_index_sequence<kDamageTypeMax>{});
    bool moved = false;
    for (std::size_t k = 1; k < points.size(); k += 2) {
        const Point& x = points[k];
        double D = x.damage, D2 = x.damage2, rate = x.rate, q = 0.0;
        damage_update(4, x.failure, references, params, D, D2, x.s, q, x.pressure, x.strain, x.ep,
                      x.dep, rate, x.temperature, x.volumetric, x.direction, x.size_cap, x.volume);
        double dD = x.damage, dD2 = x.damage2, drate = x.rate, dq = 0.0;
        DamageAt<4>{kDt}(x.failure, references, params, dD, dD2, x.s, dq, x.pressure, x.strain,
                         x.ep, x.dep, drate, x.temperature, x.volumetric, x.direction, x.size_cap,
                         x.volume);
        EXPECT_EQ(bits(dD), bits(D)) << "type 4, point " << k;
        EXPECT_EQ(bits(dD2), bits(D2)) << "type 4, point " << k;
        moved = moved || D != x.damage || D2 != x.damage2;
    }
    EXPECT_TRUE(moved) << "type 4 left every point as it was";
    engine_reset();
}

} // namespace
} // namespace tervane
