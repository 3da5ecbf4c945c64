#include "gpu/gpu_standins.hpp"

namespace tervane {

void gpu_model_handover() {}
void gpu_get_used_memory_(std::int32_t&) {}
void gpu_material_check() {}

} // namespace tervane
