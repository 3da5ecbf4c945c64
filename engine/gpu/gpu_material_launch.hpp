#pragma once
// How a launcher runs a CPU point update on a host device: one item per point of the group,
// with the point's contract (PointArgs) built from the group's records. The element
// accumulators of the contract become the point's own stiffness values, which the registry
// then folds into the element's record by the model's stiffness codes.

#include "core/lane_width.hpp"
#include "gpu/gpu_material_records.hpp"
#include "gpu/gpu_point_args.hpp"
#include "gpu/host_launch.hpp"
#include "materials/damage.hpp"
#include "materials/material_update_loop.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tervane::gpu {

// Which of the contract's inputs and accumulators a model uses, so that a host launcher
// moves no more data than its body reads and writes.
struct PointUse {
    bool F = true;
    unsigned words = kWordG | kWordK | kWordQ | kWordD; // accumulators stored per point
    // The CPU loop keeps the model's groups on one thread (its body reads curves or
    // functions through run-wide state): the points run in group order on the caller's thread.
    bool serial = false;
};

// Volumes: point_data_16 holds the current, point_data_17 the initial volume of a point.
// body(PointArgs&) for every point of a group whose element is in the computation (element
// by element, points in order); the accumulators start at 0 (q at q0, d at d0).
template <PointUse Use, class Body>
void host_point_loop(const MatArray& a, const MatParam& p, double q0, double d0, Body&& body) {
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    const std::uint64_t H = static_cast<std::uint64_t>(p.history_count);
    double* const P = const_cast<double*>(a.param_block);
    const auto element = [&](std::uint64_t e) {
        if (a.element_status != nullptr && a.element_status[e] > 0) return;
        for (std::uint64_t i = e * ppe; i < (e + 1) * ppe; ++i) {
            double F[9];
            if constexpr (Use.F) gather_fmat(a.fmat, p.soa_stride, i, F);
            std::int32_t failed = 0;
            std::int32_t flag = 0;
            double G = 0.0, K = 0.0, q = q0, d = d0;
            PointArgs args =
                point_args(a, P, e, ppe, H, i, Use.F ? F : nullptr, failed, flag, G, K, q, d);
            body(args);
            if constexpr ((Use.words & kWordG) != 0) a.shear_stiffness[i] = G;
            if constexpr ((Use.words & kWordK) != 0) a.bulk_stiffness[i] = K;
            if constexpr ((Use.words & kWordQ) != 0) a.stiffness_2[i] = q;
            if constexpr ((Use.words & kWordD) != 0) a.stiffness_3[i] = d;
            if (failed != 0) a.point_failed[i] = 1;
        }
    };
    if constexpr (Use.serial) {
        for (std::uint64_t e = 0; e < p.point_count / ppe; ++e)
            element(e);
    } else {
        host_launch(p.point_count / ppe, element);
    }
}

// f.template operator()<T>() for the group's damage type T: the unit of that type is chosen
// once per launch, and its points run no test of the type. A type outside 0..kDamageTypeMax
// takes the unit of 0, which only caps the damage, as the CPU dispatch does.
template <class F> void with_damage_type(std::int32_t type, F&& f) {
    [&]<std::size_t... T>(std::index_sequence<T...>) {
        const bool hit = ((type == static_cast<std::int32_t>(T)
                               ? (f.template operator()<static_cast<std::int32_t>(T)>(), true)
                               : false) ||
                          ...);
        if (!hit) f.template operator()<0>();
    }
    (std::make_index_sequence<kDamageTypeMax + 1>{});
}

