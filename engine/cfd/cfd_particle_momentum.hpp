#pragma once
// Discrete particles that do not block the gas share momentum with the gas of their cell.

#include <cstdint>

namespace tervane {

namespace cfd {

struct ParticleMomentumGrid {
    std::int32_t n[3] = {0, 0, 0};
    float lower[3] = {0, 0, 0}, upper[3] = {0, 0, 0};
};

// Particles first..last (1-based, eight reals per particle in coord and velo, the fourth of velo
// the particle's weight) that have not leaked and whose interaction type is 2 or more take one
// common velocity with their cell's gas, one after another in particle order, so that a second
// particle in a cell mixes with the velocity the first left there.
void particle_momentum_exchange(const ParticleMomentumGrid& g, std::int64_t first,
                                std::int64_t last, const float* coord, float* velo,
                                const std::int32_t* leak, const std::int32_t* type,
                                float* cell_velo, const float* densg);

} // namespace cfd

// The exchange on the model's particle domain and CFD domain; nothing without particle domains
// and *CFD_PARTICLE_INTERACTION commands, or without particles of the third and fourth kinds.
void cfd_particle_momentum_exchange();

} // namespace tervane
