#pragma once
// A curve-table entry whose value is a plain interpolation of its pairs, for lane kernels that
// look one curve up at many points in a row: the lookup inline with curve_value's numbers, and
// the entry's record (where curve_value leaves the value and slope of every lookup, so that
// only the last one stays) written once, for the last point.

#include <cstdint>

namespace tervane {

struct CurvePairs {
    const double* val = nullptr; // pair k (from 1): abscissa val[2k - 2], ordinate val[2k - 1]
    std::int32_t f = 0;          // first pair; 0: the entry is not such a curve
    std::int32_t l = 0;          // last pair
    double* record = nullptr;    // the entry's real words, word 1 at [0]
};

// Entry n as CurvePairs when curve_value(n, x) is the interpolation of at least one pair and
// reads nothing else (not a function, no field value); f = 0 otherwise.
CurvePairs curve_pairs(std::int32_t n);

// curve_value's number for c at x, and the slope it records; the record is left alone.
inline double curve_pairs_value(const CurvePairs& c, double x, double& slope) {
    const auto px = [&](std::int32_t k) { return c.val[2 * std::int64_t{k} - 2]; };
    const auto py = [&](std::int32_t k) { return c.val[2 * std::int64_t{k} - 1]; };
    if (c.l <= c.f) {
        slope = 0.0;
        return py(c.f);
    }
    // The first pair after f whose abscissa is at least x, else the last.
    std::int32_t k = c.f + 1;
    while (k < c.l && !(px(k) >= x))
        ++k;
    const double x0 = px(k - 1), x1 = px(k), y0 = py(k - 1), y1 = py(k);
    if (x1 == x0) {
        slope = 0.0;
        return y1;
    }
    slope = (y1 - y0) / (x1 - x0);
    return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
}

// What curve_value leaves in c's record after a lookup that gave y with this slope.
inline void curve_pairs_record(const CurvePairs& c, double y, double slope) {
    c.record[1] = y;
    c.record[3] = slope;
}

} // namespace tervane
