#pragma once
// The arithmetic of the expression language, shared by the compiler (its compile-time values)
// and the evaluator: trigonometry in degrees, the guarded logarithms and roots, the power rule
// for negative bases and the conversions to integers. Pure functions, no state.

#include <cmath>
#include <cstdint>
#include <limits>

namespace tervane {

// The language's own degree factors (single-precision values of pi/180 and 180/pi, kept so
// that results match functions written against them).
inline constexpr double kExprDegree = 0.01745329231621442;
inline constexpr double kExprRadianToDegree = 57.295780181884766;

// Nearest integer, halves away from zero, as a real.
inline double expr_round(double x) {
    return std::round(x);
}

// A real as a 4-byte integer: truncated toward zero, saturated at the ends of the range; NaN
// gives 0.
inline std::int32_t expr_to_int(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// Nearest 4-byte integer (halves away from zero), saturated; NaN gives 0.
inline std::int32_t expr_nint(double x) {
    return expr_to_int(std::round(x));
}

// A quotient of command-file arithmetic: the dividend times the divisor's reciprocal. Both
// expression engines divide through it, so that one deck gives the same double whichever
// reader computes it (3.2e-5/1000 is 3.2e-8 here; a plain division is one bit below). What a
// zero divisor gives stays each language's own: the callers decide that before calling.
inline double expr_reciprocal(double d) {
    return 1.0 / d;
}
inline double expr_quotient(double a, double d) {
    return a * expr_reciprocal(d);
}

// x^y; a negative base with an exponent below 1 gives 0.
inline double expr_power(double x, double y) {
    if (x < 0.0 && y < 1.0) return 0.0;
    return std::pow(x, y);
}

// floor, round and ceil give an integer held as a single-precision real: exact only up to
// 16,777,216 in magnitude. floor rounds the single-precision value of x down.
inline double expr_integer_part(std::int32_t code, double x) {
    double r = 0.0;
    switch (code) {
    case 260:
        r = std::floor(static_cast<double>(static_cast<float>(x)));
        break;
    case 261:
        r = std::round(x);
        break;
    default: // 304
        r = std::ceil(x);
        break;
    }
    return static_cast<double>(static_cast<float>(expr_to_int(r)));
}

// Whether code is one of the one-operand functions of x below.
inline bool expr_is_math_unary(std::int32_t code) {
    switch (code) {
    case 200:
    case 201:
    case 252:
    case 257:
    case 258:
    case 259:
    case 273:
    case 274:
    case 275:
    case 276:
    case 277:
    case 278:
    case 202:
    case 218:
    case 279:
    case 227:
    case 219:
    case 220:
    case 236:
    case 216:
    case 217:
    case 260:
    case 261:
    case 304:
        return true;
    default:
        return false;
    }
}

// The one-operand intrinsics that read model data by an id (their operand).
inline bool expr_is_model_unary(std::int32_t c) {
    return (c >= 203 && c <= 213) || (c >= 221 && c <= 225) || (c >= 231 && c <= 234) ||
           (c >= 244 && c <= 246) || c == 253 || c == 256 || (c >= 401 && c <= 438) ||
           (c >= 440 && c <= 453) || c == 455 || (c >= 457 && c <= 463) || c == 485 || c == 488 ||
           c == 489 || (c >= 492 && c <= 498) || c == 601 || (c >= 608 && c <= 610);
}

// The one-operand function `code` of x (expr_is_math_unary(code) must hold).
inline double expr_math_unary(std::int32_t code, double x) {
    switch (code) {
    case 200:
        return std::sin(x * kExprDegree);
    case 201:
        return std::cos(x * kExprDegree);
    case 252:
        return std::tan(x * kExprDegree);
    case 257:
        return std::sin(x);
    case 258:
        return std::cos(x);
    case 259:
        return std::tan(x);
    case 273:
        return std::asin(x) * kExprRadianToDegree;
    case 274:
        return std::acos(x) * kExprRadianToDegree;
    case 275:
        return std::atan(x) * kExprRadianToDegree;
    case 276:
        return std::asin(x);
    case 277:
        return std::acos(x);
    case 278:
        return std::atan(x);
    case 202:
        return std::exp(x);
    case 218:
        return x > 0.0 ? std::log(x) : 0.0;
    case 279:
        return x > 0.0 ? std::log10(x) : 0.0;
    case 227:
        return x > 0.0 ? std::sqrt(x) : 0.0;
    case 219:
        return std::fabs(x);
    case 220:
        return std::erf(x);
    case 236:
        return std::tanh(x);
    case 216:
        return x < 0.0 ? -1.0 : 1.0;
    case 217:
        return x > 0.0 ? 1.0 : 0.0;
    default:
        return expr_integer_part(code, x);
    }
}

} // namespace tervane

#include "functions/function_table.hpp"

namespace tervane {

// The arithmetic record over ranges (+ - * / *- /-) on a frame of codes c and values v
// (slots from 1): the value slots (code 3000 or more) of the destination w2..w3 are updated
// in place with the other operand w6..w7, whose slots are then cleared. A one-value other
// operand is broadcast; otherwise "+" and "-" pair the values in order. Division by an exact
// 0 gives 0.
// Inlined into the evaluator's record loop, where it runs for most records.
[[gnu::always_inline]] inline void expr_range_op(std::int32_t* c, double* v, const FunctionOp& op) {
    const std::int32_t d1 = op.w2, d2 = op.w3, o1 = op.w6, o2 = op.w7;
    switch (op.w4) {
    case 100:
    case 101: {
        const std::int32_t other_count = op.w2 == op.w1 ? op.w9 : op.w8;
        const double sign = op.w4 == 100 ? 1.0 : -1.0;
        if (other_count == 1) {
            const double x = sign * v[o1];
            for (std::int32_t k = d1; k <= d2; ++k)
                if (c[k] >= 3000) v[k] += x;
        } else {
            std::int32_t j = o1;
            for (std::int32_t k = d1; k <= d2; ++k) {
                if (c[k] < 3000) continue;
                while (j <= o2 && c[j] < 3000)
                    ++j;
                if (j > o2) break;
                v[k] += sign * v[j];
                ++j;
            }
        }
        break;
    }
    case 102:
    case 107: {
        const double x = op.w4 == 102 ? v[o1] : -v[o1];
        for (std::int32_t k = d1; k <= d2; ++k)
            if (c[k] >= 3000) v[k] *= x;
        break;
    }
    default: { // 103, 108
        const double x = op.w4 == 103 ? v[o1] : -v[o1];
        if (x != 0.0) {
            const double r = expr_reciprocal(x);
            for (std::int32_t k = d1; k <= d2; ++k)
                if (c[k] >= 3000) v[k] *= r;
        } else {
            for (std::int32_t k = d1; k <= d2; ++k)
                if (c[k] >= 3000) v[k] = 0.0;
        }
        break;
    }
    }
    if (o1 == o2) { // the usual one-slot operand, without a library call to clear it
        c[o1] = 0;
        v[o1] = 0.0;
        return;
    }
    for (std::int32_t k = o1; k <= o2; ++k) {
        c[k] = 0;
        v[k] = 0.0;
    }
}

} // namespace tervane
