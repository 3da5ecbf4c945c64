#include "core/lane_width.hpp"
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_elastic.hpp"
#include "materials/mat_elastic_lanes.hpp"

namespace tervane::gpu {

namespace {

// Points [first, end) of elements in the computation, side by side at width W and below: the
// lane update of the CPU loop, each lane's accumulators being its own point's stiffness values.
template <int W>
[[gnu::always_inline]] inline void elastic_points(const MatArray& a, std::uint64_t H, double* P,
                                                  double dt, std::uint64_t first,
                                                  std::uint64_t end) {
    for (std::uint64_t i = first; i < end; ++i)
        a.shear_stiffness[i] = a.bulk_stiffness[i] = a.stiffness_3[i] = 0.0;
    std::int32_t failed[8] = {};
    const auto step = [&]<int M>(std::uint64_t i) {
        const auto update = [&]<std::size_t... Q>(std::index_sequence<Q...>) {
            LaneArgs<M> x{a.strain + 6 * i,
                          a.strain_increment + 6 * i,
                          a.stress + 6 * i,
                          P,
                          {a.history + (i + Q) * H...},
                          {&failed[Q]...},
                          {a.shear_stiffness + i + Q...},
                          {a.bulk_stiffness + i + Q...},
                          {a.stiffness_3 + i + Q...}};
            mat_elastic_lanes<M>(x, dt);
        };
        update(std::make_index_sequence<M>{});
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

// Elements [e0, e1) of the group: runs of elements in the computation go through the lane
// update as one range of points.
void elastic_elements(const MatArray& a, const MatParam& p, double dt, std::uint64_t e0,
                      std::uint64_t e1) {
    const std::uint64_t ppe = p.points_per_element;
    const auto H = static_cast<std::uint64_t>(p.history_count);
    double* const P = const_cast<double*>(a.param_block);
    lanes_run([&]<int W>() {
        std::uint64_t e = e0;
        while (e < e1) {
            if (a.element_status[e] > 0) {
                ++e;
                continue;
            }
            std::uint64_t last = e + 1;
            while (last < e1 && a.element_status[last] <= 0)
                ++last;
            elastic_points<W>(a, H, P, dt, e * ppe, last * ppe);
            e = last;
        }
    });
}

} // namespace

// The elastic model's point update of the CPU path, with the group's time step: a group
// without a damage property takes the CPU loop's lane update, as the CPU loop does.
void mat_elastic_launcher(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt;
    if (a.param_block[kSlotDamageType - 1] != 0.0 || p.points_per_element == 0) {
        host_point_loop<PointUse{.F = false, .words = kWordG | kWordK | kWordD}>(
            a, p, 0.0, 0.0, [dt](PointArgs& x) {
                mat_elastic_point(x.strain, x.deps, x.stress, x.failed, x.h, x.P, x.G, x.K, x.d,
                                  dt);
            });
        return;
    }
    const std::uint64_t elements = p.point_count / p.points_per_element;
    const auto count = static_cast<std::int64_t>(elements);
    // Ranges of whole elements; a device worker runs its share on its own thread.
    if (host_device_worker()) {
        elastic_elements(a, p, dt, 0, elements);
        return;
    }
    const std::int64_t grain = std::max<std::int64_t>(
        1, kHostLaunchGrain / static_cast<std::int64_t>(p.points_per_element));
    smp_for(count, grain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        elastic_elements(a, p, dt, static_cast<std::uint64_t>(first),
                         static_cast<std::uint64_t>(end));
    });
}

} // namespace tervane::gpu
