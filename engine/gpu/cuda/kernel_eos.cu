// The CUDA unit of the equation-of-state pass after a group's model: the CPU step's point
// bodies (eos_body.hpp), element by element so that each element's tangent bulk modulus,
// viscous term and viscosity length run through its points in the CPU order. The material
// and EOS blocks go to the unit's constant memory; the curves of the tabulated form are the
// module's device copy of the curve table. And the module's energy update, one thread per
// point in blocks of 256.

#include "gpu/cuda/mat_kernels.cuh"
#include "gpu/gpu_eos_pass.hpp"
#include "materials/eos_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::eos {

inline constexpr std::size_t kEosWords = 50;

__constant__ double cmat[kParamWords];
__constant__ double ceos[kEosWords];

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements, eos_body::EosRun run,
                       bool q_from_slot2) {
    if (const std::uint64_t e = thread_index(); e < elements)
        eos_element(a, p, e, ceos, cmat, q_from_slot2, run);
}

__global__ void kernel_update_eos(const double* deps, double* dvol, const double* volume,
                                  double* eos, std::uint64_t plane, std::uint32_t store,
                                  std::uint64_t n) {
    if (const std::uint64_t i = thread_index(); i < n)
        eos_energy_update(i, deps, dvol, volume, eos, plane, store != 0);
}

inline constexpr unsigned kUpdateBlock = 256;

} // namespace mat_units::eos

void mat_eos(const MatArray& a, const MatParam& p, bool q_from_slot2, GpuStream s) {
    using namespace mat_units;
    const std::uint64_t n = elements_of(p);
    if (n == 0) return;
    const eos_body::EosRun run = eos_run_of(a);
    check_cuda(cudaMemcpyToSymbolAsync(eos::ceos, a.eos_param_block,
                                       eos::kEosWords * sizeof(double), 0, cudaMemcpyHostToDevice,
                                       cs(s)),
               __FILE__, __LINE__);
    upload_block(eos::cmat, a, s, __FILE__, __LINE__);
    eos::kernel<<<blocks(n), kBlock, 0, cs(s)>>>(a, p, n, run, q_from_slot2);
    launched("kernel_eos", __FILE__, __LINE__);
}

void update_eos(const double* deps, double* dvol, const double* volume, double* eos,
                std::uint64_t plane, std::uint32_t store, std::uint64_t n, GpuStream s) {
    using namespace mat_units;
    const auto grid = static_cast<unsigned>((n + eos::kUpdateBlock - 1) / eos::kUpdateBlock);
    eos::kernel_update_eos<<<grid, eos::kUpdateBlock, 0, cs(s)>>>(deps, dvol, volume, eos, plane,
                                                                  store, n);
    launched("kernel_update_eos", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
