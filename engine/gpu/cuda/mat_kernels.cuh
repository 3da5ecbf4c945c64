#pragma once
// What the CUDA material units share: the group's parameter block in constant memory, the
// element loop that hands each point its contract (PointArgs, as the host launchers build it)
// and the checks of a launch. Included by kernel_mat_*.cu only.

#include "core/gpu_errors.hpp"
#include "core/run_state.hpp"
#include "gpu/cuda/mat_units.hpp"
#include "gpu/device_curve.hpp"
#include "gpu/gpu_point_args.hpp"
#include "materials/damage_body.hpp"
#include "materials/material_update_loop.hpp"
#include "model/curves.hpp"

#include <cuda_runtime.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace tervane::gpu::cuda_launch::mat_units {

// The parameter block of a material (200 reals), as the units' constant blocks hold it.
inline constexpr std::size_t kParamWords = 200;

constexpr unsigned kBlock = 128;

inline cudaStream_t cs(GpuStream s) {
    return static_cast<cudaStream_t>(s);
}

__device__ __forceinline__ std::uint64_t thread_index() {
    return static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
}

inline std::uint64_t elements_of(const MatParam& p) {
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    return p.point_count / ppe;
}

inline unsigned blocks(std::uint64_t n) {
    return static_cast<unsigned>((n + kBlock - 1) / kBlock);
}

// Copies the group's parameter block (host) into the unit's constant block `symbol`.
inline void upload_block(const void* symbol, const MatArray& a, GpuStream s, const char* file,
                         int line) {
    check_cuda(cudaMemcpyToSymbolAsync(symbol, a.param_block, kParamWords * sizeof(double), 0,
                                       cudaMemcpyHostToDevice, cs(s)),
               file, line);
}

// Nearest integer, halves away from zero, of a switch word of the block.
inline std::int32_t block_switch(const MatArray& a, int slot) {
    return static_cast<std::int32_t>(std::lround(a.param_block[slot - 1]));
}

// f.template operator()<T>() for the group's damage type T: one kernel per damage type, chosen
// once per launch, so that the points run no test of the type. A type outside
// 0..kDamageTypeMax takes the kernel of 0, which only caps the damage, as the CPU dispatch does
// (the grouping check stops such a group before it gets here).
template <class F> void with_damage_unit(const MatArray& a, F&& f) {
    const std::int32_t type = block_switch(a, kSlotDamageType);
    [&]<std::size_t... T>(std::index_sequence<T...>) {
        const bool hit = ((type == static_cast<std::int32_t>(T)
                               ? (f.template operator()<static_cast<std::int32_t>(T)>(), true)
                               : false) ||
                          ...);
        if (!hit) f.template operator()<0>();
    }(std::make_index_sequence<kDamageTypeMax + 1>{});
}

// The curve lookup of the device bodies over the module's curve table; curve numbers of the
// block count from 1. An entry that is a function has no pairs to read on a device: the kernel
// traps, and the next checked CUDA call stops the run on the fault rather than going on with
// wrong values.
struct DeviceCurve {
    const std::int32_t* records;
    const double* pairs;
    __device__ double operator()(std::int32_t c, double x) const {
        if (records[10 * static_cast<std::int64_t>(c - 1) + 3] != kCurvePairs) __trap();
        return device_curve_value(records, pairs, c - 1, x);
    }
};

// Points of element e in order, with the accumulators of host_point_loop: each point starts
// from 0 (q from q0, d from d0) and stores the words of `Words`. F is gathered when UseF.
template <unsigned Words, bool UseF, class Body>
__device__ __forceinline__ void element_points(const MatArray& a, const MatParam& p,
                                               const double* P, std::uint64_t e, double q0,
                                               double d0, const Body& body) {
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    const auto H = static_cast<std::uint64_t>(p.history_count);
    if (a.element_status != nullptr && a.element_status[e] > 0) return;
    for (std::uint64_t i = e * ppe; i < (e + 1) * ppe; ++i) {
        double F[9];
        if constexpr (UseF) gather_fmat(a.fmat, p.soa_stride, i, F);
        std::int32_t failed = 0;
        std::int32_t flag = 0;
        double G = 0.0, K = 0.0, q = q0, d = d0;
        PointArgs x = point_args(a, const_cast<double*>(P), e, ppe, H, i, UseF ? F : nullptr,
                                 failed, flag, G, K, q, d);
        body(x);
        if constexpr ((Words & kWordG) != 0) a.shear_stiffness[i] = G;
        if constexpr ((Words & kWordK) != 0) a.bulk_stiffness[i] = K;
        if constexpr ((Words & kWordQ) != 0) a.stiffness_2[i] = q;
        if constexpr ((Words & kWordD) != 0) a.stiffness_3[i] = d;
        if (failed != 0) a.point_failed[i] = 1;
    }
}

// Points of element e in order with the element's accumulators carried from point to point,
// as the CPU loops of the concrete models hand them over; every point then carries the
// element's final words, and an element the update flags leaves with the status its flag gives.
template <unsigned Words, class Body>
__device__ __forceinline__ void element_points_carried(const MatArray& a, const MatParam& p,
                                                       const double* P, std::uint64_t e,
                                                       const Body& body) {
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    const auto H = static_cast<std::uint64_t>(p.history_count);
    if (a.element_status != nullptr && a.element_status[e] > 0) return;
    std::int32_t failed = 0;
    std::int32_t flag = 0;
    double G = 0.0, K = 0.0, q = 0.0, d = 0.0;
    for (std::uint64_t i = e * ppe; i < (e + 1) * ppe; ++i) {
        PointArgs x = point_args(a, const_cast<double*>(P), e, ppe, H, i, nullptr, failed, flag,
                                 G, K, q, d);
        body(x);
    }
    for (std::uint64_t i = e * ppe; i < (e + 1) * ppe; ++i) {
        if constexpr ((Words & kWordK) != 0) a.bulk_stiffness[i] = K;
        if constexpr ((Words & kWordD) != 0) a.stiffness_3[i] = d;
    }
    if (flag > 0 && a.element_status != nullptr) a.element_status[e] = model_flag_status(flag);
}

inline void launched(const char* label, const char* file, int line) {
    check_kernel_launch(label, file, line);
}

// The launch of a unit's kernel over the group's elements, after its constant block.
template <class... Args>
inline void launch_elements(void (*kernel)(MatArray, MatParam, std::uint64_t, Args...),
                            const void* symbol, const MatArray& a, const MatParam& p, GpuStream s,
                            const char* label, const char* file, int line, Args... args) {
    const std::uint64_t n = elements_of(p);
    if (n == 0) return;
    upload_block(symbol, a, s, file, line);
    kernel<<<blocks(n), kBlock, 0, cs(s)>>>(a, p, n, args...);
    launched(label, file, line);
}

} // namespace tervane::gpu::cuda_launch::mat_units
