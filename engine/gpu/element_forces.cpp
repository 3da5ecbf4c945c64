#include "gpu/element_forces.hpp"

#include "core/gpu_errors.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "elements/hexc.hpp"
#include "elements/hexl_bodies.hpp"
#include "elements/hexq.hpp"
#include "elements/higher_force_bodies.hpp"
#include "elements/pric.hpp"
#include "elements/pril.hpp"
#include "elements/priq.hpp"
#include "elements/prism_kernels.hpp"
#include "elements/tetc.hpp"
#include "elements/tetl_bodies.hpp"
#include "gpu/element_forces_bodies.hpp"
#include "gpu/force_key_index.hpp"
#include "gpu/host_launch.hpp"
#include "platform/gpu_runtime.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#endif

namespace tervane::gpu {

// Lane vectors pass only between the inline bodies here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using forces::hexl_element;
using forces::passed_over;
using forces::store_slots;
using forces::tetl_element;
using forces::zero_slots;

// An element of a family with N nodes and P points (families 3 to 9): body(p0, inverse, g)
// writes its N nodal forces, node by node, with the sign of a reaction.
template <std::uint32_t Family, int N, int P, class Body>
inline void points_element(std::int64_t e, const ForceArrays& a, const Body& body) {
    const int slots = force_slots_per_point(static_cast<std::int32_t>(Family)) * P;
    if (passed_over(a, e)) return zero_slots(a, e, N, slots);
    double g[3 * N];
    body(P * e, ConstComponentMajorView{a.inverse, static_cast<std::int64_t>(a.stride)}, g);
    store_slots(a, e, N, slots, g, 3, 1);
}

template <std::uint32_t Family>
void family_elements(std::int64_t from, std::int64_t to, const ForceArrays& a) {
    const auto run = [&](const auto& element) {
        for (std::int64_t e = from; e < to; ++e)
            element(e);
    };
    const double* v = a.volume;
    const double* s = a.stress;
    const double* r = a.rmat;
    if constexpr (Family == 4) {
        const TensorHex<3>& t = hexq_tensor();
        run([&](std::int64_t e) {
            points_element<4, 27, 27>(e, a, [&](std::int64_t p0, const auto& inv, double* g) {
                hexm_element_forces(t, p0, v, s, inv, r, g);
            });
        });
    } else if constexpr (Family == 5) {
        const double* blocks = tetc_point_blocks();
        run([&](std::int64_t e) {
            points_element<5, 20, 10>(e, a, [&](std::int64_t p0, const auto& inv, double* g) {
                tetc_element_forces(blocks, p0, v, s, inv, r, g);
            });
        });
    } else if constexpr (Family == 6) {
        const TensorHex<4>& t = hexc_tensor();
        run([&](std::int64_t e) {
            points_element<6, 64, 64>(e, a, [&](std::int64_t p0, const auto& inv, double* g) {
                hexm_element_forces(t, p0, v, s, inv, r, g);
            });
        });
    } else if constexpr (Family == 8) {
        const auto& t = priq_tensor();
        run([&](std::int64_t e) {
            points_element<8, 18, 9>(e, a, [&](std::int64_t p0, const auto& inv, double* g) {
                prism_kernels::element_forces<18, 9>(t, p0, v, s, inv, r, g);
            });
        });
    } else {
        const auto& t = pric_tensor();
        run([&](std::int64_t e) {
            points_element<9, 40, 28>(e, a, [&](std::int64_t p0, const auto& inv, double* g) {
                prism_kernels::element_forces<40, 28>(t, p0, v, s, inv, r, g);
            });
        });
    }
}

template <class Run> void over_elements(std::int64_t count, Run run) {
    if (host_device_worker())
        run(0, count);
    else
        smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) { run(from, to); });
}

} // namespace

bool element_forces_built(std::uint32_t family) {
    // Families 1 to 3 and 7 have a CUDA launch too.
    return family >= 1 && family <= 9 && (family <= 3 || family == 7 || !cuda_launches());
}

void launch_compute_forces(std::uint32_t family, const ForceArrays& a) {
    const auto count = static_cast<std::int64_t>(a.elements);
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (count > 0 && element_forces_built(family)) cuda_launch::compute_forces(family, a);
        check_kernel_launch("kernel_compute_forces", __FILE__, __LINE__);
        return;
    }
#endif
    if (count > 0 && element_forces_built(family)) {
        over_elements(count, [&](std::int64_t from, std::int64_t to) {
            switch (family) {
            case 1:
                for (std::int64_t e = from; e < to; ++e)
                    tetl_element(e, a);
                break;
            case 2:
                lanes_run([&]<int N>() {
                    for (std::int64_t e = from; e < to; ++e)
                        hexl_element<N>(e, a);
                });
                break;
            case 3:
                for (std::int64_t e = from; e < to; ++e)
                    forces::tetq_element(e, a);
                break;
            case 4:
                family_elements<4>(from, to, a);
                break;
            case 5:
                family_elements<5>(from, to, a);
                break;
            case 6:
                family_elements<6>(from, to, a);
                break;
            case 7:
                // The one-lane sums at width 1: the form a device thread runs.
                lanes_run([&]<int N>() {
                    const double* blocks = pril_point_blocks();
                    for (std::int64_t e = from; e < to; ++e)
                        forces::pril_element<N == 1 ? 1 : 2>(e, a, blocks);
                });
                break;
            case 8:
                family_elements<8>(from, to, a);
                break;
            default:
                family_elements<9>(from, to, a);
                break;
            }
        });
        platform::host_device_note_launch();
    }
    check_kernel_launch("kernel_compute_forces", __FILE__, __LINE__);
}

void launch_sum_forces(const std::int32_t* start, const std::int32_t* end,
                       const std::uint32_t* keys, const double* slotForces, double* nodal,
                       std::uint64_t m) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (m > 0) cuda_launch::sum_forces(start, end, keys, slotForces, nodal, m);
        check_kernel_launch("kernel_sum_forces", __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(m,
                [&](std::uint64_t t) { forces::sum_node(t, start, end, keys, slotForces, nodal); });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_sum_forces", __FILE__, __LINE__);
}

} // namespace tervane::gpu
