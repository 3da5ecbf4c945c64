#pragma once
// A square block of float lanes turned in registers: rows in[0..W) become columns, lane l of
// in[k] landing in lane k of out[l]. W is 4 (16-byte vectors) or 8 (32-byte vectors). Every
// row is read before any is written, so in and out may be the same block.

namespace tervane {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <int W> struct FloatRowTraits {
    typedef float type __attribute__((vector_size(4 * W)));
};
template <int W> using FloatRow = typename FloatRowTraits<W>::type;

template <int W>
[[gnu::always_inline]] inline void float_transpose(const FloatRow<W>* in, FloatRow<W>* out) {
    if constexpr (W == 4) {
        const FloatRow<4> t0 = __builtin_shufflevector(in[0], in[1], 0, 4, 1, 5);
        const FloatRow<4> t1 = __builtin_shufflevector(in[0], in[1], 2, 6, 3, 7);
        const FloatRow<4> t2 = __builtin_shufflevector(in[2], in[3], 0, 4, 1, 5);
        const FloatRow<4> t3 = __builtin_shufflevector(in[2], in[3], 2, 6, 3, 7);
        out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        out[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        out[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        out[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    } else {
        static_assert(W == 8);
        FloatRow<8> t[8], u[8];
#pragma GCC unroll 16
        for (int k = 0; k < 8; k += 2) {
            t[k] = __builtin_shufflevector(in[k], in[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[k + 1] = __builtin_shufflevector(in[k], in[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        // u[q]: components 0 .. 3 of row q beside those of row q + 4; u[4 + q] their 4 .. 7.
#pragma GCC unroll 16
        for (int k = 0; k < 8; k += 4) {
            u[k] = __builtin_shufflevector(t[k], t[k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[k + 1] = __builtin_shufflevector(t[k], t[k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            u[k + 2] = __builtin_shufflevector(t[k + 1], t[k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
            u[k + 3] = __builtin_shufflevector(t[k + 1], t[k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        }
#pragma GCC unroll 16
        for (int k = 0; k < 4; ++k) {
            out[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            out[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }
}
#pragma GCC diagnostic pop

} // namespace tervane
