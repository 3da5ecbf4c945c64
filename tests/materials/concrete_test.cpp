// The concrete model on one integration point: the strength surface through the uniaxial
// strengths at full hardening, the tension handling at full damage with and without the
// split switch, the pressure bound of a fully crushed point, and the viscous stress that
// waits for the first cycle after the start.

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_concrete.hpp"
#include "materials/material_standin_steps.hpp"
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

namespace ch = concrete_history;

constexpr double kG = 1.2e10, kK0 = 1.5e10, kP0 = 200e6, kFt = 4e6, kFc = 40e6, kDt = 1e-6;

double mean_pressure(const PointState& s) {
    return -(s.stress[0] + s.stress[1] + s.stress[2]) / 3.0;
}

struct ConcretePoint : PointDriver {
    // e = 0.6; no rate, viscosity or bulking; hardened from the start (xi_ym = 1).
    ConcretePoint()
        : PointDriver(ch::kCount, [](PointState& s) {
              mat_concrete_update(s.strain.data(), s.deps.data(), s.stress.data(), s.history.data(),
                                  s.parm.data(), s.k, s.d);
          }) {
        const double xi = kFc / (2.0 * kP0), ecc = 1.0 / 0.6 - 1.0;
        const double values[][2] = {{1, 2400},   {2, 2.9e10}, {7, kK0},   {8, 3e10}, {9, kP0},
                                    {10, 800e6}, {11, 0.05},  {13, kFt},  {14, kFc}, {15, 1e20},
                                    {16, ecc},   {17, xi},    {24, 1.0},  {25, 0.0}, {26, 0.0},
                                    {27, 100.0}, {28, 1e4},   {29, 0.01}, {34, 1.0}, {197, kG}};
        for (const auto& v : values)
            slot(static_cast<int>(v[0])) = v[1];
        double ps = 0.0, eta = 0.0;
        standin_steps::concrete_tensile_pressure(kFt, kFc, kP0, xi, ecc, 1000, ps, eta);
        slot(32) = ps;
        slot(33) = eta;
        time_data[kCurrentTime] = 1.0;
    }
    double& slot(int k) { return parm[static_cast<std::size_t>(k - 1)]; }
    double h(int k) const { return history[static_cast<std::size_t>(k - 1)]; }
};

class Concrete : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

// The uniaxial paths first yield where the surface meets them: (f_c/3, f_c) on the
// compressive meridian and (-f_t/3, f_t) on the tensile one.
TEST_F(Concrete, HardenedSurfacePassesThroughTheUniaxialStrengths) {
    for (const double sign : {-1.0, 1.0}) {
        ConcretePoint p;
        double peak = 0.0, at = 0.0;
        for (int n = 0; n < 2000 && p.h(ch::kPlasticStrain) == 0.0; ++n) {
            materialtest::uniaxial_stress_step(p, sign * 1e-6, kDt, 1e-9 * kFc);
            if (std::abs(p.stress[0]) > peak) {
                peak = std::abs(p.stress[0]);
                at = mean_pressure(p);
            }
        }
        ASSERT_GT(p.h(ch::kPlasticStrain), 0.0) << sign;
        const double f = sign < 0.0 ? kFc : kFt;
        EXPECT_NEAR(peak / f, 1.0, 1e-5) << sign;
        EXPECT_NEAR(at / (sign < 0.0 ? kFc / 3.0 : -kFt / 3.0), 1.0, 1e-5) << sign;
    }
}

// Full tensile damage: with split 0 no hydrostatic tension remains; with split 1 the pressure
// is neither cut at the tensile limit nor cleared.
TEST_F(Concrete, HydrostaticTensionAtFullTensileDamageDependsOnSplit) {
    for (const double split : {0.0, 1.0}) {
        ConcretePoint p;
        p.slot(30) = split;
        p.history[ch::kTensileDamage - 1] = 1.0;
        p.history[ch::kHardening - 1] = 1.0;
        p.step({1e-4, 1e-4, 1e-4, 0, 0, 0}, kDt);
        if (split == 0.0) {
            EXPECT_EQ(mean_pressure(p), 0.0);
        } else {
            EXPECT_NEAR(mean_pressure(p) / (-kK0 * 3e-4), 1.0, 1e-12);
        }
        EXPECT_EQ(p.h(ch::kTensileDamage), 1.0);
    }
}

// A fully crushed point carries no hydrostatic tension either, split or not; the bound is 0
// whatever the associated-flow switch holds.
TEST_F(Concrete, FullyCrushedPointHoldsNoTension) {
    for (const double split : {0.0, 1.0}) {
        ConcretePoint p;
        p.slot(30) = split;
        p.slot(31) = 1.0;
        p.history[ch::kCompressiveDamage - 1] = 1.0;
        p.step({1e-4, 1e-4, 1e-4, 0, 0, 0}, kDt);
        EXPECT_NEAR(mean_pressure(p), 0.0, 1e-6) << split;
        EXPECT_EQ(p.h(ch::kCompressiveDamage), 1.0);
    }
}

// Viscous stress f de + volumetric part, only after the start time; the step at the start
// leaves it at 0 and the stiffness word 4 is 0 throughout.
TEST_F(Concrete, ViscousStressWaitsForTheFirstCycleAfterTheStart) {
    ConcretePoint p;
    p.slot(21) = 0.1; // c_dev
    p.slot(23) = 1.0; // v: linear in the rate
    time_data[kCurrentTime] = 0.0;
    time_start = kDt;
    const double g = 2e-6;
    p.step({0, 0, 0, g, 0, 0}, kDt);
    EXPECT_EQ(p.h(ch::kViscousStress + 3), 0.0);
    EXPECT_DOUBLE_EQ(p.stress[3], kG * g);
    p.step({0, 0, 0, g, 0, 0}, kDt);
    // de_xy = g/2; deq = 0.816497 sqrt(2 (g/2)^2); f = c_dev (deq/dt) / deq = c_dev / dt.
    const double viscous = 0.1 / kDt * 0.5 * g;
    EXPECT_NEAR(p.h(ch::kViscousStress + 3) / viscous, 1.0, 1e-12);
    EXPECT_NEAR(p.stress[3] / (2.0 * kG * g + viscous), 1.0, 1e-12);
    EXPECT_EQ(p.d, 0.0);
}

} // namespace
} // namespace tervane
