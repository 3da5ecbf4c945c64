/*
 * Leaves the caller's position, velocity and value arrays exactly as passed.
 */
#include "particles/particle_standins.hpp"

namespace tervane {

void pdomain_particle_state(std::int32_t, double*, double*, double*) {}

} // namespace tervane
