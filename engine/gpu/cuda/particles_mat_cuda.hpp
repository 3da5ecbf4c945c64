/*
 * Gives each SPH material model its own launch with one common signature: particle arrays, the
 * group to run, the model's parameter block and the stream. Only the parameter type differs, so
 * the caller has to pick the function that matches the group's model. With 256 threads to a block,
 * a group of 1000 particles takes 4 blocks, and 24 threads of the last have no particle.
 */
#pragma once
// The CUDA units of the SPH particle models (kernel_particles_mat_<model>.cu): each uploads its
// constant block on the group's stream, runs the rotation bracket and its model kernel (blocks
// of 256 threads, one particle each) and checks its launches.

#include "gpu/particles_mat_launch.hpp"
#include "particles/sph_mat_table.hpp"

namespace tervane::gpu::cuda_launch {

// GpuStream has no using declaration in this header, so the name has to be visible through the
// includes.
void particles_mat_jc(const ParticlesMatArray& a, const ParticlesMatGroup& g, const SphJcParams& c,
                      GpuStream s);
void particles_mat_metal(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                         const SphMetalParams& c, GpuStream s);
void particles_mat_fluid(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                         const SphFluidParams& c, GpuStream s);
// From here on the parameter types are qualified with sph_models; the three before rely on
// unqualified lookup through the enclosing namespaces.
void particles_mat_hss(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                       const sph_models::HssParams& c, GpuStream s);
void particles_mat_za(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                      const sph_models::ZaParams& c, GpuStream s);
void particles_mat_jh_ceramic(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                              const sph_models::JhParams& c, GpuStream s);
void particles_mat_hjc_concrete(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                const sph_models::HjcParams& c, GpuStream s);
void particles_mat_granular_cap(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                const sph_models::GranularCapParams& c, GpuStream s);
void particles_mat_mm_concrete(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                               const sph_models::MmConcreteParams& c, GpuStream s);
void particles_mat_ceramic_icoce(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                 const sph_models::CeramicIcoceParams& c, GpuStream s);
void particles_mat_mm_vel_ceramic(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                  const sph_models::MmVelCeramicParams& c, GpuStream s);
void particles_mat_mm_ceramic(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                              const sph_models::MmCeramicParams& c, GpuStream s);

} // namespace tervane::gpu::cuda_launch
