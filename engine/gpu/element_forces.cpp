/*
 * Turns element stresses into nodal forces in two launches: the first writes each element's forces
 * into its slots, the second adds every node's slot range onto the nodal array. The slots are the
 * only link between them, so the force launch has to finish before the sums read them. With CUDA
 * built in, a run-time test picks the CUDA kernels; otherwise the same per-element bodies run on
 * host threads. When the nodal pointer is set, elements write to the nodes directly and bypass the
 * slots.
 */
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
using forces::tetl_element;

// Hands run either the whole range at once or the pieces smp_for cuts. Neighbouring elements add
// into the same node entries in direct mode, so splitting that range would race and change the
// order of the additions.
template <class Run> void over_elements(std::int64_t count, bool in_order, Run run) {
    if (in_order || host_device_worker())
        run(0, count);
    else
        smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) { run(from, to); });
}

} // namespace

// Both launch paths rely on this test: the host switch sends whatever is not 1 to 8 to its default
// case, so a number outside the range would otherwise run as family 9.
bool element_forces_built(std::uint32_t family) {
    // The host-device launcher and the CUDA unit.
    return family >= 1 && family <= 9;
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
        // A non-null nodal pointer selects direct mode and with it the single ordered pass.
        over_elements(count, a.nodal != nullptr, [&](std::int64_t from, std::int64_t to) {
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
                for (std::int64_t e = from; e < to; ++e)
                    forces::hexm_element<3>(e, a, hexq_tensor());
                break;
            case 5:
                // Lane width N only chooses between two forms: 1 stays 1, while 4 or 8 both give
                // 2.
                lanes_run([&]<int N>() {
                    const double* blocks = tetc_point_blocks();
                    for (std::int64_t e = from; e < to; ++e)
                        forces::tetc_element<N == 1 ? 1 : 2>(e, a, blocks);
                });
                break;
            case 6:
                for (std::int64_t e = from; e < to; ++e)
                    forces::hexm_element<4>(e, a, hexc_tensor());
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
                for (std::int64_t e = from; e < to; ++e)
                    forces::prism_element<18, 9>(e, a, priq_tensor());
                break;
            // Family 9: 40 nodes and 28 points, so element 2 reads its stresses from point 56.
            default:
                for (std::int64_t e = from; e < to; ++e)
                    forces::prism_element<40, 28>(e, a, pric_tensor());
                break;
            }
        });
        platform::host_device_note_launch();
    }
    // Also reached when there was nothing to launch.
    check_kernel_launch("kernel_compute_forces", __FILE__, __LINE__);
}

// Adds to nodal without clearing it, so earlier families' forces stay in. With start 4 and end 7,
// slots 4, 5 and 6 go onto node keys[4]; an empty range leaves its node untouched.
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
