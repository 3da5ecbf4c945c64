// The explosive models on host devices: Lee-Tarver (46), explosive initiation (68), explosive
// JWL (71) and explosive HVRB (72). Each runs the CPU loop's update of its model (the lane
// update where the CPU loop has one) with the group's step and time; the bulk stiffness of a
// point is its own, and the registry folds its element maximum into the element's second
// stiffness word.
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_explosive_hvrb.hpp"
#include "materials/mat_explosive_hvrb_lanes.hpp"
#include "materials/mat_explosive_initiation.hpp"
#include "materials/mat_explosive_initiation_lanes.hpp"
#include "materials/mat_explosive_jwl.hpp"
#include "materials/mat_lee_tarver.hpp"

#include <algorithm>

namespace tervane::gpu {

namespace {

constexpr PointUse kBulkOnly{.F = false, .words = kWordK};

// The flag a Lee-Tarver point leaves in point_failed when its pressure equilibrium found no
// solution: a kernel cannot end the run, the launcher does after the group.
constexpr std::int32_t kUnsettled = 2;

// The lane updates, inlined into the loop's width entry (a lambda would be compiled apart, for
// the generic instruction set, where its full-width square roots do not exist).
struct InitiationLanes {
    double dt, t;
    template <int M> [[gnu::always_inline]] void operator()(LaneArgs<M>& x) const {
        explosive_init_body::lanes<M, InLanesRun>(x, dt, t);
    }
};
struct HvrbLanes {
    double dt, t;
    template <int M> [[gnu::always_inline]] void operator()(LaneArgs<M>& x) const {
        hvrb_body::lanes<M, InLanesRun>(x, dt, t);
    }
};

} // namespace

void mat_lee_tarver_launcher(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt, t = p.time;
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    std::int32_t* const flags = a.point_failed;
    host_point_loop<kBulkOnly>(a, p, 0.0, 0.0, [&](PointArgs& x) {
        std::int32_t unsettled = 0;
        mat_lee_tarver_update(x.deps, x.stress, x.h, x.P, x.K, dt, t, x.e, x.p, 0, &unsettled);
        if (unsettled != 0 && flags != nullptr)
            flags[static_cast<std::uint64_t>(x.e - 1) * ppe + static_cast<std::uint64_t>(x.p - 1)] =
                kUnsettled;
    });
    if (flags == nullptr) return;
    // The first point in group order names the stop, whatever the thread split.
    for (std::uint64_t i = 0; i < p.point_count; ++i)
        if (flags[i] == kUnsettled)
            lee_tarver_equilibrium_stop(static_cast<std::int32_t>(i / ppe + 1),
                                        static_cast<std::int32_t>(i % ppe + 1), t);
}

// Consecutive points side by side, as the CPU loop runs them: each lane gets the single
// update's bits, its stiffness the larger of 0 and the update's.
void launch_mat_explosive_init(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt, t = p.time;
    if (p.points_per_element > 0 && a.element_status != nullptr && a.history != nullptr) {
        host_lane_loop<kBulkOnly>(LaneKernel::ExplosiveInitUpdate, a, p, InitiationLanes{dt, t});
        return;
    }
    host_point_loop<kBulkOnly>(a, p, 0.0, 0.0, [dt, t](PointArgs& x) {
        const double k = mat_explosive_init_update(x.strain, x.deps, x.stress, x.h, x.P, dt, t);
        x.K = std::max(x.K, k);
    });
}

void launch_mat_explosive_jwl(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt, t = p.time;
    host_point_loop<kBulkOnly>(a, p, 0.0, 0.0, [dt, t](PointArgs& x) {
        mat_explosive_jwl_update(x.strain, x.deps, x.stress, x.h, x.P, x.K, dt, t);
    });
}

// As the initiation explosive: consecutive points side by side, as the CPU loop runs them.
void launch_mat_explosive_hvrb(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt, t = p.time;
    if (p.points_per_element > 0 && a.element_status != nullptr && a.history != nullptr) {
        host_lane_loop<kBulkOnly>(hvrb_body::kLaneKind, a, p, HvrbLanes{dt, t});
        return;
    }
    host_point_loop<kBulkOnly>(a, p, 0.0, 0.0, [dt, t](PointArgs& x) {
        const double k = mat_explosive_hvrb_update(x.strain, x.deps, x.stress, x.h, x.P, dt, t);
        x.K = std::max(x.K, k);
    });
}

} // namespace tervane::gpu
