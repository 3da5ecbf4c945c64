#pragma once
// The per-element skeletons of the linear tetrahedron's and hexahedron's and the quadratic
// tetrahedron's kinematics on a device module, host and device callable: the host-device launcher
// runs them per element on the *SMP threads, the CUDA unit (gpu/cuda/kernel_strains_rotations.cu)
// one element per thread. Both read the module's arrays through the plain record KinematicsArrays
// and call the families' own point bodies, so a host device gives the CPU passes' bits.

#include "core/device_callable.hpp"
#include "core/lane_records.hpp"
#include "core/polar_split.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "elements/hexl_bodies.hpp"
#include "elements/higher_bodies.hpp"
#include "elements/point_strains.hpp"
#include "elements/point_views.hpp"
#include "elements/prism_bodies.hpp"
#include "elements/tetl_bodies.hpp"
#include "gpu/element_kinematics.hpp"
#include "model/material_type_table.hpp"

#include <cstdint>

namespace tervane::gpu::kinematics {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// An element the phase leaves (failed, rigid, or with a geometry code) keeps the increments it
// last had (in place when the module keeps one set), and where raw increments are kept for
// the host it gives those there too: the host's own passes leave such an element's increments
// as they were, never the uncorrected ones.
TV_HD inline void keep_increments(const KinematicsArrays& a, std::int64_t first,
                                  std::int64_t points) {
    if (a.depsPrevious)
        for (std::int64_t k = 6 * first; k < 6 * (first + points); ++k)
            a.deps[k] = a.depsPrevious[k];
    if (a.rawDeps)
        for (std::int64_t k = 6 * first; k < 6 * (first + points); ++k)
            a.rawDeps[k] = a.deps[k];
}

TV_HD inline void set_identity(const ComponentMajorView& v, std::int64_t p) {
    for (int k = 0; k < 9; ++k)
        v(p, k) = k % 4 == 0 ? 1.0 : 0.0;
}

TV_HD inline void set_rotation_identity(double* r) {
    for (int k = 0; k < 9; ++k)
        r[k] = k % 4 == 0 ? 1.0 : 0.0;
}

// An increment component above 1.0 in size, before any volumetric correction, marks the
// element for erosion (code 8); the increments stand. A code already pending is kept. The host
// passes have no such test: it belongs to the module alone.
TV_HD inline void mark_large_increments(const KinematicsArrays& a, std::int64_t e,
                                        std::int64_t first, std::int64_t points) {
    if (a.codes[e] != 0) return;
    bool large = false; // no early exit: the test runs in lanes
    for (std::int64_t k = 6 * first; k < 6 * (first + points); ++k)
        large |= a.deps[k] > 1.0 || a.deps[k] < -1.0;
    if (large) a.codes[e] = kErodeStrainIncrement;
}

// The raw increments of an element's points just computed: kept for a host stress update that
// corrects them itself, and tested for their size.
template <int P>
TV_HD inline void keep_raw_increments(const KinematicsArrays& a, std::int64_t first) {
    if (a.rawDeps)
        for (std::int64_t k = 6 * first; k < 6 * (first + P); ++k)
            a.rawDeps[k] = a.deps[k];
    mark_large_increments(a, first / P, first, P);
}

// Element e (from 0) of the linear hexahedron, N points side by side as the CPU pass takes
// them (one lane gives the bits of N lanes; a device thread takes N = 1), in two steps: the
// geometry (volumes, inverse, F; true when the strain step follows) and the strain step (the
// split, increments and strains). Each step reads and writes element e's own records alone,
// so a host launcher may take a few elements through the first step before the second.
//
// The geometry's own first part: false when the phase leaves the element (eroded; rigid, F = I
// and R = I; a rejected point, whose code it writes) and true when the strain step follows.
// Each set b of N points whose J is accepted gets its volumes and current inverses and then
// accepted(b, J), which forms F (hexl_fmat_points) at once or later; a set with a rejected
// point takes its points one by one, F and all.
template <int N, class Accepted>
TV_HD inline bool hexl_element_jacobians(std::int64_t e, const KinematicsArrays& a,
                                         const Accepted& accepted) {
    const std::int64_t first = 8 * e;
    if (a.codes[e] == 1) {
        keep_increments(a, first, 8);
        return false;
    }
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    if (a.rigid[e] != 0) {
        for (int q = 0; q < 8; ++q) {
            set_identity(f, first + q);
            set_rotation_identity(a.rmat + 9 * (first + q));
        }
        keep_increments(a, first, 8);
        return false;
    }
    double x[8][3];
    hexl_gather(a.connectivity + first, a.coordinates, x);
    const bool with_f0 = a.inifmatFlag[e] == 1;
    const bool powder_burn = a.types[e] == kPowderBurnMaterial;
    std::int32_t code = 0;
    for (int q0 = 0; q0 < 8; q0 += N) {
        Lanes<N> j[9];
        if (hexl_jacobian_points<N>(x, first + q0, q0, cur, a.volume, j))
            accepted(q0 / N, j);
        else
            for (int q = q0; q < q0 + N; ++q)
                hexl_defgrad_point(x, first + q, q, with_f0, powder_burn, cur, ref, a.volume,
                                   a.inivol, f, f0, &code);
    }
    if (code != 0) {
        a.codes[e] = code;
        keep_increments(a, first, 8);
        return false;
    }
    return true;
}

// F of set b (points 8 e + N b ..) of element e from its J.
template <int N>
TV_HD inline void hexl_element_fmat(std::int64_t e, int b, const Lanes<N>* j,
                                    const KinematicsArrays& a) {
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    hexl_fmat_points<N>(j, 8 * e + N * b, a.inifmatFlag[e] == 1, ref, f, f0);
}

// Column c of that F (components 3 c .. 3 c + 2) alone, for an element without F0: the same
// sums as the whole product, so a launcher may take a block's columns one after another and
// go through 6 of the 18 component rows at a time.
template <int N>
TV_HD inline void hexl_element_fmat_column(std::int64_t e, int b, int c, const Lanes<N>* j,
                                           const KinematicsArrays& a) {
    const auto s = static_cast<std::int64_t>(a.stride);
    const std::int64_t p0 = 8 * e + N * b;
    const ConstComponentMajorView ref{a.refInverse, s};
    const ComponentMajorView f{a.fmat, s};
    const Lanes<N> y0 = view_lanes<N>(ref, p0, 3 * c), y1 = view_lanes<N>(ref, p0, 3 * c + 1),
                   y2 = view_lanes<N>(ref, p0, 3 * c + 2);
    for (int i = 0; i < 3; ++i)
        view_store<N>(f, p0, i + 3 * c, j[i] * y0 + j[i + 3] * y1 + j[i + 6] * y2);
}

template <int N>
TV_HD inline bool hexl_element_geometry(std::int64_t e, const KinematicsArrays& a) {
    return hexl_element_jacobians<N>(
        e, a, [&](int b, const Lanes<N>* j) { hexl_element_fmat<N>(e, b, j, a); });
}

template <int N>
TV_HD inline void hexl_element_strain(std::int64_t e, const KinematicsArrays& a) {
    const std::int64_t first = 8 * e;
    const auto s = static_cast<std::int64_t>(a.stride);
    const ConstComponentMajorView fc{a.fmat, s};
    // A point that needs the sums over the directions gets F's own row of nine.
    double row[9];
    const auto record_of = [&](std::int64_t p0) {
        return [&, p0](int q) {
            for (int k = 0; k < 9; ++k)
                row[k] = fc(p0 + q, k);
            return static_cast<const double*>(row);
        };
    };
    if constexpr (N == 1) {
        // U and U^-1 are split in place, as the CPU pass does, from the old ones kept aside.
        double u_old[8][6], ui_old[8][6];
        for (int q = 0; q < 8; ++q)
            for (int k = 0; k < 6; ++k) {
                u_old[q][k] = a.umatOld[6 * (first + q) + k];
                ui_old[q][k] = a.uinvOld[6 * (first + q) + k];
            }
        for (int q = 0; q < 8; ++q) {
            const std::int64_t p = first + q;
            double fl[9];
            for (int k = 0; k < 9; ++k)
                fl[k] = fc(p, k);
            defgrad_polar_decompose_lanes<1>(fl, record_of(p), a.rmat + 9 * p, a.umatOld + 6 * p,
                                             a.uinvOld + 6 * p);
        }
        for (int q = 0; q < 8; ++q) {
            const std::int64_t p = first + q;
            sym3_mid_product(a.umatOld + 6 * p, u_old[q], a.uinvOld + 6 * p, ui_old[q],
                             a.deps + 6 * p);
        }
        keep_raw_increments<8>(a, first);
        hexl_average_dilatation(a.strain, a.deps, a.volume, a.inivol, first);
    } else {
        // The CPU strain pass's lanes, F's components side by side from the module's rows:
        // the old stretches, the split, the increments and the strains stay in registers up to
        // the volumetric correction.
        using Real = Lanes<N>;
        constexpr int kSets = 8 / N;
        Real de[kSets][6], eps[kSets][6], old_normal[kSets][3];
        bool large = false;
#pragma GCC unroll 8
        for (int b = 0; b < kSets; ++b) {
            const std::int64_t p0 = first + N * b;
            double* u = a.umatOld + 6 * p0;
            double* ui = a.uinvOld + 6 * p0;
            Real fl[9], u_old[6], ui_old[6], u_new[6], ui_new[6];
#pragma GCC unroll 9
            for (int k = 0; k < 9; ++k)
                fl[k] = view_lanes<N>(fc, p0, k);
            records_load<N, 6>(u, u_old);
            records_load<N, 6>(ui, ui_old);
            defgrad_polar_decompose_lanes<N, InLanesRun>(fl, record_of(p0), a.rmat + 9 * p0, u,
                                                         ui, u_new, ui_new);
            sym3_mid_product<N>(u_new, u_old, ui_new, ui_old, de[b]);
            if (a.rawDeps) records_store<N, 6>(a.rawDeps + 6 * p0, de[b]);
            Real x[6];
            records_load<N, 6>(a.strain + 6 * p0, x);
#pragma GCC unroll 9
            for (int k = 0; k < 6; ++k) {
                large |= lanes_any<N>((de[b][k] > 1.0) | (de[b][k] < -1.0));
                if (k < 3) old_normal[b][k] = x[k];
                eps[b][k] = x[k] + de[b][k];
            }
        }
        if (large && a.codes[e] == 0) a.codes[e] = kErodeStrainIncrement;
        hexl_dilatation_store<N>(eps, de, old_normal, a.volume, a.inivol, a.strain, a.deps, first);
    }
}

template <int N> TV_HD inline void hexl_element(std::int64_t e, const KinematicsArrays& a) {
    if (hexl_element_geometry<N>(e, a)) hexl_element_strain<N>(e, a);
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
    keep_raw_increments<1>(a, e);
    for (int c = 0; c < 6; ++c) {
        a.strain[u + c] += a.deps[u + c];
        a.umatOld[u + c] = a.umatNew[u + c];
        a.uinvOld[u + c] = a.uinvNew[u + c];
    }
}

// Element e (from 0) of a family of N nodes and P points per element: geometry(x, first,
// with_f0) writes the points' volumes, inverses and F and gives the element's code; strain(fe,
// first) splits F (element-major in fe) and updates U, U^-1 (the module's old arrays, in place),
// R, the increments and the strains. An element the phase leaves keeps its last increments, or
// with zero_left (the cubic hexahedron's CPU rule) gets zero ones.
template <int N, int P, class Geometry, class Strain>
TV_HD inline void points_element(std::int64_t e, const KinematicsArrays& a,
                                 bool geometry_when_rigid, bool zero_left, const Geometry& geometry,
                                 const Strain& strain) {
    const std::int64_t first = P * e;
    const auto leave = [&] {
        if (!zero_left) return keep_increments(a, first, P);
        for (std::int64_t k = 6 * first; k < 6 * (first + P); ++k)
            a.deps[k] = 0.0;
    };
    if (a.codes[e] == 1) return leave();
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView f{a.fmat, s};
    const bool rigid = a.rigid[e] != 0;
    std::int32_t code = 0;
    if (!rigid || geometry_when_rigid) {
        double x[N][3];
        const std::int32_t* nodes = a.connectivity + N * e;
        for (int n = 0; n < N; ++n)
            for (int i = 0; i < 3; ++i)
                x[n][i] = a.coordinates[3 * static_cast<std::int64_t>(nodes[n] - 1) + i];
        code = geometry(x, first, a.inifmatFlag[e] == 1);
    }
    if (rigid) {
        for (int q = 0; q < P; ++q) {
            set_identity(f, first + q);
            set_rotation_identity(a.rmat + 9 * (first + q));
        }
        return leave();
    }
    if (code != 0) {
        a.codes[e] = code;
        return leave();
    }
    double fe[P * 9];
    for (int k = 0; k < 9; ++k)
        for (int q = 0; q < P; ++q)
            fe[9 * q + k] = f(first + q, k);
    strain(fe, first);
}

// Element e (from 0) of the quadratic tetrahedron: a point at or below 0.001 of its reference
// volume rejects the element (code 5); the increments' volumetric parts are averaged.
TV_HD inline void tetq_element(std::int64_t e, const KinematicsArrays& a) {
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    points_element<10, 4>(
        e, a, false, false,
        [&](const double(*x)[3], std::int64_t first, bool with_f0) -> std::int32_t {
            return tetq_defgrad_element(x, first, with_f0, cur, ref, a.volume, a.volume, f, f0)
                       ? kErodeNegativeVolume
                       : 0;
        },
        [&](const double* fe, std::int64_t first) {
            point_strain_increments(fe, a.rmat + 9 * first, a.umatOld + 6 * first,
                                    a.uinvOld + 6 * first, a.deps + 6 * first, 0, 4);
            keep_raw_increments<4>(a, first);
            tetq_average_volumetric_increments(first, a.volume, a.inivol, a.deps, a.strain);
        });
}

// Element e (from 0) of the quadratic (N = 18, P = 9) or cubic (N = 40, P = 28) pentahedron: a
// point volume that is not a positive number rejects the element (code 5) after the start time
// only; the cubic one's Jacobians are computed for rigid elements too. weight (the P point
// weights) and tensor are the family's on the caller's side; W = 1 splits the points one by
// one (a device thread's form).
template <int N, int P, int W, class Tensor>
TV_HD inline void prism_element(std::int64_t e, const KinematicsArrays& a, const double* weight,
                                const Tensor& tensor) {
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    const prism_kernels::Family fam{0, nullptr, weight};
    points_element<N, P>(
        e, a, P == 28, false,
        [&](const double(*x)[3], std::int64_t first, bool with_f0) -> std::int32_t {
            const bool inverted = prism_kernels::defgrad_element<N, P>(
                fam, tensor, x, first, with_f0, cur, ref, a.volume, f, f0);
            return inverted && !a.startTime ? kErodeNegativeVolume : 0;
        },
        [&](const double* fe, std::int64_t first) {
            prism_kernels::strain_element<P, W>(fe, a.rmat + 9 * first, a.umatOld + 6 * first,
                                                a.uinvOld + 6 * first, a.strain + 6 * first,
                                                a.deps + 6 * first);
            keep_raw_increments<P>(a, first);
        });
}

// Element e (from 0) of the quadratic hexahedron: a rejected point rejects the element (code
// 5). tensor and weight (a callable of the point) are the family's on the caller's side; W = 1
// splits the points one by one (a device thread's form).
template <int W, class Weight>
TV_HD inline void hexq_element(std::int64_t e, const KinematicsArrays& a,
                               const TensorHex<3>& tensor, const Weight& weight) {
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    points_element<27, 27>(
        e, a, false, false,
        [&](const auto& x, std::int64_t first, bool with_f0) -> std::int32_t {
            return hexq_defgrad_element(tensor, weight, x, first, with_f0, cur, ref, a.volume,
                                        a.inivol, f, f0)
                       ? kErodeNegativeVolume
                       : 0;
        },
        [&](const double* fe, std::int64_t first) {
            points_strain_update<27, W == 1 ? 1 : 8>(0, fe, a.rmat + 9 * first,
                                                     a.umatOld + 6 * first, a.uinvOld + 6 * first,
                                                     a.strain + 6 * first, a.deps + 6 * first);
            keep_raw_increments<27>(a, first);
        });
}

// Element e (from 0) of the cubic hexahedron: a rejected point rejects the element (code 5)
// after the start time only, and an element the phase leaves gets zero increments; the
// element size comes from the points reached.
template <int W, class Weight>
TV_HD inline void hexc_element(std::int64_t e, const KinematicsArrays& a,
                               const TensorHex<4>& tensor, const Weight& weight) {
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    points_element<64, 64>(
        e, a, false, true,
        [&](const auto& x, std::int64_t first, bool with_f0) -> std::int32_t {
            return hexc_defgrad_element(tensor, weight, x, first, with_f0, a.sizeFactors + 4 * e,
                                        cur, ref, a.volume, a.inivol, f, f0, a.esize[e]) &&
                           !a.startTime
                       ? kErodeNegativeVolume
                       : 0;
        },
        [&](const double* fe, std::int64_t first) {
            points_strain_update<64, W == 1 ? 1 : 8>(0, fe, a.rmat + 9 * first,
                                                     a.umatOld + 6 * first, a.uinvOld + 6 * first,
                                                     a.strain + 6 * first, a.deps + 6 * first);
            keep_raw_increments<64>(a, first);
        });
}

// Element e (from 0) of the cubic tetrahedron: a point whose determinant is not a positive
// number rejects the element (code 5). node_table and weight are the family's (node, L_m,
// point) table and point weights on the caller's side; W the width of its sums (1 on a device).
template <int W>
TV_HD inline void tetc_element(std::int64_t e, const KinematicsArrays& a, const double* node_table,
                               const double* weight) {
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    points_element<20, 10>(
        e, a, false, false,
        [&](const auto& x, std::int64_t first, bool with_f0) -> std::int32_t {
            return tetc_defgrad_element<W>(node_table, weight, x, first, with_f0, cur, ref,
                                           a.volume, f, f0)
                       ? kErodeNegativeVolume
                       : 0;
        },
        [&](const double* fe, std::int64_t first) {
            points_strain_update<10, W == 1 ? 1 : 8>(0, fe, a.rmat + 9 * first,
                                                     a.umatOld + 6 * first, a.uinvOld + 6 * first,
                                                     a.strain + 6 * first, a.deps + 6 * first);
            keep_raw_increments<10>(a, first);
        });
}

// Element e (from 0) of the linear pentahedron: a rejected point does not reject the element;
// the volumetric strains become ln(V / V0) of the element. node_table is the family's (node,
// direction, point) table on the caller's side; W the width of its sums (1 on a device).
template <int W>
TV_HD inline void pril_element(std::int64_t e, const KinematicsArrays& a,
                               const double* node_table) {
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    points_element<6, 6>(
        e, a, false, false,
        [&](const auto& x, std::int64_t first, bool with_f0) -> std::int32_t {
            pril_defgrad_element<W>(node_table, x, first, with_f0, cur, ref, a.volume, a.inivol, f,
                                    f0);
            return 0;
        },
        [&](const double* fe, std::int64_t first) {
            point_strain_increments(fe, a.rmat + 9 * first, a.umatOld + 6 * first,
                                    a.uinvOld + 6 * first, a.deps + 6 * first, 0, 6);
            keep_raw_increments<6>(a, first);
            pril_uniform_volumetric_strain(first, a.volume, a.inivol, a.deps, a.strain);
        });
}

#pragma GCC diagnostic pop

} // namespace tervane::gpu::kinematics
