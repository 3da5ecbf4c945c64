// The CUDA launch of the strains-and-rotations phase: one element per thread, the same
// per-element bodies as the host-device launcher (gpu/element_kinematics_bodies.hpp).

#include "core/gpu_errors.hpp"
#include "elements/pril.hpp"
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

// The linear pentahedron's (node, direction, point) table, built on the host at set-up.
__constant__ double kPrilNodeTable[6 * 3 * 6];

__global__ void kernel_strains_rotations_pril(KinematicsArrays a) {
    const auto e = static_cast<std::uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (e < a.elements) kinematics::pril_element<1>(static_cast<std::int64_t>(e), a, kPrilNodeTable);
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
