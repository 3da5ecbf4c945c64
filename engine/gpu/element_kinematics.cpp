#include "gpu/element_kinematics.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/polar_split.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "elements/hexl_bodies.hpp"
#include "elements/tetl_bodies.hpp"
#include "gpu/host_launch.hpp"
#include "model/material_type_table.hpp"
#include "platform/gpu_runtime.hpp"

namespace tervane::gpu {

// Lane vectors pass only between the inline bodies here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

inline void set_identity(const ComponentMajorView& v, std::int64_t p) {
    for (int k = 0; k < 9; ++k)
        v(p, k) = k % 4 == 0 ? 1.0 : 0.0;
}

// Element e (from 0) of the linear hexahedron, N points side by side as the CPU pass takes
// them (one lane gives the bits of N lanes).
template <int N> inline void hexl_element(std::int64_t e, const KinematicsArrays& a) {
    if (a.codes[e] == 1) return;
    const auto s = static_cast<std::int64_t>(a.stride);
    const std::int64_t first = 8 * e;
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    if (a.rigid[e] != 0) {
        for (int q = 0; q < 8; ++q) {
            set_identity(f, first + q);
            for (int k = 0; k < 9; ++k)
                a.rmat[9 * (first + q) + k] = k % 4 == 0 ? 1.0 : 0.0;
        }
        return;
    }
    double x[8][3];
    hexl_gather(a.connectivity + first, a.coordinates, x);
    const bool with_f0 = a.inifmatFlag[e] == 1;
    const bool powder_burn = a.types[e] == kPowderBurnMaterial;
    std::int32_t code = 0;
    for (int q0 = 0; q0 < 8; q0 += N)
        if (!hexl_defgrad_points<N>(x, first + q0, q0, with_f0, cur, ref, a.volume, f, f0))
            for (int q = q0; q < q0 + N; ++q)
                hexl_defgrad_point(x, first + q, q, with_f0, powder_burn, cur, ref, a.volume,
                                   a.inivol, f, f0, &code);
    if (code != 0) {
        a.codes[e] = code;
        return;
    }
    // The split reads F element-major, as the CPU pass holds it.
    double fe[8 * 9];
    for (int k = 0; k < 9; ++k)
        for (int q = 0; q < 8; ++q)
            fe[9 * q + k] = f(first + q, k);
    for (int q = 0; q < 8; q += N)
        defgrad_polar_decompose<N>(fe + 9 * q, a.rmat + 9 * (first + q),
                                   a.umatNew + 6 * (first + q), a.uinvNew + 6 * (first + q));
    for (int q = 0; q < 8; ++q) {
        const std::int64_t p = first + q;
        sym3_mid_product(a.umatNew + 6 * p, a.umatOld + 6 * p, a.uinvNew + 6 * p, a.uinvOld + 6 * p,
                         a.deps + 6 * p);
    }
    if (a.rawDeps)
        for (std::int64_t k = 6 * first; k < 6 * (first + 8); ++k)
            a.rawDeps[k] = a.deps[k];
    hexl_average_dilatation(a.strain, a.deps, a.volume, a.inivol, first);
    for (std::int64_t k = 6 * first; k < 6 * (first + 8); ++k) {
        a.umatOld[k] = a.umatNew[k];
        a.uinvOld[k] = a.uinvNew[k];
    }
}

// Element e (from 0) of the linear tetrahedron: one point.
inline void tetl_element(std::int64_t e, const KinematicsArrays& a) {
    if (a.codes[e] == 1) return;
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    if (a.rigid[e] != 0) {
        set_identity(f, e);
        for (int k = 0; k < 9; ++k)
            a.rmat[9 * e + k] = k % 4 == 0 ? 1.0 : 0.0;
        return;
    }
    double x[4][3];
    tetl_gather(a.connectivity + 4 * e, a.coordinates, x);
    std::int32_t code = 0;
    tetl_defgrad_element(x, e, a.inifmatFlag[e] == 1, cur, ref, a.volume, f, f0, &code);
    if (code != 0) {
        a.codes[e] = code;
        return;
    }
    double fe[9];
    for (int k = 0; k < 9; ++k)
        fe[k] = f(e, k);
    const std::int64_t u = 6 * e;
    defgrad_polar_decompose<1>(fe, a.rmat + 9 * e, a.umatNew + u, a.uinvNew + u);
    sym3_mid_product(a.umatNew + u, a.umatOld + u, a.uinvNew + u, a.uinvOld + u, a.deps + u);
    for (int c = 0; c < 6; ++c) {
        a.strain[u + c] += a.deps[u + c];
        a.umatOld[u + c] = a.umatNew[u + c];
        a.uinvOld[u + c] = a.uinvNew[u + c];
    }
}

// Elements [from, to) at the run's lane width.
void hexl_elements(std::int64_t from, std::int64_t to, const KinematicsArrays& a) {
    lanes_run([&]<int N>() {
        for (std::int64_t e = from; e < to; ++e)
            hexl_element<N>(e, a);
    });
}

} // namespace

bool element_kinematics_built(std::uint32_t family) {
    return (family == 1 || family == 2) && !cuda_launches();
}

void launch_upload_erosion_codes(const std::int32_t* hostFail, std::int32_t* codes,
                                 std::uint64_t elements) {
    if (hostFail && elements > 0)
        copy_host_to_device(elements, sizeof(std::int32_t), hostFail, codes, __FILE__, __LINE__);
}

void launch_strains_rotations(std::uint32_t family, const KinematicsArrays& a) {
    const auto count = static_cast<std::int64_t>(a.elements);
    if (count > 0 && (family == 1 || family == 2)) {
        const auto run = [&](std::int64_t from, std::int64_t to) {
            if (family == 2) {
                hexl_elements(from, to, a);
            } else {
                for (std::int64_t e = from; e < to; ++e)
                    tetl_element(e, a);
            }
        };
        if (host_device_worker())
            run(0, count);
        else
            smp_for(count,
                    [&](std::int64_t from, std::int64_t to, std::int32_t) { run(from, to); });
        platform::host_device_note_launch();
    }
    check_kernel_launch("kernel_strains_rotations", __FILE__, __LINE__);
}

} // namespace tervane::gpu
