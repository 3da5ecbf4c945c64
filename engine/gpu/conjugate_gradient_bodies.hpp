#pragma once
// The per-item bodies of the selective-mass-scaling solve on a CUDA device, over plain records
// of device addresses: one direction's components taken out of the node-interleaved
// right-hand side and mask into work vectors of one entry per row, and that direction's
// solution put back. The host-device launchers and the CUDA unit run the same bodies.

#include "gpu/device_code.hpp"

#include <cstdint>

namespace tervane::gpu {

struct CgDirectionArrays {
    std::uint64_t rows = 0; // R
    std::int32_t direction = 0;
    const double* rhs = nullptr;        // 3R, interleaved
    const std::int32_t* mask = nullptr; // 3R, interleaved, 0 for a constrained component
    double* r = nullptr;                // R: residual, starts as the kept right-hand side
    double* p = nullptr;                // R: search direction, the same start
    double* x = nullptr;                // R: iterate, starts at 0
    std::int32_t* flag = nullptr;       // R: 1 kept, 0 constrained
    double* solution = nullptr;         // 3R, interleaved
};

namespace cg {

// A constrained component starts from 0 whatever its right-hand side holds, as the CPU solve
// does, and its flag is 1 or 0 so that the product's mask multiplies by one or zero.
TERVANE_HD_INLINE void gather_direction(std::uint64_t i, const CgDirectionArrays& a) {
    const std::uint64_t k = 3 * i + static_cast<std::uint64_t>(a.direction);
    const bool keep = a.mask[k] != 0;
    const double v = keep ? a.rhs[k] : 0.0;
    a.flag[i] = keep ? 1 : 0;
    a.r[i] = v;
    a.p[i] = v;
    a.x[i] = 0.0;
}

TERVANE_HD_INLINE void scatter_direction(std::uint64_t i, const CgDirectionArrays& a) {
    a.solution[3 * i + static_cast<std::uint64_t>(a.direction)] = a.x[i];
}

} // namespace cg

// Launchers: host devices run the bodies on the *SMP threads, the CUDA backend one row per
// thread. Each checks its launch.
void launch_cg_gather(const CgDirectionArrays& a);
void launch_cg_scatter(const CgDirectionArrays& a);

} // namespace tervane::gpu
