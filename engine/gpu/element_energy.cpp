/*
 * Runs the stress-work body once per element, through the CUDA launch when that is active and over
 * the host threads otherwise, then checks for a launch error on either path.
 */
#include "core/gpu_errors.hpp"
#include "gpu/element_energy_bodies.hpp"
#include "gpu/host_launch.hpp"
#include "platform/gpu_runtime.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#endif

namespace tervane::gpu {

void launch_element_energy(const StressWorkArrays& a) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        // An empty family skips the launch but still gets the error check.
        if (a.elements > 0) cuda_launch::element_energy(a);
        check_kernel_launch("kernel_compute_energy", __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(a.elements, [&](std::uint64_t e) { energy::element(e, a); });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_compute_energy", __FILE__, __LINE__);
}

} // namespace tervane::gpu
