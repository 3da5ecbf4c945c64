#pragma once
// Time-integration features not built yet: stiffness-proportional damping. Each does what
// a model without the feature needs.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void stiffness_damping(std::int32_t mode);    // 1 add the damping stresses, 2 take them off

void stiffness_damping_complete();

} // namespace tervane
