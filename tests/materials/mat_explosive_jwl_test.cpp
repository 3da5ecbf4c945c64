// The explosive JWL model on one integration point: solid until lit, gas from the lighting
// time with e0/J added once, its viscous pressure taken once, and a point detonated at the
// start that begins from the JWL pressure at V = 1.

#include "point_driver.hpp"

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "materials/mat_explosive_jwl.hpp"
#include "materials/mat_lee_tarver.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tervane;
using materialtest::PointDriver;
using materialtest::PointState;
namespace hj = explosive_jwl_history;
namespace sj = explosive_jwl_slot;

constexpr double kA = 3.712e11, kB = 3.231e9, kR1 = 4.15, kR2 = 0.95, kW = 0.30;
constexpr double kE0 = 7.0e9, kRho = 1630.0, kG = 3.0e9, kK = 6.0e9, kV0 = 1.0e-6;

class JwlPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_reset();
        auto& P = point.parm;
        const auto set = [&P](int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; };
        set(1, kRho);
        set(sj::kS0, 5.0e7);
        set(sj::kQ, 5.0e7);
        set(sj::kC, 20.0);
        set(sj::kJwl, kA);
        set(sj::kJwl + 1, kB);
        set(sj::kJwl + 2, kR1);
        set(sj::kJwl + 3, kR2);
        set(sj::kJwl + 4, kW);
        set(sj::kEnergy, kE0);
        set(sj::kVelocity, 6930.0);
        set(197, kG);
        set(198, kK);
    }
    void TearDown() override { engine_reset(); }
    void init(double lighting) {
        point.history[hj::kLightingTime - 1] = lighting;
        mat_explosive_jwl_init(point.parm.data(), point.stress.data(), point.history.data(), kV0);
    }
    double h(int k) const { return point.history[static_cast<std::size_t>(k - 1)]; }
    static double p_jwl(double V, double e) { return jwl_eos_pressure(kA, kB, kR1, kR2, kW, V, e); }

    PointDriver point{hj::kCount, [](PointState& s) {
                          mat_explosive_jwl_update(s.strain.data(), s.deps.data(), s.stress.data(),
                                                   s.history.data(), s.parm.data(), s.k);
                      }};
};

// Never lit (lighting time 0 becomes 1e8): a solid with p = -K ev and the exponential
// hardening s0 + Q (1 - exp(-C ep)) for any ordinary run length.
TEST_F(JwlPoint, NeverLitPointStaysSolid) {
    init(0.0);
    EXPECT_EQ(h(hj::kLightingTime), kJwlUnlit);
    EXPECT_EQ(h(hj::kBurnt), 0.0);
    EXPECT_EQ(h(hj::kChemicalEnergy), kV0 * kE0);
    EXPECT_EQ(h(hj::kLength), std::cbrt(kV0));
    EXPECT_NEAR(h(hj::kBurnTime), std::cbrt(kV0) / 6930.0, 1e-18);
    EXPECT_EQ(h(hj::kDensityFactor), 1.0);
    for (int n = 0; n < 200; ++n)
        point.step({1e-3, -1e-3, 2e-4, 0, 0, 0}, 1e-7);
    const double ev = point.strain[0] + point.strain[1] + point.strain[2];
    EXPECT_EQ(h(hj::kBurnt), 0.0);
    const double p = -(point.stress[0] + point.stress[1] + point.stress[2]) / 3.0;
    EXPECT_NEAR(p - h(hj::kViscosity), -kK * ev, 1e-6 * kK * std::abs(ev));
    const double ep = h(hj::kPlasticStrain);
    ASSERT_GT(ep, 0.0);
    const double m = -p;
    const double s[3] = {point.stress[0] - m, point.stress[1] - m, point.stress[2] - m};
    const double vm = std::sqrt(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]));
    EXPECT_NEAR(vm / (5.0e7 + 5.0e7 * (1.0 - std::exp(-20.0 * ep))), 1.0, 1e-3);
    EXPECT_EQ(point.k, kK);
    EXPECT_GT(h(hj::kElasticEnergy), 0.0);
}

// Lit at 4.5e-7: in the first gas cycle e0/J goes into the energy before the pressure, the
// deviator is gone, and the normal stress carries p + q once (as history 10 stores it).
TEST_F(JwlPoint, LitPointBurnsOnceAndTakesItsViscosityOnce) {
    init(4.5e-7);
    for (int n = 0; n < 4; ++n)
        point.step({-1e-4, 0, 0, 1e-4, 0, 0}, 1e-7);
    ASSERT_EQ(h(hj::kBurnt), 0.0);
    const double E_before = h(hj::kEnergy);
    const double p_before = h(hj::kPressure);
    point.step({-1e-4, 0, 0, 0, 0, 0}, 1e-7); // passes t = 4.5e-7
    const double J = std::exp(point.strain[0]);
    EXPECT_EQ(h(hj::kBurnt), 1.0);
    EXPECT_EQ(h(hj::kChemicalEnergy), 0.0);
    const double E_gas = E_before - (p_before + E_before) * -1e-4 * 0.5 + kE0 / J;
    const double p = p_jwl(J, E_gas);
    const double q = h(hj::kViscosity);
    EXPECT_GT(q, 0.0);
    EXPECT_NEAR(h(hj::kPressure), p + q, 1e-9 * p);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(point.stress[static_cast<std::size_t>(i)], -(p + q), 1e-9 * p) << i;
    EXPECT_EQ(point.stress[3], 0.0);
    EXPECT_GT(point.k, 0.0);

    // Expanding gas: the energy added once, the stiffness never below 0.
    for (int n = 0; n < 300; ++n) {
        point.step({2e-3, 2e-3, 2e-3, 0, 0, 0}, 1e-7);
        EXPECT_GE(point.k, 0.0);
    }
    EXPECT_LT(h(hj::kEnergy), kE0);
    const double U =
        kV0 * std::exp(point.strain[0] + point.strain[1] + point.strain[2]) * h(hj::kEnergy);
    EXPECT_NEAR(h(hj::kInternalEnergy), U, 1e-12 * std::abs(U));
}

// Detonated at the start: the initial stress is minus the JWL pressure at V = 1 with e0, and
// the point is gas from the first cycle; the first cycle, at time 0, has no viscosity.
TEST_F(JwlPoint, NegativeLightingTimeStartsAsGas) {
    init(-1.0);
    const double p = p_jwl(1.0, kE0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(point.stress[static_cast<std::size_t>(i)], -p, 1e-9 * p);
    EXPECT_EQ(h(hj::kBurnt), 1.0);
    EXPECT_EQ(h(hj::kEnergy), kE0);
    EXPECT_EQ(h(hj::kChemicalEnergy), 0.0);
    EXPECT_EQ(h(hj::kInternalEnergy), kV0 * kE0);
    time_data[kCurrentTime] = -1.0e-7; // the step lands on time 0
    point.step({0, 0, 0, 0, 0, 0}, 1e-7);
    EXPECT_EQ(h(hj::kViscosity), 0.0);
    EXPECT_NEAR(point.stress[0], -p, 1e-9 * p); // no second e0
}

} // namespace
