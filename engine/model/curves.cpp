/*
 * Answers look-ups in one table of curves and functions: values, slopes, inverses, integrals and
 * extremes, read from the named pool arrays that the model build must have filled first. The value
 * calls meet in curve_value_in, which picks a bound context field, the function evaluator or
 * linear interpolation, in that order of precedence. A function entry takes no abscissa, so its
 * arguments travel through the shared eval_context, which has to be set before the call. The
 * installed services let the evaluator call back into these look-ups, so control can pass from
 * here to the evaluator and return. Pair look-ups through curve_value_in also leave their value
 * and slope in the entry's record.
 */
#include "model/curves.hpp"
#include "model/curve_pairs.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_math.hpp"
#include "model/feature_counts.hpp"
#include "model/function_discretize.hpp"
#include "model/grid_maps.hpp"
#include "model/id_maps.hpp"
#include "model/part_reals.hpp"
#include "model/tables.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

namespace tervane {

std::int32_t curve_count = 0;
std::int32_t function_count = 0;
std::int32_t curve_integral_count = 0;
std::int32_t curve_entry_count = 0;
std::int32_t curve_id_max = 0;

namespace {

constexpr std::int32_t W = kCurveRecordWords;
// Keyword numbers handed to the error calls of the inverse march and of the node look-up.
constexpr std::int32_t kMaterialKeyword = 9;
constexpr std::int32_t kFunctionKeywordId = 76;

// Word w (from 1) of record n in an array whose element 1 is at [0].
inline std::int32_t iw(const std::int32_t* idat, std::int32_t n, std::int32_t w) {
    // The product is formed in 64 bits so that a large table does not overflow the 32-bit index.
    // Word 4 of record 3 is element 2 * 10 + 4 - 1 = 23.
    return idat[std::int64_t{W} * (n - 1) + w - 1];
}
inline double& rw(double* rdat, std::int32_t n, std::int32_t w) {
    return rdat[std::int64_t{W} * (n - 1) + w - 1];
}
inline double px(const double* val, std::int32_t k) {
    return val[2 * std::int64_t{k} - 2];
}
inline double py(const double* val, std::int32_t k) {
    return val[2 * std::int64_t{k} - 1];
}

// The segment (k - 1, k) of pairs f..l for argument x: k is the first pair after f whose
// abscissa (or ordinate) is at least x, else l. Needs l > f.
std::int32_t segment(const double* val, std::int32_t f, std::int32_t l, double x, bool ordinate) {
    // Starting at the second pair means an argument below the first pair gets the first segment,
    // which the caller then extends backwards. With >=, an argument equal to an inner abscissa
    // belongs to the segment that ends there.
    for (std::int32_t k = f + 1; k <= l; ++k)
        if ((ordinate ? py(val, k) : px(val, k)) >= x) return k;
    // An argument past every pair gets the last segment, so callers extrapolate along it.
    return l;
}

// Value and slope on pairs f..l (at least one pair). Segments of equal abscissae give the upper
// ordinate and a slope of 0; one pair is a constant. The lane kernels use the same inline form.
double interpolate(const double* val, std::int32_t f, std::int32_t l, double x, double& slope) {
    // The null record is allowed because curve_pairs_value reads only the pairs and their bounds;
    // storing the result is left to the caller.
    return curve_pairs_value(CurvePairs{val, f, l, nullptr}, x, slope);
}

// The test f >= 1 is needed besides l >= f: a zeroed record has f = l = 0, would pass the second
// test alone, and pair 0 lies before the start of the array.
bool has_pairs(const std::int32_t* idat, std::int32_t n) {
    const std::int32_t f = iw(idat, n, 2), l = iw(idat, n, 3);
    return f >= 1 && l >= f;
}

// These addresses are fetched at each use instead of being kept, because an evaluation can grow
// the pools while an entry still lacks its records.
const std::int32_t* idat_ptr() {
    return ptr(ip_lc_idat);
}
double* rdat_ptr() {
    return ptr(ip_lc_rdat);
}
const double* val_ptr() {
    return ptr(ip_lc_val);
}

[[noreturn]] void stop_lines(const std::string& first, const std::string& second) {
    for (const std::string& line : {std::string(), first, second, std::string()}) {
        std::cout << line << '\n';
        if (echo_enabled == 1) echo_write_line(line);
    }
    program_exit_(1);
}

// The march in curve_inverse varies its abscissa through this. A function ignores x, so the trial
// value has to be in the context slot before the evaluation, and it stays there afterwards. An
// index outside 1 .. kEvalContextSize sets nothing.
double value_with_context_set(std::int32_t n, std::int32_t context, double x) {
    if (context >= 1 && context <= kEvalContextSize)
        eval_context[static_cast<std::size_t>(context)] = x;
    return curve_value(n, x);
}

} // namespace

// With keyword 0 an unknown id is a quiet 0, which the caller must test before using it as an
// index, since records count from 1.
std::int32_t curve_index(std::int32_t id, std::int32_t keyword) {
    const std::int32_t k = curve_u2i_map.value(id);
    if (k == 0 && keyword != 0) msg_error(keyword, -1, -1, -1, 10, 1);
    return k;
}

double curve_value_in(std::int32_t* idat, double* rdat, const double* val, std::int32_t n, double x,
                      std::int32_t force) {
    // A field binding wins over the entry's kind and over force: the answer is the context value,
    // and the record is not written. In data phase 1 the binding is ignored and the entry's own
    // definition is used. A field number outside the context gives 0.
    const std::int32_t field = iw(idat, n, 6);
    if (field != 0 && data_phase != 1) {
        const std::int32_t e = kContextFieldBase + field;
        return e >= 1 && e <= kEvalContextSize ? eval_context[static_cast<std::size_t>(e)] : 0.0;
    }
    // force matters only to the evaluator; pair entries are interpolated anew on each call
    // whatever it is.
    if (iw(idat, n, 4) != kCurvePairs) return function_eval_value(n, force);
    if (!has_pairs(idat, n)) return 0.0;
    double slope = 0.0;
    const double y = interpolate(val, iw(idat, n, 2), iw(idat, n, 3), x, slope);
    rw(rdat, n, 2) = y;
    rw(rdat, n, 4) = slope;
    return y;
}

CurvePairs curve_pairs(std::int32_t n) {
    std::int32_t* idat = ptr(ip_lc_idat);
    // These tests mirror the branches of curve_value_in, so a kernel using the pairs gets the same
    // number. They are stricter in one point: a bound field rules the entry out even in data phase
    // 1.
    if (n < 1 || iw(idat, n, 6) != 0 || iw(idat, n, 4) != kCurvePairs || !has_pairs(idat, n))
        return {};
    // The record address points at word 1, so that curve_pairs_record's offsets 1 and 3 hit words
    // 2 and 4. The addresses hold only as long as the pools do not grow.
    return {val_ptr(), iw(idat, n, 2), iw(idat, n, 3), &rw(rdat_ptr(), n, 1)};
}

double curve_value(std::int32_t n, double x) {
    return curve_value_in(ptr(ip_lc_idat), rdat_ptr(), val_ptr(), n, x, 0);
}

double curve_value_fresh(std::int32_t n, double x) {
    return curve_value_in(ptr(ip_lc_idat), rdat_ptr(), val_ptr(), n, x, 1);
}

double curve_value_fresh(const EvalSlotView& view, double x) {
    std::int32_t* idat = ptr(ip_lc_idat);
    const std::int32_t n = view.slot;
    // The view can serve only when no field binding applies, so this repeats the precedence of
    // curve_value_in. Bound entries and pair entries fall through to it.
    if (iw(idat, n, 6) == 0 || data_phase == 1) {
        if (iw(idat, n, 4) != kCurvePairs) return function_eval_value(view, 1);
    }
    return curve_value_in(idat, rdat_ptr(), val_ptr(), n, x, 1);
}

// Neither the kind nor a field binding is looked at: a bound entry gives the interpolation of its
// pairs here, where curve_value would give the context value.
double curve_interp(std::int32_t n, double x) {
    const std::int32_t* idat = idat_ptr();
    if (!has_pairs(idat, n)) return 0.0;
    double slope = 0.0;
    return interpolate(val_ptr(), iw(idat, n, 2), iw(idat, n, 3), x, slope);
}

// Only a pair entry uses x; a function sees the five context values, which remain set after the
// return.
double curve_value_in_context(std::int32_t n, double x, double p, double epsp, double sigy0,
                              double temperature, double damage) {
    eval_context[kContextPressure] = p;
    eval_context[kContextPlasticStrain] = epsp;
    eval_context[kContextYieldStress] = sigy0;
    eval_context[kContextTemperature] = temperature;
    eval_context[kContextDamage] = damage;
    return curve_value_in(ptr(ip_lc_idat), rdat_ptr(), val_ptr(), n, x, 0);
}

void curve_update_all() {
    const double t = time_data[kCurrentTime];
    // The bound leaves out the integral copies, which lie behind the functions.
    for (std::int32_t n = 1; n <= curve_count + function_count; ++n) {
        const std::int32_t kind = at(ip_lc_idat, std::int64_t{W} * (n - 1) + 4);
        if (kind == kCurvePairs) {
            // The addresses are asked for again on each pass because the evaluation in the other
            // branch may have grown a pool.
            curve_value_in(ptr(ip_lc_idat), rdat_ptr(), val_ptr(), n, t, 1);
        } else if (kind == kCurveScalarFunction) {
            eval_context[kContextTime] = t;
            // The value is finished before at() finds the address of the record, so the store goes
            // to the right place even if the evaluation grew the pool.
            const double y = function_eval_value(n, 1);
            at(ip_lc_rdat, std::int64_t{W} * (n - 1) + 2) = y;
        }
    }
}

void curve_step_flags_reset() {
    for (std::int32_t n = 1; n <= curve_entry_count; ++n) {
        std::int32_t* r = ptr(ip_lc_idat) + std::int64_t{W} * (n - 1);
        // Here r[3] is word 4 and r[4] is word 5. A function sampled into pairs has kind 1 and
        // must keep its word 5, since function_value_direct chooses the abscissa by it.
        if (r[3] == kCurveScalarFunction) r[4] = 0;
    }
}

void part_step_reset_in(double* part_rdata, std::int64_t parts) {
    for (std::int64_t p = 1; p <= parts; ++p) {
        const PartReals r = part_reals(part_rdata, static_cast<std::int32_t>(p));
        r[PartReal::cached_mass] = 0.0;
        r[PartReal::cached_added_mass] = 0.0;
        r[PartReal::cached_damage] = -1.0;
    }
}

void part_step_reset() {
    part_step_reset_in(ptr(ip_part_rdata), room(ip_part_rdata) / kPartRealWords);
}

double curve_inverse(std::int32_t n, double y, double step, std::int32_t context, double& x) {
    const std::int32_t* idat = idat_ptr();
    if (iw(idat, n, 4) == kCurvePairs) {
        if (!has_pairs(idat, n)) return 0.0;
        const double* val = val_ptr();
        const std::int32_t f = iw(idat, n, 2), l = iw(idat, n, 3);
        if (l <= f) {
            x = px(val, f);
            return 0.0;
        }
        // The search takes the first pair whose ordinate reaches y, so it suits ordinates that
        // rise. For pairs (0,0), (1,10), (3,20) and y = 15 it finds the last segment: g = 0.5, x =
        // 2, slope 5. With y = 30, g = 2 and x = 5, beyond the data. A flat segment gives its left
        // end.
        const std::int32_t k = segment(val, f, l, y, true);
        const double x0 = px(val, k - 1), x1 = px(val, k), y0 = py(val, k - 1), y1 = py(val, k);
        const double slope = x1 != x0 ? (y1 - y0) / (x1 - x0) : 0.0;
        const double g = y1 != y0 ? (y - y0) / (y1 - y0) : 0.0;
        x = x0 + g * (x1 - x0);
        return slope;
    }

    // From here on the entry is a function, and x comes in as the starting point. The direction is
    // chosen once from the starting value, on the assumption that the function rises with its
    // argument.
    double x0 = x;
    double c = value_with_context_set(n, context, x0);
    // Scaling by 1/y makes the stopping tolerance relative: for y = 200 an upward march ends once
    // v is at least 199.8. For y = 0 the tolerance is 0.001 absolute.
    const double r = y != 0.0 ? 1.0 / y : 1.0;
    const bool upwards = y >= c;
    double x1 = upwards ? x0 + step : x0 - step;
    double v = value_with_context_set(n, context, x1);
    std::int32_t steps = 1;
    while ((upwards ? (y - v) * r : (v - y) * r) > 0.001) {
        if (++steps > kCurveInverseSteps)
            stop_lines("Error: Function ID " + std::to_string(curve_i2u(n)) +
                           " does not reach the value " + echo_real_text(y),
                       "       within " + std::to_string(kCurveInverseSteps) +
                           " steps of its inverse look-up");
        c = v;
        x0 = x1;
        x1 = upwards ? x0 + step : x0 - step;
        v = value_with_context_set(n, context, x1);
    }
    // Both forms are the derivative with respect to the abscissa; on the way down x1 lies one step
    // below x0, so the difference changes sign.
    const double slope = upwards ? (v - c) / step : (c - v) / step;
    if (v != c) {
        // The secant through the last two points places x. As the march may stop slightly short of
        // y, x can lie a little past x1.
        x = x0 + (x1 - x0) * (y - c) / (v - c);
    } else if (y != c) {
        msg_error(kMaterialKeyword, -1, -1, -1, 79, 1);
        return 0.0;
    }
    return slope;
}

// The pair branch of curve_inverse without the slope. A single pair sets x to its abscissa
// whatever y is.
void curve_inverse_tab_in(const std::int32_t* idat, const double* val, std::int32_t n, double y,
                          double& x) {
    if (iw(idat, n, 4) != kCurvePairs || !has_pairs(idat, n)) return;
    const std::int32_t f = iw(idat, n, 2), l = iw(idat, n, 3);
    if (l <= f) {
        x = px(val, f);
        return;
    }
    const std::int32_t k = segment(val, f, l, y, true);
    const double x0 = px(val, k - 1), x1 = px(val, k), y0 = py(val, k - 1), y1 = py(val, k);
    x = x0 + (y1 != y0 ? (y - y0) / (y1 - y0) : 0.0) * (x1 - x0);
}

void curve_inverse_tab(std::int32_t n, double y, double& x) {
    curve_inverse_tab_in(idat_ptr(), val_ptr(), n, y, x);
}

// The sum runs over trapezoids, which are exact for straight segments, and expects a <= b.
double curve_integral(std::int32_t n, double a, double b) {
    const std::int32_t* idat = idat_ptr();
    if (iw(idat, n, 4) != kCurvePairs || !has_pairs(idat, n)) return 0.0;
    const double* val = val_ptr();
    const std::int32_t f = iw(idat, n, 2), l = iw(idat, n, 3);
    // One pair is a constant, and there is no segment for the line below to use.
    if (l == f) return py(val, f) * (b - a);

    // The straight line of segment (k - 1, k) at x.
    const auto line = [val](std::int32_t k, double x) {
        const double x0 = px(val, k - 1), x1 = px(val, k), y0 = py(val, k - 1), y1 = py(val, k);
        return x1 != x0 ? y0 + (x - x0) * (y1 - y0) / (x1 - x0) : y1;
    };
    const double x1 = px(val, f), y1 = py(val, f);
    double sum = 0.0;
    // The part before the first pair lies on the first segment extended backwards. If b lies there
    // too, that single trapezoid is the whole integral.
    if (x1 > a) {
        if (b <= x1) return (b - a) * 0.5 * (line(f + 1, a) + line(f + 1, b));
        sum += (x1 - a) * 0.5 * (line(f + 1, a) + y1);
    }
    std::int32_t k = f + 1;
    // Skips the segments that end before a but stops at the last one, so an interval beyond the
    // data still passes through the loop below once.
    while (k < l && a > px(val, k))
        ++k;
    for (; k <= l; ++k) {
        const double lo = std::max(a, px(val, k - 1)), hi = std::min(b, px(val, k));
        sum += (hi - lo) * 0.5 * (line(k, lo) + line(k, hi));
        if (b <= px(val, k)) break;
    }
    // Beyond the last pair; when a lies there too, the last segment's trapezoid above came out
    // negative and the two together give the integral over [a, b].
    const double xl = px(val, l);
    // For pairs (0,0), (1,10), (3,20) and [4, 5], the loop gave (3 - 4) * 0.5 * (25 + 20) = -22.5;
    // this adds 2 * 0.5 * (20 + 30) = 50, leaving 27.5.
    if (b > xl) sum += (b - xl) * 0.5 * (line(l, xl) + line(l, b));
    return sum;
}

// Takes a user id, where the neighbouring queries take an entry index.
double curve_last_x(std::int32_t id) {
    const std::int32_t n = curve_u2i_map.value(id);
    if (n == 0) return 1.0e20;
    const std::int32_t* idat = idat_ptr();
    if (iw(idat, n, 4) != kCurvePairs || !has_pairs(idat, n)) return 1.0e20;
    return px(val_ptr(), iw(idat, n, 3));
}

void curve_last_pair(std::int32_t n, double& x, double& y) {
    const std::int32_t* idat = idat_ptr();
    x = y = 0.0;
    if (iw(idat, n, 4) != kCurvePairs || !has_pairs(idat, n)) return;
    x = px(val_ptr(), iw(idat, n, 3));
    y = py(val_ptr(), iw(idat, n, 3));
}

double curve_x_of_max(std::int32_t n) {
    const std::int32_t* idat = idat_ptr();
    if (iw(idat, n, 4) != kCurvePairs || !has_pairs(idat, n)) return 1.0e20;
    const double* val = val_ptr();
    double best = -1.0e20, x = 1.0e20;
    for (std::int32_t k = iw(idat, n, 2); k <= iw(idat, n, 3); ++k)
        if (py(val, k) > best) {
            best = py(val, k);
            x = px(val, k);
        }
    return x;
}

double curve_first_zero_x(std::int32_t n) {
    const std::int32_t* idat = idat_ptr();
    if (iw(idat, n, 4) != kCurvePairs) return 1.0e20;
    const double* val = val_ptr();
    for (std::int32_t k = iw(idat, n, 2); k <= iw(idat, n, 3); ++k)
        if (py(val, k) == 0.0) return px(val, k);
    return 1.0e20;
}

double curve_y_max_in(const std::int32_t* idat, const double* val, std::int32_t n) {
    double y = 0.0;
    // Raising the first pair to 1 makes the loop empty for a zeroed record, so an entry without
    // pairs gives 0 with no test of its kind.
    for (std::int32_t k = std::max(iw(idat, n, 2), 1); k <= iw(idat, n, 3); ++k)
        y = std::max(y, py(val, k));
    return y;
}

double curve_max_secant_in(const std::int32_t* idat, const double* val, std::int32_t n) {
    double s = 0.0;
    // A pair at abscissa 0 has no secant and is passed over. Pairs with both values negative
    // count: (-2, -6) gives 3.
    for (std::int32_t k = std::max(iw(idat, n, 2), 1); k <= iw(idat, n, 3); ++k)
        if (px(val, k) != 0.0) s = std::max(s, py(val, k) / px(val, k));
    return s;
}

double curve_max_slope_in(const std::int32_t* idat, const double* val, std::int32_t n) {
    double s = 0.0;
    for (std::int32_t k = std::max(iw(idat, n, 2), 1) + 1; k <= iw(idat, n, 3); ++k) {
        const double dx = px(val, k) - px(val, k - 1);
        // A vertical step has no finite slope and is left out; falling segments never exceed the
        // starting 0.
        if (dx != 0.0) s = std::max(s, (py(val, k) - py(val, k - 1)) / dx);
    }
    return s;
}

double curve_y_max(std::int32_t n) {
    return curve_y_max_in(idat_ptr(), val_ptr(), n);
}
double curve_max_secant(std::int32_t n) {
    return curve_max_secant_in(idat_ptr(), val_ptr(), n);
}
double curve_max_slope(std::int32_t n) {
    return curve_max_slope_in(idat_ptr(), val_ptr(), n);
}

void curve_y_range_in(std::int32_t n, double a, double b, double& ymin, double& ymax) {
    ymin = 1.0e20;
    ymax = -1.0e20;
    const std::int32_t* idat = idat_ptr();
    const std::int32_t f = iw(idat, n, 2), l = iw(idat, n, 3);
    if (iw(idat, n, 4) != kCurvePairs || f < 1 || l - f < 1) return;
    const double* val = val_ptr();
    for (std::int32_t k = f + 1; k <= l; ++k) {
        if (px(val, k) < a || px(val, k) > b) continue;
        ymin = std::min(ymin, py(val, k));
        ymax = std::max(ymax, py(val, k));
    }
}

// For ordinates following x^0.2 the slope 0.2 * x^-0.8 drops below the ordinate near x = 0.2, and
// about that is returned.
double curve_scan_threshold(std::int32_t n) {
    const double h = static_cast<double>(0.001f);
    double result = 1.0e20;
    bool armed = true;
    for (std::int32_t i = 0;; ++i) {
        const double x0 = i * h;
        if (!(x0 + h < 2.0)) break;
        const double y0 = curve_value(n, x0), y1 = curve_value(n, x0 + h);
        const double q = (y1 - y0) / h, m = 0.5 * (y0 + y1);
        if (q > m) {
            // A renewed rise discards the crossing found before and allows a new one; while the
            // quotient stays below, armed keeps the first midpoint.
            result = 1.0e20;
            armed = true;
        } else if (q < m && armed) {
            result = x0 + 0.5 * h;
            armed = false;
        }
    }
    return result;
}

std::int32_t curve_kind(std::int32_t n) {
    return iw(idat_ptr(), n, 4);
}
std::int32_t curve_pair_count(std::int32_t n) {
    return iw(idat_ptr(), n, 3) - iw(idat_ptr(), n, 2) + 1;
}
std::int32_t curve_abscissa_kind(std::int32_t n) {
    return iw(idat_ptr(), n, 5);
}
std::int32_t curve_integration_order(std::int32_t n) {
    return iw(idat_ptr(), n, 7);
}
std::int32_t curve_ordinate_kind(std::int32_t n) {
    return iw(idat_ptr(), n, 6);
}
double function_value_disc(std::int32_t n) {
    if (gpu_element_switch == 1)
        if (const std::int32_t r = function_disc_record(n); r != 0) return function_disc_lookup(r);
    return function_value_direct(n);
}

double function_value_direct(std::int32_t n) {
    // A function of one of epsp, rate or T alone was sampled into pairs of that argument.
    double x = time_data[kCurrentTime];
    // Other codes keep the current time, which suits pairs sampled over time; an entry that was
    // not sampled ignores x.
    switch (iw(idat_ptr(), n, 5)) {
    case 1:
        x = eval_context[kContextPlasticStrain];
        break;
    case 2:
        x = eval_context[kContextStrainRate];
        break;
    case 3:
        x = eval_context[kContextTemperature];
        break;
    default:
        break;
    }
    return curve_value_in(ptr(ip_lc_idat), rdat_ptr(), val_ptr(), n, x, 2);
}

bool curve_index_valid(std::int32_t n) {
    // With 3 curves and 2 functions there are 8 entries once the 3 integral copies exist; index 5
    // is then valid only in data phase 0.
    return n > 0 && n <= (data_phase != 0 ? curve_count : curve_entry_count);
}

double function_node_operand(std::int32_t mode, double a, double b, double c) {
    if (mode == 1) return a;
    if (mode != 2) return 0.0;
    // The node id arrives as a real operand and is rounded to an integer. Velocities are stored
    // three per node, so node index 4 has its x component at element 10.
    const std::int32_t k = node_u2i(expr_nint(a), kFunctionKeywordId);
    return k != 0 ? at(ip_node_velo, 3 * std::int64_t{k} - 2) * b * c : 0.0; // a check run goes on
}

void curve_services_install() {
    // Keyword 0 is passed so that an unknown id comes back to the evaluator as 0 instead of
    // raising the error here.
    eval_services.curve_index = [](std::int32_t id) { return curve_index(id, 0); };
    eval_services.curve_value = [](std::int32_t k, double x) { return curve_value(k, x); };
    eval_services.curve_interp = [](std::int32_t k, double x) { return curve_interp(k, x); };
}

void function_services_install() {
    curve_services_install();
    table_services_install();
    map_services_install();
}

void curve_table_reset() {
    // Only the counts are cleared; the pool arrays and the id map stay as they are. The loops
    // bounded by these counts then do nothing.
    curve_count = function_count = curve_integral_count = curve_entry_count = curve_id_max = 0;
}

} // namespace tervane
