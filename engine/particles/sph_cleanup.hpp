#pragma once
// The clean-ups of the particle domain during the run (*PARTICLE_DOMAIN_CLEANUP): at its
// time each command takes out of play (leak flag 1) either the particles of a sub-domain
// inside a geometry or, without a geometry, the SPH fragments below its thresholds (with no
// threshold every SPH particle outside the largest fragment). Main thread.

#include <cstdint>

namespace tervane {

// Called by the particle update once per cycle.
void pdomain_cleanup_step();

// The commands at time t, in command order.
void pdomain_cleanup_apply(double t);

// Fragment clean-up over all SPH particles in play, on the SPH bucket grid.
void sph_fragment_cleanup(double min_mass, double min_energy, double min_speed,
                          const double* direction);

// The SPH bucket grid as the labelling walks it: cell pointers (from 1, n cells + 1), the
// particle numbers they list, cell counts, edges and lower corner.
struct SphFragmentGrid {
    const std::int32_t *pointers = nullptr, *list = nullptr;
    std::int32_t n[3] = {1, 1, 1};
    double edge[3] = {}, lower[3] = {};
};

// Labels the fragments of the S SPH particles (positions first + 1 .. first + S) in waves of
// neighbours closer than the SPH length (label: S words) and sets the leak flag of those the
// thresholds reject.
void sph_fragment_label(const SphFragmentGrid& g, const float* coord, const float* velo,
                        const float* length, std::int32_t* leak, std::int64_t first, std::int64_t S,
                        double min_mass, double min_energy, double min_speed,
                        const double* direction, std::int32_t* label);

} // namespace tervane
