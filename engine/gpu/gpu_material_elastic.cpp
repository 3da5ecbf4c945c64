#include "gpu/gpu_material_launch.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "materials/mat_elastic.hpp"

namespace tervane::gpu {

// The elastic model's point update of the CPU path, with the group's time step.
void mat_elastic_launcher(MatArray a, MatParam p, GpuStream) {
    const double dt = p.dt;
    host_point_loop(a, p, 0.0, 0.0, [dt](PointArgs& x) {
        mat_elastic_point(x.strain, x.deps, x.stress, x.failed, x.h, x.P, x.G, x.K, x.d, dt);
    });
}

} // namespace tervane::gpu
