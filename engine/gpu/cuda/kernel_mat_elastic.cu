// The CUDA unit of the elastic model (type 1): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_elastic_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_elastic {

__constant__ double cmat[kParamWords];

// The damage step of the CPU point update (ElasticDamage, mat_elastic.hpp) for damage type T:
// no plastic strain, no direction and no size cap.
template <std::int32_t T> struct ElasticDamageAt {
    const double* P;
    const double* strain;
    double dt;
    __device__ void operator()(std::int32_t, std::int32_t failure_type, double& damage,
                               double& damage2, const double* s, double p, double theta,
                               double temperature) const {
        double sigma_eq = 0.0;
        double rate = 0.0;
        const double direction[9] = {};
        damage_body::damage_step<T>(failure_type, P + kSlotDamageParameters - 1, damage, damage2,
                                    s, sigma_eq, p, strain, 0.0, 0.0, rate, temperature, theta,
                                    direction, 0, 0.0, dt);
    }
};

template <std::int32_t T> struct Body {
    double dt;
    __device__ void operator()(PointArgs& x) const {
        if constexpr (T == 0)
            elastic_body::point(x.strain, x.deps, x.stress, x.failed, x.h, x.P, x.G, x.K, x.d, dt,
                                elastic_body::NoDamage{});
        else
            elastic_body::point(x.strain, x.deps, x.stress, x.failed, x.h, x.P, x.G, x.K, x.d, dt,
                                ElasticDamageAt<T>{x.P, x.strain, dt});
    }
};

template <std::int32_t T> __global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e < elements)
        element_points<kWordG | kWordK | kWordD, false>(a, p, cmat, e, 0.0, 0.0, Body<T>{p.dt});
}

} // namespace mat_units::mat_elastic

void mat_elastic(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    with_damage_unit(a, [&]<std::int32_t T>() {
        launch_elements(mat_elastic::kernel<T>, mat_elastic::cmat, a, p, s, "kernel_mat_elastic",
                        __FILE__, __LINE__);
    });
}

} // namespace tervane::gpu::cuda_launch
