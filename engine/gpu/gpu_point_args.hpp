#pragma once
// A point's update contract (PointArgs) over a group's records, the gathered deformation
// gradient and the element status a model's own flag leaves: one form for the host launchers
// and the CUDA units, so that both hand each point the same contract.

#include "core/device_callable.hpp"
#include "elements/erosion.hpp"
#include "gpu/gpu_material_records.hpp"
#include "materials/material_update_loop.hpp"

#include <cstdint>

namespace tervane::gpu {

// Component c of point i's deformation gradient lies at c * soa_stride + i: the module's
// arrays are component-major over all its points, not over the group's.
// Written out: a loop with the test of fmat in it cost the host launchers more per point than
// the loads themselves.
TV_HD inline void gather_fmat(const double* fmat, std::uint64_t soa_stride, std::uint64_t i,
                              double* F) {
    if (fmat == nullptr) {
        F[0] = F[1] = F[2] = F[3] = F[4] = F[5] = F[6] = F[7] = F[8] = 0.0;
        return;
    }
    const double* f = fmat + i;
    F[0] = *f;
    F[1] = *(f += soa_stride);
    F[2] = *(f += soa_stride);
    F[3] = *(f += soa_stride);
    F[4] = *(f += soa_stride);
    F[5] = *(f += soa_stride);
    F[6] = *(f += soa_stride);
    F[7] = *(f += soa_stride);
    F[8] = *(f += soa_stride);
}

// The element status a model's own failure flag leaves, as the CPU loop reads the flag: 1 (one
// point failed, or a model that only raises the flag) takes the element out of the computation
// without listing it; a count of 2 or more erodes it as a material failure.
TV_HD inline std::int32_t model_flag_status(std::int32_t flag) {
    return flag >= 2 ? kErodeMaterialFailure : flag;
}

// Point i's contract (of element e, ppe points per element, H history values per point) over
// the group's records and the caller's accumulators; F is the gathered gradient or null.
TV_HD inline PointArgs point_args(const MatArray& a, double* P, std::uint64_t e, std::uint64_t ppe,
                                  std::uint64_t H, std::uint64_t i, const double* F,
                                  std::int32_t& failed, std::int32_t& flag, double& G, double& K,
                                  double& q, double& d) {
    return PointArgs{a.strain + 6 * i,
                     a.strain_increment + 6 * i,
                     a.stress + 6 * i,
                     a.history != nullptr ? a.history + i * H : nullptr,
                     P,
                     F,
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
}

} // namespace tervane::gpu
