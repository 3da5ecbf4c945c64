#pragma once

// Natural logarithm and power of N lanes at once, formed inline from a table and short
// polynomials, for material updates that need them at every point: no library call, so the
// lanes stay in their registers, and each lane gets exactly the number the one-lane form
// gives it, whatever the width. The logarithm is carried in two parts (about 2^-65 relative
// apart from the exact value) so that y ln x keeps its bits before the exponential
// (table_exp.hpp): the power is within about one unit in the last place of the exact value,
// the logarithm within half a unit plus its final rounding. Where the library's conventions
// matter (x not positive, normal and finite, or y ln x beyond +-700) a lane takes the library's
// own value.

#include "core/device_callable.hpp"
#include "core/lane_records.hpp"
#include "core/lanes.hpp"
#include "materials/lane_any.hpp"
#include "materials/table_exp.hpp"

#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdint>

namespace tervane {

struct LogTableRow {
    double c;
    double inv_c;
    double log_hi;
    double log_lo;
    double inv_error; // 1 - c inv_c
};

// 128 rows over the reduced argument z in [sqrt(1/2), sqrt(2)).
extern const LogTableRow kLogTable[128];

#if defined(__CUDACC__)
// The table in the constant memory of a device unit: the unit copies kLogTable into it before
// its launch.
static __constant__ LogTableRow kLogTableDevice[128];
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lane_math {

// s + e = a + b exactly.
template <int N>
[[gnu::always_inline]] inline void two_sum(Lanes<N> a, Lanes<N> b, Lanes<N>& s, Lanes<N>& e) {
    s = a + b;
    const Lanes<N> bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// p + e = a b exactly (halves by Veltkamp's split: there is no fused multiply-add in the
// generic build, and -ffp-contract=off keeps the compiler from forming one). |a|, |b| below
// 2^995.
template <int N>
[[gnu::always_inline]] inline void two_product(Lanes<N> a, Lanes<N> b, Lanes<N>& p, Lanes<N>& e) {
    const auto c = [](double v) { return lane_constant<N>(v); };
    p = a * b;
    const Lanes<N> ta = a * c(134217729.0), tb = b * c(134217729.0); // 2^27 + 1
    const Lanes<N> ah = ta - (ta - a), bh = tb - (tb - b);
    const Lanes<N> al = a - ah, bl = b - bh;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// ln x = hi + lo for lanes whose x is positive, normal and finite. The reduced argument
// r = (z - c) / c is rounded once (about |r| 2^-53 off, below 2^-61: enough for a power,
// whose exponential takes that as a relative error), or, with `exact_r`, carried in two
// parts, for a logarithm that must hold its relative accuracy where it nears 0.
template <int N, bool exact_r>
[[gnu::always_inline]] inline void log_parts(Lanes<N> x, Lanes<N>& hi, Lanes<N>& lo) {
    const auto c = [](double v) { return lane_constant<N>(v); };
    constexpr std::uint64_t kOffset = 0x3fe6a09e667f3bcd; // sqrt(1/2)
    constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;       // 42 bits: k ln2hi is exact
    constexpr double kLn2Lo = 0x1.ef35793c76730p-45;
    // x = 2^k z with z in [sqrt(1/2), sqrt(2)); the seven bits below the exponent of
    // bits(x) - bits(sqrt(1/2)) pick the row.
    const LaneBits<N> bits = std::bit_cast<LaneBits<N>>(x);
    const LaneBits<N> tmp = bits - kOffset;
    const LaneBits<N> top = tmp & (LaneBits<N>{} + (std::uint64_t{0xfff} << 52));
    const Lanes<N> z = std::bit_cast<Lanes<N>>(bits - top);
    // k as a double: the sign-extended twelve bits put into the low bits of 1.5 * 2^52.
    const LaneBits<N> k_bits = ((top >> 52) ^ 0x800) - 0x800 + 0x4338000000000000;
    const Lanes<N> k = std::bit_cast<Lanes<N>>(k_bits) - c(0x1.8p52);
    const LaneBits<N> row = (tmp >> 45) & 127;
    const LogTableRow* t[N];
    for (int q = 0; q < N; ++q)
        t[q] = &kLogTable[row[q]];
    // The rows' first four words in one move and a turn in registers.
    static_assert(offsetof(LogTableRow, inv_c) == 8 && offsetof(LogTableRow, log_lo) == 24);
    const double* rows[N];
    for (int q = 0; q < N; ++q)
        rows[q] = &t[q]->c;
    Lanes<N> words[4];
    rows_load4<N>(rows, 0, words);
    const Lanes<N> zc = words[0], inv_c = words[1], log_hi = words[2], log_lo = words[3];
    // z - c is exact (z and c lie within a factor 2); |r| < 2^-8, so the series to r^7
    // leaves less than 2^-67.
    Lanes<N> r, r_lo = Lanes<N>{};
    if constexpr (exact_r) {
        // (z - c) / c = (z - c) inv_c / (1 - inv_error), to first order in inv_error.
        const Lanes<N> d = z - zc;
        two_product<N>(d, inv_c, r, r_lo);
        r_lo = r_lo + r * lanes_from<N>([&](int q) { return t[q]->inv_error; });
    } else {
        r = (z - zc) * inv_c;
    }
    const Lanes<N> tail =
        r * r *
        (c(-0.5) + r * (c(1.0 / 3.0) +
                        r * (c(-0.25) + r * (c(0.2) + r * (c(-1.0 / 6.0) + r * c(1.0 / 7.0))))));
    Lanes<N> s, e1, e2;
    two_sum<N>(k * c(kLn2Hi), log_hi, s, e1);
    two_sum<N>(s, r, hi, e2);
    lo = (e1 + e2) + ((k * c(kLn2Lo) + log_lo) + (tail + r_lo));
}

// Lanes where x is positive, normal and finite.
template <int N> [[gnu::always_inline]] inline auto log_domain(Lanes<N> x) {
    return (x >= lane_constant<N>(0x1p-1022)) & (x <= lane_constant<N>(0x1.fffffffffffffp+1023));
}

// The one-lane forms in plain doubles, callable on a device as well: each step is the lane
// form's step for N = 1 (lanes_log<1> and lanes_pow<1> are these), so a lane of any width
// gets the number a device point gets.
TV_HD inline void two_sum_one(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

TV_HD inline void two_product_one(double a, double b, double& p, double& e) {
    p = a * b;
    const double ta = a * 134217729.0, tb = b * 134217729.0; // 2^27 + 1
    const double ah = ta - (ta - a), bh = tb - (tb - b);
    const double al = a - ah, bl = b - bh;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

template <bool exact_r> TV_HD inline void log_parts_one(double x, double& hi, double& lo) {
    constexpr std::uint64_t kOffset = 0x3fe6a09e667f3bcd; // sqrt(1/2)
    constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;
    constexpr double kLn2Lo = 0x1.ef35793c76730p-45;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t tmp = bits - kOffset;
    const std::uint64_t top = tmp & (std::uint64_t{0xfff} << 52);
    const double z = std::bit_cast<double>(bits - top);
    const std::uint64_t k_bits = ((top >> 52) ^ 0x800) - 0x800 + 0x4338000000000000;
    const double k = std::bit_cast<double>(k_bits) - 0x1.8p52;
#if defined(__CUDA_ARCH__)
    const LogTableRow& t = kLogTableDevice[(tmp >> 45) & 127];
#else
    const LogTableRow& t = kLogTable[(tmp >> 45) & 127];
#endif
    double r, r_lo = 0.0;
    if constexpr (exact_r) {
        const double d = z - t.c;
        two_product_one(d, t.inv_c, r, r_lo);
        r_lo = r_lo + r * t.inv_error;
    } else {
        r = (z - t.c) * t.inv_c;
    }
    const double tail =
        r * r *
        (-0.5 + r * (1.0 / 3.0 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6.0 + r * (1.0 / 7.0))))));
    double s, e1, e2;
    two_sum_one(k * kLn2Hi, t.log_hi, s, e1);
    two_sum_one(s, r, hi, e2);
    lo = (e1 + e2) + ((k * kLn2Lo + t.log_lo) + (tail + r_lo));
}

TV_HD inline bool log_domain_one(double x) {
    return (x >= 0x1p-1022) & (x <= 0x1.fffffffffffffp+1023);
}

} // namespace lane_math

// ln x of one lane (lanes_log<1>).
TV_HD inline double log_one(double x) {
    const bool regular = lane_math::log_domain_one(x);
    double hi, lo;
    lane_math::log_parts_one<true>(regular ? x : 1.0, hi, lo);
    return regular ? hi + lo : std::log(x);
}

// x^y of one lane (lanes_pow<1>).
TV_HD inline double pow_one(double x, double y) {
    if (y == 0.0) return 1.0;
    if (!(std::fabs(y) < 0x1p900)) return std::pow(x, y);
    const bool regular = lane_math::log_domain_one(x);
    double hi, lo, p, e;
    lane_math::log_parts_one<false>(regular ? x : 1.0, hi, lo);
    lane_math::two_product_one(y, hi, p, e);
    e = e + y * lo;
    const bool in_range = regular & (p < 700.0) & (p > -700.0);
    if (in_range) return table_exp_one(p, e);
    // +0 to a positive power, as the library gives it, without the call (plastic strains start
    // at 0).
    return std::bit_cast<std::uint64_t>(x) == 0 && y > 0.0 ? 0.0 : std::pow(x, y);
}

// ln x in every lane. Where: as for lanes_sqrt (the tests for lanes that need the library).
template <int N, class Where = AnyCode>
[[gnu::always_inline]] inline Lanes<N> lanes_log(Lanes<N> x) {
    if constexpr (N == 1) {
        return log_one(x);
    } else {
        const auto regular = lane_math::log_domain<N>(x);
        Lanes<N> hi, lo;
        lane_math::log_parts<N, true>(regular ? x : lane_constant<N>(1.0), hi, lo);
        Lanes<N> y = hi + lo;
        // Lane by lane only where some lane needs the library.
        if (lanes_any_in<N, Where>(regular == 0))
            for (int q = 0; q < N; ++q)
                if (!lane_on<N>(regular, q)) set_lane<N>(y, q, std::log(lane<N>(x, q)));
        return y;
    }
}

// x^y in every lane for one exponent y. Where: as for lanes_log.
template <int N, class Where = AnyCode>
[[gnu::always_inline]] inline Lanes<N> lanes_pow(Lanes<N> x, double y) {
    if constexpr (N == 1) {
        return pow_one(x, y);
    } else {
        // x^0 is 1 for every x; an exponent this large leaves the library's range handling in
        // charge (and would overflow the split).
        if (y == 0.0) return lanes_splat<N>(1.0);
        // Every lane +0 to a positive power (plastic strains before the first yield): +0, as
        // the library gives it, without the series.
        if (y > 0.0 && !lanes_any_in<N, Where>(std::bit_cast<LaneBits<N>>(x) != 0))
            return lanes_splat<N>(0.0);
        if (!(std::fabs(y) < 0x1p900)) {
            Lanes<N> r = x;
            for (int q = 0; q < N; ++q)
                set_lane<N>(r, q, std::pow(lane<N>(x, q), y));
            return r;
        }
        const auto regular = lane_math::log_domain<N>(x);
        Lanes<N> hi, lo, p, e;
        lane_math::log_parts<N, false>(regular ? x : lane_constant<N>(1.0), hi, lo);
        const Lanes<N> yy = lanes_splat<N>(y);
        lane_math::two_product<N>(yy, hi, p, e);
        e = e + yy * lo;
        const auto in_range =
            regular & (p < lane_constant<N>(700.0)) & (p > lane_constant<N>(-700.0));
        const Lanes<N> zero = lanes_splat<N>(0.0);
        Lanes<N> r = table_exp_lanes<N>(in_range ? p : zero, in_range ? e : zero);
        if (lanes_any_in<N, Where>(in_range == 0)) {
            // +0 to a positive power, as the library gives it, without the call (plastic
            // strains start at 0): in every lane at once (+0 is never in range), the library
            // lane by lane for what is left.
            auto done = in_range;
            if (y > 0.0) {
                const auto plus_zero = std::bit_cast<LaneBits<N>>(x) == 0;
                r = plus_zero ? zero : r;
                done |= plus_zero;
            }
            if (lanes_any_in<N, Where>(done == 0))
                for (int q = 0; q < N; ++q)
                    if (!lane_on<N>(done, q)) set_lane<N>(r, q, std::pow(lane<N>(x, q), y));
        }
        return r;
    }
}

#pragma GCC diagnostic pop

} // namespace tervane
