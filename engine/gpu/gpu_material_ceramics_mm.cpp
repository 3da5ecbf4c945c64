// The MM ceramic, MM-Vel ceramic and ICOCE ceramic models on host devices: the CPU loop's
// point bodies (materials/mat_*_body.hpp) with the group's time step, and for the MM models
// whether the group's time has left the run's start time (their rate filter waits for it).
// Each body takes its own elastic trial step from the stress it is handed (the MM models
// after taking off the viscous stress), so the elastic pre-kernel does not run before them.
#include "core/run_phase.hpp"
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_ceramic_icoce_body.hpp"
#include "materials/mat_mm_ceramic_body.hpp"
#include "materials/mat_mm_vel_ceramic_body.hpp"

namespace tervane::gpu {

void mat_mm_ceramic_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = kWordK | kWordD};
    const double dt = p.dt;
    const bool started = p.time != time_start;
    host_point_loop<kUse>(a, p, 0.0, 0.0, [dt, started](PointArgs& x) {
        mm_ceramic_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.K, x.d, dt, started);
    });
}

// A failure-strain curve is read through the curve table's records: one thread, as on the CPU.
void mat_mm_vel_ceramic_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = kWordK | kWordD, .serial = true};
    const double dt = p.dt;
    const bool started = p.time != time_start;
    host_point_loop<kUse>(a, p, 0.0, 0.0, [dt, started](PointArgs& x) {
        mm_vel_ceramic_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.K, x.d, dt, started);
    });
}

void mat_ceramic_icoce_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = kWordK};
    const double dt = p.dt;
    host_point_loop<kUse>(a, p, 0.0, 0.0, [dt](PointArgs& x) {
        ceramic_icoce_body::point(x.deps, x.stress, x.K, x.h, x.P, x.V, x.V0, dt);
    });
}

} // namespace tervane::gpu
