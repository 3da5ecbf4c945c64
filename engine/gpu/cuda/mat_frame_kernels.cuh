#pragma once
// The launch of the CUDA units whose CPU loop keeps an element frame (gpu_element_frame.hpp):
// the soft-solid models. The type's dispatch row is read on the host and handed to the kernel,
// one thread per element with its points in order. Included by kernel_mat_*.cu only.

#include "gpu/cuda/mat_kernels.cuh"
#include "gpu/gpu_element_frame.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_registry.hpp"

namespace tervane::gpu::cuda_launch::mat_units {

// Element e's frame on the device over the unit's constant block P.
template <bool UseF, class Body>
__device__ __forceinline__ void frame_points(const DispatchFlags& row, const MatArray& a,
                                             const MatParam& p, const double* P, std::uint64_t e,
                                             const Body& body) {
    frame_element<UseF>(row, a, p, const_cast<double*>(P), e, body);
}

// A unit's kernel takes the group's records, its dispatch row and the element count.
template <class... Args>
inline void launch_frame(void (*kernel)(MatArray, MatParam, DispatchFlags, std::uint64_t, Args...),
                         std::int32_t type, const void* symbol, const MatArray& a,
                         const MatParam& p, GpuStream s, const char* label, const char* file,
                         int line, Args... args) {
    const std::uint64_t n = elements_of(p);
    if (n == 0) return;
    upload_block(symbol, a, s, file, line);
    kernel<<<blocks(n), kBlock, 0, cs(s)>>>(a, p, material_descriptor(type)->dispatch, n, args...);
    launched(label, file, line);
}

} // namespace tervane::gpu::cuda_launch::mat_units
