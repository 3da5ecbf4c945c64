#pragma once
// How a launcher runs a CPU point update on a host device: one item per point of the group,
// with the point's contract (PointArgs) built from the group's records. The element
// accumulators of the contract become the point's own stiffness values, which the registry
// then folds into the element's record by the model's stiffness codes.

#include "gpu/gpu_material_records.hpp"
#include "gpu/host_launch.hpp"
#include "materials/material_update_loop.hpp"

#include <cstdint>

namespace tervane::gpu {

// Component c of point i's deformation gradient lies at c * soa_stride + i: the module's
// arrays are component-major over all its points, not over the group's.
inline void gather_fmat(const double* fmat, std::uint64_t soa_stride, std::uint64_t i, double* F) {
    for (std::uint64_t c = 0; c < 9; ++c)
        F[c] = fmat != nullptr ? fmat[c * soa_stride + i] : 0.0;
}

// Which of the contract's inputs and accumulators a model uses, so that a host launcher
// moves no more data than its body reads and writes.
struct PointUse {
    bool F = true;
    unsigned words = kWordG | kWordK | kWordQ | kWordD; // accumulators stored per point
};

// Volumes: point_data_16 holds the current, point_data_17 the initial volume of a point.
// body(PointArgs&) for every point of a group whose element is in the computation (element
// by element, points in order); the accumulators start at 0 (q at q0, d at d0).
template <PointUse Use, class Body>
void host_point_loop(const MatArray& a, const MatParam& p, double q0, double d0, Body&& body) {
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    const std::uint64_t H = static_cast<std::uint64_t>(p.history_count);
    double* const P = const_cast<double*>(a.param_block);
    host_launch(p.point_count / ppe, [&](std::uint64_t e) {
        if (a.element_status != nullptr && a.element_status[e] > 0) return;
        for (std::uint64_t i = e * ppe; i < (e + 1) * ppe; ++i) {
            double F[9];
            if constexpr (Use.F) gather_fmat(a.fmat, p.soa_stride, i, F);
            std::int32_t failed = 0;
            std::int32_t flag = 0;
            double G = 0.0, K = 0.0, q = q0, d = d0;
            PointArgs args{a.strain + 6 * i,
                           a.strain_increment + 6 * i,
                           a.stress + 6 * i,
                           a.history != nullptr ? a.history + i * H : nullptr,
                           P,
                           Use.F ? F : nullptr,
                           a.umat != nullptr ? a.umat + 6 * i : nullptr,
                           nullptr,
                           a.point_data_16 != nullptr ? a.point_data_16[i] : 0.0,
                           a.point_data_17 != nullptr ? a.point_data_17[i] : 0.0,
                           failed,
                           flag,
                           G,
                           K,
                           q,
                           d,
                           static_cast<std::int32_t>(e + 1),
                           static_cast<std::int32_t>(i - e * ppe + 1)};
            body(args);
            if constexpr ((Use.words & kWordG) != 0) a.shear_stiffness[i] = G;
            if constexpr ((Use.words & kWordK) != 0) a.bulk_stiffness[i] = K;
            if constexpr ((Use.words & kWordQ) != 0) a.stiffness_2[i] = q;
            if constexpr ((Use.words & kWordD) != 0) a.stiffness_3[i] = d;
            if (failed != 0) a.point_failed[i] = 1;
        }
    });
}

} // namespace tervane::gpu
