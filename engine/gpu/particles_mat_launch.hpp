#pragma once
// The SPH material stage of the device particle step: the records of one SPH material group
// and one launcher per particle model. A launcher fills the model's constant block from the
// group's parameter block, rotates the stresses by the first half spin and writes the strain
// increments, runs the model on every particle of the group, then rotates by the second half.
// On a host device the particles run on the *SMP threads (the same bodies as the host SPH
// step, so the same bits for any thread count); under the CUDA backend the kernels of
// engine/gpu/cuda/kernel_particles_mat_*.cu run one thread per particle in blocks of 256.

#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu {

// Where the arrays of one group lie. "group" arrays start at the group's first particle;
// the others cover all S SPH particles. Multi-component arrays are component-major (component
// c of particle i at c S + i), the history slot k of particle i at k S + i; the half velocity
// gradient has nine components (g[3a + b] = half of dv_a/dx_b).
struct ParticlesMatArray {
    const double* param_block = nullptr; // host copy, 200 reals
    const std::int32_t* curve_records = nullptr;
    const double* curve_pairs = nullptr;
    std::int32_t curve_entries = 0;        // entries of the curve table
    unsigned* neighbours = nullptr;        // group
    unsigned* inactive = nullptr;          // group; nonzero: skipped
    float* vel_grad = nullptr;             // all
    float* particle_pos = nullptr;         // all, 4 per particle (x, y, z, radius)
    float* particle_vel = nullptr;         // all, 4 per particle
    float* sph_aux_a = nullptr;            // all
    float* sph_aux_b = nullptr;            // all
    float* smoothing_length = nullptr;     // all
    float* surface = nullptr;              // all
    float* smoothed_pos = nullptr;         // group
    float* vol_strain_increment = nullptr; // group
    float* initial_density = nullptr;      // group
    float* density = nullptr;              // group
    float* pressure = nullptr;             // group
    float* strain_increment = nullptr;     // group
    float* fluid_aux = nullptr;            // group
    float* stress = nullptr;               // group
    float* history = nullptr;              // group
    float* history_all = nullptr;          // all
    float* aux_all_a = nullptr;
    std::int32_t* aux_all_b = nullptr;
};

struct ParticlesMatGroup {
    std::uint64_t count = 0;
    std::uint64_t sph_sub_part_count = 0;
    std::uint64_t neighbour_stride = 0;
    std::uint64_t sph_count = 0; // S
    std::uint64_t first = 0;     // SPH-local index of the group's first particle
    std::uint64_t neighbour_slots = 0;
    std::uint32_t symmetry_mask = 0;
    float dt = 0.0f;
    float time = 0.0f;
};

using platform::GpuStream;

void launch_particles_mat_jc(const ParticlesMatArray& a, const ParticlesMatGroup& g, GpuStream s);
void launch_particles_mat_metal(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                GpuStream s);
void launch_particles_mat_fluid(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                GpuStream s);
void launch_particles_mat_hss(const ParticlesMatArray& a, const ParticlesMatGroup& g, GpuStream s);
void launch_particles_mat_za(const ParticlesMatArray& a, const ParticlesMatGroup& g, GpuStream s);
void launch_particles_mat_jh_ceramic(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                     GpuStream s);
void launch_particles_mat_hjc_concrete(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                       GpuStream s);
void launch_particles_mat_granular_cap(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                       GpuStream s);
void launch_particles_mat_mm_concrete(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                      GpuStream s);
void launch_particles_mat_ceramic_icoce(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                        GpuStream s);
void launch_particles_mat_mm_vel_ceramic(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                         GpuStream s);
void launch_particles_mat_mm_ceramic(const ParticlesMatArray& a, const ParticlesMatGroup& g,
                                     GpuStream s);

// The first curve-table entry (from 1) that a group of material type `type` with parameter
// block P reads and a lookup over the device copy of the table cannot give: a function, a
// number past the table, or the metal model's missing yield curve (which it reads whenever it
// yields). 0 when every curve the group reads is a table of pairs, -1 for a metal group
// without a yield curve. The launchers look curves up in that copy on both backends.
std::int32_t particles_mat_unreadable_curve(std::int32_t type, const double* P,
                                            const std::int32_t* curve_records,
                                            std::int32_t curve_entries);

// Whether a group of type `type` runs on the particle launchers: the type has a particle model
// and every curve it reads can be looked up there. A refused group keeps the host SPH step.
bool particles_mat_group_runs(std::int32_t type, const double* P, const std::int32_t* curve_records,
                              std::int32_t curve_entries);

// The launcher of a material type by the shared table; false (nothing launched) for a type
// without a particle model and for a group refused by particles_mat_group_runs.
bool launch_particles_mat(std::int32_t type, const ParticlesMatArray& a, const ParticlesMatGroup& g,
                          GpuStream s);

} // namespace tervane::gpu
