#pragma once
// Stand-in for the GPU runtime on machines without a GPU device: the queries the GPU host
// makes before any device work. Every query answers as a runtime that finds no device.

namespace tervane::platform {

// Number of devices the runtime can use (0 here).
int cuda_device_count();

// Runtime and driver versions as 1000 * major + 10 * minor; 0 when unknown.
int cuda_runtime_version();
int cuda_driver_version();

} // namespace tervane::platform
