// The error of one design vector against the calibration targets: a user function fitted to
// tabulated values (type 1), or the damage accumulated along each target's loading path by one
// of four fracture models (types 2 to 5), which should reach 1 at the path's last row.

#include "optimize/ga_calibration.hpp"

#include "functions/function_eval.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tervane {

namespace {

constexpr double kErrorLimit = 1000.0; // percent; above it an individual is inactive
constexpr double kPiSixth = 0.5235987755982988;
constexpr double kPiHalf = 1.5707963267948966;

double& x_value(int c) { // X1 .. X19 of the expression language
    return eval_builtins[static_cast<std::size_t>(c)];
}
double& d_value(int j) { // D1 .. D19
    return eval_builtins[static_cast<std::size_t>(20 + j)];
}

// A non-finite error (a negative base under a fractional power, a division by 0) would pass
// the limit test and poison the fitness sums: it makes the individual inactive as well.
bool beyond_limit(double e) {
    return !std::isfinite(e) || e > kErrorLimit;
}

// The row's X values after the substitutions of the damage type, also into the context.
void damage_row(std::int32_t type, const GaTargetData& t, int k, std::int32_t r, double* xs) {
    const std::int32_t columns = t.columns;
    for (int c = 1; c <= kGaMaxColumns; ++c)
        xs[c] = c <= columns ? t.v(k, r, c) : 0.0;
    const auto increment = [&](int c) {
        if (c <= columns) xs[c] = t.v(k, r, c) - t.v(k, r - 1, c);
    };
    switch (type) {
    case 2:
    case 5:
        increment(3);
        break;
    case 3:
        increment(2);
        break;
    case 4:
        if (columns >= 3) xs[3] = t.v(k, r, 3) - t.v(k, r, 2);
        if (columns >= 4) xs[4] = t.v(k, r, 4) - t.v(k, r, 2);
        increment(5);
        break;
    default:
        break;
    }
    for (int c = 1; c <= columns; ++c)
        x_value(c) = xs[c];
}

// Fracture strain of the row (types 2, 3, 5); false when the individual becomes inactive.
bool fracture_strain(std::int32_t type, const double* d, const double* xs, double& ef) {
    switch (type) {
    case 2: {
        const double a = d[1], b = d[2], c = d[3], nf = d[4];
        if (a == 0.0 || nf == 0.0) return false;
        const double theta = xs[2] * kPiSixth;
        const double f1 = (2.0 / 3.0) * std::cos(kPiSixth - theta);
        const double f2 = (2.0 / 3.0) * std::cos(theta + kPiHalf);
        const double f3 = -(2.0 / 3.0) * std::cos(theta + kPiSixth);
        const double hf = 0.5 * std::pow(std::fabs(f1 - f2), a) +
                          0.5 * std::pow(std::fabs(f2 - f3), a) +
                          0.5 * std::pow(std::fabs(f3 - f1), a);
        const double sigma = std::pow(hf, 1.0 / a) + c * (2.0 * xs[1] + f1 + f3);
        if (!(sigma > 0.0)) return false;
        ef = b * std::pow((1.0 + c) / sigma, 1.0 / nf);
        return ef > 0.0;
    }
    case 3:
        ef = d[1] + d[2] * std::exp(-d[3] * xs[1]);
        return ef > 0.0;
    case 5: {
        const double e1 = d[1] * std::exp(-d[2] * xs[1]);
        ef = e1 + std::pow(1.0 - std::pow(xs[2], 1.0 / d[5]), d[5]) *
                      (d[3] * std::exp(-d[4] * xs[1]) - e1);
        return ef > 0.0;
    }
    default:
        return false;
    }
}

} // namespace

void ga_evaluate_individual(std::int32_t type, const double* x, const GaTargetData& t,
                            std::int32_t model_function, std::int32_t variables, double* errors,
                            std::int32_t& active) {
    if (type < 1 || type > 5) ga_error_stop("Error: Invalid optimization type");
    active = 1;
    for (int k = 0; k < kGaMaxTargets; ++k)
        errors[k] = 0.0;
    // d[1..10]: the design vector counted from 1, as the formulas name it.
    double d[kGaMaxVariables + 1] = {};
    for (int j = 1; j <= kGaMaxVariables; ++j)
        d[j] = x[j - 1];
    const std::int32_t columns = t.columns;

    for (int k = 0; k < kGaMaxTargets; ++k) {
        const std::int32_t rows = t.rows[static_cast<std::size_t>(k)];
        if (!t.present[static_cast<std::size_t>(k)]) continue;
        if (type == 1) {
            double sum = 0.0;
            for (std::int32_t r = 1; r <= rows; ++r) {
                for (int c = 1; c <= columns; ++c)
                    x_value(c) = t.v(k, r, c);
                for (int j = 1; j <= variables; ++j)
                    d_value(j) = d[j];
                const double phi = curve_value_fresh(model_function, 0.0);
                const double target = t.v(k, r, columns);
                if (target != 0.0) sum += std::fabs(phi - target) * 100.0 / std::fabs(target);
            }
            errors[k] = sum / rows;
            double average = 0.0;
            for (int m = 0; m < kGaMaxTargets; ++m)
                average += errors[m];
            average /= t.targets;
            if (beyond_limit(average)) {
                active = 0;
                return;
            }
            continue;
        }
        double damage = 0.0;
        for (std::int32_t r = 2; r <= rows; ++r) {
            double xs[kGaMaxColumns + 1] = {};
            damage_row(type, t, k, r, xs);
            if (type == 4) {
                const double bracket = (d[2] * xs[4] + xs[3] - xs[4]) / xs[1];
                // A NaN bracket (column 1 = 0) stays NaN, so that the individual drops out.
                damage += xs[1] * xs[5] / d[1] * std::pow(bracket < 0.0 ? 0.0 : bracket, d[3]);
                continue;
            }
            double ef = 0.0;
            if (!fracture_strain(type, d, xs, ef)) {
                active = 0;
                return;
            }
            damage += xs[columns] / ef;
        }
        errors[k] = std::fabs(damage - 1.0) * 100.0;
        if (beyond_limit(errors[k])) {
            active = 0;
            return;
        }
    }
}

} // namespace tervane
