#pragma once
// The particle domain handed to the GPU solver once before the first cycle, when the particle
// phase runs on the GPU and a particle domain exists. Main thread only.

#include <cstdint>

namespace tervane {

// Takes the values and arrays in the order the model hand-over has them (the ten sizes and
// switches, the three symmetry switches, then the arrays) and passes them on to
// gpu_setup_particles_ in the order of its table: the domain box, the box copy of words 10..12,
// the box-face codes, the contact friction and stiffness and the SPH kernel type copied from
// the domain words, the pressure array from the first SPH particle on. Only repackages.
void pdomain_gpu_init(std::int32_t& contact_type, std::int32_t& particles, std::int32_t& candidates,
                      std::int32_t& curve_entries, std::int32_t& contacts, std::int32_t& faces,
                      std::int32_t& nodes, std::int32_t& parts, std::int32_t& sph_blocks,
                      double& smoothing_max, std::int32_t& symmetry_x, std::int32_t& symmetry_y,
                      std::int32_t& symmetry_z, std::int32_t* leak, std::int32_t* cparm,
                      float* coord, float* xi, float* cmat_soil, float* cmat_sph,
                      std::int32_t& records, std::int32_t* ipart, const std::int32_t* idata,
                      const float* rdata, std::int32_t* isph, float* reactant, float* oxygen,
                      float* relrate, float* threshold, double* mat_parm, float* pres,
                      float* stress, float* hist, std::int32_t* lc_idat, double* lc_val);

} // namespace tervane
