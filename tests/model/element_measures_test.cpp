// The element measures: the Lode parameter of principal stress states.

#include "model/element_measures.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace tervane;

TEST(ElementMeasures, LodeParameterOfPrincipalStates) {
    struct Case {
        std::array<double, 3> s;
        double lode;
        std::array<double, 3> deviator;
    };
    const Case cases[] = {
        {{3, 0, 0}, 1.0, {2, -1, -1}},      // uniaxial tension
        {{0, 0, -3}, -0.99874, {1, 1, -2}}, // uniaxial compression: not quite -1
        {{2, 2, 2}, 0.00063, {0, 0, 0}},    // hydrostatic: q = 0
        {{1, 0, -1}, 0.00063, {1, 0, -1}},  // pure shear
    };
    for (const Case& c : cases) {
        std::array<double, 3> s = c.s;
        const double lode = lode_parameter(s.data());
        EXPECT_NEAR(lode, c.lode, 1e-5) << c.s[0] << " " << c.s[1] << " " << c.s[2];
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(s[i], c.deviator[i], 1e-15);
    }
}

TEST(ElementMeasures, LodeParameterStaysFiniteForUniaxialRoundOff) {
    // Uniaxial states of awkward magnitudes, where the ratio under the arccosine lands an ulp
    // beyond 1 in floating point: clamped, never NaN.
    for (double a : {0.1, 0.3, 1.1, 1.7, 3.3, 7.7e5, 1.23456789e9}) {
        for (int sign : {1, -1}) {
            std::array<double, 3> s = {sign * a, 0.0, 0.0};
            const double lode = lode_parameter(s.data());
            ASSERT_TRUE(std::isfinite(lode)) << a;
            EXPECT_NEAR(lode, sign > 0 ? 1.0 : -0.99874, 1e-5);
        }
    }
}

} // namespace
