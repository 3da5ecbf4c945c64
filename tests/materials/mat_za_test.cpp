// Zerilli-Armstrong model on one integration point: the initial flow stress, the rate
// threshold e0, adiabatic heating and a fully damaged point.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_za.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace tervane {
namespace {

namespace hz = za_history;

constexpr double kE = 200e9, kNu = 0.3, kDt = 1e-6;
constexpr double kG = kE / (2.0 + 2.0 * kNu), kK = kE / (3.0 - 6.0 * kNu);

struct ZaPoint {
    std::array<double, 200> params{};
    std::array<double, hz::kCount> history{};
    std::array<double, 6> stress{};
    std::array<double, 6> strain{};
    std::int32_t failed = 0;
    double G = 0.0, K = 0.0;

    double& slot(int k) { return params[static_cast<std::size_t>(k - 1)]; }
    double& h(int k) { return history[static_cast<std::size_t>(k - 1)]; }
    double mean() const { return (stress[0] + stress[1] + stress[2]) / 3.0; }
    double vm() const {
        const double m = mean();
        const double s[6] = {stress[0] - m, stress[1] - m, stress[2] - m,
                             stress[3],     stress[4],     stress[5]};
        return sym3_von_mises(s);
    }

    // An iron-like set: athermal part from sig_g, k_h and the grain size, power-law hardening.
    ZaPoint() {
        slot(1) = 7850.0;
        slot(2) = kE;
        slot(3) = kNu;
        slot(7) = 65e6;
        slot(8) = 0.5e6;
        slot(9) = 1e-4;
        slot(10) = 266e6;
        slot(11) = 0.289;
        slot(12) = 1033e6;
        slot(15) = 0.0;
        slot(17) = 0.00698;
        slot(19) = 1.0;
        slot(75) = 300.0;
    }
    void init() { mat_za_init(params.data(), history.data(), G, K); }
    void stretch(double d, int steps, double dt = kDt) {
        time_data[kTimeStep] = dt;
        for (int k = 0; k < steps; ++k) {
            const std::array<double, 6> inc{d, -0.5 * d, -0.5 * d, 0, 0, 0};
            for (std::size_t i = 0; i < 6; ++i)
                strain[i] += inc[i];
            failed = 0;
            mat_za_update(strain.data(), inc.data(), stress.data(), history.data(), params.data(),
                          failed);
        }
    }
};

class MatZa : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

TEST_F(MatZa, PointThatNeverYieldsKeepsItsInitialFlowStress) {
    ZaPoint p;
    p.init();
    const double sigma_a = 65e6 + 0.5e6 / std::sqrt(1e-4);
    const double sigma_y = 1033e6 * std::exp(-0.00698 * 300.0) + sigma_a;
    EXPECT_EQ(p.slot(30), sigma_a);
    EXPECT_EQ(p.h(hz::kTemperature), 300.0);
    EXPECT_NEAR(p.h(hz::kFlowStress), sigma_y, 1e-9 * sigma_y);
    EXPECT_EQ(p.G, kG);
    EXPECT_EQ(p.K, kK);
    EXPECT_EQ(p.slot(196), kE);
    EXPECT_EQ(p.slot(197), kG);
    EXPECT_EQ(p.slot(198), kK);
    const double elastic_limit = sigma_y / (3.0 * kG);
    p.stretch(0.9 * elastic_limit / 10.0, 10);
    EXPECT_EQ(p.h(hz::kPlasticStrain), 0.0);
    EXPECT_EQ(p.h(hz::kFlowStress), sigma_y);
    EXPECT_NEAR(p.vm(), 0.9 * sigma_y, 1e-6 * sigma_y);
    p.stretch(0.2 * elastic_limit, 10);
    EXPECT_GT(p.h(hz::kPlasticStrain), 0.0);
}

TEST_F(MatZa, RatesBelowE0GiveNoRateEffect) {
    // The rate terms alpha1, beta1 act only through ln(rate/e0) above e0.
    struct Case {
        double e0, rate;
        bool rate_effect;
    };
    const Case cases[] = {{1e6, 1e2, false}, {1e6, 1e5, false}, {1.0, 1e3, true}};
    for (const Case& c : cases) {
        ZaPoint plain, rated;
        for (ZaPoint* p : {&plain, &rated}) {
            p->slot(19) = c.e0;
            p->slot(13) = 700e6; // B0
            p->slot(15) = 0.0025;
        }
        rated.slot(16) = 1e-4;
        rated.slot(18) = 3e-4;
        for (ZaPoint* p : {&plain, &rated}) {
            p->init();
            p->stretch(1e-4, 200, 1e-4 / c.rate);
        }
        ASSERT_GT(plain.h(hz::kPlasticStrain), 0.01);
        if (c.rate_effect)
            EXPECT_GT(rated.vm(), 1.01 * plain.vm()) << c.e0 << " " << c.rate;
        else
            EXPECT_EQ(rated.vm(), plain.vm()) << c.e0 << " " << c.rate;
    }
}

TEST_F(MatZa, AdiabaticHeatingOnlyWithAWorkFraction) {
    for (const double chi : {0.0, 0.9}) {
        ZaPoint p;
        p.slot(72) = 452.0;
        p.slot(74) = chi;
        p.init();
        p.stretch(1e-4, 60);
        const double T0 = p.h(hz::kTemperature), ep0 = p.h(hz::kPlasticStrain);
        p.stretch(1e-4, 1);
        const double dep = p.h(hz::kPlasticStrain) - ep0;
        ASSERT_GT(dep, 0.0);
        EXPECT_NEAR(p.h(hz::kTemperature) - T0, chi * p.vm() * dep / (7850.0 * 452.0), 1e-9) << chi;
    }
}

TEST_F(MatZa, FullyDamagedPointKeepsOnlyThePressure) {
    // Failure type 0 zeroes the deviator without counting; type 1 counts the point.
    for (const double failure_type : {0.0, 1.0}) {
        ZaPoint p;
        p.slot(80) = 1.0; // a damage type: the evaluator is skipped once D reaches 1
        p.slot(81) = failure_type;
        p.init();
        p.h(hz::kDamage) = 1.0;
        p.stretch(1e-4, 3);
        EXPECT_EQ(p.vm(), 0.0);
        EXPECT_EQ(p.failed, failure_type == 1.0 ? 1 : 0);
        const double ev = p.strain[0] + p.strain[1] + p.strain[2];
        EXPECT_NEAR(-p.mean(), -kK * ev, 1e-6) << failure_type;
    }
}

} // namespace
} // namespace tervane
