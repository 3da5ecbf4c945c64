#pragma once
// N doubles side by side, one per integration point (or per one-point element), for kernels
// written once for a single point and for a batch: Lanes<1> is a plain double, Lanes<N> a
// vector of N doubles whose arithmetic is element by element, each lane rounded as the
// scalar form rounds it; the compiler maps it onto vector registers. A kernel written over
// lanes takes the count as its first template parameter with 1 as default, so that a call on
// plain doubles reads as the single-point call.
//
// Lane vectors pass only between inline functions, never across a library boundary. A kernel
// runs at the run's width compiled for the instruction set of that width (core/lane_width.hpp),
// where a vector of four or eight lanes passed by value has another calling convention than in
// the generic code around it: every routine that takes or returns lanes by value is therefore
// always inlined (the compiler stops where it cannot), and kernels pass lanes to anything else
// by pointer or reference.

#include "core/device_callable.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace tervane {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

template <int N> struct LaneTraits {
    static_assert(N > 1 && (N & (N - 1)) == 0, "a lane count is a power of two");
    typedef double type __attribute__((vector_size(8 * N)));
};
template <> struct LaneTraits<1> { using type = double; };
template <int N> using Lanes = typename LaneTraits<N>::type;

// The bit patterns of N doubles, for kernels that work on a double's bits lane by lane.
template <int N> struct LaneBitsTraits {
    typedef std::uint64_t type __attribute__((vector_size(8 * N)));
};
template <int N> using LaneBits = typename LaneBitsTraits<N>::type;

template <int N> TV_HD inline double lane(const Lanes<N>& v, int q) {
    if constexpr (N == 1)
        return v;
    else
        return v[q];
}

template <int N> TV_HD inline void set_lane(Lanes<N>& v, int q, double x) {
    if constexpr (N == 1)
        v = x;
    else
        v[q] = x;
}

// N consecutive doubles from a.
template <int N> [[gnu::always_inline]] TV_HD inline Lanes<N> load_lanes(const double* a) {
    Lanes<N> v;
    std::memcpy(&v, a, sizeof v);
    return v;
}

// Lane q from get(q), for lanes whose values lie in separate records (points handed over by
// pointer). The lanes are put together in registers: written one by one into memory and read
// back as a vector, they would wait on the store of every lane.
namespace detail {
template <int N, class Get, std::size_t... Q>
[[gnu::always_inline]] TV_HD inline Lanes<N> lanes_from(Get& get, std::index_sequence<Q...>) {
    return Lanes<N>{get(static_cast<int>(Q))...};
}
} // namespace detail

template <int N, class Get> [[gnu::always_inline]] TV_HD inline Lanes<N> lanes_from(Get get) {
    if constexpr (N == 1)
        return get(0);
    else
        return detail::lanes_from<N>(get, std::make_index_sequence<N>{});
}

// Component c of the N consecutive records of `stride` values from base.
template <int N>
[[gnu::always_inline]] TV_HD inline Lanes<N> gather_lanes(const double* base, int stride, int c) {
    return lanes_from<N>([&](int q) { return base[stride * q + c]; });
}

// put(q, lane q of v) for every lane, written out lane by lane (a loop over the lanes would
// go through memory).
template <int N, class Put>
[[gnu::always_inline]] TV_HD inline void lanes_to(const Lanes<N>& v, Put put) {
    if constexpr (N == 1)
        put(0, v);
    else
        [&]<std::size_t... Q>(std::index_sequence<Q...>) {
            (put(static_cast<int>(Q), v[Q]), ...);
        }
    (std::make_index_sequence<N>{});
}

// Lane q of v to component c of the q-th of N consecutive records of `stride` values from base.
template <int N>
[[gnu::always_inline]] TV_HD inline void scatter_lanes(double* base, int stride, int c,
                                                       const Lanes<N>& v) {
    lanes_to<N>(v, [&](int q, double x) { base[stride * q + c] = x; });
}

// Where a lane routine is compiled. AnyCode: anywhere, generic x86-64 code included, where a
// vector of four or eight lanes is split into pairs. InLanesRun: only inside a kernel body that
// runs through lanes_run (core/lane_width.hpp), where four lanes are compiled for AVX2 and
// eight for AVX-512F, so that an instruction may take all lanes at once. A routine given
// InLanesRun from generic code at four lanes or more does not compile ("impossible
// constraint"), so a wrong tag cannot slip through.
struct AnyCode {};
struct InLanesRun {};

