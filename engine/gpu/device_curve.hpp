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

} // namespace tervane::gpu
