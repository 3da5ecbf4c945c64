#pragma once

// exp(x) formed inline from a table of 2^(j/128) and a short polynomial: no call, so the
// caller's registers survive, for kernels that need many exponentials per point. Within
// about one unit in the last place of std::exp; outside |x| < 700 (and for NaN) it is
// std::exp itself.

#include "core/device_callable.hpp"
#include "core/lanes.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace tervane {

// 2^(j/128), j = 0..127, each correctly rounded.
extern const double kExp2Table[128];

#if defined(__CUDACC__)
// The table in the constant memory of a device unit: the unit copies kExp2Table into it
// before its launch.
static __constant__ double kExp2TableDevice[128];
#endif

TV_HD inline double table_exp(double x) {
    if (!(std::fabs(x) < 700.0)) return std::exp(x);
    constexpr double kScale = 184.6649652337873;       // 128 / ln 2
    constexpr double kStepHi = 0x1.62e42fefa0000p-8;   // ln 2 / 128, 36 leading bits
    constexpr double kStepLo = 1.2864023111638346e-14; // the rest of ln 2 / 128
    constexpr double kShift = 0x1.8p52;                // rounds to an integer in the low bits
    const double shifted = x * kScale + kShift;
    const double k = shifted - kShift;
    // The low bits of shifted hold k as an integer.
    const std::int64_t n = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(shifted)));
    // k = n, |r| <= ln 2 / 256: the Taylor terms to r^5 leave an error below 1e-18.
    const double r = (x - k * kStepHi) - k * kStepLo;
    const double p = r + r * r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0))));
    const std::int64_t j = n & 127;
#if defined(__CUDA_ARCH__)
    const double t = kExp2TableDevice[j];
#else
    const double t = kExp2Table[j];
#endif
    const double m = t + t * p;
    return std::bit_cast<double>(std::bit_cast<std::int64_t>(m) + ((n - j) / 128 << 52));
}

// table_exp_lanes<1> in plain doubles, for the one-lane power on the CPU and on a device:
// the same operations, so the same number. |x| < 700 as there.
TV_HD inline double table_exp_one(double x, double lo) {
    constexpr double kScale = 184.6649652337873;
    constexpr double kStepHi = 0x1.62e42fefa0000p-8;
    constexpr double kStepLo = 1.2864023111638346e-14;
    constexpr double kShift = 0x1.8p52;
    const double shifted = x * kScale + kShift;
    const double k = shifted - kShift;
    const double r = ((x - k * kStepHi) - k * kStepLo) + lo;
    const double p = r + r * r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0))));
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(shifted);
#if defined(__CUDA_ARCH__)
    const double t = kExp2TableDevice[bits & 127];
#else
    const double t = kExp2Table[bits & 127];
#endif
    const double m = t + t * p;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(m) + (bits >> 7 << 52));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// N exponentials at once, each lane the number table_exp gives it. Every lane must lie in
// |x| < 700: the caller checks and takes table_exp itself where one does not. A second
// argument lo, far below x, gives exp(x + lo) with lo taken into the reduced argument.
template <int N> inline Lanes<N> table_exp_lanes(Lanes<N> x, Lanes<N> lo = Lanes<N>{}) {
    constexpr double kScale = 184.6649652337873;
    constexpr double kStepHi = 0x1.62e42fefa0000p-8;
    constexpr double kStepLo = 1.2864023111638346e-14;
    constexpr double kShift = 0x1.8p52;
    const auto c = [](double v) { return lane_constant<N>(v); };
    const Lanes<N> shifted = x * c(kScale) + c(kShift);
    const Lanes<N> k = shifted - c(kShift);
    const Lanes<N> r = ((x - k * c(kStepHi)) - k * c(kStepLo)) + lo;
    const Lanes<N> p =
        r + r * r * (c(0.5) + r * (c(1.0 / 6.0) + r * (c(1.0 / 24.0) + r * c(1.0 / 120.0))));
    // The low 32 bits of shifted hold k as an integer n: its lowest 7 bits pick the table
    // entry, and bits 7 to 18 are the power of two (n - j) / 128 modulo 2^12, all that
    // survives the shift into the exponent field.
    const LaneBits<N> bits = std::bit_cast<LaneBits<N>>(shifted);
    // Every lane is set below; the braces only keep a native build free of a false warning.
    Lanes<N> t{};
    for (int q = 0; q < N; ++q)
        set_lane<N>(t, q, kExp2Table[bits[q] & 127]);
    const Lanes<N> m = t + t * p;
    return std::bit_cast<Lanes<N>>(std::bit_cast<LaneBits<N>>(m) + (bits >> 7 << 52));
}

#pragma GCC diagnostic pop

} // namespace tervane
