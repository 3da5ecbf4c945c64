// The HSS model (type 50) on host devices, each damage type in a unit of its own: the CPU
// loop's point body (mat_hss_body.hpp) with the group's time step, on one thread as the CPU
// loop runs it (its curves may be functions). A point's viscous
// stiffness ratio and decay factor are its own; the registry folds their element maxima into
// the element's third and fourth stiffness words.
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_hss_body.hpp"

namespace tervane::gpu {

void mat_hss_launcher(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt;
    constexpr PointUse kUse{.F = false, .words = kWordQ | kWordD, .serial = true};
    with_damage_type(hss_body::nearest(a.param_block[kSlotDamageType - 1]), [&]<std::int32_t T>() {
        host_point_loop<kUse>(a, p, 0.0, 0.0, [dt](PointArgs& x) {
            hss_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.V, x.d, x.q, x.failed, dt,
                            DamageOf<T>{});
        });
    });
}

} // namespace tervane::gpu
