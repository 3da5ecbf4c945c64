// The derived stress values of a sensor: pressure, triaxiality and the Lode angle in degrees and
// normalised, with the arccosine kept finite where round-off takes its argument past 1.

#include "app/model_data_intrinsics.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tervane;

TEST(SensorStressMeasures, PressureTriaxialityAndLodeAngle) {
    struct Case {
        double s[6];
        double ps, triax, lode, nlode;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, 0.0, 0.0, 0.0, 0.0},            // unstressed
        {{-3, -3, -3, 0, 0, 0}, 3.0, -3.0e10, 0.0, 0.0},     // hydrostatic: right angle
        {{3, 0, 0, 0, 0, 0}, -1.0, 1.0 / 3.0, 30.0, 1.0},    // uniaxial tension
        {{0, 0, -3, 0, 0, 0}, 1.0, -1.0 / 3.0, -30.0, -1.0}, // uniaxial compression
        {{0, 0, 0, 2, 0, 0}, 0.0, 0.0, 0.0, 0.0},            // shear
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(sensor_stress_measure(455, c.s), c.ps, 1e-12) << c.s[0];
        EXPECT_NEAR(sensor_stress_measure(457, c.s), c.triax, 1e-9 * std::fabs(c.triax) + 1e-12)
            << c.s[0];
        EXPECT_NEAR(sensor_stress_measure(458, c.s), c.lode, 1e-6) << c.s[0];
        EXPECT_NEAR(sensor_stress_measure(459, c.s), c.nlode, 1e-7) << c.s[0];
    }
    // Scales at which the ratio under the arccosine comes out an ulp beyond 1.
    for (double a : {1.7, 7.7e5, -1.7, -7.7e5}) {
        const double s[6] = {a, 0, 0, 0, 0, 0};
        EXPECT_TRUE(std::isfinite(sensor_stress_measure(458, s))) << a;
        EXPECT_NEAR(sensor_stress_measure(459, s), a > 0 ? 1.0 : -1.0, 1e-6) << a;
    }
    EXPECT_EQ(sensor_stress_measure(460, cases[2].s), 0.0);
}

} // namespace
