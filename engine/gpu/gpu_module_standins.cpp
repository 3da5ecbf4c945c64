#include "gpu/gpu_module_standins.hpp"

#include "core/gpu_api.hpp"

namespace tervane::gpu {

StandInFigures standin_figures{};

void standin_figures_reset() {
    standin_figures = StandInFigures{};
}

namespace {
constexpr std::uint64_t kMiB = 1ull << 20;
}

void StandInModule::allocate() {
    if (block_ || memoryMb_ <= 0) return;
    block_ = device_alloc(static_cast<std::uint64_t>(memoryMb_) * kMiB, 1, __FILE__, __LINE__);
}

void StandInModule::release() {
    device_free(block_, __FILE__, __LINE__);
    block_ = nullptr;
}

void StandInModule::printRows(std::initializer_list<const char*> labels) const {
    for (const char* label : labels)
        timer_.printRow(true, label);
}

ParticlesStandInModule::ParticlesStandInModule(const ParticlesSetupParam&, std::int32_t,
                                               std::int32_t, std::string reportPath)
    : StandInModule(std::move(reportPath)) {
    memoryMb_ = standin_figures.particlesMb;
}

ParticleCouplingRecord ParticlesStandInModule::couplingRecord() const {
    ParticleCouplingRecord r;
    // Any address marks the record as holding coupled particles.
    if (standin_figures.particlesCoupled) r.arrays[0] = const_cast<ParticlesStandInModule*>(this);
    return r;
}

} // namespace tervane::gpu
