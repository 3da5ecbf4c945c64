// Grid shapes and kernels of the element-wise operations and the CSR product. Each kernel
// runs one shared item body per thread; threads past the count do nothing.

#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/spmv_csr.hpp"
#include "gpu/vec_ops.hpp"

#include <cuda_runtime.h>

#include <algorithm>

namespace tervane::gpu::cuda_launch {

namespace {

cudaStream_t cs(GpuStream s) {
    return static_cast<cudaStream_t>(s);
}

unsigned grid(std::uint64_t n, unsigned block) {
    return static_cast<unsigned>((n + block - 1) / block);
}

__device__ __forceinline__ std::uint64_t thread_index() {
    return static_cast<std::uint64_t>(blockIdx.x * blockDim.x + threadIdx.x);
}

__global__ void kernel_blas_axpy(double alpha, const double* __restrict__ x, double* y,
                                 std::uint64_t n) {
    const std::uint64_t i = thread_index();
    if (i < n) vec_ops::blas_axpy(i, alpha, x, y);
}
__global__ void kernel_blas_dot(double* out, const double* __restrict__ x,
                                const double* __restrict__ y, std::uint64_t n) {
    const std::uint64_t i = thread_index();
    if (i < n) vec_ops::blas_dot(i, out, x, y);
}
__global__ void kernel_blas_scal(double alpha, double* x, std::uint64_t n) {
    const std::uint64_t i = thread_index();
    if (i < n) vec_ops::blas_scal(i, alpha, x);
}
template <class T> __global__ void kernel_set_mem(T* p, T value, std::uint64_t n) {
    const std::uint64_t i = thread_index();
    if (i < n) vec_ops::set_mem(i, p, value);
}
__global__ void kernel_set_index(unsigned* p, std::uint64_t n) {
    const std::uint64_t i = thread_index();
    if (i < n) vec_ops::set_index(i, p);
}
__global__ void kernel_subtract(int* p, int sub, int stride, int offset, int fill,
                                std::uint64_t n) {
    const std::uint64_t i = thread_index();
    if (i < n) vec_ops::subtract(i, p, sub, stride, offset, fill);
}
template <class T>
__global__ void kernel_vector_add(T* x, const T* __restrict__ y, std::uint64_t n) {
    const std::uint64_t i = thread_index();
    if (i < n) vec_ops::vector_add(i, x, y);
}
__global__ void kernel_vector_add_safe(double* x, const double* __restrict__ y, std::uint64_t m) {
    const std::uint64_t i = thread_index();
    if (i < m) vec_ops::vector_add_safe(i, x, y);
}
__global__ void kernel_vector_mult(double* x, const int* __restrict__ w, std::uint64_t n) {
    const std::uint64_t i = thread_index();
    if (i < n) vec_ops::vector_mult(i, x, w);
}
__global__ void kernel_reorder_from_stride(const double* __restrict__ src, double* dst,
                                           unsigned ncomp, unsigned offset, unsigned stride,
                                           std::uint64_t n) {
    const std::uint64_t i = thread_index();
    if (i < n) vec_ops::reorder_from_stride(i, src, dst, ncomp, offset, stride);
}

template <unsigned Block>
__global__ void kernel_csr_scalar(const float* __restrict__ values, const int* __restrict__ rows,
                                  const int* __restrict__ columns, const double* __restrict__ x,
                                  double* y, std::uint64_t nrows) {
    const std::uint64_t r = thread_index();
    if (r < nrows) spmv::csr_scalar_row(r, values, rows, columns, x, y);
}

// One warp per row: lanes stride through the row, then a tree over 16, 8, 4, 2, 1 lanes.
template <unsigned Block>
__global__ void kernel_csr_vector(const float* __restrict__ values, const int* __restrict__ rows,
                                  const int* __restrict__ columns, const double* __restrict__ x,
                                  double* y, std::uint64_t nrows) {
    __shared__ int bounds[Block / 32][2];
    __shared__ double sx[Block + 16], sy[Block + 16], sz[Block + 16];
    const unsigned t = threadIdx.x;
    const unsigned lane = t & 31u;
    const unsigned warpInBlock = t / 32u;
    const std::uint64_t warps = static_cast<std::uint64_t>(Block / 32) * gridDim.x;
    for (std::uint64_t r = (static_cast<std::uint64_t>(blockIdx.x) * Block + t) / 32u; r < nrows;
         r += warps) {
        if (lane < 2) bounds[warpInBlock][lane] = rows[r + lane];
        __syncwarp();
        const int start = bounds[warpInBlock][0], end = bounds[warpInBlock][1];
        double ax = 0, ay = 0, az = 0;
        for (int j = start + static_cast<int>(lane); j < end; j += 32) {
            const double a = static_cast<double>(values[j]);
            const long long c = 3ll * columns[j];
            ax = fma(a, x[c], ax);
            ay = fma(a, x[c + 1], ay);
            az = fma(a, x[c + 2], az);
        }
        sx[t] = ax;
        sy[t] = ay;
        sz[t] = az;
        __syncwarp();
        for (unsigned off = 16; off > 0; off /= 2) {
            if (lane < off) {
                sx[t] += sx[t + off];
                sy[t] += sy[t + off];
                sz[t] += sz[t + off];
            }
            __syncwarp();
        }
        if (lane == 0) {
            y[3 * r] = sx[t];
            y[3 * r + 1] = sy[t];
            y[3 * r + 2] = sz[t];
        }
        __syncwarp();
    }
}

template <unsigned Block>
__global__ void kernel_csr_one_scalar(const float* __restrict__ values,
                                      const int* __restrict__ rows, const int* __restrict__ columns,
                                      const double* __restrict__ x, double* y,
                                      std::uint64_t nrows) {
    const std::uint64_t r = thread_index();
    if (r < nrows) spmv::csr_row(r, values, rows, columns, x, y);
}

// One warp per row, one component: lanes stride through the row, then a shuffle tree.
template <unsigned Block>
__global__ void kernel_csr_one_vector(const float* __restrict__ values,
                                      const int* __restrict__ rows, const int* __restrict__ columns,
                                      const double* __restrict__ x, double* y,
                                      std::uint64_t nrows) {
    const unsigned lane = threadIdx.x & 31u;
    const std::uint64_t warps = static_cast<std::uint64_t>(Block / 32) * gridDim.x;
    for (std::uint64_t r = (static_cast<std::uint64_t>(blockIdx.x) * Block + threadIdx.x) / 32u;
         r < nrows; r += warps) {
        const int start = rows[r], end = rows[r + 1];
        double s = 0;
        for (int j = start + static_cast<int>(lane); j < end; j += 32)
            s = fma(static_cast<double>(values[j]), x[columns[j]], s);
        for (unsigned off = 16; off > 0; off /= 2)
            s += __shfl_down_sync(0xffffffffu, s, off);
        if (lane == 0) y[r] = s;
    }
}

} // namespace

void blas_axpy(double alpha, const double* x, double* y, std::uint64_t n) {
    kernel_blas_axpy<<<grid(n, 256), 256>>>(alpha, x, y, n);
}
void blas_dot(double* out, const double* x, const double* y, std::uint64_t n) {
    kernel_blas_dot<<<grid(n, 256), 256>>>(out, x, y, n);
}
void blas_scal(double alpha, double* x, std::uint64_t n) {
    kernel_blas_scal<<<grid(n, 256), 256>>>(alpha, x, n);
}
void set_index(unsigned* p, std::uint64_t n) {
    kernel_set_index<<<grid(n, 256), 256>>>(p, n);
}
void subtract(int* p, int sub, int stride, int offset, int fill, std::uint64_t n) {
    kernel_subtract<<<grid(n, 256), 256>>>(p, sub, stride, offset, fill, n);
}
void vector_mult(double* x, const int* w, std::uint64_t n) {
    kernel_vector_mult<<<grid(n, 512), 512>>>(x, w, n);
}
void set_mem(double* p, double value, std::uint64_t n, GpuStream s) {
    kernel_set_mem<double><<<grid(n, 512), 512, 0, cs(s)>>>(p, value, n);
}
void set_mem_float(float* p, float value, std::uint64_t n, GpuStream s) {
    kernel_set_mem<float><<<grid(n, 512), 512, 0, cs(s)>>>(p, value, n);
}
void set_mem_uint(unsigned* p, unsigned value, std::uint64_t n, GpuStream s) {
    kernel_set_mem<unsigned><<<grid(n, 512), 512, 0, cs(s)>>>(p, value, n);
}
void vector_add_float(float* x, const float* y, std::uint64_t n, GpuStream s) {
    kernel_vector_add<float><<<grid(n, 256), 256, 0, cs(s)>>>(x, y, n);
}
void vector_add_int(int* x, const int* y, std::uint64_t n, GpuStream s) {
    kernel_vector_add<int><<<grid(n, 256), 256, 0, cs(s)>>>(x, y, n);
}

const char* vector_add(double* x, const double* y, int maxGridX, std::uint64_t n, GpuStream s) {
    const std::uint64_t g = static_cast<std::uint64_t>(maxGridX);
    for (unsigned block : {128u, 256u, 512u})
        if (n < block * g) {
            kernel_vector_add<double><<<grid(n, block), block, 0, cs(s)>>>(x, y, n);
            return "kernel_vector_add";
        }
    const std::uint64_t m = n / 6;
    kernel_vector_add_safe<<<grid(m, 512), 512, 0, cs(s)>>>(x, y, m);
    // The entries past the last full six by the plain kernel, so that none is left out.
    const std::uint64_t tail = n - 6 * m;
    if (tail > 0) {
        kernel_vector_add<double><<<1, 128, 0, cs(s)>>>(x + 6 * m, y + 6 * m, tail);
        return "kernel_vector_add";
    }
    return "kernel_vector_add_safe";
}

void reorder_from_stride(const double* src, double* dst, int ncomp, int offset, int stride,
                         int maxGridX, std::uint64_t count, GpuStream s) {
    const std::uint64_t n = count * static_cast<std::uint64_t>(ncomp);
    const std::uint64_t q =
        256ull * static_cast<std::uint64_t>(maxGridX) / static_cast<std::uint64_t>(ncomp);
    const unsigned block = n < q ? 256u : 512u;
    kernel_reorder_from_stride<<<grid(n, block), block, 0, cs(s)>>>(
        src, dst, static_cast<unsigned>(ncomp), static_cast<unsigned>(offset),
        static_cast<unsigned>(stride), n);
}

const char* spmv_csr(const float* values, const int* rowOffsets, const int* columns,
                     const double* x, double* y, int maxGridX, std::uint32_t ndof) {
    const std::uint64_t rows = ndof / 3;
    if (rows < 10ull * static_cast<std::uint64_t>(maxGridX)) {
        const std::uint64_t threads = 32ull * ndof / 3;
        kernel_csr_vector<320u>
            <<<grid(threads, 320), 320>>>(values, rowOffsets, columns, x, y, rows);
        return "kernel_csr_vector";
    }
    kernel_csr_scalar<224u><<<grid(ndof, 224), 224>>>(values, rowOffsets, columns, x, y, rows);
    return "kernel__csr_scalar";
}

const char* spmv_csr_one(const float* values, const int* rowOffsets, const int* columns,
                         const double* x, double* y, int maxGridX, std::uint32_t rows) {
    // A warp per row while the grid of warps stays small, else a thread per row.
    if (rows < 10ull * static_cast<std::uint64_t>(maxGridX)) {
        const std::uint64_t threads = 32ull * rows;
        const std::uint64_t blocks =
            std::min<std::uint64_t>(grid(threads, 256), static_cast<std::uint64_t>(maxGridX));
        kernel_csr_one_vector<256u>
            <<<static_cast<unsigned>(blocks), 256>>>(values, rowOffsets, columns, x, y, rows);
        return "kernel_csr_one_vector";
    }
    kernel_csr_one_scalar<256u><<<grid(rows, 256), 256>>>(values, rowOffsets, columns, x, y, rows);
    return "kernel_csr_one_scalar";
}

} // namespace tervane::gpu::cuda_launch
