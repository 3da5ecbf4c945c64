#pragma once
// The polar split and strain increment of a run of consecutive integration points, eight side
// by side where the run allows it; every point gets the numbers of the one-point split
// (core/polar_split.hpp), so the results do not depend on where a run starts. Shared by the
// higher-order families, whose points of neighbouring elements follow each other in the
// arrays. Layouts: F and R 9 per point, U, U^-1 and the increment 6 per point.

#include "core/device_callable.hpp"
#include "core/polar_split.hpp"
#include "core/vector_tensor.hpp"

#include <algorithm>
#include <cstdint>

namespace tervane {

// A device thread takes the points one by one (the same numbers), as W = 1 does on the host.
template <int W = 8>
TV_HD inline void point_strain_increments(const double* fmat, double* rmat, double* umat,
                                          double* uinv, double* deps, std::int64_t first,
                                          std::int64_t count) {
    const std::int64_t end = first + count;
    for (std::int64_t p = first; p < end;) {
#if defined(__CUDA_ARCH__)
        const std::int64_t n = 1;
#else
        const std::int64_t n = W == 8 && end - p >= 8 ? 8 : 1;
#endif
        double u_old[8][6], ui_old[8][6];
        for (std::int64_t k = 0; k < n; ++k)
            for (int c = 0; c < 6; ++c) {
                u_old[k][c] = umat[6 * (p + k) + c];
                ui_old[k][c] = uinv[6 * (p + k) + c];
            }
#if !defined(__CUDA_ARCH__)
        if (n == 8)
            defgrad_polar_decompose<8>(fmat + 9 * p, rmat + 9 * p, umat + 6 * p, uinv + 6 * p);
        else
#endif
            defgrad_polar_decompose(fmat + 9 * p, rmat + 9 * p, umat + 6 * p, uinv + 6 * p);
        for (std::int64_t k = 0; k < n; ++k)
            sym3_mid_product(umat + 6 * (p + k), u_old[k], uinv + 6 * (p + k), ui_old[k],
                             deps + 6 * (p + k));
        p += n;
    }
}

// Calls body(first, last) (elements from 1) for every run of consecutive elements in
// [from + 1, to] whose fail flag is not 1.
template <class Body>
inline void intact_runs(std::int64_t from, std::int64_t to, const std::int32_t* fail, Body&& body) {
    std::int64_t e = from + 1;
    while (e <= to) {
        if (fail[e - 1] == 1) {
            ++e;
            continue;
        }
        std::int64_t last = e;
        while (last + 1 <= to && fail[last] != 1)
            ++last;
        body(e, last);
        e = last + 1;
    }
}

} // namespace tervane
