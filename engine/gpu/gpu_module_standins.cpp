/*
 * Holds the one shared figures object and zeroes it on reset.
 */
#include "gpu/gpu_module_standins.hpp"

namespace tervane::gpu {

StandInFigures standin_figures{};

void standin_figures_reset() {
    standin_figures = StandInFigures{};
}

} // namespace tervane::gpu
