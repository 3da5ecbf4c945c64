// The Zerilli-Armstrong model (type 41) on host devices, each damage type in a unit of its
// own: the CPU loop's point body (mat_za_body.hpp) with the group's time step, on one thread as
// the CPU loop runs it (its elastic constants may be curves).
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_za_body.hpp"

namespace tervane::gpu {

void mat_za_launcher(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt;
    constexpr PointUse kUse{.F = false, .words = 0, .serial = true};
    with_damage_type(za_body::nearest(a.param_block[kSlotDamageType - 1]), [&]<std::int32_t T>() {
        host_point_loop<kUse>(a, p, 0.0, 0.0, [dt](PointArgs& x) {
            za_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.failed, dt, DamageOf<T>{});
        });
    });
}

} // namespace tervane::gpu
