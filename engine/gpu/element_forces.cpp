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
#include "gpu/force_key_index.hpp"
#include "gpu/host_launch.hpp"
#include "platform/gpu_runtime.hpp"

namespace tervane::gpu {

// Lane vectors pass only between the inline bodies here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Slot k of element e takes node k; an element owns slots_per_element slots from
// e x slots_per_element, those past its nodes are spare and keep their zeros.
inline void store_slots(const ForceArrays& a, std::int64_t e, int nodes, int slots_per_element,
                        const double* g, int node_stride, int comp_stride) {
    const std::int32_t* pos = a.slotPositions + slots_per_element * e;
    for (int n = 0; n < nodes; ++n) {
        double* out = a.slotForces + 3 * static_cast<std::int64_t>(pos[n]);
        for (int i = 0; i < 3; ++i)
            out[i] = -g[n * node_stride + i * comp_stride];
    }
}

inline void zero_slots(const ForceArrays& a, std::int64_t e, int nodes, int slots_per_element) {
    const std::int32_t* pos = a.slotPositions + slots_per_element * e;
    for (int n = 0; n < nodes; ++n) {
        double* out = a.slotForces + 3 * static_cast<std::int64_t>(pos[n]);
        out[0] = out[1] = out[2] = 0.0;
    }
}

inline bool passed_over(const ForceArrays& a, std::int64_t e) {
    return a.codes[e] > 0 || a.rigid[e] != 0;
}

template <int N> inline void hexl_element(std::int64_t e, const ForceArrays& a) {
    if (passed_over(a, e)) return zero_slots(a, e, 8, 8);
    double g[3][8];
    hexl_element_forces<N>(8 * e, a.volume, a.stress,
                           ComponentMajorLanes{a.inverse, static_cast<std::int64_t>(a.stride)},
                           a.rmat, g);
    store_slots(a, e, 8, 8, &g[0][0], 1, 8);
}

inline void tetl_element(std::int64_t e, const ForceArrays& a) {
    if (passed_over(a, e)) return zero_slots(a, e, 4, 4);
    double g[12];
    tetl_element_forces(e, a.volume, a.stress,
                        ConstComponentMajorView{a.inverse, static_cast<std::int64_t>(a.stride)},
                        a.rmat, g);
    store_slots(a, e, 4, 4, g, 3, 1);
}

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
    if constexpr (Family == 3) {
        run([&](std::int64_t e) {
            points_element<3, 10, 4>(e, a, [&](std::int64_t p0, const auto& inv, double* g) {
                tetq_element_forces(p0, v, s, inv, r, g);
            });
        });
    } else if constexpr (Family == 4) {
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
    } else if constexpr (Family == 7) {
        const double* blocks = pril_point_blocks();
        run([&](std::int64_t e) {
            points_element<7, 6, 6>(e, a, [&](std::int64_t p0, const auto& inv, double* g) {
                pril_element_forces(blocks, p0, v, s, inv, r, g);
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
    return family >= 1 && family <= 9 && !cuda_launches();
}

void launch_compute_forces(std::uint32_t family, const ForceArrays& a) {
    const auto count = static_cast<std::int64_t>(a.elements);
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
                family_elements<3>(from, to, a);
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
                family_elements<7>(from, to, a);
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
    host_launch(m, [&](std::uint64_t t) {
        const std::int32_t a = start[t], b = end[t];
        if (a == b) return;
        const std::uint64_t n = keys[a];
        // The slots go onto what the families before this one left, one after another: a node
        // shared across families gets the CPU force pass's single chain of subtractions.
        double x = nodal[3 * n], y = nodal[3 * n + 1], z = nodal[3 * n + 2];
        for (std::int32_t k = a; k < b; ++k) {
            const double* f = slotForces + 3 * static_cast<std::int64_t>(k);
            x += f[0];
            y += f[1];
            z += f[2];
        }
        nodal[3 * n] = x;
        nodal[3 * n + 1] = y;
        nodal[3 * n + 2] = z;
    });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_sum_forces", __FILE__, __LINE__);
}

} // namespace tervane::gpu
