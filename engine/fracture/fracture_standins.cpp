#include "fracture/fracture_standins.hpp"


namespace tervane {

void element_activation_set_status(std::int32_t) {}
void element_activation_update() {}
void element_cleanup_update() {}
void fragments_update() {}
void element_energy_gpu_sync(std::int32_t) {}
void erosion_to_particles(std::int32_t, std::int32_t) {}
void element_activation_factor(std::int32_t) {}

} // namespace tervane
