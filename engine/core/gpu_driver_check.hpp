#pragma once
// The GPU driver test the set-up makes before it takes any GPU setting into use.

namespace tervane::gpu {

// 0 when no GPU driver is present; otherwise the runtime's major version. A driver older than
// CUDA 11 or than the runtime's major version ends the program with exit code 1 after
// " Error: This software requires a CUDA 11 compatible driver." on standard error.
int gpu_check_driver_();

} // namespace tervane::gpu
