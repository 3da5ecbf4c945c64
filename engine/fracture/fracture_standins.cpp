/*
 * Both routines have empty bodies: a call changes nothing and returns.
 */
#include "fracture/fracture_standins.hpp"

namespace tervane {

void element_energy_gpu_sync(std::int32_t) {}
void erosion_to_particles(std::int32_t, std::int32_t) {}

} // namespace tervane
