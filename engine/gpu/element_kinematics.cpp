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
using kinematics::keep_raw_increments;
using kinematics::points_element;
using kinematics::tetl_element;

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

// The cubic tetrahedron and the quadratic and cubic hexahedra: the family's element bodies and
// its erosion rule (the cubic hexahedron erodes after the start time only, and zeroes the
// increments of an element it rejects).
template <std::uint32_t Family>
inline void higher_element(std::int64_t e, const KinematicsArrays& a) {
    constexpr int N = Family == 4 ? 27 : Family == 5 ? 20 : 64;
    constexpr int P = Family == 4 ? 27 : Family == 5 ? 10 : 64;
    const auto s = static_cast<std::int64_t>(a.stride);
    const ComponentMajorView cur{a.inverse, s}, f{a.fmat, s};
    const ConstComponentMajorView ref{a.refInverse, s}, f0{a.fmat0, s};
    const auto geometry = [&](const auto& x, std::int64_t first, bool with_f0) -> std::int32_t {
        bool rejected = false;
        if constexpr (Family == 4) {
            rejected = hexq_defgrad_element(hexq_tensor(), hexq_weight, x, first, with_f0, cur, ref,
                                            a.volume, a.inivol, f, f0);
        } else if constexpr (Family == 5) {
            rejected = tetc_defgrad_element(tetc_node_table(), tetc_point_weights, x, first,
                                            with_f0, cur, ref, a.volume, f, f0);
        } else {
            rejected = hexc_defgrad_element(hexc_tensor(), hexc_weight, x, first, with_f0,
                                            a.sizeFactors + 4 * e, cur, ref, a.volume, a.inivol, f,
                                            f0, a.esize[e]) &&
                       !a.startTime;
        }
        return rejected ? kErodeNegativeVolume : 0;
    };
    const auto strain = [&](const double* fe, std::int64_t first) {
        double* rmat = a.rmat + 9 * first;
        double* umat = a.umatOld + 6 * first;
        double* uinv = a.uinvOld + 6 * first;
        double* deps = a.deps + 6 * first;
        points_strain_update<P>(0, fe, rmat, umat, uinv, a.strain + 6 * first, deps);
        keep_raw_increments<P>(a, first);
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
    case 3:
    case 7:
        return true; // the host-device launcher and the CUDA unit
    case 4:
    case 5:
    case 6:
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
                    kinematics::tetq_element(e, a);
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
                // The one-lane sums at width 1: the form a device thread runs.
                lanes_run([&]<int N>() {
                    const double* table = pril_node_table();
                    for (std::int64_t e = from; e < to; ++e)
                        kinematics::pril_element<N == 1 ? 1 : 2>(e, a, table);
                });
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
