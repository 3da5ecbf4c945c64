#pragma once
// The record of a solid family's arrays as the solver core holds them, for its element module.

#include "gpu/element_processing.hpp"

#include <cstdint>

namespace tervane::gpu {

// The whole family t (1 to 9), read from its named arrays; an array without room gives null.
ElementRuntimeRecord solid_runtime_record(std::int32_t t);

} // namespace tervane::gpu
