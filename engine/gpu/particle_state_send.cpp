#include "gpu/particle_state_send.hpp"

#include "core/gpu_solver_entry.hpp"
#include "gpu/tervane_solver.hpp"

namespace tervane::gpu {

void particle_state_send(std::int32_t quantity, std::int32_t block, const float* host) {
    if (gpuSolver == nullptr || gpuSolver->particlesModule == nullptr || host == nullptr) return;
    // The solver only reads the values (it copies them into the module).
    gpuSolver->setParticleData(quantity, block, const_cast<float*>(host));
}

} // namespace tervane::gpu
