#include "particles/particle_standins.hpp"

namespace tervane {

void sph_jet_update() {}
void sph_water_tunnel_step() {}
void pdomain_prescribed_step() {}
void sph_load_apply() {}
void pdomain_merge_forces(std::int32_t) {}
void gpu_mark_eroded_type(std::int32_t) {}
void e2s_convert(std::int32_t, std::int32_t) {}
void e2s_trigger_step() {}
void gpu_resync_eroded() {}
double pdomain_subdomain_sum(std::int32_t, std::int32_t) {
    return 0.0;
}
double sph_jet_value(std::int32_t) {
    return 0.0;
}
void sph_fragments_output() {}
void pdomain_particle_state(std::int32_t, double*, double*, double*) {}

} // namespace tervane
