// The damage models of the calibration on small loading paths: the damage reached at the last
// row against 1, and the parameter sets that take an individual out of the search.

#include "optimize/ga_calibration.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tervane::GaTargetData;

// One target in field 1 with the given rows of columns values.
GaTargetData one_target(int columns, const std::vector<double>& values) {
    GaTargetData t;
    t.targets = 1;
    t.columns = columns;
    t.present[0] = true;
    t.rows[0] = static_cast<std::int32_t>(values.size()) / columns;
    t.values[0] = values;
    return t;
}

struct DamageCase {
    const char* what;
    int type;
    int columns;
    std::vector<double> rows;
    std::vector<double> d; // D1, D2, ...
    int active;
    double error; // of field 1 when active
};

TEST(GaErrorModels, DamageReachedAtTheLastRow) {
    const double third = 1.0 / 3.0;
    const DamageCase cases[] = {
        {"type 3, fracture strain 0.5 reached", 3, 2, {third, 0, third, 0.5}, {0.5, 0, 0}, 1, 0.0},
        {"type 3, half way", 3, 2, {third, 0, third, 0.5}, {1, 0, 0}, 1, 50.0},
        {"type 3, negative fracture strain", 3, 2, {third, 0, third, 0.5}, {-1, 0, 0}, 0, 0.0},
        {"type 3, one row accumulates nothing", 3, 2, {third, 0.5}, {0.5, 0, 0}, 1, 100.0},
        // Increment 0.5 * 1 / 1 * (0.5*2 + 1 - 2)^1 = 0 from a bracket cut at 0.
        {"type 4, negative bracket", 4, 5, {1, 1, 1, 3, 0, 1, 1, 1, 3, 1}, {1, 0.5, 1}, 1, 100.0},
        // (2*2 + 0 - 2)/0 is infinite and 0 times it no number.
        {"type 4, column 1 = 0", 4, 5, {0, 1, 1, 3, 0, 0, 1, 1, 3, 1}, {1, 2, 1}, 0, 0.0},
        {"type 2, D1 = 0", 2, 3, {0, 0, 0, 0, 0, 0.1}, {0, 1, 0, 1}, 0, 0.0},
        // A negative Lode parameter under the power 1/D5 is no number.
        {"type 5, negative Lode parameter",
         5,
         3,
         {0, -0.5, 0, 0, -0.5, 0.1},
         {1, 0, 1, 0, 2},
         0,
         0.0},
        {"type 3, beyond 1000 %", 3, 2, {third, 0, third, 6}, {0.5, 0, 0}, 0, 0.0},
    };
    for (const auto& c : cases) {
        const GaTargetData t = one_target(c.columns, c.rows);
        double x[tervane::kGaMaxVariables] = {};
        for (std::size_t j = 0; j < c.d.size(); ++j)
            x[j] = c.d[j];
        double errors[tervane::kGaMaxTargets];
        std::int32_t active = -1;
        tervane::ga_evaluate_individual(c.type, x, t, 0, static_cast<std::int32_t>(c.d.size()),
                                        errors, active);
        EXPECT_EQ(active, c.active) << c.what;
        if (c.active == 1) {
            EXPECT_NEAR(errors[0], c.error, 1e-9) << c.what;
        }
        for (int k = 1; k < tervane::kGaMaxTargets; ++k)
            EXPECT_EQ(errors[k], 0.0) << c.what;
    }
}

// Hosford-Coulomb with a = 1, b = 1, c = 0, n = 1 and Lode parameter 0: the locus is
// (|f1 - f2| + |f2 - f3| + |f3 - f1|)/2 with f1 = -f3 = cos(30)*2/3, f2 = 0, so sigma = 2 f1 and
// the fracture strain 1/(2 f1); a strain increment equal to it gives damage 1.
TEST(GaErrorModels, HosfordCoulombAtZeroLodeParameter) {
    const double f1 = 0.5773502691896257;
    const double ef = 1.0 / (2.0 * f1);
    const GaTargetData t = one_target(3, {0, 0, 0, 0, 0, ef});
    double x[tervane::kGaMaxVariables] = {1, 1, 0, 1};
    double errors[tervane::kGaMaxTargets];
    std::int32_t active = 0;
    tervane::ga_evaluate_individual(2, x, t, 0, 4, errors, active);
    ASSERT_EQ(active, 1);
    EXPECT_NEAR(errors[0], 0.0, 1e-9);
}

} // namespace
