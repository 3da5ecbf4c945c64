#pragma once
// The build of the run-time model from the command records. Only the run-wide settings exist
// so far (the unit system, *TIME, *OUTPUT and the other settings of model/run_settings.hpp);
// a command whose feature is not built stops the run with a message naming it, so that no
// run pretends to compute a model it did not build.

#include <cstdint>

namespace tervane {

// Percentage share of one set-up step of the build's progress display.
extern std::int32_t model_init_step_share;

// Builds the model; work receives a work size that nobody reads. gpu_device -1: none.
void model_init(std::int32_t& work, std::int32_t gpu_device);

} // namespace tervane
