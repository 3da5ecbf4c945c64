#pragma once
// The per-point tests of the erosion criteria, shared by the host criteria and the element
// modules' device criteria: each gives the code that erodes the point's element, or 0.

#include "core/device_callable.hpp"

#include <cmath>
#include <cstdint>

namespace tervane {

// Effective deviatoric strain of the stored strain s (engineering shears) against the limit
// squared: `code` once it is reached, 5 (negative volume) for a NaN measure.
TV_HD inline std::int32_t strain_erosion_code(const double* s, double limit2, std::int32_t code) {
    const double m = (s[0] + s[1] + s[2]) * 0.3333333333333333;
    const double d = ((s[3] * s[3] + s[4] * s[4] + s[5] * s[5]) * 0.5 + (s[0] - m) * (s[0] - m) +
                      (s[1] - m) * (s[1] - m) + (s[2] - m) * (s[2] - m)) *
                     0.6666666666666666;
    if (std::isnan(d)) return 5;
    return d >= limit2 ? code : 0;
}

// |volumetric strain| above the limit.
TV_HD inline std::int32_t volumetric_erosion_code(const double* s, double limit, std::int32_t code) {
    return std::abs(s[0] + s[1] + s[2]) > limit ? code : 0;
}

// One history variable of an element's n points (point q's value at h[q * stride]) at or above
// the limit: `code` for the first point that reaches it. A NaN value never erodes; an element
// without history (h null) reads 0 at every point, as a lookup of a missing variable does.
TV_HD inline std::int32_t history_erosion_code(const double* h, std::int64_t stride, std::int32_t n,
                                         double limit, std::int32_t code) {
    for (std::int32_t q = 0; q < n; ++q) {
        const double v = h ? h[q * stride] : 0.0;
        if (v >= limit) return code;
    }
    return 0;
}

// The code of an element of n points (strain of its first point at s, 6 per point): the
// first point that meets the test decides.
template <class Test>
TV_HD inline std::int32_t element_erosion_code(const double* s, std::int32_t n, Test test) {
    for (std::int32_t q = 0; q < n; ++q)
        if (const std::int32_t c = test(s + 6 * static_cast<std::int64_t>(q)); c != 0) return c;
    return 0;
}

// Whether none of the count strain increments from d is NaN or above the limit in absolute
// value (the negated comparison catches NaN as well).
TV_HD inline bool increments_within(const double* d, std::int32_t count, double limit) {
    bool bad = false;
    for (std::int32_t k = 0; k < count; ++k)
        bad |= !(std::abs(d[k]) <= limit);
    return !bad;
}

} // namespace tervane
