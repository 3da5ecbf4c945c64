#include "gpu/element_forces.hpp"

#include "core/gpu_errors.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "elements/hexl_bodies.hpp"
#include "elements/tetl_bodies.hpp"
#include "gpu/host_launch.hpp"
#include "platform/gpu_runtime.hpp"

namespace tervane::gpu {

// Lane vectors pass only between the inline bodies here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Slot k of element e takes node k: the linear families have one slot per node in node order.
inline void store_slots(const ForceArrays& a, std::int64_t e, int nodes, const double* g,
                        int node_stride, int comp_stride) {
    const std::int32_t* pos = a.slotPositions + nodes * e;
    for (int n = 0; n < nodes; ++n) {
        double* out = a.slotForces + 3 * static_cast<std::int64_t>(pos[n]);
        for (int i = 0; i < 3; ++i)
            out[i] = -g[n * node_stride + i * comp_stride];
    }
}

inline void zero_slots(const ForceArrays& a, std::int64_t e, int nodes) {
    const std::int32_t* pos = a.slotPositions + nodes * e;
    for (int n = 0; n < nodes; ++n) {
        double* out = a.slotForces + 3 * static_cast<std::int64_t>(pos[n]);
        out[0] = out[1] = out[2] = 0.0;
    }
}

template <int N> inline void hexl_element(std::int64_t e, const ForceArrays& a) {
    if (a.codes[e] > 0 || a.rigid[e] != 0) {
        zero_slots(a, e, 8);
        return;
    }
    double g[3][8];
    hexl_element_forces<N>(8 * e, a.volume, a.stress,
                           ComponentMajorLanes{a.inverse, static_cast<std::int64_t>(a.stride)},
                           a.rmat, g);
    store_slots(a, e, 8, &g[0][0], 1, 8);
}

inline void tetl_element(std::int64_t e, const ForceArrays& a) {
    if (a.codes[e] > 0 || a.rigid[e] != 0) {
        zero_slots(a, e, 4);
        return;
    }
    double g[12];
    tetl_element_forces(e, a.volume, a.stress,
                        ConstComponentMajorView{a.inverse, static_cast<std::int64_t>(a.stride)},
                        a.rmat, g);
    store_slots(a, e, 4, g, 3, 1);
}

template <class Run> void over_elements(std::int64_t count, Run run) {
    if (host_device_worker())
        run(0, count);
    else
        smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) { run(from, to); });
}

} // namespace

bool element_forces_built(std::uint32_t family) {
    return (family == 1 || family == 2) && !cuda_launches();
}

void launch_compute_forces(std::uint32_t family, const ForceArrays& a) {
    const auto count = static_cast<std::int64_t>(a.elements);
    if (count > 0 && (family == 1 || family == 2)) {
        over_elements(count, [&](std::int64_t from, std::int64_t to) {
            if (family == 2) {
                lanes_run([&]<int N>() {
                    for (std::int64_t e = from; e < to; ++e)
                        hexl_element<N>(e, a);
                });
            } else {
                for (std::int64_t e = from; e < to; ++e)
                    tetl_element(e, a);
            }
        });
        platform::host_device_note_launch();
    }
    check_kernel_launch("kernel_compute_forces", __FILE__, __LINE__);
}

void launch_sum_forces(const std::int32_t* start, const std::int32_t* end,
                       const std::uint32_t* keys, const double* slotForces, double* nodal,
                       std::uint64_t m) {
    host_launch(m, [&](std::uint64_t t) {
        const std::int32_t a = start[t], b = end[t];
        if (a == b) return;
        const std::uint64_t n = keys[a];
        double x = 0.0, y = 0.0, z = 0.0;
        for (std::int32_t k = a; k < b; ++k) {
            const double* f = slotForces + 3 * static_cast<std::int64_t>(k);
            x += f[0];
            y += f[1];
            z += f[2];
        }
        nodal[3 * n] += x;
        nodal[3 * n + 1] += y;
        nodal[3 * n + 2] += z;
    });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_sum_forces", __FILE__, __LINE__);
}

} // namespace tervane::gpu
