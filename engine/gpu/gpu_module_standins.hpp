#pragma once
// Figures that tests give the set-up element modules (which hold only their counts) and the
// time integration module in place of a model: memory figures and element counts.

#include <cstdint>

namespace tervane::gpu {

struct StandInFigures {
    std::int64_t elementMb[10]{};     // by family code
    std::uint64_t elementCount[10]{}; // by family code
    std::int64_t timeIntegrationMb = 0;
};
extern StandInFigures standin_figures;
void standin_figures_reset();

} // namespace tervane::gpu
