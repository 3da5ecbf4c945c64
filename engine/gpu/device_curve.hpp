#pragma once
// The curve lookup of the device bodies, over the curve table as the GPU host copies it
// (records of 10 integers, words 2 and 3 the first and last pair, counted from 1; pair k at
// 2k - 2 and 2k - 1). It gives what the host lookup gives a tabulated curve, bit for bit:
// the same segment search from the second pair, the same interpolation, the end segments
// extended, and a single pair's ordinate for a curve of one pair.

#include "core/device_callable.hpp"

#include <cstdint>

namespace tervane::gpu {

// Curve c (0-based) at x; slope, when given, receives the slope of the segment used.
TV_HD inline double device_curve_value(const std::int32_t* records, const double* pairs,
                                       std::int32_t c, double x, double* slope = nullptr) {
    const std::int32_t* r = records + 10 * static_cast<std::int64_t>(c);
    const std::int32_t f = r[1], l = r[2];
    const auto px = [pairs](std::int32_t k) { return pairs[2 * static_cast<std::int64_t>(k) - 2]; };
    const auto py = [pairs](std::int32_t k) { return pairs[2 * static_cast<std::int64_t>(k) - 1]; };
    if (l <= f) {
        if (slope != nullptr) *slope = 0.0;
        return py(f);
    }
    std::int32_t k = f + 1;
    while (k < l && !(px(k) >= x))
        ++k;
    const double x0 = px(k - 1), x1 = px(k), y0 = py(k - 1), y1 = py(k);
    if (x1 == x0) {
        if (slope != nullptr) *slope = 0.0;
        return y1;
    }
    if (slope != nullptr) *slope = (y1 - y0) / (x1 - x0);
    return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
}

// The abscissa x at which curve c (0-based) reaches y, as the host's inverse of a tabulated
// curve gives it: the first segment after the first pair whose upper ordinate is at least y
// (else the last), the end segments extended; returns that segment's slope. One pair gives its
// abscissa and slope 0; a record without pairs leaves x and gives 0.
TV_HD inline double device_curve_inverse(const std::int32_t* records, const double* pairs,
                                         std::int32_t c, double y, double& x) {
    const std::int32_t* r = records + 10 * static_cast<std::int64_t>(c);
    const std::int32_t f = r[1], l = r[2];
    if (!(f >= 1 && l >= f)) return 0.0;
    const auto px = [pairs](std::int32_t k) { return pairs[2 * static_cast<std::int64_t>(k) - 2]; };
    const auto py = [pairs](std::int32_t k) { return pairs[2 * static_cast<std::int64_t>(k) - 1]; };
    if (l <= f) {
        x = px(f);
        return 0.0;
    }
    std::int32_t k = f + 1;
    while (k < l && !(py(k) >= y))
        ++k;
    const double x0 = px(k - 1), x1 = px(k), y0 = py(k - 1), y1 = py(k);
    const double slope = x1 != x0 ? (y1 - y0) / (x1 - x0) : 0.0;
    const double g = y1 != y0 ? (y - y0) / (y1 - y0) : 0.0;
    x = x0 + g * (x1 - x0);
    return slope;
}

} // namespace tervane::gpu
