// The CUDA unit of the elastic model (type 1): its constant block and kernel.

#include "gpu/cuda/mat_kernels.cuh"
#include "materials/mat_elastic_body.hpp"

namespace tervane::gpu::cuda_launch {

namespace mat_units::mat_elastic {

__constant__ double cmat[kParamWords];

struct Body {
    double dt;
    __device__ void operator()(PointArgs& x) const {
        elastic_body::point(x.strain, x.deps, x.stress, x.failed, x.h, x.P, x.G, x.K, x.d, dt,
                            elastic_body::NoDamage{});
    }
};

__global__ void kernel(MatArray a, MatParam p, std::uint64_t elements) {
    const std::uint64_t e = thread_index();
    if (e < elements)
        element_points<kWordG | kWordK | kWordD, false>(a, p, cmat, e, 0.0, 0.0, Body{p.dt});
}

} // namespace mat_units::mat_elastic

void mat_elastic(const MatArray& a, const MatParam& p, GpuStream s) {
    using namespace mat_units;
    require_no_damage(1, a);
    const std::uint64_t n = elements_of(p);
    if (n == 0) return;
    upload_block(mat_elastic::cmat, a, s, __FILE__, __LINE__);
    mat_elastic::kernel<<<blocks(n), kBlock, 0, cs(s)>>>(a, p, n);
    launched("kernel_mat_elastic", __FILE__, __LINE__);
}

} // namespace tervane::gpu::cuda_launch
