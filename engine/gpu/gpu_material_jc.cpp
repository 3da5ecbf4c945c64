// The Johnson-Cook models on host devices: type 2 with each damage type in a unit of its own,
// and the field variant (type 29). Both run the CPU loop's point bodies (mat_jc_body.hpp) with
// the group's time step; neither writes a stiffness word.
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_jc_body.hpp"

namespace tervane::gpu {

namespace {

constexpr PointUse kNoWords{.F = false, .words = 0};

} // namespace

// A group without a damage property takes the lane update, as the CPU loop does; otherwise the
// point update with the evaluator of the group's damage type.
void mat_jc_launcher(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt;
    const std::int32_t damage_type = jc_body::nearest(a.param_block[kSlotDamageType - 1]);
    if (damage_type == 0 && p.points_per_element > 0) {
        const std::int32_t failure_type = jc_body::nearest(a.param_block[kSlotFailureType - 1]);
        host_lane_loop<kNoWords>(a, p, [failure_type, dt]<int M>(LaneArgs<M>& x) {
            jc_body::lanes<M>(x, failure_type, dt);
        });
        return;
    }
    with_damage_type(damage_type, [&]<std::int32_t T>() {
        host_point_loop<kNoWords>(a, p, 0.0, 0.0, [dt](PointArgs& x) {
            jc_body::point(x.strain, x.deps, x.stress, x.failed, x.h, x.P, dt, DamageOf<T>{});
        });
    });
}

void mat_jc_field_launcher(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt;
    host_point_loop<kNoWords>(a, p, 0.0, 0.0, [dt](PointArgs& x) {
        jc_body::field_point(x.strain, x.deps, x.stress, x.failed, x.h, x.P, dt);
    });
}

} // namespace tervane::gpu
