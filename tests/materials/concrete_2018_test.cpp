// Concrete 2018 on one integration point: the uniaxial strengths that the strength line and
// its Lode factor are built to give, the cap under hydrostatic compression with its
// compaction and stiffening, the radial cap return, and the viscous stress that waits for the
// filtered strain rate.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_concrete_2018.hpp"
#include "point_driver.hpp"
#include "uniaxial_stress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tervane {
namespace {

using materialtest::PointDriver;
using materialtest::PointState;
using materialtest::Six;

namespace ch = concrete_2018_history;

constexpr double kG = 1.2e10, kK0 = 1.5e10, kKL = 3e10, kP0 = 40e6, kPL = 400e6, kEpsL = 0.05,
                 kFt = 3e6, kFc = 30e6, kDt = 1e-6;

double mean_pressure(const PointState& s) {
    return -(s.stress[0] + s.stress[1] + s.stress[2]) / 3.0;
}

double von_mises(const PointState& s) {
    const double p = mean_pressure(s);
    const double d[6] = {s.stress[0] + p, s.stress[1] + p, s.stress[2] + p,
                         s.stress[3],     s.stress[4],     s.stress[5]};
    return sym3_von_mises(d);
}

struct Concrete2018Point : PointDriver {
    explicit Concrete2018Point(double gamma = 0.5)
        : PointDriver(ch::kCount, [](PointState& s) {
              mat_concrete_2018_update(s.strain.data(), s.deps.data(), s.stress.data(),
                                       s.history.data(), s.parm.data(), s.k, s.d);
          }) {
        const double values[][2] = {{1, 2400}, {2, 2.9e10}, {7, kK0},    {8, kKL},
                                    {9, kP0},  {10, kPL},   {11, kEpsL}, {13, kFt},
                                    {14, kFc}, {17, 0.01},  {18, 0.05},  {21, kFc / (2 * kP0)},
                                    {24, 1.0}, {26, gamma}, {197, kG}};
        for (const auto& v : values)
            slot(static_cast<int>(v[0])) = v[1];
        // The strength line through the uniaxial strengths.
        const double eta = 3.0 * (kFc / (2.0 - gamma) - kFt) / (kFt + kFc);
        slot(32) = eta;
        slot(31) = (gamma - 3.0) * kFt * kFc / ((2.0 - gamma) * (kFt + kFc) * eta);
        mat_concrete_2018_init(parm.data(), history.data(), 1e-6);
        time_data[kCurrentTime] = 1.0; // past the start: the rate filter runs
    }
    double& slot(int k) { return parm[static_cast<std::size_t>(k - 1)]; }
    double h(int k) const { return history[static_cast<std::size_t>(k - 1)]; }

