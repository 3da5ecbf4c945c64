#pragma once
// y = (A (x) I3) x for a node-to-node matrix in compressed rows (4-byte values widened to
// double) and node-interleaved vectors of three components: the body of one row, summing its
// entries in entry order. The host runs it per row; the CUDA launch layer runs it one thread
// per row, or one warp per row with its lane tree. csr_row is the same product on vectors of
// one component per row.

#include "gpu/device_code.hpp"

namespace tervane::gpu::spmv {

TERVANE_HD_INLINE void csr_scalar_row(std::uint64_t r, const float* values, const int* rowOffsets,
                                      const int* columns, const double* x, double* y) {
    const int start = rowOffsets[r], end = rowOffsets[r + 1];
    double sx = 0, sy = 0, sz = 0;
    for (int j = start; j < end; ++j) {
        const double a = static_cast<double>(values[j]);
        const std::int64_t c = 3 * static_cast<std::int64_t>(columns[j]);
        sx = fma(a, x[c], sx);
        sy = fma(a, x[c + 1], sy);
        sz = fma(a, x[c + 2], sz);
    }
    y[3 * r] = sx;
    y[3 * r + 1] = sy;
    y[3 * r + 2] = sz;
}

TERVANE_HD_INLINE void csr_row(std::uint64_t r, const float* values, const int* rowOffsets,
                               const int* columns, const double* x, double* y) {
    const int start = rowOffsets[r], end = rowOffsets[r + 1];
    double s = 0;
    for (int j = start; j < end; ++j)
        s = fma(static_cast<double>(values[j]), x[columns[j]], s);
    y[r] = s;
}

} // namespace tervane::gpu::spmv
