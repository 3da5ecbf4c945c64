// The hot forming material on one integration point: creep of a held deviator, the
// recrystallisation and grain-size bookkeeping, heating and the temperature offset of Celsius
// models.

#include "materials/mat_hot_forming.hpp"
#include "materials/point_driver.hpp"

#include "app/engine_reset.hpp"
#include "core/vector_tensor.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tervane {
namespace {

using materialtest::PointDriver;
using materialtest::PointState;
using materialtest::Six;
namespace hh = hot_forming_history;

constexpr double kE = 2.0e11, kNu = 0.3;
constexpr double kG = kE / (2.0 * kNu + 2.0);
constexpr double kR = 8.314, kU0 = 5.0 * kR * 1000.0, kV0 = kR * 1000.0 / 100e6;
constexpr double kM = 3.06, kAlpha = 1.0, kVD = 2e10, kDt = 1e-6;

class MatHotForming : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }

    // A point at temperature T of the model's scale, offset the model's step to the absolute
    // scale; a uniaxial deviator of von Mises stress q.
    static PointDriver point(double T, double offset, double q) {
        PointDriver p(hh::kCount, [](PointState& s) {
            mat_hot_forming_update(s.strain.data(), s.deps.data(), s.stress.data(),
                                   s.history.data(), s.parm.data(), s.failed);
        });
        auto slot = [&](int k) -> double& { return p.parm[static_cast<std::size_t>(k - 1)]; };
        slot(1) = 7800.0;
        slot(2) = kE;
        slot(3) = kNu;
        slot(18) = 0.5; // d5
        slot(20) = kM;
        slot(21) = kAlpha;
        slot(22) = kU0;
        slot(23) = kV0;
        slot(24) = kVD;
        slot(27) = 50e-6; // L_ref
        slot(28) = 20e-6;
        slot(29) = 80e-6;
        slot(30) = 40e-6; // L_ini
        slot(74) = 0.9;
        slot(75) = T;
        slot(103) = kR;
        slot(104) = offset;
        p.history[hh::kTemperature - 1] = T;
        double g = 0.0, k = 0.0;
        mat_hot_forming_init(p.parm.data(), p.history.data(), g, k);
        EXPECT_EQ(g, kG);
        p.stress = {2.0 / 3.0 * q, -q / 3.0, -q / 3.0, 0, 0, 0};
        return p;
    }
    static double h(const PointState& p, int k) {
        return p.history[static_cast<std::size_t>(k - 1)];
    }
};

double creep_law(double q, double absolute) {
    const double kT = kR * absolute;
    return 64.0 * kVD * q * q * kDt * std::exp(-kU0 / kT) * std::sinh(kV0 * q / kT) /
           (27.0 * kM * kM * kM * kAlpha * kAlpha * kG * kE);
}

// One step without strain at fixed q gives the creep law's increment and scales the deviator
// by 1 - 3G dep/q. A Celsius model (offset 273.15) at 726.85 creeps as a Kelvin one at 1000.
TEST_F(MatHotForming, HeldDeviatorCreepsByTheLaw) {
    struct Case {
        double T, offset;
    };
    const double q = 100e6;
    const double expected = creep_law(q, 1000.0);
    ASSERT_GT(expected, 1e-7);
    for (const Case c : {Case{1000.0, 0.0}, Case{726.85, 273.15}}) {
        PointDriver p = point(c.T, c.offset, q);
        p.step({0, 0, 0, 0, 0, 0}, kDt);
        EXPECT_NEAR(h(p, hh::kPlasticStrain), expected, 1e-9 * expected) << c.offset;
        const double scale = 1.0 - 3.0 * kG * expected / q;
        EXPECT_NEAR(p.stress[0], 2.0 / 3.0 * q * scale, 1e-9 * q) << c.offset;
        EXPECT_NEAR(p.stress[1], -q / 3.0 * scale, 1e-9 * q) << c.offset;
        // Without recrystallisation the rate stays 0; a fresh point's grains stay at L_ini.
        EXPECT_EQ(h(p, hh::kRecrystallisationRate), 0.0);
        EXPECT_NEAR(h(p, hh::kGrainMean), 40e-6, 1e-18);
        EXPECT_NEAR(h(p, hh::kGrainDeformed), 40e-6, 1e-18);
    }
}

// 0 degrees Celsius is no absolute zero; at absolute zero nothing is activated and nothing
// is divided by zero.
TEST_F(MatHotForming, ColdPointsStayFinite) {
    struct Case {
        double T, offset;
        bool creeps;
    };
    for (const Case c : {Case{0.0, 273.15, true}, Case{0.0, 0.0, false}}) {
        PointDriver p = point(c.T, c.offset, 100e6);
        p.step({0, 0, 0, 0, 0, 0}, kDt);
        for (const double v : p.stress)
            EXPECT_TRUE(std::isfinite(v)) << c.offset;
        for (const double v : p.history)
            EXPECT_TRUE(std::isfinite(v)) << c.offset;
        if (c.creeps) {
            EXPECT_NEAR(h(p, hh::kPlasticStrain), creep_law(100e6, 273.15),
                        1e-9 * creep_law(100e6, 273.15));
        } else {
            EXPECT_EQ(h(p, hh::kPlasticStrain), 0.0);
        }
    }
}

// A step that would relax more than the whole deviator leaves it at zero instead of turning
// it over, with the creep strain that relaxation takes.
TEST_F(MatHotForming, RelaxationStopsAtZero) {
    PointDriver p = point(1000.0, 0.0, 100e6);
    p.parm[23] = 1e20; // v_D
    p.step({0, 0, 0, 0, 0, 0}, kDt);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(p.stress[i], 0.0) << i;
    EXPECT_NEAR(h(p, hh::kPlasticStrain), 100e6 / (3.0 * kG), 1e-15);
}

// Heating by the creep work beta dep q / (rho cp), with q after the creep; none with cp = 0.
TEST_F(MatHotForming, HeatingOnlyWithAHeatCapacity) {
    for (const double cp : {0.0, 450.0}) {
        PointDriver p = point(1000.0, 0.0, 100e6);
        p.parm[71] = cp;
        p.step({0, 0, 0, 0, 0, 0}, kDt);
        const double dep = h(p, hh::kPlasticStrain);
        const double q = 100e6 - 3.0 * kG * dep;
        const double expected = cp > 0.0 ? 1000.0 + 0.9 * dep * q / (7800.0 * cp) : 1000.0;
        EXPECT_NEAR(h(p, hh::kTemperature), expected, 1e-12 * expected) << cp;
    }
}

// Recrystallisation moves the deformed fraction over; the mean grain size is the fractions'
// mix of the two sizes.
TEST_F(MatHotForming, RecrystallisationMixesTheGrainSizes) {
    PointDriver p = point(1000.0, 0.0, 100e6);
    p.parm[14] = 1e6;         // d2: time coefficient
    p.parm[16] = 1.0;         // d4
    p.parm[18] = kR * 1000.0; // Q_rex
    p.history[hh::kDeformation - 1] = 0.2;
    p.step({0, 0, 0, 0, 0, 0}, kDt);
    const double X = h(p, hh::kRecrystallised);
    EXPECT_GT(X, 0.0);
    EXPECT_LT(X, 1.0);
    EXPECT_GT(h(p, hh::kRecrystallisationRate), 0.0);
    EXPECT_NEAR(h(p, hh::kGrainMean),
                X * h(p, hh::kGrainRecrystallised) + (1.0 - X) * h(p, hh::kGrainDeformed), 1e-18);
    EXPECT_NE(h(p, hh::kGrainDeformed), 40e-6);
}

} // namespace
} // namespace tervane
