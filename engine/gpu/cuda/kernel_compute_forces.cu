// The CUDA launch of the force phase: slot forces one element per thread, then the per-node
// sums over the key index one node per thread (no atomics), with the same bodies as the
// host-device launchers (gpu/element_forces_bodies.hpp).

#include "core/gpu_errors.hpp"
#include "elements/hexc.hpp"
#include "elements/hexq.hpp"
#include "elements/pric.hpp"
#include "elements/pril.hpp"
#include "elements/priq.hpp"
#include "elements/tetc.hpp"
#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/element_forces_bodies.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

constexpr unsigned kElementBlock = 128;
constexpr unsigned kNodeBlock = 256;

__global__ void kernel_compute_forces_tetl(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::tetl_element(static_cast<std::int64_t>(e), a);
}

__global__ void kernel_compute_forces_hexl(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::hexl_element<1>(static_cast<std::int64_t>(e), a);
}

__global__ void kernel_compute_forces_tetq(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::tetq_element(static_cast<std::int64_t>(e), a);
}

// The quadratic and cubic hexahedra's one-dimensional factors.
__constant__ TensorHex<3> kHexqTensor;
__constant__ TensorHex<4> kHexcTensor;

__global__ void kernel_compute_forces_hexq(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::hexm_element<3>(static_cast<std::int64_t>(e), a, kHexqTensor);
}

__global__ void kernel_compute_forces_hexc(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::hexm_element<4>(static_cast<std::int64_t>(e), a, kHexcTensor);
}

// The quadratic and cubic pentahedra's two factors.
__constant__ prism_kernels::PrismTensor<6, 3, 3> kPriqTensor;
__constant__ prism_kernels::PrismTensor<10, 7, 4> kPricTensor;

__global__ void kernel_compute_forces_priq(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::prism_element<18, 9>(static_cast<std::int64_t>(e), a, kPriqTensor);
}

__global__ void kernel_compute_forces_pric(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::prism_element<40, 28>(static_cast<std::int64_t>(e), a, kPricTensor);
}

// The cubic tetrahedron's (point, L_m, node) table.
__constant__ double kTetcPointBlocks[10 * 4 * 20];

__global__ void kernel_compute_forces_tetc(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::tetc_element<1>(static_cast<std::int64_t>(e), a, kTetcPointBlocks);
}

// The linear pentahedron's (point, direction, node) table, built on the host at set-up.
__constant__ double kPrilPointBlocks[6 * 3 * 6];

__global__ void kernel_compute_forces_pril(ForceArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) forces::pril_element<1>(static_cast<std::int64_t>(e), a, kPrilPointBlocks);
}

__global__ void kernel_sum_forces(const std::int32_t* start, const std::int32_t* end,
                                  const std::uint32_t* keys, const double* slotForces,
                                  double* nodal, std::uint64_t m) {
    const auto t = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (t < m) forces::sum_node(t, start, end, keys, slotForces, nodal);
}

} // namespace

bool compute_forces(std::uint32_t family, const ForceArrays& a) {
    const auto grid = static_cast<unsigned>((a.elements + kElementBlock - 1) / kElementBlock);
    switch (family) {
    case 1:
        kernel_compute_forces_tetl<<<grid, kElementBlock>>>(a);
        return true;
    case 2:
        kernel_compute_forces_hexl<<<grid, kElementBlock>>>(a);
        return true;
    case 3:
        kernel_compute_forces_tetq<<<grid, kElementBlock>>>(a);
        return true;
    case 4:
        check_cuda(cudaMemcpyToSymbol(kHexqTensor, &hexq_tensor(), sizeof kHexqTensor), __FILE__,
                   __LINE__);
        kernel_compute_forces_hexq<<<grid, kElementBlock>>>(a);
        return true;
    case 6:
        check_cuda(cudaMemcpyToSymbol(kHexcTensor, &hexc_tensor(), sizeof kHexcTensor), __FILE__,
                   __LINE__);
        kernel_compute_forces_hexc<<<grid, kElementBlock>>>(a);
        return true;
    case 5:
        check_cuda(
            cudaMemcpyToSymbol(kTetcPointBlocks, tetc_point_blocks(), sizeof kTetcPointBlocks),
            __FILE__, __LINE__);
        kernel_compute_forces_tetc<<<grid, kElementBlock>>>(a);
        return true;
    case 8:
        check_cuda(cudaMemcpyToSymbol(kPriqTensor, &priq_tensor(), sizeof kPriqTensor), __FILE__,
                   __LINE__);
        kernel_compute_forces_priq<<<grid, kElementBlock>>>(a);
        return true;
    case 9:
        check_cuda(cudaMemcpyToSymbol(kPricTensor, &pric_tensor(), sizeof kPricTensor), __FILE__,
                   __LINE__);
        kernel_compute_forces_pric<<<grid, kElementBlock>>>(a);
        return true;
    case 7:
        check_cuda(
            cudaMemcpyToSymbol(kPrilPointBlocks, pril_point_blocks(), sizeof kPrilPointBlocks),
            __FILE__, __LINE__);
        kernel_compute_forces_pril<<<grid, kElementBlock>>>(a);
        return true;
    default:
        return false;
    }
}

void sum_forces(const std::int32_t* start, const std::int32_t* end, const std::uint32_t* keys,
                const double* slotForces, double* nodal, std::uint64_t m) {
    const auto grid = static_cast<unsigned>((m + kNodeBlock - 1) / kNodeBlock);
    kernel_sum_forces<<<grid, kNodeBlock>>>(start, end, keys, slotForces, nodal, m);
}

} // namespace tervane::gpu::cuda_launch
