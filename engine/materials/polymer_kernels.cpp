/*
 * Evaluates a piecewise inverse Langevin approximation and the six dot products between the rows
 * of a 3x3 matrix, both from their arguments alone.
 */
#include "materials/polymer_kernels.hpp"

#include <cmath>

namespace tervane {

double langevin_inverse(double x, double c) {
    const double a = std::abs(x);
    // The fit's constants are single-precision values, kept as they are.
    if (a < 0.8413599729537964)
        return 1.314460039138794 * std::tan(1.589859962463379 * x) + 0.912090003490448 * x;
    if (a < c) return x >= 0.0 ? 1.0 / (1.0 - x) : 1.0 / (-1.0 - x);
    // At a = c, v equals d, so the branches join. With c = 0.9, x = 1 gives 100 * 0.1 + 10 = 20.
    const double d = 1.0 / (1.0 - c);
    const double v = d * d * (a - c) + d;
    return x >= 0.0 ? v : -v;
}

void defgrad_cauchy_green(const double* F, double* C) {
    C[0] = F[0] * F[0] + F[1] * F[1] + F[2] * F[2];
    C[1] = F[3] * F[3] + F[4] * F[4] + F[5] * F[5];
    C[2] = F[6] * F[6] + F[7] * F[7] + F[8] * F[8];
    C[3] = F[0] * F[3] + F[1] * F[4] + F[2] * F[5];
    C[4] = F[3] * F[6] + F[4] * F[7] + F[5] * F[8];
    C[5] = F[0] * F[6] + F[1] * F[7] + F[2] * F[8];
}

} // namespace tervane
