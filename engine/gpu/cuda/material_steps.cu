// The kernels of the steps every device material model shares: history and temperature
// copies, the damage output, the element failure check and the stiffness folds.

#include "core/gpu_errors.hpp"
#include "gpu/cuda/mat_units.hpp"
#include "gpu/gpu_material_steps.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

using namespace material_steps;

constexpr unsigned kBlock = 256;

unsigned blocks(std::uint64_t n) {
    return static_cast<unsigned>((n + kBlock - 1) / kBlock);
}

cudaStream_t cs(GpuStream s) {
    return static_cast<cudaStream_t>(s);
}

__device__ __forceinline__ std::uint64_t index() {
    return static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
}

__global__ void kernel_modify_hist(const double* in, double* hist, std::int32_t H, std::int32_t k,
                                   std::uint64_t n) {
    if (const std::uint64_t i = index(); i < n) modify_hist(i, hist, in, H, k);
}

template <class T>
__global__ void kernel_extract_hist(T* out, const double* hist, std::int32_t H, std::int32_t k,
                                    std::uint64_t n) {
    if (const std::uint64_t i = index(); i < n) extract_from_hist(i, out, hist, H, k);
}

__global__ void kernel_extract_prop_damage(float* out, const double* hist, std::int32_t type,
                                           std::int32_t H, std::int32_t a, std::int32_t b,
                                           std::uint64_t n) {
    if (const std::uint64_t i = index(); i < n) extract_prop_damage(i, out, hist, type, H, a, b);
}

__global__ void kernel_check_failure(const std::int32_t* point_failed, std::int32_t* status,
                                     std::uint64_t ppe, std::uint64_t elements) {
    if (const std::uint64_t e = index(); e < elements) check_failure(e, point_failed, status, ppe);
}

__global__ void kernel_stiff_fold(const double* values, double* record, std::int32_t slot,
                                  std::uint64_t ppe, std::uint64_t elements, bool minimum) {
    if (const std::uint64_t e = index(); e < elements)
        stiff_fold(e, values, record, slot, ppe, minimum);
}

} // namespace

void mat_modify_hist(const double* in, double* hist, std::int32_t H, std::int32_t k,
                     std::uint64_t n, GpuStream s) {
    if (n == 0) return;
    kernel_modify_hist<<<blocks(n), kBlock, 0, cs(s)>>>(in, hist, H, k, n);
    check_kernel_launch("kernel_mat_modify_hist", __FILE__, __LINE__);
}

void mat_extract_hist(double* out, const double* hist, std::int32_t H, std::int32_t k,
                      std::uint64_t n, GpuStream s) {
    if (n == 0) return;
    kernel_extract_hist<<<blocks(n), kBlock, 0, cs(s)>>>(out, hist, H, k, n);
    check_kernel_launch("kernel_mat_extract_temperature", __FILE__, __LINE__);
}

void mat_extract_hist(float* out, const double* hist, std::int32_t H, std::int32_t k,
                      std::uint64_t n, GpuStream s) {
    if (n == 0) return;
    kernel_extract_hist<<<blocks(n), kBlock, 0, cs(s)>>>(out, hist, H, k, n);
    check_kernel_launch("kernel_mat_extract_damage", __FILE__, __LINE__);
}

void mat_extract_prop_damage(float* out, const double* hist, std::int32_t type, std::int32_t H,
                             std::int32_t a, std::int32_t b, std::uint64_t n, GpuStream s) {
    if (n == 0) return;
    kernel_extract_prop_damage<<<blocks(n), kBlock, 0, cs(s)>>>(out, hist, type, H, a, b, n);
    check_kernel_launch("kernel_mat_extract_prop_damage", __FILE__, __LINE__);
}

void mat_check_failure(const std::int32_t* point_failed, std::int32_t* status, std::uint64_t ppe,
                       std::uint64_t elements) {
    if (elements == 0) return;
    kernel_check_failure<<<blocks(elements), kBlock>>>(point_failed, status, ppe, elements);
    check_kernel_launch("kernel_mat_check_failure", __FILE__, __LINE__);
}

void mat_stiff_fold(const double* values, double* record, std::int32_t slot, std::uint64_t ppe,
                    std::uint64_t elements, bool minimum, GpuStream s) {
    if (elements == 0) return;
    kernel_stiff_fold<<<blocks(elements), kBlock, 0, cs(s)>>>(values, record, slot, ppe, elements,
                                                              minimum);
    check_kernel_launch(minimum ? "kernel_mat_stiff_min" : "kernel_mat_stiff_max", __FILE__,
                        __LINE__);
}

} // namespace tervane::gpu::cuda_launch
