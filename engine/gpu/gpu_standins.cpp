/*
 * Each call overwrites one global record with the latest arguments, so a reader sees the last
 * call's values and a running call count. Scalars and short arrays are copied by value, while the
 * large arrays are kept as bare addresses and never read here.
 */
#include "gpu/gpu_standins.hpp"

#include <algorithm>

namespace tervane {

GpuParticleSetup gpu_particle_setup;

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
                          std::int32_t* lc_idat, double* lc_val, std::int32_t& kernel) {
    GpuParticleSetup& g = gpu_particle_setup;
    ++g.calls;
    // Position is the only label these nine values have, so a reader indexes them by argument
    // order: particles is sizes[1], sph_blocks is sizes[8].
    g.sizes = {contact_type, particles, candidates, curve_entries, contacts,
               faces,        nodes,     parts,      sph_blocks};
    g.smoothing_max = smoothing_max;
    // box and face_codes must both point to at least six elements; neither is checked for null.
    for (int k = 0; k < 6; ++k) {
        g.box[static_cast<std::size_t>(k)] = box[k];
        g.face_codes[static_cast<std::size_t>(k)] = face_codes[k];
    }
    for (int k = 0; k < 3; ++k) {
        g.upper[static_cast<std::size_t>(k)] = upper[k];
        g.symmetry[static_cast<std::size_t>(k)] = symmetry[k];
    }
    g.records = records;
    g.contact = {contact[0], contact[1]};
    g.kernel = kernel;
    // contact, argument 23, is left out because its two values are copied above, so later slots
    // shift by one: xi (22) is slot 6, cmat_soil (24) is slot 7.
    const void* arrays[18] = {ipart,     isph,      mat_parm, leak,     cparm,   coord,
                              xi,        cmat_soil, cmat_sph, reactant, oxygen,  relrate,
                              threshold, pres,      stress,   hist,     lc_idat, lc_val};
    std::copy(arrays, arrays + 18, g.arrays);
}

} // namespace tervane
