// The granular, fluid, Johnson-Holmquist ceramic, ceramic and glass models on host devices:
// the CPU loop's point bodies (materials/mat_*_body.hpp) with the group's time step; the
// granular cap, Hoek-Brown and Hybrix models, which read no time, through the CPU loop's point
// updates themselves. Groups the CPU loop keeps on one thread (curves read through the curve
// table, a parameter block written by every point) run serially in group order.
//
// The elastic predictor: each body either takes its own trial step from the stress it is
// handed (granular, granular cap, ceramic, Hoek-Brown; the Johnson-Holmquist ceramic in its
// rate form without the bulk term) or works from the total strain (fluid, glass, Hybrix), so
// no pre-kernel runs before it; a unit that left the trial step out of its body would run one.
#include "elements/erosion.hpp"
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_ceramic_body.hpp"
#include "materials/mat_fluid_body.hpp"
#include "materials/mat_glass_body.hpp"
#include "materials/mat_granular_body.hpp"
#include "materials/mat_granular_cap.hpp"
#include "materials/mat_hoek_brown.hpp"
#include "materials/mat_hybrix.hpp"
#include "materials/mat_jh_ceramic_body.hpp"

#include <cmath>

namespace tervane::gpu {

namespace {

// A model that fails its element from one point (the CPU loop's element flag, set to 1) fails
// it at once: the element's later points still update in this launch, as on the CPU, and the
// element leaves the computation unlisted, as the CPU's flag 1 does.
inline void fail_element(const MatArray& a, const PointArgs& x) {
    if (a.element_status != nullptr) a.element_status[x.e - 1] = model_flag_status(1);
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

} // namespace

void mat_granular_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = 0, .serial = true};
    host_point_loop<kUse>(a, p, 0.0, 0.0, [](PointArgs& x) {
        granular_body::point(x.strain, x.deps, x.stress, x.h, x.P);
    });
}

// The model writes no stiffness word; the equation of state that follows it writes two.
void mat_fluid_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = 0, .serial = true};
    const double dt = p.dt;
    host_point_loop<kUse>(a, p, 0.0, 0.0, [dt](PointArgs& x) {
        fluid_body::point(x.strain, x.deps, x.stress, x.h, x.P, dt);
    });
}

void mat_jh_ceramic_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = kWordK};
    const double dt = p.dt;
    host_point_loop<kUse>(a, p, 0.0, 0.0, [&a, dt](PointArgs& x) {
        if (jh_ceramic_body::point(x.deps, x.stress, x.h, x.P, x.V, x.V0, x.K, dt))
            fail_element(a, x);
    });
}

// Every point writes the spall strength into the group's parameter block: one thread.
void mat_ceramic_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = kWordK, .serial = true};
    const double dt = p.dt;
    with_damage_type(nearest(a.param_block[kSlotDamageType - 1]), [&]<std::int32_t T>() {
        host_point_loop<kUse>(a, p, 0.0, 0.0, [dt](PointArgs& x) {
            ceramic_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.K, dt, DamageOf<T>{});
        });
    });
}

// The decay factor of the viscous stress goes to the fourth word: the element's smallest, from
// 1 (all points of a group have the same).
void mat_glass_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = kWordD};
    const double dt = p.dt;
    host_point_loop<kUse>(a, p, 0.0, 1.0, [dt](PointArgs& x) {
        glass_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.d, dt);
    });
}

// Curves read through the curve table's records: one thread, as on the CPU.
void mat_granular_cap_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = 0, .serial = true};
    host_point_loop<kUse>(a, p, 0.0, 0.0, [](PointArgs& x) {
        mat_granular_cap_update(x.strain, x.deps, x.stress, x.h, x.P);
    });
}

void mat_hoek_brown_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = 0};
    host_point_loop<kUse>(a, p, 0.0, 0.0, [](PointArgs& x) {
        mat_hoek_brown_update(x.strain, x.deps, x.stress, x.h, x.P);
    });
}

void mat_hybrix_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = 0};
    host_point_loop<kUse>(
        a, p, 0.0, 0.0, [](PointArgs& x) { mat_hybrix_update(x.strain, x.stress, x.h, x.V, x.P); });
}

} // namespace tervane::gpu
