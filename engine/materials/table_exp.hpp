#pragma once

// exp(x) formed inline from a table of 2^(j/128) and a short polynomial: no call, so the
// caller's registers survive, for kernels that need many exponentials per point. Within
// about one unit in the last place of std::exp; outside |x| < 700 (and for NaN) it is
// std::exp itself.

#include <bit>
#include <cmath>
#include <cstdint>

namespace tervane {

// 2^(j/128), j = 0..127, each correctly rounded.
extern const double kExp2Table[128];

inline double table_exp(double x) {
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
    const double t = kExp2Table[j];
    const double m = t + t * p;
    return std::bit_cast<double>(std::bit_cast<std::int64_t>(m) + ((n - j) / 128 << 52));
}

} // namespace tervane
