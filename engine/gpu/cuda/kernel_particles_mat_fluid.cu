// The CUDA unit of the fluid SPH particles: its constant block and kernel.

#include "gpu/cuda/particles_mat_kernels.cuh"

namespace tervane::gpu::cuda_launch {

namespace particles_mat::mat_fluid {

__constant__ SphFluidParams cmat;

__global__ void kernel(unsigned* inactive, float* stress, float* fluid_aux,
                       const float* strain_increment, const float* vol_strain_increment,
                       float* history, float* pressure, const float* particle_pos,
                       std::uint64_t sph_count, std::uint64_t count) {
    const std::uint64_t i = thread_index();
    if (i >= count || inactive[i] != 0) return;
    sph_models::Item it = item(i, sph_count, stress, strain_increment, pressure,
                               vol_strain_increment, history, particle_pos);
    it.aux = fluid_aux + i;
    it.as = static_cast<std::int64_t>(sph_count);
    if (sph_models::fluid_update(it, cmat).switch_off) inactive[i] = 1;
}

} // namespace particles_mat::mat_fluid

void particles_mat_fluid(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                         const SphFluidParams& c, GpuStream s) {
    using namespace particles_mat;
    if (g.count == 0) return;
    const bool viscous = sph_models::fluid_viscous(c);
    if (viscous) rotation(1, a, g, s, __FILE__, __LINE__);
    check_cuda(
        cudaMemcpyToSymbolAsync(mat_fluid::cmat, &c, sizeof c, 0, cudaMemcpyHostToDevice, cs(s)),
        __FILE__, __LINE__);
    mat_fluid::kernel<<<blocks(g.count), kBlock, 0, cs(s)>>>(
        a.inactive, a.stress, a.fluid_aux, a.strain_increment, a.vol_strain_increment, a.history,
        a.pressure, a.particle_pos + 4 * g.first, g.sph_count, g.count);
    check_kernel_launch("kernel", __FILE__, __LINE__);
    if (viscous) rotation(2, a, g, s, __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
