#include "particles/particle_standins.hpp"

namespace tervane {

void pdomain_merge_forces(std::int32_t) {}
void gpu_mark_eroded_type(std::int32_t) {}
void e2s_convert(std::int32_t, std::int32_t) {}
void node_pressure_smoothing() {}
void e2s_trigger_step() {}
void gpu_resync_eroded() {}
void sph_fragments_output() {}
void pdomain_particle_state(std::int32_t, double*, double*, double*) {}

} // namespace tervane
