/*
 * Turns a global particle number into an SPH index, checks that the arrays reach it, then widens
 * its single-precision records into the caller's doubles.
 */
#include "particles/particle_state.hpp"

#include "core/named_arrays.hpp"
#include "model/feature_counts.hpp"
#include "particles/particle_dynamics.hpp"

namespace tervane {

bool pdomain_particle_state(std::int32_t p, double* x, double* v, double* values) {
    if (pdomain_count <= 0 || room(ip_pdomain_idata) < 4) return false;
    const std::int32_t* counts = ptr(ip_pdomain_idata);
    const std::int64_t before = std::int64_t{counts[0]} + counts[1] + counts[2];
    const std::int64_t S = counts[3];
    // SPH particle s (from 1) of the component-major history, slot k at k S + s - 1.
    const std::int64_t s = std::int64_t{p} - before;
    // With counts 10, 0, 5 and S = 4, particles 16 to 19 give s = 1 to 4, while 15 gives 0 and is
    // refused.
    if (s < 1 || s > S) return false;
    // All sizes are tested before the first write, so a refusal cannot leave half a state.
    if (room(ip_pdomain_coord) < kParticleCoordStride * std::int64_t{p} ||
        room(ip_pdomain_velo) < kParticleVeloStride * std::int64_t{p} ||
        room(ip_pdomain_hist) < kParticleStateValues * S)
        return false;
    const float* c = ptr(ip_pdomain_coord) + kParticleCoordStride * std::int64_t{p - 1};
    const float* u = ptr(ip_pdomain_velo) + kParticleVeloStride * std::int64_t{p - 1};
    for (int a = 0; a < 3; ++a) {
        x[a] = c[a];
        v[a] = u[a];
    }
    const float* h = ptr(ip_pdomain_hist);
    // For S = 4 and s = 2, slot 14 is word 57 of the 60 required.
    for (std::int32_t k = 0; k < kParticleStateValues; ++k)
        values[k] = h[k * S + s - 1];
    return true;
}

} // namespace tervane