namespace detail {

// Points [first, end) side by side at width W and below; each lane's accumulators are its own
// point's values.
template <PointUse Use, int W, class Body>
[[gnu::always_inline]] inline void lane_points(const MatArray& a, std::uint64_t H, double* P,
                                               std::uint64_t first, std::uint64_t end, Body& body) {
    // Inlined all the way, so that the body is compiled for the width's instruction set.
    const auto step = [&]<int M>(std::uint64_t i) __attribute__((always_inline)) {
        std::int32_t failed[M] = {};
        double G[M] = {}, K[M] = {}, d[M] = {};
        [&]<std::size_t... Q>(std::index_sequence<Q...>) __attribute__((always_inline)) {
            LaneArgs<M> x{a.strain + 6 * i,
                          a.strain_increment + 6 * i,
                          a.stress + 6 * i,
                          P,
                          {a.history + (i + Q) * H...},
                          {&failed[Q]...},
                          {&G[Q]...},
                          {&K[Q]...},
                          {&d[Q]...}};
            body.template operator()<M>(x);
        }
        (std::make_index_sequence<M>{});
        for (int q = 0; q < M; ++q) {
            if constexpr ((Use.words & kWordG) != 0) a.shear_stiffness[i + q] = G[q];
            if constexpr ((Use.words & kWordK) != 0) a.bulk_stiffness[i + q] = K[q];
            if constexpr ((Use.words & kWordD) != 0) a.stiffness_3[i + q] = d[q];
            if (failed[q] != 0) a.point_failed[i + q] = 1;
        }
    };
    std::uint64_t i = first;
    if constexpr (W >= 8)
        for (; i + 8 <= end; i += 8)
            step.template operator()<8>(i);
    if constexpr (W >= 4)
        for (; i + 4 <= end; i += 4)
            step.template operator()<4>(i);
    if constexpr (W >= 2)
        for (; i + 2 <= end; i += 2)
            step.template operator()<2>(i);
    for (; i < end; ++i)
        step.template operator()<1>(i);
}

// Elements [e0, e1) at lane width `width`: runs of elements in the computation go through the
// lanes as one range.
template <PointUse Use, class Body>
void lane_elements(const MatArray& a, const MatParam& p, std::int32_t width, std::uint64_t e0,
                   std::uint64_t e1, Body& body) {
    const std::uint64_t ppe = p.points_per_element;
    const auto H = static_cast<std::uint64_t>(p.history_count);
    double* const P = const_cast<double*>(a.param_block);
    lanes_run_at(width, [&]<int W>() {
        std::uint64_t e = e0;
        while (e < e1) {
            if (a.element_status[e] > 0) {
                ++e;
                continue;
            }
            std::uint64_t last = e + 1;
            while (last < e1 && a.element_status[last] <= 0)
                ++last;
            lane_points<Use, W>(a, H, P, e * ppe, last * ppe, body);
            e = last;
        }
    });
}

} // namespace detail

// body.template operator()<M>(LaneArgs<M>&) for the points of the group's elements in the
// computation, M of them side by side at lane width `width` and below. Needs
// points_per_element > 0.
template <PointUse Use, class Body>
void host_lane_loop_at(std::int32_t width, const MatArray& a, const MatParam& p, Body&& body) {
    const std::uint64_t elements = p.point_count / p.points_per_element;
    if (host_device_worker()) {
        detail::lane_elements<Use>(a, p, width, 0, elements, body);
        return;
    }
    const std::int64_t grain = std::max<std::int64_t>(
        1, kHostLaunchGrain / static_cast<std::int64_t>(p.points_per_element));
    smp_for(static_cast<std::int64_t>(elements), grain,
            [&](std::int64_t first, std::int64_t end, std::int32_t) {
                detail::lane_elements<Use>(a, p, width, static_cast<std::uint64_t>(first),
                                           static_cast<std::uint64_t>(end), body);
            });
}

// The lane update of a CPU loop at the run's lane width.
template <PointUse Use, class Body>
void host_lane_loop(const MatArray& a, const MatParam& p, Body&& body) {
    host_lane_loop_at<Use>(lane_width(), a, p, body);
}

// The same at the width the CPU loop gives the update's kind.
template <PointUse Use, class Body>
void host_lane_loop(LaneKernel kind, const MatArray& a, const MatParam& p, Body&& body) {
    host_lane_loop_at<Use>(lane_width(kind), a, p, body);
}

} // namespace tervane::gpu
