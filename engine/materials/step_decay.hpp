#pragma once
// Decay factor of a viscous filter over one step.

#include "core/device_callable.hpp"

#include <cmath>

namespace tervane {

// exp(-dt / tau): the same for every point of a cycle, so the last one is kept (per thread,
// as groups may run on the *SMP threads).
// A device thread forms it itself (it has no thread-local memory).
TV_HD inline double step_decay(double dt, double tau) {
#if defined(__CUDA_ARCH__)
    return std::exp(-dt / tau);
#else
    thread_local double last_dt = -1.0, last_tau = 0.0, last = 0.0;
    if (dt != last_dt || tau != last_tau) {
        last_dt = dt;
        last_tau = tau;
        last = std::exp(-dt / tau);
    }
    return last;
#endif
}

} // namespace tervane