// Sanitizer builds take the pairs: they compile the kernels in the generic instruction set
// (core/lane_width.hpp), and the full-width forms touch no memory to check.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kFullWidthSqrt = false;
#else
inline constexpr bool kFullWidthSqrt = true;
#endif

// The square root of every lane, each correctly rounded as std::sqrt rounds it. IEEE square
// roots are correctly rounded at every width, so the full-width instruction gives the bits of
// the pairs.
template <int N, class Where = AnyCode>
[[gnu::always_inline]] TV_HD inline Lanes<N> lanes_sqrt(Lanes<N> x) {
    if constexpr (N == 1) {
        return std::sqrt(x);
    } else {
#if defined(__SSE2__) && !defined(__CUDA_ARCH__)
        if constexpr (kFullWidthSqrt && std::is_same_v<Where, InLanesRun> && N == 4) {
            // "x": the sixteen VEX registers, also where a four-lane body is inlined into
            // AVX-512 code on a CPU without the 256-bit forms of the upper registers.
            Lanes<N> r;
            asm("vsqrtpd %1, %0" : "=x"(r) : "x"(x));
            return r;
        } else if constexpr (kFullWidthSqrt && std::is_same_v<Where, InLanesRun> && N == 8) {
            Lanes<N> r;
            asm("vsqrtpd %1, %0" : "=v"(r) : "v"(x));
            return r;
        } else {
            // In pairs: the two-lane instruction is there in every x86-64 function, whatever
            // width a kernel runs at.
            Lanes<N> r;
            for (int q = 0; q < N; q += 2) {
                const Lanes<2> pair = __builtin_ia32_sqrtpd(Lanes<2>{x[q], x[q + 1]});
                r[q] = pair[0];
                r[q + 1] = pair[1];
            }
            return r;
        }
#else
        Lanes<N> r;
        for (int q = 0; q < N; ++q)
            r[q] = std::sqrt(x[q]);
        return r;
#endif
    }
}

// x in every lane (a -0 stays -0).
template <int N> [[gnu::always_inline]] inline Lanes<N> lanes_splat(double x) {
    return lanes_from<N>([x](int) { return x; });
}

// Lane q of a lane comparison: true where it holds.
template <int N, class Mask> inline bool lane_on(const Mask& m, int q) {
    if constexpr (N == 1)
        return m;
    else
        return m[q] != 0;
}

// std::fmax and std::fmin of every lane pair without the library call: the larger (smaller)
// of a and b, the other one where one is NaN, b where they compare equal, as the x86-64
// library gives them.
template <int N> [[gnu::always_inline]] inline Lanes<N> lanes_fmax(Lanes<N> a, Lanes<N> b) {
    if constexpr (N == 1)
        return (a > b || b != b) ? a : b;
    else
        return ((a > b) | (b != b)) ? a : b;
}
template <int N> [[gnu::always_inline]] inline Lanes<N> lanes_fmin(Lanes<N> a, Lanes<N> b) {
    if constexpr (N == 1)
        return (a < b || b != b) ? a : b;
    else
        return ((a < b) | (b != b)) ? a : b;
}

// Whether a lane comparison holds in some lane.
template <int N, class Mask> [[gnu::always_inline]] inline bool lanes_any(const Mask& m) {
    if constexpr (N == 1)
        return m;
    else
        return [&]<std::size_t... Q>(std::index_sequence<Q...>) {
            return (m[Q] | ...) != 0;
        }
    (std::make_index_sequence<N>{});
}

// c in every lane, as a value the compiler keeps (in a register or a stack slot) instead of
// forming it anew from the scalar at each use: in a long lane kernel that runs short of
// registers it would otherwise load and spread every constant again in every pass.
template <int N> [[gnu::always_inline]] TV_HD inline Lanes<N> lane_constant(double c) {
    Lanes<N> v = Lanes<N>{} + c;
#if defined(__SSE2__) && !defined(__CUDA_ARCH__)
    if constexpr (N == 2) asm("" : "+x"(v));
#endif
    return v;
}

#pragma GCC diagnostic pop

} // namespace tervane
