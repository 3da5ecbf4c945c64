// Johnson-Cook models on one integration point driven along isochoric uniaxial strain paths,
// where the equivalent strain rate of the deviatoric increment equals the axial rate and the
// pressure stays 0.

#include "app/engine_reset.hpp"
#include "materials/damage.hpp"
#include "materials/mat_jc.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace tervane {
namespace {

constexpr double kE = 200e9, kNu = 0.3;
constexpr double kG = kE / (2.0 * (1.0 + kNu));
constexpr double kK = kE / (3.0 * (1.0 - 2.0 * kNu));

struct JcPoint {
    std::array<double, 200> params{};
    std::array<double, 8> history{};
    std::array<double, 6> stress{};
    std::array<double, 6> strain{};
    std::int32_t failed = 0;

    double& slot(int k) { return params[static_cast<std::size_t>(k - 1)]; }
    double ep() const { return history[0]; }
    double temperature() const { return history[2]; }
    // Signed axial deviatoric difference sxx - syy.
    double axial() const { return stress[0] - stress[1]; }

    JcPoint(double A, double B, double n) {
        slot(1) = 7850.0;
        slot(2) = kE;
        slot(3) = kNu;
        slot(7) = A;
        slot(8) = B;
        slot(9) = n;
        slot(13) = 1.0e20;
        slot(14) = 1.0;
        slot(197) = kG;
        slot(198) = kK;
    }
    void init() { mat_jc_init(params.data(), stress.data(), history.data()); }
    // One step of axial strain increment d (isochoric) over the time step dt.
    void step(double d, double dt) {
        time_data[kTimeStep] = dt;
        const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        for (int i = 0; i < 6; ++i)
            strain[static_cast<std::size_t>(i)] += increment[i];
        mat_jc_update(strain.data(), increment, stress.data(), failed, history.data(),
                      params.data());
    }
};

class MatJc : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

TEST_F(MatJc, YieldsAtA) {
    // One step from rest to a trial stress just inside and just outside the tolerance band.
    for (const auto& [factor, yields] : {std::pair{1.000005, false}, std::pair{1.00002, true}}) {
        JcPoint point(300e6, 500e6, 0.3);
        point.init();
        point.step(factor * 300e6 / (3.0 * kG), 1e-6);
        EXPECT_EQ(point.ep() > 0.0, yields) << factor;
        EXPECT_NEAR(std::fabs(point.axial()), 300e6, 2e-5 * 300e6);
    }
}

TEST_F(MatJc, FlowUnloadingAndReverseYield) {
    const double A = 300e6, B = 500e6, n = 0.3, d = 1e-5, dt = 1e-6;
    JcPoint point(A, B, n);
    point.init();
    auto flow = [&](double ep) { return A + B * std::pow(ep, n); };
    // Loading to 6 % strain: the flow stress follows A + B ep^n.
    double worst = 0.0;
    while (point.strain[0] < 0.06) {
        point.step(d, dt);
        if (point.ep() >= 0.01)
            worst = std::fmax(worst, std::fabs(point.axial() / flow(point.ep()) - 1.0));
        ASSERT_EQ(point.stress[0] + point.stress[1] + point.stress[2], 0.0);
    }
    EXPECT_LT(worst, 1e-3);
    EXPECT_EQ(point.history[1], 0.0); // no rate law: the filtered rate stays
    EXPECT_EQ(point.temperature(), 0.0);

    // Unloading: q against the equivalent strain has the slope 3G, ep frozen.
    const double ep_frozen = point.ep();
    const double sigma_y = flow(ep_frozen);
    double previous = point.axial();
    bool reverse_seen = false;
    for (int k = 0; k < 100000 && !reverse_seen; ++k) {
        point.step(-d, dt);
        if (point.ep() == ep_frozen) {
            EXPECT_NEAR((point.axial() - previous) / -d, 3.0 * kG, 1e-9 * 3.0 * kG);
            previous = point.axial();
        } else {
            // Reverse yield: the first plastic step in compression sits at -sigma_y(ep).
            EXPECT_NEAR(point.axial(), -sigma_y, 1e-4 * sigma_y);
            EXPECT_GT(point.ep(), ep_frozen);
            reverse_seen = true;
        }
    }
    EXPECT_TRUE(reverse_seen);
    EXPECT_EQ(point.failed, 0);
}

TEST_F(MatJc, RateFactorAfterTwoHundredSteps) {
    const double A = 300e6, B = 500e6, n = 0.3, rate = 1000.0, d = 1e-4;
    JcPoint point(A, B, n);
    point.slot(10) = 0.013;
    point.init();
    for (int k = 0; k < 200; ++k)
        point.step(d, d / rate);
    const double ratio = point.axial() / (A + B * std::pow(point.ep(), n));
    EXPECT_NEAR(ratio, 1.0 + 0.013 * std::log(1000.0), 1e-3 * 1.0898);
    EXPECT_NEAR(ratio, 1.0898, 1e-3 * 1.0898);
    EXPECT_NEAR(point.history[1], rate * (1.0 - std::pow(0.9, 200)), 1e-6 * rate);
    // History 7 keeps the yield stress without the rate factor, before the return.
    EXPECT_NEAR(point.history[6], A + B * std::pow(point.ep(), n), 0.01 * A);
}

TEST_F(MatJc, RateBelowReferenceGivesNoFactorAndZeroStepKeepsTheFilter) {
    const double A = 300e6;
    JcPoint slow(A, 0.0, 1.0);
    slow.slot(10) = 0.05;
    slow.slot(14) = 1.0;
    slow.init();
    for (int k = 0; k < 100; ++k)
        slow.step(1e-4, 1e-4 / 0.5); // 0.5 per second, below eps0
    EXPECT_NEAR(slow.axial(), A, 1e-5 * A);

    JcPoint point(A, 0.0, 1.0);
    point.slot(10) = 0.05;
    point.init();
    point.step(1e-4, 1e-7);
    const double filtered = point.history[1];
    EXPECT_GT(filtered, 0.0);
    point.step(1e-5, 0.0); // a zero step: no rate is formed
    EXPECT_EQ(point.history[1], filtered);
    point.step(1e-5, 1e-21);
    EXPECT_EQ(point.history[1], filtered);
    for (double v : point.stress)
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(MatJc, ThermalSoftening) {
    struct Case {
        double T;
        double theta;
        double tolerance;
    };
    // (835 - 293) / (1377 - 293) = 0.5: 1 - 0.5^1.05; at or below T0 no softening.
    const Case cases[] = {{835.0, 0.5170, 1e-4}, {293.0, 1.0, 1e-12}, {200.0, 1.0, 1e-12}};
    for (const Case& c : cases) {
        const double A = 300e6;
        JcPoint point(A, 0.0, 1.0);
        point.slot(11) = 1.05;
        point.slot(12) = 293.0;
        point.slot(13) = 1377.0;
        point.history[2] = c.T;
        point.init();
        EXPECT_EQ(point.temperature(), c.T);
        for (int k = 0; k < 20; ++k)
            point.step(1e-4, 1e-6);
        EXPECT_NEAR(point.axial() / A, c.theta, c.tolerance) << c.T;
        EXPECT_NEAR(point.history[6] / A, c.theta, c.tolerance);
    }
    // The lower bound of the factor.
    JcPoint point(300e6, 0.0, 1.0);
    point.slot(11) = 1.0;
    point.slot(12) = 293.0;
    point.slot(13) = 1377.0;
    point.slot(20) = 0.8;
    point.history[2] = 1300.0;
    point.init();
    for (int k = 0; k < 20; ++k)
        point.step(1e-4, 1e-6);
    EXPECT_NEAR(point.axial(), 0.8 * 300e6, 1e-6 * 300e6);
}

TEST_F(MatJc, AdiabaticHeatingFollowsThePlasticWork) {
    const double A = 300e6, B = 500e6, n = 0.3, rho = 7850.0, cp = 477.0, beta = 0.9;
    JcPoint point(A, B, n);
    point.slot(72) = cp;
    point.slot(74) = beta;
    point.slot(75) = 293.0;
    point.init();
    EXPECT_EQ(point.temperature(), 293.0); // T0 = 0: the reference temperature
    double work = 0.0;
    for (int k = 0; k < 1000; ++k) {
        const double ep_before = point.ep();
        point.step(1e-4, 1e-6);
        work += std::fabs(point.axial()) * (point.ep() - ep_before);
    }
    const double heating = point.temperature() - 293.0;
    EXPECT_NEAR(heating, beta * work / (rho * cp), 1e-9 * heating);
    const double ep = point.ep();
    const double integral = A * ep + B * std::pow(ep, n + 1.0) / (n + 1.0);
    EXPECT_NEAR(heating, beta * integral / (rho * cp), 5e-3 * heating);

    // Capped at the melting temperature.
    JcPoint capped(A, B, n);
    capped.slot(72) = cp;
    capped.slot(74) = beta;
    capped.slot(75) = 293.0;
    capped.slot(13) = 300.0;
    capped.init();
    for (int k = 0; k < 1000; ++k)
        capped.step(1e-4, 1e-6);
    EXPECT_EQ(capped.temperature(), 300.0);
}

TEST_F(MatJc, InitDefaultsAndThermalPrestress) {
    JcPoint point(300e6, 0.0, 1.0);
    point.slot(71) = 3.6e-5; // volumetric expansion
    point.slot(75) = 293.0;
    point.slot(12) = 250.0;
    point.slot(80) = 1.0; // Johnson-Cook damage
    point.slot(14) = 0.0;
    point.init();
    EXPECT_EQ(point.temperature(), 250.0); // T0 when given
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(point.stress[static_cast<std::size_t>(i)], 3.6e-5 * kK * 43.0);
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(point.stress[static_cast<std::size_t>(i)], 0.0);
    EXPECT_EQ(point.history[5], 300e6);
    EXPECT_EQ(point.slot(17), 1.0);
    EXPECT_EQ(point.slot(18), 1.0);
    EXPECT_EQ(point.slot(19), 1.0);
    EXPECT_EQ(point.slot(87), 1.0); // eps0 of the damage: 1 when the material's is 0
    EXPECT_EQ(point.slot(88), 250.0);
    EXPECT_EQ(point.slot(89), 1.0e20);

    // A point with an initial stress or its own A keeps its stress, and a second init of the
    // same material block changes nothing more.
    JcPoint given(300e6, 0.0, 1.0);
    given.slot(71) = 3.6e-5;
    given.slot(75) = 293.0;
    given.history[5] = 250e6;
    given.history[2] = 400.0;
    given.init();
    for (double v : given.stress)
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(given.history[5], 250e6);
    EXPECT_EQ(given.temperature(), 400.0);
    const auto block = given.params;
    given.init();
    EXPECT_EQ(given.params, block);

    // The thermal strain keeps the pre-stressed point in equilibrium: a first update without
    // strain reproduces the pressure.
    point.step(0.0, 1e-6);
    EXPECT_NEAR(point.stress[0], 3.6e-5 * kK * 43.0, 1e-9 * point.stress[0]);
}

// Damage: a probe formula that reports failure and records what the model handed over.
DamagePoint handed;
void fail_probe(DamagePoint& p) {
    handed = p;
    p.damage = 1.0;
}

TEST_F(MatJc, DamageFailureByType) {
    constexpr std::int32_t kType = 7;
    const DamageFormula saved = damage_formulas[kType];
    damage_formulas[kType] = fail_probe;
    struct Case {
        double failure_type;
        bool deviator_zero;
        std::int32_t counted;
    };
    for (const Case c : {Case{0.0, true, 0}, Case{1.0, true, 1}, Case{2.0, false, 0}}) {
        JcPoint point(300e6, 0.0, 1.0);
        point.slot(80) = kType;
        point.slot(81) = c.failure_type;
        point.init();
        point.step(2e-3, 1e-6);
        EXPECT_EQ(point.history[3], 1.0);
        EXPECT_EQ(point.failed, c.counted);
        EXPECT_EQ(point.axial() == 0.0, c.deviator_zero) << c.failure_type;
        EXPECT_EQ(point.stress[0] + point.stress[1] + point.stress[2], 0.0);
        EXPECT_NEAR(handed.sigma_eq, 300e6, 1e-6 * 300e6); // q after the return
        EXPECT_NEAR(handed.ep, point.ep(), 0.0);
        EXPECT_NEAR(handed.dep, point.ep(), 0.0);
        EXPECT_EQ(handed.volumetric_strain, 0.0);
    }
    damage_formulas[kType] = saved;
}

// Type 29 point with all law constants in its history.
struct JcFieldPoint {
    std::array<double, 200> params{};
    std::array<std::int32_t, 200> ids{};
    std::array<double, 22> history{};
    std::array<double, 6> stress{};
    std::array<double, 6> strain{};
    std::array<double, 6> stiffness{};
    std::int32_t failed = 0;
    double& slot(int k) { return params[static_cast<std::size_t>(k - 1)]; }
    double& h(int k) { return history[static_cast<std::size_t>(k - 1)]; }
    void init() {
        mat_jc_field_init(params.data(), ids.data(), history.data(), stiffness.data(), 1, 1, 0);
        h(1) = slot(1); // the density the element accessors store per element
    }
    void step(double d, double dt) {
        time_data[kTimeStep] = dt;
        const double increment[6] = {d, -0.5 * d, -0.5 * d, 0.0, 0.0, 0.0};
        for (int i = 0; i < 6; ++i)
            strain[static_cast<std::size_t>(i)] += increment[i];
        mat_jc_field_update(strain.data(), increment, stress.data(), failed, history.data(),
                            params.data());
    }
};

TEST_F(MatJc, FieldVersionInitAndAgreementWithTypeTwo) {
    JcFieldPoint field;
    const double values[] = {7850.0, kE,   kNu, 0,     0,      0,   300e6, 500e6,
                             0.3,    0.02, 1.0, 293.0, 1377.0, 0.0, 477.0, 0.0};
    for (int k = 1; k <= 16; ++k)
        field.slot(k) = values[k - 1];
    field.stiffness = {1e9, 1e20, 5, 0, 0, 0};
    field.init();
    EXPECT_DOUBLE_EQ(field.h(2), kG);
    EXPECT_DOUBLE_EQ(field.h(3), kK);
    EXPECT_EQ(field.h(4), 300e6);
    EXPECT_EQ(field.h(11), 1.0); // eps0 0 -> 1
    EXPECT_EQ(field.h(13), 0.9); // work fraction 0 -> 0.9
    EXPECT_EQ(field.h(19), 293.0);
    EXPECT_EQ(field.h(22), 300e6);
    EXPECT_DOUBLE_EQ(field.stiffness[0], kG);
    EXPECT_EQ(field.stiffness[1], 1e20);
    EXPECT_EQ(field.stiffness[2], 5.0);

    // The same law as type 2 with d = e = 1, no lower bound and no thermal expansion, as long
    // as the softening ratio stays below its 0.99 cap.
    JcPoint plain(300e6, 500e6, 0.3);
    plain.slot(10) = 0.02;
    plain.slot(11) = 1.0;
    plain.slot(12) = 293.0;
    plain.slot(13) = 1377.0;
    plain.slot(72) = 477.0;
    plain.slot(74) = 0.9;
    plain.history[2] = 293.0;
    plain.init();
    for (int k = 0; k < 300; ++k) {
        plain.step(1e-4, 1e-6);
        field.step(1e-4, 1e-6);
        // Type 2 filters the rate only while C is set; type 29 always.
        ASSERT_NEAR(field.stress[0], plain.stress[0], 1e-9 * std::fabs(plain.stress[0]) + 1e-3)
            << k;
    }
    EXPECT_NEAR(field.h(17), plain.ep(), 1e-12);
    EXPECT_NEAR(field.h(19), plain.temperature(), 1e-9);
    EXPECT_GT(field.h(19), 293.0);
    EXPECT_EQ(field.h(18), 0.0); // no work criterion: never damaged
    EXPECT_EQ(field.h(21), 0.0);
}

TEST_F(MatJc, FieldVersionWorkCriterionAndColdPoint) {
    JcFieldPoint field;
    const double A = 300e6;
    field.slot(1) = 7850.0;
    field.slot(2) = kE;
    field.slot(3) = kNu;
    field.slot(7) = A;
    field.slot(11) = 1.05; // softening, with the point below T0
    field.slot(12) = 293.0;
    field.slot(13) = 1377.0;
    field.slot(17) = 0.5 * A * 0.01; // critical work: half of A over 1 % plastic strain
    field.slot(20) = 1.0;            // erode
    field.init();
    field.h(19) = 200.0;
    double work = 0.0;
    int failed_at = -1;
    for (int k = 0; k < 400 && failed_at < 0; ++k) {
        const double ep = field.h(17);
        field.step(1e-4, 1e-6);
        for (double v : field.stress)
            ASSERT_TRUE(std::isfinite(v));
        if (field.failed > 0) {
            failed_at = k;
            break;
        }
        // Largest principal deviatoric stress of uniaxial tension: 2/3 of the axial
        // difference; no softening below T0.
        const double axial = field.stress[0] - field.stress[1];
        if (field.h(17) > 0.0) {
            EXPECT_NEAR(axial, A, 1e-6 * A);
        }
        work += 2.0 / 3.0 * axial * (field.h(17) - ep);
        ASSERT_NEAR(field.h(18), work / field.slot(17), 1e-9);
    }
    ASSERT_GE(failed_at, 0);
    EXPECT_GE(field.h(18), 1.0);
    EXPECT_LT(field.h(18), 1.0 + 2.0 / 3.0 * A * 1e-4 / field.slot(17));
    EXPECT_EQ(field.h(21), field.slot(17));
    EXPECT_EQ(field.h(19), 200.0);
    EXPECT_EQ(field.stress[0] - field.stress[1], 0.0);
}

} // namespace
} // namespace tervane
