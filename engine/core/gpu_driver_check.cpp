/*
 * Ends the run on a CUDA driver too old for the runtime, and otherwise yields the runtime's major
 * version.
 */
#include "core/gpu_driver_check.hpp"

#include "core/run_state.hpp"
#include "platform/cuda_runtime.hpp"

#include <iostream>

namespace tervane::gpu {

int gpu_check_driver_() {
    const int driver = platform::cuda_driver_version();
    if (driver == 0) return 0;
    const int runtime_major = platform::cuda_runtime_version() / 1000;
    // Whole major versions are compared: driver 12020 with runtime 12080 gives 12 against 12 and
    // passes.
    if (driver / 1000 < 11 || driver / 1000 < runtime_major) {
        std::cerr << " Error: This software requires a CUDA 11 compatible driver.\n";
        program_exit_(1);
    }
    return runtime_major;
}

} // namespace tervane::gpu
