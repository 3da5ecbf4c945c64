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

// body(PointArgs&) for every point of a group whose element is in the computation; the
// accumulators start at g0, k0, q0 and d0.
template <class Body>
void host_point_loop(const MatArray& a, const MatParam& p, double q0, double d0, Body&& body) {
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    const std::int32_t H = p.history_count;
    double* const P = const_cast<double*>(a.param_block);
    host_launch(p.point_count, [&](std::uint64_t i) {
        const std::uint64_t e = i / ppe;
        if (a.element_status != nullptr && a.element_status[e] > 0) return;
        double F[9];
        gather_fmat(a.fmat, p.soa_stride, i, F);
        std::int32_t failed = 0;
        std::int32_t flag = 0;
        double G = 0.0, K = 0.0, q = q0, d = d0;
        PointArgs args{a.strain + 6 * i,
                       a.strain_increment + 6 * i,
                       a.stress + 6 * i,
                       a.history != nullptr ? a.history + i * static_cast<std::uint64_t>(H)
                                            : nullptr,
                       P,
                       F,
                       a.umat != nullptr ? a.umat + 6 * i : nullptr,
                       nullptr,
                       a.point_data_17 != nullptr ? a.point_data_17[i] : 0.0,
                       a.point_data_16 != nullptr ? a.point_data_16[i] : 0.0,
                       failed,
                       flag,
                       G,
                       K,
                       q,
                       d,
                       static_cast<std::int32_t>(e + 1),
                       static_cast<std::int32_t>(i % ppe + 1)};
        body(args);
        if (a.shear_stiffness != nullptr) a.shear_stiffness[i] = G;
        if (a.bulk_stiffness != nullptr) a.bulk_stiffness[i] = K;
        if (a.stiffness_2 != nullptr) a.stiffness_2[i] = q;
        if (a.stiffness_3 != nullptr) a.stiffness_3[i] = d;
        if (failed != 0 && a.point_failed != nullptr) a.point_failed[i] = 1;
    });
}

} // namespace tervane::gpu
