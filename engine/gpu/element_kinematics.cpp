#include "gpu/element_kinematics.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/polar_split.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "elements/hexc.hpp"
#include "elements/hexl_bodies.hpp"
#include "elements/hexq.hpp"
#include "elements/higher_bodies.hpp"
#include "elements/pric.hpp"
#include "elements/pril.hpp"
#include "elements/priq.hpp"
#include "elements/prism_kernels.hpp"
#include "elements/tetc.hpp"
#include "elements/tetl_bodies.hpp"
#include "gpu/element_kinematics_bodies.hpp"
#include "gpu/host_launch.hpp"
#include "model/material_type_table.hpp"
#include "platform/gpu_runtime.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#endif

namespace tervane::gpu {

// Lane vectors pass only between the inline bodies here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using kinematics::hexl_element;
using kinematics::keep_increments;
using kinematics::set_identity;
using kinematics::tetl_element;

// Element e (from 0) of a family of N nodes and P points per element: geometry(x, first,
// with_f0) writes the points' volumes, inverses and F and gives the element's code; strain(fe,
// first) splits F (element-major in fe) and updates U, U^-1 (the module's old arrays, in place),
// R, the increments and the strains. An element the phase leaves keeps its last increments, or
// with zero_left (the cubic hexahedron's CPU rule) gets zero ones.
template <int N, int P, class Geometry, class Strain>
inline void points_element(std::int64_t e, const KinematicsArrays& a, bool geometry_when_rigid,
                           bool zero_left, const Geometry& geometry, const Strain& strain) {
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
            for (int k = 0; k < 9; ++k)
                a.rmat[9 * (first + q) + k] = k % 4 == 0 ? 1.0 : 0.0;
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
    for (std::int64_t k = 6 * first; k < 6 * (first + P); ++k) {
        a.umatNew[k] = a.umatOld[k];
        a.uinvNew[k] = a.uinvOld[k];
    }
}

// The raw increments of an element's points, for a family without a volumetric correction.
template <int P> inline void keep_raw_increments(const KinematicsArrays& a, std::int64_t first) {
    if (a.rawDeps)
        for (std::int64_t k = 6 * first; k < 6 * (first + P); ++k)
            a.rawDeps[k] = a.deps[k];
}

// The quadratic (N = 18, P = 9) and cubic (N = 40, P = 28) pentahedra: the family's element
// bodies; the cubic one's Jacobians are computed for rigid elements too.
template <int N, int P, class Tensor>
inline void prism_element(std::int64_t e, const KinematicsArrays& a,
                          const prism_kernels::Family& fam, const Tensor& tensor) {
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    points_element<N, P>(
        e, a, P == 28, false,
        [&](const double(*x)[3], std::int64_t first, bool with_f0) {
            const bool inverted = prism_kernels::defgrad_element<N, P>(
                fam, tensor, x, first, with_f0, cur, ref, a.volume, f, f0);
            return inverted && !a.startTime ? kErodeNegativeVolume : 0;
        },
        [&](const double* fe, std::int64_t first) {
            prism_kernels::strain_element<P>(fe, a.rmat + 9 * first, a.umatOld + 6 * first,
                                             a.uinvOld + 6 * first, a.strain + 6 * first,
                                             a.deps + 6 * first);
            keep_raw_increments<P>(a, first);
        });
}

// The quadratic and cubic tetrahedra and hexahedra and the linear pentahedron: the family's
// element bodies and its erosion rule (the linear pentahedron keeps a rejected point's element,
// the cubic hexahedron erodes after the start time only, and zeroes the increments of an
// element it rejects).
template <std::uint32_t Family>
inline void higher_element(std::int64_t e, const KinematicsArrays& a) {
    constexpr int N = Family == 3 ? 10 : Family == 4 ? 27 : Family == 5 ? 20 : Family == 6 ? 64 : 6;
    constexpr int P = Family == 3 ? 4 : Family == 4 ? 27 : Family == 5 ? 10 : Family == 6 ? 64 : 6;
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    const auto geometry = [&](const auto& x, std::int64_t first, bool with_f0) -> std::int32_t {
        bool rejected = false;
        if constexpr (Family == 3) {
            rejected = tetq_defgrad_element(x, first, with_f0, cur, ref, a.volume, a.volume, f, f0);
        } else if constexpr (Family == 4) {
            rejected = hexq_defgrad_element(hexq_tensor(), hexq_weight, x, first, with_f0, cur, ref,
                                            a.volume, a.inivol, f, f0);
        } else if constexpr (Family == 5) {
            rejected = tetc_defgrad_element(tetc_node_table(), tetc_point_weights, x, first,
                                            with_f0, cur, ref, a.volume, f, f0);
        } else if constexpr (Family == 6) {
            rejected = hexc_defgrad_element(hexc_tensor(), hexc_weight, x, first, with_f0,
                                            a.sizeFactors + 4 * e, cur, ref, a.volume, a.inivol, f,
                                            f0, a.esize[e]) &&
                       !a.startTime;
        } else {
            pril_defgrad_element(pril_node_table(), x, first, with_f0, cur, ref, a.volume, a.inivol,
                                 f, f0);
        }
        return rejected ? kErodeNegativeVolume : 0;
    };
    const auto strain = [&](const double* fe, std::int64_t first) {
        double* rmat = a.rmat + 9 * first;
        double* umat = a.umatOld + 6 * first;
        double* uinv = a.uinvOld + 6 * first;
        double* deps = a.deps + 6 * first;
        if constexpr (Family == 3 || Family == 7) {
            point_strain_increments(fe, rmat, umat, uinv, deps, 0, P);
            keep_raw_increments<P>(a, first);
            if constexpr (Family == 3)
                tetq_average_volumetric_increments(first, a.volume, a.inivol, a.deps, a.strain);
            else
                pril_uniform_volumetric_strain(first, a.volume, a.inivol, a.deps, a.strain);
        } else {
            points_strain_update<P>(0, fe, rmat, umat, uinv, a.strain + 6 * first, deps);
            keep_raw_increments<P>(a, first);
        }
    };
    points_element<N, P>(e, a, false, Family == 6, geometry, strain);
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
    switch (family) {
    case 1:
    case 2:
        return true; // the host-device launcher and the CUDA unit
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        return !cuda_launches();
    default:
        return false;
    }
}

void launch_upload_erosion_codes(const std::int32_t* hostFail, std::int32_t* codes,
                                 std::uint64_t elements) {
    if (hostFail && elements > 0)
        copy_host_to_device(elements, sizeof(std::int32_t), hostFail, codes, __FILE__, __LINE__);
}

void launch_strains_rotations(std::uint32_t family, const KinematicsArrays& a) {
    const auto count = static_cast<std::int64_t>(a.elements);
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (count > 0 && element_kinematics_built(family))
            cuda_launch::strains_rotations(family, a);
        check_kernel_launch("kernel_strains_rotations", __FILE__, __LINE__);
        return;
    }
#endif
    if (count > 0 && element_kinematics_built(family)) {
        const auto run = [&](std::int64_t from, std::int64_t to) {
            switch (family) {
            case 1:
                for (std::int64_t e = from; e < to; ++e)
                    tetl_element(e, a);
                break;
            case 2:
                hexl_elements(from, to, a);
                break;
            case 3:
                for (std::int64_t e = from; e < to; ++e)
                    higher_element<3>(e, a);
                break;
            case 4:
                for (std::int64_t e = from; e < to; ++e)
                    higher_element<4>(e, a);
                break;
            case 5:
                for (std::int64_t e = from; e < to; ++e)
                    higher_element<5>(e, a);
                break;
            case 6:
                for (std::int64_t e = from; e < to; ++e)
                    higher_element<6>(e, a);
                break;
            case 7:
                for (std::int64_t e = from; e < to; ++e)
                    higher_element<7>(e, a);
                break;
            case 8:
                for (std::int64_t e = from; e < to; ++e)
                    prism_element<18, 9>(e, a, priq_kernel_family(), priq_tensor());
                break;
            case 9:
                for (std::int64_t e = from; e < to; ++e)
                    prism_element<40, 28>(e, a, pric_kernel_family(), pric_tensor());
                break;
            default:
                break;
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
