// The hot forming material, legacy form, on one integration point: the rate memory, the
// return onto the Zener-Hollomon flow stress and the creep above its threshold.

#include "materials/mat_hot_forming_legacy.hpp"
#include "materials/point_driver.hpp"

#include "app/engine_reset.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tervane {
namespace {

using materialtest::PointDriver;
using materialtest::PointState;
using materialtest::Six;
namespace hl = hot_forming_legacy_history;

constexpr double kE = 2.0e11, kNu = 0.3;
constexpr double kG = kE / (2.0 * kNu + 2.0);
constexpr double kDt = 1e-7, kR = 8.314;

class MatHotFormingLegacy : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }

    // Without activation energy ln Z = ln(rate + 1): sigma_0 = 5e6 ln Z + 50e6, saturation
    // 5e6 ln Z + 80e6, no recrystallisation in reach, no creep.
    static PointDriver point(double t_avg) {
        PointDriver p(hl::kCount, [](PointState& s) {
            mat_hot_forming_legacy_update(s.strain.data(), s.deps.data(), s.stress.data(),
                                          s.history.data(), s.parm.data(), s.failed);
        });
        auto slot = [&](int k) -> double& { return p.parm[static_cast<std::size_t>(k - 1)]; };
        slot(1) = 7800.0;
        slot(2) = kE;
        slot(3) = kNu;
        slot(7) = 5e6;
        slot(8) = -50e6;
        slot(9) = 5e6;
        slot(10) = -80e6;
        slot(11) = 5e6;
        slot(12) = -50e6;
        slot(14) = -10.0; // critical strain 10
        slot(15) = 1.0;
        slot(16) = 1.0;
        slot(17) = 10.0; // B
        slot(19) = 1.0;  // edot_min
        slot(20) = t_avg;
        slot(23) = 3.0;
        slot(24) = 1.0;
        slot(28) = 0.0;
        slot(29) = -1e20; // creep threshold out of reach
        slot(103) = kR;
        p.history[hl::kTemperature - 1] = 1000.0;
        double g = 0.0, k = 0.0;
        mat_hot_forming_legacy_init(p.parm.data(), g, k);
        EXPECT_EQ(g, kG);
        time_data[kHalfStep] = kDt;
        return p;
    }
    static double h(const PointState& p, int k) {
        return p.history[static_cast<std::size_t>(k - 1)];
    }
};

double deviator_vm(const Six& stress) {
    const double m = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double s[6] = {stress[0] - m, stress[1] - m, stress[2] - m,
                         stress[3],     stress[4],     stress[5]};
    return sym3_von_mises(s);
}

// Stretching at a high rate: the averaged rate follows the step's rate through the memory
// factor exp(-dt/t_avg) (t_avg = 0: none, the averaged rate is the current rate), and the
// returned stress is the flow stress of the rate the return produced.
TEST_F(MatHotFormingLegacy, ReturnLandsOnTheFlowStressOfItsRate) {
    for (const double t_avg : {0.0, 1e-6}) {
        PointDriver p = point(t_avg);
        const double memory = t_avg > 0.0 ? std::exp(-kDt / t_avg) : 0.0;
        int plastic = 0;
        for (int n = 0; n < 300; ++n) {
            const double ep = h(p, hl::kPlasticStrain);
            const double prev = std::fmax(h(p, hl::kAveragedRate), 1e-9);
            p.step({2e-5, -1e-5, -1e-5, 0, 0, 0}, kDt);
            const double rate = h(p, hl::kRate);
            if (rate == 0.0) continue;
            ++plastic;
            EXPECT_NEAR(rate, (h(p, hl::kPlasticStrain) - ep) / kDt, 1e-9 * rate);
            const double averaged = rate + (prev - rate) * memory;
            EXPECT_NEAR(h(p, hl::kAveragedRate), averaged, 1e-9 * averaged) << t_avg;
            const double lnZ = std::log(averaged + 1.0);
            const double s0 = 5e6 * lnZ + 50e6, ss = 5e6 * lnZ + 80e6;
            const double flow = std::sqrt(ss * ss + (s0 * s0 - ss * ss) *
                                                        std::exp(-20.0 * h(p, hl::kPlasticStrain)));
            EXPECT_NEAR(deviator_vm(p.stress) / flow, 1.0, 2e-6) << t_avg << " " << n;
        }
        EXPECT_GT(plastic, 100) << t_avg;
        if (t_avg == 0.0) {
            EXPECT_EQ(h(p, hl::kAveragedRate), h(p, hl::kRate));
        }
    }
}

// Below the initial yield stress nothing flows: the step's rate is 0 and the averaged rate
// decays by the memory factor.
TEST_F(MatHotFormingLegacy, BelowYieldTheRateMemoryDecays) {
    PointDriver p = point(2e-7);
    p.history[hl::kAveragedRate - 1] = 100.0;
    p.step({1e-6, -0.5e-6, -0.5e-6, 0, 0, 0}, kDt);
    EXPECT_EQ(h(p, hl::kRate), 0.0);
    EXPECT_EQ(h(p, hl::kPlasticStrain), 0.0);
    EXPECT_NEAR(h(p, hl::kAveragedRate), 100.0 * std::exp(-0.5), 1e-12);
}

// Creep acts on the stress above its threshold only, in absolute temperature: a Celsius model
// (offset 273.15) at 726.85 creeps as a kelvin one at 1000. Below the threshold nothing creeps;
// a creep step larger than the deviator can give ends at zero stress instead of turning it
// over.
TEST_F(MatHotFormingLegacy, CreepAboveTheThresholdInAbsoluteTemperature) {
    struct Case {
        double T, offset, q, vD;
    };
    const double U0 = 2.0 * kR * 1000.0, V0 = kR * 1000.0 / 100e6, vD = 1e11;
    const double J = 100e6 - 50e6;
    const double expected = 64.0 * vD * J * J * std::exp(-2.0) * std::sinh(V0 * J / (kR * 1000.0)) *
                            kDt / (9.0 * 27.0 * kE * kE);
    ASSERT_GT(expected, 1e-8);
    ASSERT_LT(expected, 0.1 * 100e6 / (3.0 * kG)); // well inside the deviator
    for (const Case c : {Case{1000.0, 0.0, 100e6, vD}, Case{726.85, 273.15, 100e6, vD},
                         Case{1000.0, 0.0, 40e6, vD}, Case{1000.0, 0.0, 100e6, 1e3 * vD}}) {
        PointDriver p = point(0.0);
        p.parm[7] = -1e12; // no plastic flow
        p.parm[24] = U0;
        p.parm[25] = V0;
        p.parm[26] = c.vD;
        p.parm[28] = -50e6; // threshold 50e6
        p.parm[103] = c.offset;
        p.history[hl::kTemperature - 1] = c.T;
        p.stress = {2.0 / 3.0 * c.q, -c.q / 3.0, -c.q / 3.0, 0, 0, 0};
        p.step({0, 0, 0, 0, 0, 0}, kDt);
        const double creep = c.q < 50e6 ? 0.0 : std::fmin(expected * c.vD / vD, c.q / (3.0 * kG));
        EXPECT_NEAR(h(p, hl::kPlasticStrain), creep, 1e-9 * creep + 1e-20) << c.T << " " << c.q;
        EXPECT_NEAR(deviator_vm(p.stress), c.q - 3.0 * kG * creep, 1e-6 * c.q) << c.T;
        EXPECT_EQ(h(p, hl::kRate), 0.0);
    }
}

} // namespace
} // namespace tervane
