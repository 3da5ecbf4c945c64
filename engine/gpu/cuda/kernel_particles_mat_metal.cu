// The CUDA unit of the metal SPH particles: its constant block and kernel.

#include "gpu/cuda/particles_mat_kernels.cuh"

namespace tervane::gpu::cuda_launch {

namespace particles_mat::mat_metal {

__constant__ SphMetalParams cmat;

__global__ void kernel(unsigned* inactive, const std::int32_t* curve_records,
                       const double* curve_pairs, const float* strain_increment, float* stress,
                       float* pressure, const float* vol_strain_increment, float* history,
                       const float* density, const float* particle_pos, std::uint64_t sph_count,
                       std::uint64_t count) {
    (void)density;
    const std::uint64_t i = thread_index();
    if (i >= count || inactive[i] != 0) return;
    const sph_models::Item it = item(i, sph_count, stress, strain_increment, pressure,
                                     vol_strain_increment, history, particle_pos);
    if (sph_models::metal_update(it, cmat, DeviceCurve{curve_records, curve_pairs, 1}).switch_off)
        inactive[i] = 1;
}

} // namespace particles_mat::mat_metal

void particles_mat_metal(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                         const SphMetalParams& c, GpuStream s) {
    using namespace particles_mat;
    if (g.count == 0) return;
    rotation(3, a, g, s, __FILE__, __LINE__);
    check_cuda(
        cudaMemcpyToSymbolAsync(mat_metal::cmat, &c, sizeof c, 0, cudaMemcpyHostToDevice, cs(s)),
        __FILE__, __LINE__);
    mat_metal::kernel<<<blocks(g.count), kBlock, 0, cs(s)>>>(
        a.inactive, a.curve_records, a.curve_pairs, a.strain_increment, a.stress, a.pressure,
        a.vol_strain_increment, a.history, a.density, a.particle_pos + 4 * g.first, g.sph_count,
        g.count);
    check_kernel_launch("kernel", __FILE__, __LINE__);
    rotation(2, a, g, s, __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
