// The forming, creep and hot-forming models on host devices: creep (24), visco-plastic (32),
// forming with R-values (33), TRIP (48) and both hot-forming models (54, 56). Each runs the
// CPU loop's point body (mat_*_body.hpp) with the group's time step, the damage-carrying ones
// in a unit per damage type. The CPU loop keeps all six on its main thread (their curves may
// be functions of the point's state, read through run-wide state), so their points run in
// group order on the caller's thread here too.
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_creep_body.hpp"
#include "materials/mat_forming_r_body.hpp"
#include "materials/mat_hot_forming_body.hpp"
#include "materials/mat_hot_forming_legacy_body.hpp"
#include "materials/mat_trip_body.hpp"
#include "materials/mat_visco_plastic_body.hpp"

namespace tervane::gpu {

namespace {

std::int32_t damage_type_of(const MatArray& a) {
    return static_cast<std::int32_t>(std::lround(a.param_block[kSlotDamageType - 1]));
}

} // namespace

// The element's largest shear and bulk moduli go to its first two stiffness words.
void mat_creep_launcher(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt;
    constexpr PointUse kUse{.F = false, .words = kWordG | kWordK, .serial = true};
    with_damage_type(damage_type_of(a), [&]<std::int32_t T>() {
        host_point_loop<kUse>(a, p, 0.0, 0.0, [dt](PointArgs& x) {
            creep_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.G, x.K, dt, DamageOf<T>{});
        });
    });
}

// Words: 1 the stiffened shear modulus, 3 the viscous stiffness ratio, 4 the decay factor of
// the relaxed rate (the same at every point of a group).
void mat_visco_plastic_launcher(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt;
    constexpr PointUse kUse{.F = false, .words = kWordG | kWordQ | kWordD, .serial = true};
    with_damage_type(damage_type_of(a), [&]<std::int32_t T>() {
        host_point_loop<kUse>(a, p, 0.0, 0.0, [dt](PointArgs& x) {
            visco_plastic_body::point(x.strain, x.deps, x.stress, x.failed, x.h, x.P, x.d, x.G, x.q,
                                      dt, DamageOf<T>{});
        });
    });
}

// A point failing with erosion marks its whole element on the CPU, not a share of its
// points: the element is put out (code 4) as soon as one of its points raises the mark, and
// its other points still run, as on the CPU.
void mat_forming_r_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = 0, .serial = true};
    std::int32_t* const status = a.element_status;
    with_damage_type(damage_type_of(a), [&]<std::int32_t T>() {
        host_point_loop<kUse>(a, p, 0.0, 0.0, [status](PointArgs& x) {
            forming_r_body::point(x.strain, x.deps, x.stress, x.flag, x.h, x.P, DamageOf<T>{});
            if (x.flag != 0 && status != nullptr) status[x.e - 1] = 4;
        });
    });
}

// No damage property and no time step; the element's largest moduli as for creep.
void mat_trip_launcher(MatArray a, MatParam p, GpuStream) {
    constexpr PointUse kUse{.F = false, .words = kWordG | kWordK, .serial = true};
    host_point_loop<kUse>(a, p, 0.0, 0.0, [](PointArgs& x) {
        trip_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.G, x.K);
    });
}

// The averaged rate forgets over the interval between the midpoints of the last two steps,
// which the run forms as the mean of the two steps.
void mat_hot_forming_legacy_launcher(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt;
    const double half_step = 0.5 * (p.dt_prev + p.dt);
    constexpr PointUse kUse{.F = false, .words = 0, .serial = true};
    with_damage_type(damage_type_of(a), [&]<std::int32_t T>() {
        host_point_loop<kUse>(a, p, 0.0, 0.0, [dt, half_step](PointArgs& x) {
            hot_forming_legacy_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.failed, dt,
                                           half_step, DamageOf<T>{});
        });
    });
}

// The creep step and the grain growth are the two branches of the one point update; the gas
// constant and the Celsius offset are read from the parameter block as its set-up left them.
void mat_hot_forming_launcher(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt;
    constexpr PointUse kUse{.F = false, .words = 0, .serial = true};
    with_damage_type(damage_type_of(a), [&]<std::int32_t T>() {
        host_point_loop<kUse>(a, p, 0.0, 0.0, [dt](PointArgs& x) {
            hot_forming_body::point(x.strain, x.deps, x.stress, x.h, x.P, x.failed, dt,
                                    DamageOf<T>{});
        });
    });
}

} // namespace tervane::gpu
