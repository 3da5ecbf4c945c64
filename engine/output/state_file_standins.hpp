#pragma once
// Binary includes are not built yet: reading one stops the run with a clear error.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void include_binary_check();

void binary_include_read(std::int32_t mode, std::int32_t status);

void initial_element_state_apply();

} // namespace tervane
