#include "particles/particle_standins.hpp"

namespace tervane {

void sph_jet_update() {}
void sph_water_tunnel_step() {}
void pdomain_prescribed_step() {}
void sph_load_apply() {}
void pdomain_merge_forces(std::int32_t) {}
double pdomain_subdomain_sum(std::int32_t, std::int32_t) {
    return 0.0;
}
double sph_jet_value(std::int32_t) {
    return 0.0;
}
void pdomain_particle_state(std::int32_t, double*, double*, double*) {}

} // namespace tervane
