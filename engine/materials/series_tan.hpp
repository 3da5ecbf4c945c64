#pragma once

// tan(x) for |x| < pi/2 formed inline, without a call (so without the library's rounding-mode
// save and restore), for kernels that need a tangent in every pass of an iteration. Up to
// pi/4 an odd series (its tail in x^4 split in two halves), from 0.6744 on through
// tan(pi/4 - t) = 1 - 2 tan t / (1 + tan t); above pi/4 the reciprocal of the tangent of
// pi/2 - |x|. Within about one unit in the last place of std::tan; arguments outside the
// range (and NaN) go to std::tan itself.

#include "core/lanes.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace tervane {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace series_tan_detail {

// The odd series of quarter over lanes, for x below its switch at 0.6744; r is its tail.
template <int N> TV_HD inline Lanes<N> quarter_series(Lanes<N> x, Lanes<N>& r) {
    constexpr double kT[13] = {
        3.33333333333334091986e-01, 1.33333333333201242699e-01, 5.39682539762260521377e-02,
        2.18694882948595424599e-02, 8.86323982359930005737e-03, 3.59207910759131235356e-03,
        1.45620945432529025516e-03, 5.88041240820264096874e-04, 2.46463134818469906812e-04,
        7.81794442939557092300e-05, 7.14072491382608190305e-05, -1.85586374855275456654e-05,
        2.59073051863633712884e-05,
    };
    const auto c = [&](int k) { return lane_constant<N>(kT[k]); };
    const Lanes<N> z = x * x;
    const Lanes<N> w = z * z;
    const Lanes<N> r0 = c(1) + w * (c(3) + w * (c(5) + w * (c(7) + w * (c(9) + w * c(11)))));
    const Lanes<N> v = z * (c(2) + w * (c(4) + w * (c(6) + w * (c(8) + w * (c(10) + w * c(12))))));
    const Lanes<N> s = z * x;
    r = z * (s * (r0 + v)) + c(0) * s;
    return x + r;
}

// tan(x) for 0 <= x <= pi/4.
TV_HD inline double quarter(double x) {
    constexpr double kPio4 = 7.85398163397448278999e-01;
    constexpr double kPio4Lo = 3.06161699786838301793e-17;
    const bool big = x >= 0.6744;
    if (big) x = (kPio4 - x) + kPio4Lo;
    double r;
    const double t = quarter_series<1>(x, r);
    if (big) return 1.0 - 2.0 * (x - (t * t / (t + 1.0) - r));
    return t;
}

// quarter over lanes: both ends of its switch formed, each lane taking its own.
template <int N> inline Lanes<N> quarter_lanes(Lanes<N> x) {
    constexpr double kPio4 = 7.85398163397448278999e-01;
    constexpr double kPio4Lo = 3.06161699786838301793e-17;
    const auto big = x >= 0.6744;
    x = big ? (kPio4 - x) + kPio4Lo : x;
    Lanes<N> r;
    const Lanes<N> t = quarter_series<N>(x, r);
    const Lanes<N> turned = 1.0 - 2.0 * (x - (t * t / (t + 1.0) - r));
    return big ? turned : t;
}

} // namespace series_tan_detail

TV_HD inline double series_tan(double x) {
    constexpr double kPio2 = 1.5707963267948966;
    constexpr double kPio2Lo = 6.123233995736766e-17;
    constexpr double kPio4 = 7.85398163397448278999e-01;
    const double a = std::fabs(x);
    if (!(a < kPio2)) return std::tan(x);
    const double t = a <= kPio4 ? series_tan_detail::quarter(a)
                                : 1.0 / series_tan_detail::quarter((kPio2 - a) + kPio2Lo);
    return std::copysign(t, x);
}

// N tangents at once, each lane the number series_tan gives it. Every lane must lie in
// |x| < pi/2: the caller checks and takes series_tan itself where one does not.
template <int N> inline Lanes<N> series_tan_lanes(Lanes<N> x) {
    using Bits = LaneBits<N>;
    constexpr double kPio2 = 1.5707963267948966;
    constexpr double kPio2Lo = 6.123233995736766e-17;
    constexpr double kPio4 = 7.85398163397448278999e-01;
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    const Bits xb = std::bit_cast<Bits>(x);
    const Lanes<N> a = std::bit_cast<Lanes<N>>(xb & ~kSign);
    bool series = true;
    for (int k = 0; k < N; ++k)
        series = series && lane<N>(a, k) < 0.6744;
    Lanes<N> t;
    if (series) {
        // Every lane on the plain series: no switch to form.
        Lanes<N> r;
        t = series_tan_detail::quarter_series<N>(a, r);
    } else {
        const auto low = a <= kPio4;
        const Lanes<N> q = series_tan_detail::quarter_lanes<N>(low ? a : (kPio2 - a) + kPio2Lo);
        t = low ? q : 1.0 / q;
    }
    return std::bit_cast<Lanes<N>>((std::bit_cast<Bits>(t) & ~kSign) | (xb & kSign));
}

#pragma GCC diagnostic pop

} // namespace tervane
