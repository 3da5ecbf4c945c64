#pragma once
// The CPU loop's element frame around a point body, read from the type's dispatch row: the
// element's points share its failed-point count, failure flag and stiffness accumulators in
// point order, and every point then carries the element's final value, so that the
// registry's minimum or maximum fold gives the element the CPU's word whatever the model does
// with its accumulator. One form for the host launchers of the soft-solid and explosive
// models and for their CUDA units.

#include "core/device_callable.hpp"
#include "elements/erosion.hpp"
#include "gpu/gpu_point_args.hpp"
#include "materials/material_update_loop.hpp"

#include <cstdint>

namespace tervane::gpu {

// Element e of a group: body(args, e) for each of its points. F is gathered when UseF.
template <bool UseF, class Body>
TV_HD inline void frame_element(const DispatchFlags& row, const MatArray& a, const MatParam& p,
                                double* P, std::uint64_t e, const Body& body) {
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    const auto H = static_cast<std::uint64_t>(p.history_count);
    const std::int32_t quarter = static_cast<std::int32_t>(ppe) / 4;
    const std::int32_t threshold = quarter > 1 ? quarter : 1;
    if (a.element_status != nullptr && a.element_status[e] > 0) return;
    const double* const record =
        a.stiffness_record != nullptr ? a.stiffness_record + 6 * e : nullptr;
    std::int32_t failed = 0, flag = 0;
    double G = 0.0, K = 0.0;
    double q = row.q_from_word3 && record != nullptr ? record[2] : 0.0;
    double d = row.d_one ? 1.0 : 0.0;
    for (std::uint64_t i = e * ppe; i < (e + 1) * ppe; ++i) {
        double F[9];
        if constexpr (UseF) gather_fmat(a.fmat, p.soa_stride, i, F);
        const std::int32_t before = failed;
        PointArgs args =
            point_args(a, P, e, ppe, H, i, UseF ? F : nullptr, failed, flag, G, K, q, d);
        body(args, e);
        if (a.point_failed != nullptr) a.point_failed[i] = failed != before ? 1 : 0;
    }
    // A word the CPU writes only when its value is not 0 keeps the record's value.
    double* const words[4] = {a.shear_stiffness, a.bulk_stiffness, a.stiffness_2, a.stiffness_3};
    const double values[4] = {G, K, q, d};
    for (unsigned k = 0; k < 4; ++k) {
        const unsigned bit = 1u << k;
        if ((row.words & bit) == 0 || words[k] == nullptr) continue;
        double v = values[k];
        if ((row.nonzero & bit) != 0 && v == 0.0 && record != nullptr) v = record[k];
        for (std::uint64_t i = e * ppe; i < (e + 1) * ppe; ++i)
            words[k][i] = v;
    }
    // A model's own flag leaves the status the CPU loop gives it (1 is not listed).
    if (a.element_status == nullptr) return;
    if (row.failure == Failure::Count && failed >= threshold)
        a.element_status[e] = kErodeMaterialFailure;
    else if (row.failure == Failure::Flag && flag > 0)
        a.element_status[e] = model_flag_status(flag);
}

} // namespace tervane::gpu
