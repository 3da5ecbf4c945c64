#pragma once
// One host launcher per use of the shared element-wise kernels (gpu/vec_ops.hpp). Each runs
// its kernel over n items on the device current on the calling thread (the default stream or
// the caller's) and checks the launch; none waits for its kernel. A count of 0 launches
// nothing.

#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu {

using platform::GpuStream;

void launch_blas_axpy(double alpha, const double* x, double* y, std::uint64_t n);
void launch_blas_dot(double* out, const double* x, const double* y, std::uint64_t n);
void launch_blas_scal(double alpha, double* x, std::uint64_t n);
void launch_set_index(unsigned* p, std::uint64_t n);
void launch_subtract(int* p, int sub, int stride, int offset, int fill, std::uint64_t n);
void launch_vector_mult(double* x, const int* w, std::uint64_t n);
void launch_set_mem(double* p, double value, std::uint64_t n, GpuStream stream);
void launch_set_mem_float(float* p, float value, std::uint64_t n, GpuStream stream);
void launch_set_mem_uint(unsigned* p, unsigned value, std::uint64_t n, GpuStream stream);
void launch_vector_add_float(float* x, const float* y, std::uint64_t n, GpuStream stream);
void launch_vector_add_int(int* x, const int* y, std::uint64_t n, GpuStream stream);
// Block 128, 256 or 512, the smallest that keeps the grid within maxGridX; beyond that six
// entries per thread and the last n mod 6 entries by the plain kernel.
void launch_vector_add(double* x, const double* y, int maxGridX, std::uint64_t n, GpuStream stream);
void launch_reorder_from_stride(const double* src, double* dst, int ncomp, int offset, int stride,
                                int maxGridX, std::uint64_t count, GpuStream stream);

// y = (A (x) I3) x over R = ndof / 3 rows (gpu/spmv_csr.hpp); y beyond 3R is not written.
void launch_spmv_csr(const float* values, const int* rowOffsets, const int* columns,
                     const double* x, double* y, int maxGridX, std::uint32_t ndof);
// y = A x over the rows of A, one component per row.
void launch_spmv_csr_one(const float* values, const int* rowOffsets, const int* columns,
                         const double* x, double* y, int maxGridX, std::uint32_t rows);

} // namespace tervane::gpu
