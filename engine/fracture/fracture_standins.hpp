#pragma once
// The hand-over of eroded elements
// to particles are not built yet. Set-ups stop the run naming what the model would need; the
// per-cycle routines have nothing to do without the feature.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void element_energy_gpu_sync(std::int32_t mode);

void erosion_to_particles(std::int32_t e, std::int32_t t);

} // namespace tervane
