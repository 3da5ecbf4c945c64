// The CUDA launch of the strains-and-rotations phase: one element per thread, the same
// per-element bodies as the host-device launcher (gpu/element_kinematics_bodies.hpp).

#include "core/gpu_errors.hpp"
#include "elements/hexc.hpp"
#include "elements/hexq.hpp"
#include "elements/pric.hpp"
#include "elements/pril.hpp"
#include "elements/priq.hpp"
#include "elements/tetc.hpp"
#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/element_kinematics_bodies.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

constexpr unsigned kElementBlock = 128;

__global__ void kernel_strains_rotations_tetl(KinematicsArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) kinematics::tetl_element(static_cast<std::int64_t>(e), a);
}

__global__ void kernel_strains_rotations_hexl(KinematicsArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) kinematics::hexl_element<1>(static_cast<std::int64_t>(e), a);
}

__global__ void kernel_strains_rotations_tetq(KinematicsArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) kinematics::tetq_element(static_cast<std::int64_t>(e), a);
}

// The quadratic and cubic hexahedra's one-dimensional factors and point weights.
__constant__ TensorHex<3> kHexqTensor;
__constant__ double kHexqWeights[27];
__constant__ TensorHex<4> kHexcTensor;
__constant__ double kHexcWeights[64];

__global__ void kernel_strains_rotations_hexq(KinematicsArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements)
        kinematics::hexq_element<1>(static_cast<std::int64_t>(e), a, kHexqTensor,
                                    [](int q) { return kHexqWeights[q]; });
}

__global__ void kernel_strains_rotations_hexc(KinematicsArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements)
        kinematics::hexc_element<1>(static_cast<std::int64_t>(e), a, kHexcTensor,
                                    [](int q) { return kHexcWeights[q]; });
}

// The family's point weights into a device table.
template <int P, class Weight> void upload_weights(const void* symbol, Weight weight) {
    double w[P];
    for (int q = 0; q < P; ++q)
        w[q] = weight(q);
    check_cuda(cudaMemcpyToSymbol(symbol, w, sizeof w), __FILE__, __LINE__);
}

// The quadratic and cubic pentahedra's two factors and point weights.
__constant__ prism_kernels::PrismTensor<6, 3, 3> kPriqTensor;
__constant__ double kPriqWeights[9];
__constant__ prism_kernels::PrismTensor<10, 7, 4> kPricTensor;
__constant__ double kPricWeights[28];

__global__ void kernel_strains_rotations_priq(KinematicsArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements)
        kinematics::prism_element<18, 9, 1>(static_cast<std::int64_t>(e), a, kPriqWeights,
                                            kPriqTensor);
}

__global__ void kernel_strains_rotations_pric(KinematicsArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements)
        kinematics::prism_element<40, 28, 1>(static_cast<std::int64_t>(e), a, kPricWeights,
                                             kPricTensor);
}

// The cubic tetrahedron's (node, L_m, point) table and point weights.
__constant__ double kTetcNodeTable[20 * 4 * 10];
__constant__ double kTetcPointWeights[10];

__global__ void kernel_strains_rotations_tetc(KinematicsArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements)
        kinematics::tetc_element<1>(static_cast<std::int64_t>(e), a, kTetcNodeTable,
                                    kTetcPointWeights);
}

// The linear pentahedron's (node, direction, point) table, built on the host at set-up.
__constant__ double kPrilNodeTable[6 * 3 * 6];

__global__ void kernel_strains_rotations_pril(KinematicsArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements)
        kinematics::pril_element<1>(static_cast<std::int64_t>(e), a, kPrilNodeTable);
}

} // namespace

bool strains_rotations(std::uint32_t family, const KinematicsArrays& a) {
    const auto grid = static_cast<unsigned>((a.elements + kElementBlock - 1) / kElementBlock);
    switch (family) {
    case 1:
        kernel_strains_rotations_tetl<<<grid, kElementBlock>>>(a);
        return true;
    case 2:
        kernel_strains_rotations_hexl<<<grid, kElementBlock>>>(a);
        return true;
    case 3:
        kernel_strains_rotations_tetq<<<grid, kElementBlock>>>(a);
        return true;
    case 4:
        check_cuda(cudaMemcpyToSymbol(kHexqTensor, &hexq_tensor(), sizeof kHexqTensor), __FILE__,
                   __LINE__);
        upload_weights<27>(kHexqWeights, hexq_weight);
        kernel_strains_rotations_hexq<<<grid, kElementBlock>>>(a);
        return true;
    case 6:
        check_cuda(cudaMemcpyToSymbol(kHexcTensor, &hexc_tensor(), sizeof kHexcTensor), __FILE__,
                   __LINE__);
        upload_weights<64>(kHexcWeights, hexc_weight);
        kernel_strains_rotations_hexc<<<grid, kElementBlock>>>(a);
        return true;
    case 5:
        check_cuda(cudaMemcpyToSymbol(kTetcNodeTable, tetc_node_table(), sizeof kTetcNodeTable),
                   __FILE__, __LINE__);
        check_cuda(
            cudaMemcpyToSymbol(kTetcPointWeights, tetc_point_weights, sizeof kTetcPointWeights),
            __FILE__, __LINE__);
        kernel_strains_rotations_tetc<<<grid, kElementBlock>>>(a);
        return true;
    case 8:
        check_cuda(cudaMemcpyToSymbol(kPriqTensor, &priq_tensor(), sizeof kPriqTensor), __FILE__,
                   __LINE__);
        check_cuda(
            cudaMemcpyToSymbol(kPriqWeights, priq_kernel_family().weight, sizeof kPriqWeights),
            __FILE__, __LINE__);
        kernel_strains_rotations_priq<<<grid, kElementBlock>>>(a);
        return true;
    case 9:
        check_cuda(cudaMemcpyToSymbol(kPricTensor, &pric_tensor(), sizeof kPricTensor), __FILE__,
                   __LINE__);
        check_cuda(
            cudaMemcpyToSymbol(kPricWeights, pric_kernel_family().weight, sizeof kPricWeights),
            __FILE__, __LINE__);
        kernel_strains_rotations_pric<<<grid, kElementBlock>>>(a);
        return true;
    case 7:
        check_cuda(cudaMemcpyToSymbol(kPrilNodeTable, pril_node_table(), sizeof kPrilNodeTable),
                   __FILE__, __LINE__);
        kernel_strains_rotations_pril<<<grid, kElementBlock>>>(a);
        return true;
    default:
        return false;
    }
}

} // namespace tervane::gpu::cuda_launch
