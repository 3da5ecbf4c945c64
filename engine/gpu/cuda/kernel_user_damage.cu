// The CUDA unit of the damage step after a user GPU material's update: the CPU user path's
// step (user_damage_body.hpp) with the kernel of the group's damage type, element by element
// and its points in order, as the host launcher runs them.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/user_damage_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_user_damage {

__constant__ double cmat[kParamWords];

// Ignores the type: the kernel is made for the group's.
template <std::int32_t T> struct Step {
    double dt;
    __device__ void operator()(std::int32_t, std::int32_t failure_type, const double* references,
                               const double* params, double& damage, double& damage2,
                               const double* s, double& sigma_eq, const double& pressure,
                               const double* strain, const double& ep, const double& dep,
                               double& rate, const double& temperature, const double& volumetric,
                               const double* direction, const std::int32_t& size_cap,
                               const double& volume) const {
        DamageAt<T>{dt}(failure_type, references, params, damage, damage2, s, sigma_eq, pressure,
                        strain, ep, dep, rate, temperature, volumetric, direction, size_cap,
                        volume);
    }
};

template <std::int32_t T>
__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements, ::UserMatProp prop) {
    const std::uint64_t e = thread_index();
    if (e >= elements) return;
    if (a.element_status != nullptr && a.element_status[e] > 0) return;
    const std::uint64_t ppe = p.points_per_element > 0 ? p.points_per_element : 1;
    const std::int32_t H = p.history_count;
    for (std::uint64_t i = e * ppe; i < (e + 1) * ppe; ++i) {
        double strain[6];
        for (int c = 0; c < 6; ++c)
            strain[c] = a.strain[6 * i + c];
        std::int32_t failed = 0;
        user_damage_body::step(prop, cmat, strain, a.stress + 6 * i,
                               a.history + i * static_cast<std::uint64_t>(H), H,
                               a.point_data_16 != nullptr ? a.point_data_16[i] : 0.0, failed,
                               Step<T>{p.dt});
        if (failed != 0 && a.point_failed != nullptr) a.point_failed[i] = 1;
    }
}

} // namespace mat_units::mat_user_damage

void mat_user_damage(const ::UserMatProp& prop, const MatArray& a, const MatParam& p,
                     GpuStream s) {
    using namespace mat_units;
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_elements(mat_user_damage::kernel<T>, mat_user_damage::cmat, a, p, s,
                        "kernel_user_damage", __FILE__, __LINE__, prop);
    });
}

} // namespace tervane::gpu::cuda_launch
