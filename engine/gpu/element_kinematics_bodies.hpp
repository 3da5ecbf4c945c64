#pragma once
// The per-element skeletons of the linear tetrahedron's and hexahedron's kinematics on a
// device module, host and device callable: the host-device launcher runs them per element on
// the *SMP threads, the CUDA unit (gpu/cuda/kernel_strains_rotations.cu) one element per
// thread. Both read the module's arrays through the plain record KinematicsArrays and call the
// families' own point bodies, so a host device gives the CPU passes' bits.

#include "core/device_callable.hpp"
#include "core/polar_split.hpp"
#include "core/vector_tensor.hpp"
#include "elements/hexl_bodies.hpp"
#include "elements/point_views.hpp"
#include "elements/tetl_bodies.hpp"
#include "gpu/element_kinematics.hpp"
#include "model/material_type_table.hpp"

#include <cstdint>

namespace tervane::gpu::kinematics {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// An element the phase leaves (failed, rigid, or with a geometry code) keeps the increments it
// last had.
TV_HD inline void keep_increments(const KinematicsArrays& a, std::int64_t first,
                                  std::int64_t points) {
    if (a.depsPrevious == nullptr) return;
    for (std::int64_t k = 6 * first; k < 6 * (first + points); ++k)
        a.deps[k] = a.depsPrevious[k];
}

TV_HD inline void set_identity(const ComponentMajorView& v, std::int64_t p) {
    for (int k = 0; k < 9; ++k)
        v(p, k) = k % 4 == 0 ? 1.0 : 0.0;
}

TV_HD inline void set_rotation_identity(double* r) {
    for (int k = 0; k < 9; ++k)
        r[k] = k % 4 == 0 ? 1.0 : 0.0;
}

// Element e (from 0) of the linear hexahedron, N points side by side as the CPU pass takes
// them (one lane gives the bits of N lanes; a device thread takes N = 1).
template <int N> TV_HD inline void hexl_element(std::int64_t e, const KinematicsArrays& a) {
    const std::int64_t first = 8 * e;
    if (a.codes[e] == 1) return keep_increments(a, first, 8);
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    if (a.rigid[e] != 0) {
        for (int q = 0; q < 8; ++q) {
            set_identity(f, first + q);
            set_rotation_identity(a.rmat + 9 * (first + q));
        }
        return keep_increments(a, first, 8);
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
        return keep_increments(a, first, 8);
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

// Element e (from 0) of the linear tetrahedron: one point. A failed one keeps its F, whose
// split the CPU pass still takes: zero increments.
TV_HD inline void tetl_element(std::int64_t e, const KinematicsArrays& a) {
    if (a.codes[e] == 1) {
        for (std::int64_t k = 6 * e; k < 6 * (e + 1); ++k)
            a.deps[k] = 0.0;
        return;
    }
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    if (a.rigid[e] != 0) {
        set_identity(f, e);
        set_rotation_identity(a.rmat + 9 * e);
        return keep_increments(a, e, 1);
    }
    double x[4][3];
    tetl_gather(a.connectivity + 4 * e, a.coordinates, x);
    std::int32_t code = 0;
    tetl_defgrad_element(x, e, a.inifmatFlag[e] == 1, cur, ref, a.volume, f, f0, &code);
    if (code != 0) {
        a.codes[e] = code;
        return keep_increments(a, e, 1);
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

#pragma GCC diagnostic pop

} // namespace tervane::gpu::kinematics
