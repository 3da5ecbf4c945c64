/*
 * Answers zero to each query, so callers see no device.
 */
#include "platform/cuda_runtime.hpp"

namespace tervane::platform {

int cuda_device_count() { return 0; }
int cuda_runtime_version() { return 0; }
int cuda_driver_version() { return 0; }

} // namespace tervane::platform
