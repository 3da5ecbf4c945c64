// The orthotropic, foam, rubber, tissue, cable and fabric models on host devices: each runs
// the point update its CPU loop calls (mat_soft_solids_body.hpp) inside the CPU loop's element
// frame, read from the type's dispatch row. The element accumulators (failed-point count,
// failure flag, stiffness values) are shared by the element's points in point order, as on
// the CPU, and every point then carries its element's final value, so that the registry's
// minimum or maximum fold gives the element the CPU's word whatever the model does with its
// accumulator. Types whose CPU groups stay on one thread (curve lookups, run-ending checks)
// run their points in group order on the caller's thread.
//
// Mapped inputs: the foam's element size is element_scalar (the CPU loop's element sizes),
// the type-9 damping filter filters strain_increment (the CPU loop's increments) with the
// decay of the group's step, and the stretch U is umat. A point's failed flag is set when its
// update raised the element's count in this launch and cleared otherwise: the CPU count is per
// cycle.
#include "core/run_phase.hpp"
#include "gpu/gpu_element_frame.hpp"
#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "gpu/host_prefetch.hpp"
#include "materials/mat_mooney_rivlin_body.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_registry.hpp"

namespace tervane::gpu {

namespace {

struct Frame {
    bool F = false;      // the body reads the deformation gradient
    bool serial = false; // the CPU keeps the type's groups on one thread
};

template <Frame Use, class Body>
void element_frame_loop(std::int32_t type, const MatArray& a, const MatParam& p, Body&& body) {
    const DispatchFlags row = material_descriptor(type)->dispatch;
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    double* const P = const_cast<double*>(a.param_block);
    const std::uint64_t elements = p.point_count / ppe;
    const auto H = static_cast<std::uint64_t>(p.history_count);
    const bool ahead = p.point_count * (H + (Use.F ? 27 : 18)) * sizeof(double) >= kPrefetchBytes;
    const auto run = [&](const auto& point) {
        const auto element = [&](std::uint64_t e) { frame_element<Use.F>(row, a, p, P, e, point); };
        if constexpr (Use.serial) {
            for (std::uint64_t e = 0; e < elements; ++e)
                element(e);
        } else {
            host_launch(elements, element);
        }
    };
    if (!ahead) {
        run(body);
        return;
    }
    // Each point asks for the records of the same point of the next element while it runs:
    // the requests go out a few at a time between the updates, not as one burst per element
    // that stalls the core until the memory answers.
    const std::uint64_t last = p.point_count;
    const auto ask = [&, last](PointArgs& x, std::uint64_t e) {
        const auto i = static_cast<std::uint64_t>(x.stress - a.stress) / 6 + ppe;
        if (i < last) {
            prefetch_doubles(a.strain, 6 * i, 6, false);
            prefetch_doubles(a.strain_increment, 6 * i, 6, false);
            prefetch_doubles(a.stress, 6 * i, 6, true);
            prefetch_doubles(a.history, H * i, H, true);
            if constexpr (Use.F)
                // Eight doubles to a cache line. The nine component rows lie a whole group
                // apart, so they share cache sets: they are asked into the outer caches only.
                if (a.fmat != nullptr && i % 8 == 0)
                    for (std::uint64_t c = 0; c < 9; ++c)
                        __builtin_prefetch(a.fmat + c * p.soa_stride + i, 0, 1);
        }
        body(x, e);
    };
    run(ask);
}

// A launcher of type T whose body takes the point alone.
template <std::int32_t T, Frame Use, void (*Point)(PointArgs&)>
void point_launcher(MatArray a, MatParam p, GpuStream) {
    element_frame_loop<Use>(T, a, p, [](PointArgs& x, std::uint64_t) { Point(x); });
}

constexpr Frame kSplit{};
constexpr Frame kSerial{.serial = true};
constexpr Frame kSerialF{.F = true, .serial = true};

} // namespace

void mat_orthotropic_launcher(MatArray a, MatParam p, GpuStream s) {
    point_launcher<9, kSplit, soft_body::ortho9>(a, p, s);
}
void mat_ml_orthotropic_launcher(MatArray a, MatParam p, GpuStream s) {
    point_launcher<26, kSplit, soft_body::ml_ortho26>(a, p, s);
}
void mat_foam_launcher(MatArray a, MatParam p, GpuStream) {
    const double* size = a.element_scalar;
    element_frame_loop<kSerial>(22, a, p, [size](PointArgs& x, std::uint64_t e) {
        soft_body::foam22(x, size != nullptr ? size[e] : 0.0);
    });
}
// The viscous decay factors depend on the step and the parameters alone: worked out once for
// the launch, in the update's own arithmetic, for the terms the update runs.
void mat_mooney_rivlin_launcher(MatArray a, MatParam p, GpuStream) {
    using namespace mooney_rivlin_body;
    const double dt = time_data[kTimeStep];
    double decay[mooney_rivlin_slot::kTerms] = {};
    for (std::int32_t i = 1; i <= mooney_rivlin_slot::kTerms && G_of(a.param_block, i) != 0.0; ++i)
        decay[i - 1] = decay_of(beta_of(a.param_block, i), dt);
    element_frame_loop<kSerialF>(28, a, p, [&decay, dt](PointArgs& x, std::uint64_t) {
        point_with(x.strain, x.deps, x.stress, x.F, x.h, x.P, x.d, dt, DecayTable{decay});
    });
}
void mat_tissue_launcher(MatArray a, MatParam p, GpuStream s) {
    point_launcher<30, kSerialF, soft_body::tissue30>(a, p, s);
}
void mat_cable_launcher(MatArray a, MatParam p, GpuStream s) {
    point_launcher<35, kSplit, soft_body::cable35>(a, p, s);
}
void mat_bb_legacy_launcher(MatArray a, MatParam p, GpuStream s) {
    point_launcher<40, kSerialF, soft_body::bb_legacy40>(a, p, s);
}
void mat_fabric_launcher(MatArray a, MatParam p, GpuStream s) {
    point_launcher<44, kSplit, soft_body::fabric44>(a, p, s);
}
void mat_viscous_foam_launcher(MatArray a, MatParam p, GpuStream s) {
    point_launcher<45, kSerial, soft_body::viscous_foam45>(a, p, s);
}
void mat_yeoh_launcher(MatArray a, MatParam p, GpuStream s) {
    point_launcher<62, kSerialF, soft_body::yeoh62>(a, p, s);
}
void mat_bb_launcher(MatArray a, MatParam p, GpuStream s) {
    point_launcher<63, kSerialF, soft_body::bb63>(a, p, s);
}
void mat_fabric_isotropic_launcher(MatArray a, MatParam p, GpuStream s) {
    point_launcher<67, kSplit, soft_body::fabric_isotropic67>(a, p, s);
}

} // namespace tervane::gpu
