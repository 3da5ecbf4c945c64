#pragma once
// Kernels of the two-network polymer models: the approximate inverse Langevin function of the
// chain stretch and the Cauchy-Green tensor of the stored deformation gradient. Callable on
// the host and in the device units.

#include "core/device_callable.hpp"

#include <cmath>

namespace tervane {

// Inverse Langevin function of x, approximated: a tangent fit below |x| = 0.84136, the pole
// form 1/(1 - |x|) (signed) up to the switch point c, and beyond c the tangent line of that
// pole form at c, so that a chain stretched to or past its lock gives a large finite value.
TV_HD inline double langevin_inverse(double x, double c) {
    const double a = std::abs(x);
    // The fit's constants are single-precision values, kept as they are.
    if (a < 0.8413599729537964)
        return 1.314460039138794 * std::tan(1.589859962463379 * x) + 0.912090003490448 * x;
    if (a < c) return x >= 0.0 ? 1.0 / (1.0 - x) : 1.0 / (-1.0 - x);
    const double d = 1.0 / (1.0 - c);
    const double v = d * d * (a - c) + d;
    return x >= 0.0 ? v : -v;
}

// The six components (xx, yy, zz, xy, yz, zx) of f_i . f_j for the rows f1 = (F1, F2, F3),
// f2 = (F4, F5, F6), f3 = (F7, F8, F9) of the nine stored reals.
TV_HD inline void defgrad_cauchy_green(const double* F, double* C) {
    C[0] = F[0] * F[0] + F[1] * F[1] + F[2] * F[2];
    C[1] = F[3] * F[3] + F[4] * F[4] + F[5] * F[5];
    C[2] = F[6] * F[6] + F[7] * F[7] + F[8] * F[8];
    C[3] = F[0] * F[3] + F[1] * F[4] + F[2] * F[5];
    C[4] = F[3] * F[6] + F[4] * F[7] + F[5] * F[8];
    C[5] = F[0] * F[6] + F[1] * F[7] + F[2] * F[8];
}

} // namespace tervane
