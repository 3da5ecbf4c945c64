#pragma once
// The stress work of one integration point, as the stress update books it before and after
// the material update; device-callable, so the element modules book it with the same bits.

#include "core/device_callable.hpp"

#include <cmath>

namespace tervane {

// Stress work of one point for one of its two bookings, into b; false (nothing to book) when
// the point's xx stress or xx strain increment is NaN.
TV_HD inline bool point_work(const double* s, const double* d, double V, double& b) {
    if (std::isnan(s[0]) || std::isnan(d[0])) return false;
    b = 0.5 * V *
        (s[0] * d[0] + s[1] * d[1] + s[2] * d[2] + s[3] * d[3] + s[4] * d[4] + s[5] * d[5]);
    return true;
}

TV_HD inline void book_work(double b, float& eint, double& work) {
    eint = static_cast<float>(eint + b);
    work += b;
}

} // namespace tervane
