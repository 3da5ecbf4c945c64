#pragma once
// Time-integration features not built yet: added mass, stiffness-proportional damping, mass
// and mass balancing. Each does what a model without
// the feature needs.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void add_mass_update(std::int32_t mode);

void stiffness_damping(std::int32_t mode);    // 1 add the damping stresses, 2 take them off

void stiffness_damping_complete();

void balance_mass_input();

} // namespace tervane
