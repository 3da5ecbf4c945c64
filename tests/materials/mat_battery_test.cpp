// The battery cell on one integration point: hardening along its curve, the trigger tested
// after the plastic step, and the release spread evenly over t_release (or made at once when
// t_release is 0) with its exact total.

#include "model/curve_fixture.hpp"
#include "point_driver.hpp"

#include "core/run_phase.hpp"
#include "materials/mat_battery.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tervane;
using materialtest::PointDriver;
using materialtest::PointState;
namespace hb = battery_history;
namespace sb = battery_slot;

constexpr double kRho = 2500.0, kCp = 900.0, kG = 7.0e9, kK = 1.5e10, kV = 2.0e-6;
constexpr double kHeat = 4.5e8, kGas = 1.0e6, kGasMass = 3.0, kRelease = 1.0e-5, kDt = 1.0e-7;

class BatteryPoint : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        run_phase_reset();
        auto& P = point.parm;
        const auto set = [&P](int k, double v) { P[static_cast<std::size_t>(k - 1)] = v; };
        set(1, kRho);
        set(sb::kFlowCurve, add_pairs(4, {{0.0, 20e6}, {1.0, 40e6}}));
        set(sb::kTriggerTemperature, 1.0e4);
        set(sb::kTriggerStrain, 1.0e4);
        set(sb::kThermalEnergy, kHeat);
        set(sb::kGasEnergy, kGas);
        set(sb::kGasMass, kGasMass);
        set(sb::kReleaseTime, kRelease);
        set(72, kCp);
        set(74, 0.9);
        set(75, 300.0);
        set(197, kG);
        set(198, kK);
        point.volume = kV;
        mat_battery_init(P.data(), point.history.data());
    }
    void TearDown() override {
        run_phase_reset();
        CurveFixture::TearDown();
    }
    double h(int k) const { return point.history[static_cast<std::size_t>(k - 1)]; }
    double vm() const {
        const double m = (point.stress[0] + point.stress[1] + point.stress[2]) / 3.0;
        const double a = point.stress[0] - m, b = point.stress[1] - m, c = point.stress[2] - m;
        return std::sqrt(1.5 * (a * a + b * b + c * c));
    }

    PointDriver point{hb::kCount, [](PointState& s) {
                          mat_battery_update(s.strain.data(), s.deps.data(), s.stress.data(),
                                             s.history.data(), s.parm.data(), s.volume);
                      }};
};

// Below its triggers the point hardens along the curve, heats by 0.9 f dep / (rho cp) and
// never triggers: history 3 stays 1e20 and nothing is released.
TEST_F(BatteryPoint, HardensAndHeatsWithoutTriggering) {
    EXPECT_EQ(h(hb::kTriggerTime), kBatteryNotTriggered);
    EXPECT_EQ(h(hb::kTemperature), 300.0);
    double T = 300.0, ep = 0.0;
    for (int n = 0; n < 200; ++n) {
        point.step({5e-4, -5e-4, 0, 0, 0, 0}, kDt);
        const double dep = h(hb::kPlasticStrain) - ep;
        ep = h(hb::kPlasticStrain);
        T += 0.9 * vm() * dep / (kRho * kCp);
    }
    ASSERT_GT(ep, 0.0);
    EXPECT_NEAR(vm() / (20e6 * (1.0 + ep)), 1.0, 1e-4);
    EXPECT_NEAR(h(hb::kTemperature), T, 1e-9 * T);
    EXPECT_EQ(h(hb::kTriggerTime), kBatteryNotTriggered);
    EXPECT_EQ(h(hb::kGasEnergy), 0.0);
    EXPECT_EQ(h(hb::kGasMass), 0.0);
}

// The plastic strain of the cycle that crosses epsp_trig triggers it in that cycle; the
// release starts with the next cycle and over t_release raises T by enrg_thermal/(rho cp)
// in equal steps, the gas energy and mass by their values times V; then nothing more.
TEST_F(BatteryPoint, TriggerByPlasticStrainAndEvenRelease) {
    point.parm[sb::kTriggerStrain - 1] = 1.0e-3;
    point.parm[74 - 1] = 0.0; // no plastic heating: the temperature shows the release alone
    int n = 0;
    while (h(hb::kTriggerTime) == kBatteryNotTriggered && n < 1000) {
        point.step({5e-4, -5e-4, 0, 0, 0, 0}, kDt);
        ++n;
    }
    ASSERT_LT(n, 1000);
    EXPECT_GT(h(hb::kPlasticStrain), 1.0e-3);
    EXPECT_EQ(h(hb::kTriggerTime), time_data[kCurrentTime]);
    EXPECT_EQ(h(hb::kTemperature), 300.0); // nothing released in the triggering cycle

    const double rise = kHeat / (kRho * kCp);
    const int steps = static_cast<int>(std::lround(kRelease / kDt));
    for (int k = 1; k <= steps + 20; ++k) {
        point.step({0, 0, 0, 0, 0, 0}, kDt);
        const double share = std::min(k, steps) / static_cast<double>(steps);
        EXPECT_NEAR(h(hb::kTemperature) - 300.0, rise * share, 1e-9 * rise) << k;
    }
    EXPECT_NEAR(h(hb::kGasEnergy), kGas * kV, 1e-12 * kGas * kV);
    EXPECT_NEAR(h(hb::kGasMass), kGasMass * kV, 1e-12 * kGasMass * kV);
}

// A temperature trigger with t_release = 0: the whole release in the next cycle.
TEST_F(BatteryPoint, ZeroReleaseTimeReleasesAtOnce) {
    point.parm[sb::kReleaseTime - 1] = 0.0;
    point.parm[sb::kTriggerTemperature - 1] = 299.0;
    point.step({0, 0, 0, 0, 0, 0}, kDt);
    EXPECT_EQ(h(hb::kTriggerTime), time_data[kCurrentTime]);
    point.step({0, 0, 0, 0, 0, 0}, kDt);
    const double rise = kHeat / (kRho * kCp);
    EXPECT_NEAR(h(hb::kTemperature), 300.0 + rise, 1e-12 * rise);
    EXPECT_EQ(h(hb::kGasMass), kGasMass * kV);
    point.step({0, 0, 0, 0, 0, 0}, kDt);
    EXPECT_NEAR(h(hb::kTemperature), 300.0 + rise, 1e-12 * rise);
}

} // namespace
