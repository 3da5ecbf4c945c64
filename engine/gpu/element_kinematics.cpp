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

#include <algorithm>

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#endif

namespace tervane::gpu {

// Lane vectors pass only between the inline bodies here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using kinematics::tetl_element;

// Elements [from, to) at the run's lane width, in blocks: the block's Jacobians, inverses,
// volumes and F, then its strain steps. One element's steps together go through some 36 arrays
// at once (27 of them component rows), more than a host core's caches and prefetchers follow
// well; the strain step reads F's rows back and goes through 8 arrays of records. What the
// geometry leaves for the strain step (the block's F, 36 KiB) is still in the core's caches
// when it reads it. The steps run at the widths of the CPU passes they repeat (on a CPU whose
// widest width is 8, the strain step runs at 4, where it is faster).
//
// At eight lanes one set is an element's eight points, whose J stays in registers for its F
// (measured faster there). Narrower sets keep the block's J aside (36 KiB) and form F a column
// at a time: 3 rows of the reference inverse in and 3 of F out at once instead of 9 and 9 (an
// element with F0 takes its 9, 9 and 9 whole in the first).
constexpr std::int64_t kHexlBlock = 64;

template <int N>
void hexl_block_geometry(std::int64_t e0, std::int64_t e1, const KinematicsArrays& a,
                         bool* strains) {
    if constexpr (N == 8) {
        for (std::int64_t e = e0; e < e1; ++e)
            strains[e - e0] = kinematics::hexl_element_geometry<N>(e, a);
    } else {
        constexpr int kSets = 8 / N;
        Lanes<N> jacobian[kHexlBlock][kSets][9];
        bool pending[kHexlBlock][kSets];
        for (std::int64_t e = e0; e < e1; ++e) {
            bool* wait = pending[e - e0];
            Lanes<N>(*j)[9] = jacobian[e - e0];
            for (int b = 0; b < kSets; ++b)
                wait[b] = false;
            strains[e - e0] =
                kinematics::hexl_element_jacobians<N>(e, a, [&](int b, const Lanes<N>* jb) {
                    for (int k = 0; k < 9; ++k)
                        j[b][k] = jb[k];
                    wait[b] = true;
                });
        }
        for (int c = 0; c < 3; ++c)
            for (std::int64_t e = e0; e < e1; ++e) {
                const bool whole = a.inifmatFlag[e] == 1;
                if (whole && c > 0) continue;
                for (int b = 0; b < kSets; ++b)
                    if (pending[e - e0][b]) {
                        if (whole)
                            kinematics::hexl_element_fmat<N>(e, b, jacobian[e - e0][b], a);
                        else
                            kinematics::hexl_element_fmat_column<N>(e, b, c, jacobian[e - e0][b],
                                                                    a);
                    }
            }
    }
}

void hexl_elements(std::int64_t from, std::int64_t to, const KinematicsArrays& a) {
    bool strains[kHexlBlock];
    for (std::int64_t e0 = from; e0 < to; e0 += kHexlBlock) {
        const std::int64_t e1 = std::min(to, e0 + kHexlBlock);
        lanes_run(LaneKernel::HexDefgrad,
                  [&]<int N>() { hexl_block_geometry<N>(e0, e1, a, strains); });
        lanes_run(LaneKernel::HexStrain, [&]<int N>() {
            for (std::int64_t e = e0; e < e1; ++e)
                if (strains[e - e0]) kinematics::hexl_element_strain<N>(e, a);
        });
    }
}

} // namespace

bool element_kinematics_built(std::uint32_t family) {
    switch (family) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        return true; // the host-device launcher and the CUDA unit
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
                // One point at a time at width 1: the form a device thread runs.
                lanes_run([&]<int N>() {
                    const auto& tensor = hexq_tensor();
                    for (std::int64_t e = from; e < to; ++e)
                        kinematics::hexq_element<N == 1 ? 1 : 8>(e, a, tensor, hexq_weight);
                });
                break;
            case 5:
                lanes_run([&]<int N>() {
                    const double* table = tetc_node_table();
                    for (std::int64_t e = from; e < to; ++e)
                        kinematics::tetc_element<N == 1 ? 1 : 2>(e, a, table, tetc_point_weights);
                });
                break;
            case 6:
                // One point at a time at width 1: the form a device thread runs.
                lanes_run([&]<int N>() {
                    const auto& tensor = hexc_tensor();
                    for (std::int64_t e = from; e < to; ++e)
                        kinematics::hexc_element<N == 1 ? 1 : 8>(e, a, tensor, hexc_weight);
                });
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
                // One point at a time at width 1: the form a device thread runs.
                lanes_run([&]<int N>() {
                    const double* weight = priq_kernel_family().weight;
                    for (std::int64_t e = from; e < to; ++e)
                        kinematics::prism_element<18, 9, N == 1 ? 1 : 8>(e, a, weight,
                                                                         priq_tensor());
                });
                break;
            case 9:
                lanes_run([&]<int N>() {
                    const double* weight = pric_kernel_family().weight;
                    for (std::int64_t e = from; e < to; ++e)
                        kinematics::prism_element<40, 28, N == 1 ? 1 : 8>(e, a, weight,
                                                                          pric_tensor());
                });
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