    void uniaxial(double dx) { materialtest::uniaxial_stress_step(*this, dx, kDt, 1e-6 * kFc); }
};

class Concrete2018 : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

// Without rate terms the peak of a uniaxial path is the strength it was derived from, in
// compression (Lode factor 2 - gamma) and in tension (factor 1), for several gamma.
TEST_F(Concrete2018, UniaxialPeaksAreTheGivenStrengths) {
    for (const double gamma : {0.3, 0.5, 1.0}) {
        for (const double sign : {-1.0, 1.0}) {
            Concrete2018Point p(gamma);
            double peak = 0.0;
            for (int n = 0; n < 400; ++n) {
                p.uniaxial(sign * 5e-6);
                ASSERT_LT(std::abs(p.stress[1]), 1e-3 * kFc);
                peak = std::max(peak, std::abs(p.stress[0]));
            }
            const double expected = sign < 0.0 ? kFc : kFt;
            EXPECT_NEAR(peak / expected, 1.0, 0.01) << "gamma " << gamma << " sign " << sign;
            EXPECT_GT(p.h(ch::kPlasticStrain), 0.0);
            EXPECT_GT(sign < 0.0 ? p.h(ch::kCompressiveDamage) : p.h(ch::kTensileDamage), 0.0);
        }
    }
}

// Hydrostatic compression past the cap onset compacts the point: h2 and the compressive
// damage grow, the bulk modulus rises to K_L, and at full compaction the cap is left for good.
TEST_F(Concrete2018, HydrostaticCompressionCompactsAndStiffens) {
    Concrete2018Point p;
    double last_k = 0.0;
    bool left_cap = false;
    for (int n = 0; n < 600; ++n) {
        p.step({-1e-4, -1e-4, -1e-4, 0, 0, 0}, kDt);
        EXPECT_GE(p.k, last_k);
        last_k = p.k;
        if (p.h(ch::kCapStrain) >= kEpsL) left_cap = true;
    }
    EXPECT_TRUE(left_cap);
    EXPECT_EQ(p.k, kKL);
    EXPECT_GT(p.h(ch::kCompressiveDamage), 0.0);
    EXPECT_LE(p.h(ch::kCompressiveDamage), 1.0);
    // Fully compacted: further compression is elastic with K_L.
    const double p0 = mean_pressure(p), h2 = p.h(ch::kCapStrain);
    p.step({-1e-4, -1e-4, -1e-4, 0, 0, 0}, kDt);
    EXPECT_NEAR((mean_pressure(p) - p0) / (kKL * 3e-4), 1.0, 1e-9);
    EXPECT_EQ(p.h(ch::kCapStrain), h2);
}

// Without associated flow the cap return is radial towards (xi py, 0): the pressure and the
// deviatoric stress shrink by the same scale.
TEST_F(Concrete2018, CapReturnIsRadialWithoutAssociatedFlow) {
    Concrete2018Point p;
    p.history[ch::kLength - 1] = 0.0;                  // no bulk viscosity
    const double onset = kFc / (2.0 * kP0) * kP0;      // xi p_0 of the virgin cap
    const double ev = 1.2 * onset / kK0;               // inside the cap, beyond its onset
    p.step({-ev / 3, -ev / 3, -ev / 3, 0, 0, 0}, kDt); // elastic
    ASSERT_EQ(p.h(ch::kCapStrain), 0.0);
    const double ptrial = mean_pressure(p);
    ASSERT_NEAR(ptrial / (1.2 * onset), 1.0, 1e-12);
    p.step({-2e-3, 1e-3, 1e-3, 0, 0, 0}, kDt); // a deviatoric step through the cap
    const double qtrial = 2.0 * kG * 3e-3;
    ASSERT_GT(p.h(ch::kCapStrain), 0.0);
    const double scale = von_mises(p) / qtrial;
    EXPECT_LT(scale, 1.0);
    EXPECT_NEAR((mean_pressure(p) - onset) / (ptrial - onset), scale, 1e-12);
}

// The first update of a run keeps the filtered rate at 0; afterwards the viscous stress is c
// times the filtered rate and the filter factor is exp(-dt / G_I).
TEST_F(Concrete2018, ViscousStressWaitsForTheFirstCycleAfterTheStart) {
    Concrete2018Point p;
    p.slot(19) = 1e4;  // c
    p.slot(20) = 1e-5; // G_I
    time_data[kCurrentTime] = 0.0;
    time_start = kDt; // the driver's step moves the clock onto the start
    const double g = 2e-6;
    p.step({0, 0, 0, g, 0, 0}, kDt);
    EXPECT_EQ(p.d, 0.0);
    EXPECT_EQ(p.h(ch::kFilteredRate + 3), 0.0);
    EXPECT_DOUBLE_EQ(p.stress[3], kG * g);
    p.step({0, 0, 0, g, 0, 0}, kDt);
    const double Q = std::exp(-0.1);
    EXPECT_DOUBLE_EQ(p.d, Q);
    const double rate = (1.0 - Q) * 0.5 * g / kDt;
    EXPECT_NEAR(p.h(ch::kFilteredRate + 3) / rate, 1.0, 1e-12);
    EXPECT_NEAR(p.stress[3] / (2.0 * kG * g + 1e4 * rate), 1.0, 1e-12);
}

} // namespace
} // namespace tervane
