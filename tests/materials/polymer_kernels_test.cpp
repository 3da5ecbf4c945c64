// The inverse Langevin approximation on its three branches and at their joins, and the
// Cauchy-Green tensor of the stored deformation gradient rows.

#include "materials/polymer_kernels.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tervane::langevin_inverse;

TEST(PolymerKernels, LangevinInverseOnEachBranch) {
    struct Case {
        double x, c, expected, tolerance;
    };
    const Case cases[] = {
        {0.5, 0.99, 1.7958, 1e-4},              // tangent fit
        {0.995, 0.99, 150.0, 1e-4},             // beyond the switch point: linear
        {-0.9, 0.99, -10.0, 1e-4},              // pole form, negative side
        {0.9, 0.99, 10.0, 1e-4},                // and positive side
        {0.0, 0.99, 0.0, 0.0},                  // odd function
        {1.2, 0.95, 20.0 + 400.0 * 0.25, 1e-9}, // past the lock: finite, another switch point
        {-1.2, 0.95, -(20.0 + 400.0 * 0.25), 1e-9},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(langevin_inverse(c.x, c.c), c.expected, c.tolerance) << c.x << " " << c.c;
    // Continuous at the switch point and odd everywhere.
    EXPECT_NEAR(langevin_inverse(0.99 - 1e-12, 0.99), langevin_inverse(0.99, 0.99), 1e-6);
    for (double x : {0.3, 0.85, 0.999})
        EXPECT_EQ(langevin_inverse(-x, 0.99), -langevin_inverse(x, 0.99));
}

TEST(PolymerKernels, CauchyGreenOfTheRows) {
    const double F[9] = {1.1, 0.2, 0.0, -0.1, 0.9, 0.3, 0.05, 0.0, 1.2};
    double C[6];
    tervane::defgrad_cauchy_green(F, C);
    const int pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 2}, {0, 2}};
    for (int k = 0; k < 6; ++k) {
        const double* a = F + 3 * pairs[k][0];
        const double* b = F + 3 * pairs[k][1];
        EXPECT_DOUBLE_EQ(C[k], a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) << k;
    }
}

} // namespace
