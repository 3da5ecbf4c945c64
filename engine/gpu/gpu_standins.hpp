#pragma once
// The particle entry of the GPU solver, whose device module is not built yet.
// Main thread only.

#include <array>
#include <cstdint>

namespace tervane {

// The particle module of the GPU solver: without a solver object the call only records what it
// was given (the leading sizes, the small records and the array addresses), which is all a
// device build would copy during the call.
struct GpuParticleSetup {
    std::int32_t calls = 0;
    std::array<std::int32_t, 9> sizes{}; // contact type, N, candidates, curve entries, contacts,
                                         // faces, nodes, parts, SPH history blocks
    double smoothing_max = 0.0;
    std::array<float, 6> box{};
    std::array<float, 3> upper{};
    std::array<std::int32_t, 6> face_codes{};
    std::array<std::int32_t, 3> symmetry{};
    std::int32_t records = 0;
    std::array<float, 2> contact{}; // friction, penalty stiffness
    std::int32_t kernel = 0;
    const void* arrays[18] = {}; // arguments 16-22 and 24-34, in order (23 is a record)
};
extern GpuParticleSetup gpu_particle_setup;

void gpu_setup_particles_(std::int32_t& contact_type, std::int32_t& particles,
                          std::int32_t& candidates, std::int32_t& curve_entries,
                          std::int32_t& contacts, std::int32_t& faces, std::int32_t& nodes,
                          std::int32_t& parts, std::int32_t& sph_blocks, double& smoothing_max,
                          float* box, float* upper, std::int32_t* face_codes,
                          std::int32_t* symmetry, std::int32_t& records, std::int32_t* ipart,
                          std::int32_t* isph, double* mat_parm, std::int32_t* leak,
                          std::int32_t* cparm, float* coord, float* xi, float* contact,
                          float* cmat_soil, float* cmat_sph, float* reactant, float* oxygen,
                          float* relrate, float* threshold, float* pres, float* stress, float* hist,
                          std::int32_t* lc_idat, double* lc_val, std::int32_t& kernel);

} // namespace tervane
