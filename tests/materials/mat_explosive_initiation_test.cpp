// The host form of the explosive initiation model on one integration point: the progress
// variable starts at 0 (or 1 fully developed) whatever the element size and follows the
// pressure law, the deviator the power-law yield stress, the mean stress K times the volume
// strain.

#include "point_driver.hpp"

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "materials/mat_explosive_initiation.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tervane;
using materialtest::PointDriver;
using materialtest::PointState;
namespace hi = explosive_init_history;
namespace si = explosive_init_slot;

constexpr double kG = 3.0e9, kK = 8.0e9, kPr = 1.0e9, kTau = 1.0e-5, kDt = 1.0e-8;

class InitiationPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_reset();
        auto& P = point.parm;
        const auto set = [&P](int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; };
        set(1, 1800.0);
        set(si::kY0, 1.0e8);
        set(si::kY1, 2.0e8);
        set(si::kN, 0.5);
        set(si::kReferencePressure, kPr);
        set(si::kTimeConstant, kTau);
        set(si::kProgressExponent, 2.0);
        set(197, kG);
        set(198, kK);
    }
    void TearDown() override { engine_reset(); }
    double h(int k) const { return point.history[static_cast<std::size_t>(k - 1)]; }

    PointDriver point{hi::kCount, [](PointState& s) {
                          mat_explosive_init_update(s.strain.data(), s.deps.data(), s.stress.data(),
                                                    s.history.data(), s.parm.data());
                      }};
};

// The element size goes to its own variable; lambda starts at 0 in metres and millimetres
// alike, at 1 with init0 = 1 (with the initial pressure omega e_b).
TEST_F(InitiationPoint, ProgressStartsUnreactedWhateverTheElementSize) {
    struct Case {
        double element_volume;
        std::int32_t family;
        double init0, lambda, size;
    };
    const Case cases[] = {
        {1.0e-6, 2, 0.0, 0.0, 0.01 / 1.25},
        {1000.0, 2, 0.0, 0.0, 10.0 / 1.25}, // a 10 mm hexahedron in millimetres
        {8.0, 5, 0.0, 0.0, 2.0 / 1.5},
        {8.0, 1, 1.0, 1.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element_volume);
        point.history.assign(hi::kCount, 0.0);
        point.stress = {};
        point.parm[si::kStart - 1] = c.init0;
        point.parm[si::kOmega - 1] = 0.3;
        point.parm[si::kEnergy - 1] = 2.0e9;
        double viscous = 0.0;
        mat_explosive_init_init(point.parm.data(), point.history.data(), point.stress.data(),
                                c.element_volume / 8.0, c.element_volume, c.family, viscous);
        EXPECT_EQ(h(hi::kProgress), c.lambda);
        EXPECT_NEAR(h(hi::kSize), c.size, 1e-12 * c.size);
        EXPECT_EQ(h(hi::kEnergy), 2.0e9 * c.element_volume / 8.0);
        EXPECT_EQ(h(hi::kVolume), c.element_volume / 8.0);
        EXPECT_NEAR(viscous, std::cbrt(c.element_volume) * 0.04242640687119285, 1e-15 * viscous);
        EXPECT_EQ(point.stress[0], c.init0 == 1.0 ? -0.3 * 2.0e9 : 0.0);
        EXPECT_EQ(h(4), c.init0);
    }
    EXPECT_EQ(point.parm[si::kCutoff - 1], -1.0e20);
}

// Below the reference pressure lambda falls by up to dt/tau per step and stays at 0; above
// it, it grows by ((p/p_r)^m - 1) dt/tau and stops at 1.
TEST_F(InitiationPoint, ProgressFollowsThePressureLaw) {
    point.history[hi::kProgress - 1] = 0.05;
    for (int n = 0; n < 10; ++n)
        point.step({0, 0, 0, 0, 0, 0}, kDt); // no pressure at all
    EXPECT_NEAR(h(hi::kProgress), 0.05 - 10 * kDt / kTau, 1e-15);
    for (int n = 0; n < 60; ++n)
        point.step({0, 0, 0, 0, 0, 0}, kDt);
    EXPECT_EQ(h(hi::kProgress), 0.0);

    // Hold 2 p_r: the incoming pressure drives the next step.
    const double ev = -2.0 * kPr / kK;
    point.step({ev / 3.0, ev / 3.0, ev / 3.0, 0, 0, 0}, kDt);
    EXPECT_NEAR(-(point.stress[0] + point.stress[1] + point.stress[2]) / 3.0, 2.0 * kPr, 1e-3);
    EXPECT_EQ(h(hi::kProgress), 0.0); // the pressure came in at 0
    point.step({0, 0, 0, 0, 0, 0}, kDt);
    EXPECT_NEAR(h(hi::kProgress), (4.0 - 1.0) * kDt / kTau, 1e-15);
    for (int n = 0; n < 400; ++n)
        point.step({0, 0, 0, 0, 0, 0}, kDt);
    EXPECT_EQ(h(hi::kProgress), 1.0);
}

// The deviator follows Y0 + Y1 ep^N under stretch with the rate-independent return for
// C = 0; a rate coefficient lifts it by the rate factor (1 + rate/C)^n, here about 1.7.
TEST_F(InitiationPoint, DeviatorFollowsThePowerLaw) {
    for (const double C : {0.0, 100.0}) {
        SCOPED_TRACE(C);
        point.history.assign(hi::kCount, 0.0);
        point.stress = point.strain = {};
        point.parm[si::kRateC - 1] = C;
        point.parm[si::kRateExponent - 1] = 0.1;
        for (int n = 0; n < 100; ++n)
            point.step({2e-4, -2e-4, 0, 0, 0, 0}, kDt);
        const double ep = h(hi::kPlasticStrain);
        ASSERT_GT(ep, 0.0);
        const double m = (point.stress[0] + point.stress[1] + point.stress[2]) / 3.0;
        EXPECT_NEAR(m, kK * (point.strain[0] + point.strain[1] + point.strain[2]), 1e-6);
        const double a = point.stress[0] - m, b = point.stress[1] - m, c = point.stress[2] - m;
        const double ratio =
            std::sqrt(1.5 * (a * a + b * b + c * c)) / (1.0e8 + 2.0e8 * std::sqrt(ep));
        if (C == 0.0)
            EXPECT_NEAR(ratio, 1.0, 1e-3);
        else
            EXPECT_GT(ratio, 1.5);
    }
}

} // namespace
