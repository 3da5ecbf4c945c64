// The Steinberg-Guinan model (type 57) on host devices, each damage type in a unit of its own:
// the CPU loop's point body (mat_steinberg_guinan_body.hpp) with the group's time step and the
// point volumes, on one thread as the CPU loop runs it (its heat capacity may be a curve). A
// point's shear modulus is its own; the registry folds the element maximum into the first
// stiffness word.
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_steinberg_guinan_body.hpp"

namespace tervane::gpu {

void mat_steinberg_guinan_launcher(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt;
    constexpr PointUse kUse{.F = false, .words = kWordG, .serial = true};
    with_damage_type(sg_body::nearest(a.param_block[kSlotDamageType - 1]), [&]<std::int32_t T>() {
        host_point_loop<kUse>(a, p, 0.0, 0.0, [dt](PointArgs& x) {
            sg_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.V, x.V0, x.G, x.failed, dt,
                           DamageOf<T>{});
        });
    });
}

} // namespace tervane::gpu
