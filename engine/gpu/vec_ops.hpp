#pragma once
// The element-wise kernels every device module shares, as bodies of one item i < n. Index
// arithmetic inside subtract, reorder_from_stride and vector_add_safe is 32-bit, as the
// device threads compute it.

#include "gpu/device_code.hpp"

namespace tervane::gpu::vec_ops {

template <class T> TERVANE_HD_INLINE void blas_axpy(std::uint64_t i, T alpha, const T* x, T* y) {
    y[i] = fma(alpha, x[i], y[i]);
}

template <class T> TERVANE_HD_INLINE void blas_scal(std::uint64_t i, T alpha, T* x) {
    x[i] = x[i] * alpha;
}

template <class T>
TERVANE_HD_INLINE void blas_dot(std::uint64_t i, T* out, const T* x, const T* y) {
    out[i] = x[i] * y[i];
}

template <class T> TERVANE_HD_INLINE void set_mem(std::uint64_t i, T* p, T value) {
    p[i] = value;
}

template <class T> TERVANE_HD_INLINE void set_index(std::uint64_t i, T* p) {
    p[i] = static_cast<T>(i);
}

TERVANE_HD_INLINE void subtract(std::uint64_t i, int* p, int sub, int stride, int offset,
                                int fill) {
    const unsigned j =
        static_cast<unsigned>(i) * static_cast<unsigned>(stride) + static_cast<unsigned>(offset);
    const int v = p[j] - sub;
    p[j] = v < 0 ? fill : v;
}

TERVANE_HD_INLINE void subtract(std::uint64_t i, unsigned* p, int sub, int stride, int offset,
                                int fill) {
    const unsigned j =
        static_cast<unsigned>(i) * static_cast<unsigned>(stride) + static_cast<unsigned>(offset);
    const unsigned s = static_cast<unsigned>(sub);
    p[j] = p[j] < s ? static_cast<unsigned>(fill) : p[j] - s;
}

template <class T> TERVANE_HD_INLINE void vector_add(std::uint64_t i, T* x, const T* y) {
    x[i] = x[i] + y[i];
}

// Six entries per item: the device path for counts beyond what a grid of plain items holds.
TERVANE_HD_INLINE void vector_add_safe(std::uint64_t i, double* x, const double* y) {
    const int base = 6 * static_cast<int>(i);
    for (int k = 0; k < 6; ++k)
        x[base + k] = x[base + k] + y[base + k];
}

template <class T, class W> TERVANE_HD_INLINE void vector_mult(std::uint64_t i, T* x, const W* w) {
    x[i] = x[i] * static_cast<T>(w[i]);
}

TERVANE_HD_INLINE void vector_mult_double(std::uint64_t i, double* out, const double* a,
                                          const double* b) {
    out[i] = a[i] * b[i];
}

// Component-major (component c of entity e at c * stride + e) to interleaved, from the
// interleaved position offset on.
TERVANE_HD_INLINE void reorder_from_stride(std::uint64_t i, const double* src, double* dst,
                                           unsigned ncomp, unsigned offset, unsigned stride) {
    const unsigned k = static_cast<unsigned>(i) + offset;
    dst[i] = src[(k % ncomp) * stride + k / ncomp];
}

} // namespace tervane::gpu::vec_ops
