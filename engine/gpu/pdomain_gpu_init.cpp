/*
 * Repackages the particle domain for the GPU solver: picks single words out of the domain arrays,
 * gathers them in small local arrays and passes their addresses, with those of the caller's own
 * data, as one table of 35 pointers. The position in that table is the only thing that tells the
 * callee what a pointer means.
 */
#include "gpu/pdomain_gpu_init.hpp"

#include "gpu/gpu_entries.hpp"

namespace tervane {

void pdomain_gpu_init(std::int32_t& contact_type, std::int32_t& particles, std::int32_t& candidates,
                      std::int32_t& curve_entries, std::int32_t& contacts, std::int32_t& faces,
                      std::int32_t& nodes, std::int32_t& parts, std::int32_t& sph_blocks,
                      double& smoothing_max, std::int32_t& symmetry_x, std::int32_t& symmetry_y,
                      std::int32_t& symmetry_z, std::int32_t* leak, std::int32_t* cparm,
                      float* coord, float* xi, float* cmat_soil, float* cmat_sph,
                      std::int32_t& records, std::int32_t* ipart, const std::int32_t* idata,
                      const float* rdata, std::int32_t* isph, float* reactant, float* oxygen,
                      float* relrate, float* threshold, double* mat_parm, float* pres,
                      float* stress, float* hist, std::int32_t* lc_idat, double* lc_val) {
    // Words counted from 1 below: box 1..6, box copy 10..12, contact 18..19 of rdata; box-face
    // codes 20..25 and the kernel type 38 of idata.
    float box[6], upper[3], contact[2];
    // The three separate symmetry switches become one array here, so the callee sees copies and
    // not the caller's variables.
    std::int32_t codes[6], symmetry[3] = {symmetry_x, symmetry_y, symmetry_z};
    for (int k = 0; k < 6; ++k) {
        box[k] = rdata[k];
        codes[k] = idata[19 + k];
    }
    for (int k = 0; k < 3; ++k)
        upper[k] = rdata[9 + k];
    contact[0] = rdata[17];
    contact[1] = rdata[18];
    std::int32_t kernel = idata[37];
    // Skips the entries counted by the first three domain words; the first is widened so that the
    // whole sum is formed in 64 bits.
    float* sph_pres = pres + (std::int64_t{idata[0]} + idata[1] + idata[2]);
    void* args[35] = {&contact_type, &particles, &candidates, &curve_entries, &contacts,
                      &faces,        &nodes,     &parts,      &sph_blocks,    &smoothing_max,
                      box,           upper,      codes,       symmetry,       &records,
                      ipart,         isph,       mat_parm,    leak,           cparm,
                      coord,         xi,         contact,     cmat_soil,      cmat_sph,
                      reactant,      oxygen,     relrate,     threshold,      sph_pres,
                      stress,        hist,       lc_idat,     lc_val,         &kernel};
    // Several entries point at locals of this function, so the callee must not keep those
    // addresses after it returns.
    gpu::gpu_setup_particles_(args);
}

} // namespace tervane
