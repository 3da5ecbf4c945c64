#pragma once
// Every component of N consecutive records of S doubles, moved between the records and N-lane
// vectors (one vector per component, lane q from record q) in one go. Where the records lie
// next to one another, four at a time are read (or written) as whole rows and turned over in
// registers: a component gathered lane by lane costs four loads and the inserts that join
// them, which in the solid kernels took more time than the arithmetic between. Only data
// moves, so every lane holds the very bits the lane-by-lane form gives it.

#include "core/device_callable.hpp"
#include "core/lanes.hpp"

#include <cstring>

namespace tervane {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace detail {

#if !defined(__CUDACC__)
// Rows r[0..3] (four doubles each) turned into columns c[0..3]: c[k] lane q = r[q] lane k.
[[gnu::always_inline]] inline void transpose_4x4(const Lanes<4>* r, Lanes<4>* c) {
    const Lanes<4> t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
    const Lanes<4> t1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
    const Lanes<4> t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
    const Lanes<4> t3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
    c[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    c[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    c[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Components c0 and c0 + 1 of four records as two columns, from two-double rows.
[[gnu::always_inline]] inline void transpose_4x2(const double* base, int stride, int c0,
                                                 Lanes<4>* c) {
    const Lanes<2> p0 = load_lanes<2>(base + c0), p1 = load_lanes<2>(base + stride + c0),
                   p2 = load_lanes<2>(base + 2 * stride + c0),
                   p3 = load_lanes<2>(base + 3 * stride + c0);
    const Lanes<4> a = __builtin_shufflevector(p0, p2, 0, 1, 2, 3); // p0 | p2
    const Lanes<4> b = __builtin_shufflevector(p1, p3, 0, 1, 2, 3); // p1 | p3
    c[0] = __builtin_shufflevector(a, b, 0, 4, 2, 6);
    c[1] = __builtin_shufflevector(a, b, 1, 5, 3, 7);
}

// The inverse of transpose_4x2: columns c[0], c[1] into two-double rows.
[[gnu::always_inline]] inline void untranspose_4x2(const Lanes<4>* c, double* base, int stride,
                                                   int c0) {
    const Lanes<4> a = __builtin_shufflevector(c[0], c[1], 0, 4, 2, 6); // p0 | p2
    const Lanes<4> b = __builtin_shufflevector(c[0], c[1], 1, 5, 3, 7); // p1 | p3
    const Lanes<2> p0 = __builtin_shufflevector(a, a, 0, 1), p2 = __builtin_shufflevector(a, a, 2, 3);
    const Lanes<2> p1 = __builtin_shufflevector(b, b, 0, 1), p3 = __builtin_shufflevector(b, b, 2, 3);
    std::memcpy(base + c0, &p0, sizeof p0);
    std::memcpy(base + stride + c0, &p1, sizeof p1);
    std::memcpy(base + 2 * stride + c0, &p2, sizeof p2);
    std::memcpy(base + 3 * stride + c0, &p3, sizeof p3);
}
#endif

} // namespace detail

// out[c] = component c of the N records of S doubles from base, c < S.
template <int N, int S>
[[gnu::always_inline]] TV_HD inline void records_load(const double* base, Lanes<N>* out) {
#if !defined(__CUDACC__)
    if constexpr (N == 4) {
        int c = 0;
        for (; c + 4 <= S; c += 4) {
            Lanes<4> rows[4];
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q)
                rows[q] = load_lanes<4>(base + S * q + c);
            detail::transpose_4x4(rows, out + c);
        }
        if (c + 2 <= S) {
            detail::transpose_4x2(base, S, c, out + c);
            c += 2;
        }
        if (c < S) out[c] = gather_lanes<4>(base, S, c);
        return;
    } else if constexpr (N == 8) {
        Lanes<4> low[S], high[S];
        records_load<4, S>(base, low);
        records_load<4, S>(base + 4 * S, high);
#pragma GCC unroll 9
        for (int c = 0; c < S; ++c)
            out[c] = __builtin_shufflevector(low[c], high[c], 0, 1, 2, 3, 4, 5, 6, 7);
        return;
    }
#endif
#pragma GCC unroll 9
    for (int c = 0; c < S; ++c)
        out[c] = gather_lanes<N>(base, S, c);
}

// The N records of S doubles from base from in[c], component c, c < S.
template <int N, int S>
[[gnu::always_inline]] TV_HD inline void records_store(double* base, const Lanes<N>* in) {
#if !defined(__CUDACC__)
    if constexpr (N == 4) {
        int c = 0;
        for (; c + 4 <= S; c += 4) {
            Lanes<4> rows[4];
            // The transpose is its own inverse.
            detail::transpose_4x4(in + c, rows);
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q)
                std::memcpy(base + S * q + c, &rows[q], sizeof rows[q]);
        }
        if (c + 2 <= S) {
            detail::untranspose_4x2(in + c, base, S, c);
            c += 2;
        }
        if (c < S) scatter_lanes<4>(base, S, c, in[c]);
        return;
    } else if constexpr (N == 8) {
        Lanes<4> low[S], high[S];
#pragma GCC unroll 9
        for (int c = 0; c < S; ++c) {
            low[c] = __builtin_shufflevector(in[c], in[c], 0, 1, 2, 3);
            high[c] = __builtin_shufflevector(in[c], in[c], 4, 5, 6, 7);
        }
        records_store<4, S>(base, low);
        records_store<4, S>(base + 4 * S, high);
        return;
    }
#endif
#pragma GCC unroll 9
    for (int c = 0; c < S; ++c)
        scatter_lanes<N>(base, S, c, in[c]);
}

// The same moves for N records that lie anywhere, record q from rows[q]: out[k] = component
// c0 + k of every record, k < 4 (rows_load4) or k < 2 (rows_load2), and back. Only data
// moves, as above; a store writes every one of the components, so the caller hands back the
// ones it leaves alone as it read them.
template <int N>
[[gnu::always_inline]] inline void rows_load4(const double* const* rows, int c0, Lanes<N>* out) {
#if !defined(__CUDACC__)
    if constexpr (N == 4) {
        Lanes<4> r[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            r[q] = load_lanes<4>(rows[q] + c0);
        detail::transpose_4x4(r, out);
        return;
    } else if constexpr (N == 8) {
        Lanes<4> low[4], high[4];
        rows_load4<4>(rows, c0, low);
        rows_load4<4>(rows + 4, c0, high);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k)
            out[k] = __builtin_shufflevector(low[k], high[k], 0, 1, 2, 3, 4, 5, 6, 7);
        return;
    }
#endif
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        out[k] = lanes_from<N>([&](int q) { return rows[q][c0 + k]; });
}

template <int N>
[[gnu::always_inline]] inline void rows_store4(double* const* rows, int c0, const Lanes<N>* in) {
#if !defined(__CUDACC__)
    if constexpr (N == 4) {
        Lanes<4> r[4];
        detail::transpose_4x4(in, r);
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            std::memcpy(rows[q] + c0, &r[q], sizeof r[q]);
        return;
    } else if constexpr (N == 8) {
        Lanes<4> low[4], high[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            low[k] = __builtin_shufflevector(in[k], in[k], 0, 1, 2, 3);
            high[k] = __builtin_shufflevector(in[k], in[k], 4, 5, 6, 7);
        }
        rows_store4<4>(rows, c0, low);
        rows_store4<4>(rows + 4, c0, high);
        return;
    }
#endif
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        lanes_to<N>(in[k], [&](int q, double x) { rows[q][c0 + k] = x; });
}

template <int N>
[[gnu::always_inline]] inline void rows_load2(const double* const* rows, int c0, Lanes<N>* out) {
#if !defined(__CUDACC__)
    if constexpr (N == 4) {
        const Lanes<2> p0 = load_lanes<2>(rows[0] + c0), p1 = load_lanes<2>(rows[1] + c0),
                       p2 = load_lanes<2>(rows[2] + c0), p3 = load_lanes<2>(rows[3] + c0);
        const Lanes<4> a = __builtin_shufflevector(p0, p2, 0, 1, 2, 3);
        const Lanes<4> b = __builtin_shufflevector(p1, p3, 0, 1, 2, 3);
        out[0] = __builtin_shufflevector(a, b, 0, 4, 2, 6);
        out[1] = __builtin_shufflevector(a, b, 1, 5, 3, 7);
        return;
    }
#endif
    for (int k = 0; k < 2; ++k)
        out[k] = lanes_from<N>([&](int q) { return rows[q][c0 + k]; });
}

template <int N>
[[gnu::always_inline]] inline void rows_store2(double* const* rows, int c0, const Lanes<N>* in) {
#if !defined(__CUDACC__)
    if constexpr (N == 4) {
        const Lanes<4> a = __builtin_shufflevector(in[0], in[1], 0, 4, 2, 6);
        const Lanes<4> b = __builtin_shufflevector(in[0], in[1], 1, 5, 3, 7);
        const Lanes<2> p0 = __builtin_shufflevector(a, a, 0, 1), p2 = __builtin_shufflevector(a, a, 2, 3);
        const Lanes<2> p1 = __builtin_shufflevector(b, b, 0, 1), p3 = __builtin_shufflevector(b, b, 2, 3);
        std::memcpy(rows[0] + c0, &p0, sizeof p0);
        std::memcpy(rows[1] + c0, &p1, sizeof p1);
        std::memcpy(rows[2] + c0, &p2, sizeof p2);
        std::memcpy(rows[3] + c0, &p3, sizeof p3);
        return;
    }
#endif
    for (int k = 0; k < 2; ++k)
        lanes_to<N>(in[k], [&](int q, double x) { rows[q][c0 + k] = x; });
}

#pragma GCC diagnostic pop

} // namespace tervane
