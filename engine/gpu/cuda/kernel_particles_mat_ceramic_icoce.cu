// The CUDA unit of the ceramic ICOCE SPH particles: its constant block and kernel.

#include "gpu/cuda/particles_mat_kernels.cuh"

namespace tervane::gpu::cuda_launch {

namespace particles_mat::mat_ceramic_icoce {

__constant__ sph_models::CeramicIcoceParams cmat;

__global__ void kernel(unsigned* inactive, const std::int32_t* curve_records,
                       const double* curve_pairs, const float* strain_increment, float* stress,
                       float* pressure, const float* vol_strain_increment, float* history,
                       std::uint64_t sph_count, std::uint64_t count) {
    (void)curve_records;
    (void)curve_pairs;
    const std::uint64_t i = thread_index();
    if (i >= count || inactive[i] != 0) return;
    const sph_models::Item it = item(i, sph_count, stress, strain_increment, pressure,
                                     vol_strain_increment, history, nullptr);
    if (sph_models::ceramic_icoce_update(it, cmat).switch_off) inactive[i] = 1;
}

} // namespace particles_mat::mat_ceramic_icoce

void particles_mat_ceramic_icoce(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                 const sph_models::CeramicIcoceParams& c, GpuStream s) {
    using namespace particles_mat;
    if (g.count == 0) return;
    rotation(3, a, g, s, __FILE__, __LINE__);
    check_cuda(cudaMemcpyToSymbolAsync(mat_ceramic_icoce::cmat, &c, sizeof c, 0,
                                       cudaMemcpyHostToDevice, cs(s)),
               __FILE__, __LINE__);
    mat_ceramic_icoce::kernel<<<blocks(g.count), kBlock, 0, cs(s)>>>(
        a.inactive, a.curve_records, a.curve_pairs, a.strain_increment, a.stress, a.pressure,
        a.vol_strain_increment, a.history, g.sph_count, g.count);
    check_kernel_launch("kernel", __FILE__, __LINE__);
    rotation(2, a, g, s, __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
