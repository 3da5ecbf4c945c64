// The empirical air-blast model against values worked by hand from its fits (1 kg TNT at 2 m,
// SI units): arrival, the peak at arrival head-on and side-on, the decay, the negative phase
// and the ground burst.
#include "loads/air_blast.hpp"

#include "core/run_phase.hpp"
#include "core/units.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tervane;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct AirBlast : ::testing::Test {
    void SetUp() override { units_reset(); }
    void TearDown() override { time_data[kCurrentTime] = 0.0; }
    // Free air: the charge counts as a surface burst of 1/1.8 of its mass.
    static constexpr double kScaledDistance = 2.0 / 0.82207;
    static constexpr double kArrival = 2.00021577e-3;
    static constexpr double kDuration = 1.84963656e-3;
};

TEST_F(AirBlast, SlotWithoutChargeLoadsNothing) {
    time_data[kCurrentTime] = 1.0;
    for (const double w : {0.0, -1.0, std::nan("")}) {
        double b = -7.0;
        EXPECT_EQ(air_blast_empirical(w, 0.0, 2.0, b, 0.0, 0), 0.0) << w;
        EXPECT_EQ(b, 0.0) << w;
    }
}

TEST_F(AirBlast, ArrivalAndPeaksOfOneKilogramAtTwoMetres) {
    EXPECT_NEAR(air_blast_arrival(kScaledDistance, 0.82207), kArrival, 1e-5 * kArrival);
    double b = -7.0;
    time_data[kCurrentTime] = 1.99e-3;
    EXPECT_EQ(air_blast_empirical(1.0, 0.0, 2.0, b, 0.0, 0), 0.0);
    EXPECT_EQ(b, -7.0) << "b is written only once the shock has arrived";

    const double ta = air_blast_arrival(kScaledDistance, 0.82207);
    time_data[kCurrentTime] = ta;
    const struct {
        double angle, kpa;
    } peaks[] = {{0.0, 591.93109}, {0.5 * kPi, 181.90156}, {kPi, 181.90156}};
    for (const auto& p : peaks)
        EXPECT_NEAR(air_blast_empirical(1.0, 0.0, 2.0, b, p.angle, 0), 1e3 * p.kpa,
                    1e-5 * 1e3 * p.kpa)
            << p.angle;
    EXPECT_NEAR(b, 3.17917040, 1e-6);
    // The time offset moves the history: half the duration later, at (1/2) e^(-b/2) of the peak.
    time_data[kCurrentTime] = 0.0;
    EXPECT_NEAR(air_blast_empirical(1.0, ta + 0.5 * kDuration, 2.0, b, 0.0, 0), 60379.9948,
                1e-5 * 60379.9948);
}

TEST_F(AirBlast, NegativePhaseIsAParabolaThatEnds) {
    double b = 0.0;
    const double tn = 0.82207 * 0.0139;
    // At the end of the positive phase, a quarter into the negative one, and after it.
    const struct {
        double t, pa;
    } cases[] = {{kArrival + kDuration, 0.0},
                 {kArrival + kDuration + 0.25 * tn, -14514.9206},
                 {kArrival + kDuration + 1.01 * tn, 0.0}};
    for (const auto& c : cases) {
        time_data[kCurrentTime] = c.t;
        EXPECT_NEAR(air_blast_empirical(1.0, 0.0, 2.0, b, 0.0, 0), c.pa,
                    1e-4 * std::abs(c.pa) + 1e-2)
            << c.t;
    }
}

TEST_F(AirBlast, GroundBurstHalvesTheFullCharge) {
    // 1 kg on the ground at 2 m: Z exactly 2, which takes the far column of the reflected fit.
    double b = 0.0;
    time_data[kCurrentTime] = air_blast_arrival(2.0, 1.0);
    EXPECT_NEAR(time_data[kCurrentTime], 1.69296160e-3, 1e-11);
    EXPECT_NEAR(air_blast_empirical(1.0, 0.0, 2.0, b, 0.0, 1), 529605.305, 1e-2);
    EXPECT_NEAR(air_blast_empirical(1.0, 0.0, 2.0, b, 0.5 * kPi, 3), 141873.203, 1e-2);
    EXPECT_NEAR(air_blast_reflected_peak(std::log(2.0), 2.0), 1059.21061, 1e-4);
    EXPECT_NEAR(air_blast_reflected_peak(std::log(1.999999), 1.999999), 1058.354, 1e-2);
}

TEST_F(AirBlast, ArrivalOutsideTheFitIsLinearAndNeverNegative) {
    EXPECT_EQ(air_blast_arrival(0.01, 1.0), 0.0);
    const double z = 50.0;
    EXPECT_NEAR(air_blast_arrival(z, 2.0),
                (0.0024 * z - 0.0002 - 0.0037 * std::erf(0.38 * z)) * 2.0, 1e-15);
}

} // namespace
