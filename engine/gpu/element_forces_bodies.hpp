#pragma once
// The per-element force skeletons of the linear tetrahedron and hexahedron and the quadratic
// tetrahedron and the per-node slot sum, host and device callable: the host-device launchers run
// them on the *SMP threads, the CUDA unit (gpu/cuda/kernel_compute_forces.cu) one element or node
// per thread. Both read the module's arrays through the plain record ForceArrays and call the
// families' own force bodies, so a host device gives the CPU force pass's bits.

#include "core/device_callable.hpp"
#include "elements/hexl_bodies.hpp"
#include "elements/higher_force_bodies.hpp"
#include "elements/point_views.hpp"
#include "elements/prism_bodies.hpp"
#include "elements/tetl_bodies.hpp"
#include "gpu/element_forces.hpp"
#include "gpu/force_key_index.hpp"

#include <cstdint>

namespace tervane::gpu::forces {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Slot k of element e takes node k; an element owns slots_per_element slots from
// e x slots_per_element, those past its nodes are spare and keep their zeros.
TV_HD inline void store_slots(const ForceArrays& a, std::int64_t e, int nodes,
                              int slots_per_element, const double* g, int node_stride,
                              int comp_stride) {
    if (a.nodal) {
        const std::int32_t* node = a.connectivity + nodes * e;
        for (int n = 0; n < nodes; ++n) {
            double* out = a.nodal + 3 * static_cast<std::int64_t>(node[n] - 1);
            for (int i = 0; i < 3; ++i)
                out[i] += -g[n * node_stride + i * comp_stride];
        }
        return;
    }
    const std::int32_t* pos = a.slotPositions + slots_per_element * e;
    for (int n = 0; n < nodes; ++n) {
        double* out = a.slotForces + 3 * static_cast<std::int64_t>(pos[n]);
        for (int i = 0; i < 3; ++i)
            out[i] = -g[n * node_stride + i * comp_stride];
    }
}

TV_HD inline void zero_slots(const ForceArrays& a, std::int64_t e, int nodes,
                             int slots_per_element) {
    if (a.nodal) {
        // The zeros the node sums would add (a zero sum of -0 becomes +0).
        const std::int32_t* node = a.connectivity + nodes * e;
        for (int n = 0; n < nodes; ++n) {
            double* out = a.nodal + 3 * static_cast<std::int64_t>(node[n] - 1);
            for (int i = 0; i < 3; ++i)
                out[i] += 0.0;
        }
        return;
    }
    const std::int32_t* pos = a.slotPositions + slots_per_element * e;
    for (int n = 0; n < nodes; ++n) {
        double* out = a.slotForces + 3 * static_cast<std::int64_t>(pos[n]);
        out[0] = out[1] = out[2] = 0.0;
    }
}

TV_HD inline bool passed_over(const ForceArrays& a, std::int64_t e) {
    return a.codes[e] > 0 || a.rigid[e] != 0;
}

template <int N> TV_HD inline void hexl_element(std::int64_t e, const ForceArrays& a) {
    if (passed_over(a, e)) return zero_slots(a, e, 8, 8);
    double g[3][8];
    hexl_element_forces<N>(8 * e, a.volume, a.stress,
                           ComponentMajorLanes{a.inverse, static_cast<std::int64_t>(a.stride)},
                           a.rmat, g);
    store_slots(a, e, 8, 8, &g[0][0], 1, 8);
}

TV_HD inline void tetl_element(std::int64_t e, const ForceArrays& a) {
    if (passed_over(a, e)) return zero_slots(a, e, 4, 4);
    double g[12];
    tetl_element_forces(e, a.volume, a.stress,
                        ConstComponentMajorView{a.inverse, static_cast<std::int64_t>(a.stride)},
                        a.rmat, g);
    store_slots(a, e, 4, 4, g, 3, 1);
}

// Element e (from 0) of the quadratic tetrahedron: ten nodes, three slots per point (the last
// two spare).
TV_HD inline void tetq_element(std::int64_t e, const ForceArrays& a) {
    const int slots = force_slots_per_point(3) * 4;
    if (passed_over(a, e)) return zero_slots(a, e, 10, slots);
    double g[30];
    tetq_element_forces(4 * e, a.volume, a.stress,
                        ConstComponentMajorView{a.inverse, static_cast<std::int64_t>(a.stride)},
                        a.rmat, g);
    store_slots(a, e, 10, slots, g, 3, 1);
}

// Element e (from 0) of the quadratic (M = 3, family 4) or cubic (M = 4, family 6) hexahedron:
// one slot per node; tensor is the family's on the caller's side.
template <int M>
TV_HD inline void hexm_element(std::int64_t e, const ForceArrays& a, const TensorHex<M>& tensor) {
    constexpr int N = M * M * M;
    const int slots = force_slots_per_point(M == 3 ? 4 : 6) * N;
    if (passed_over(a, e)) return zero_slots(a, e, N, slots);
    double g[3 * N];
    hexm_element_forces(tensor, N * e, a.volume, a.stress,
                        ConstComponentMajorView{a.inverse, static_cast<std::int64_t>(a.stride)},
                        a.rmat, g);
    store_slots(a, e, N, slots, g, 3, 1);
}

// Element e (from 0) of the quadratic (N = 18, P = 9, family 8) or cubic (N = 40, P = 28,
// family 9) pentahedron: two slots per point; tensor is the family's on the caller's side.
template <int N, int P, class Tensor>
TV_HD inline void prism_element(std::int64_t e, const ForceArrays& a, const Tensor& tensor) {
    const int slots = force_slots_per_point(P == 9 ? 8 : 9) * P;
    if (passed_over(a, e)) return zero_slots(a, e, N, slots);
    double g[3 * N];
    prism_kernels::element_forces<N, P>(
        tensor, P * e, a.volume, a.stress,
        ConstComponentMajorView{a.inverse, static_cast<std::int64_t>(a.stride)}, a.rmat, g);
    store_slots(a, e, N, slots, g, 3, 1);
}

// Element e (from 0) of the cubic tetrahedron: twenty nodes, two slots per point. point_blocks
// is the family's (point, L_m, node) table on the caller's side; W the width of its sums (1 on
// a device).
template <int W>
TV_HD inline void tetc_element(std::int64_t e, const ForceArrays& a, const double* point_blocks) {
    const int slots = force_slots_per_point(5) * 10;
    if (passed_over(a, e)) return zero_slots(a, e, 20, slots);
    double g[60];
    tetc_element_forces<W>(point_blocks, 10 * e, a.volume, a.stress,
                           ConstComponentMajorView{a.inverse, static_cast<std::int64_t>(a.stride)},
                           a.rmat, g);
    store_slots(a, e, 20, slots, g, 3, 1);
}

// Element e (from 0) of the linear pentahedron: six nodes, one slot per node. point_blocks is
// the family's (point, direction, node) table on the caller's side; W the width of its sums
// (1 on a device).
template <int W>
TV_HD inline void pril_element(std::int64_t e, const ForceArrays& a, const double* point_blocks) {
    const int slots = force_slots_per_point(7) * 6;
    if (passed_over(a, e)) return zero_slots(a, e, 6, slots);
    double g[18];
    pril_element_forces<W>(point_blocks, 6 * e, a.volume, a.stress,
                           ConstComponentMajorView{a.inverse, static_cast<std::int64_t>(a.stride)},
                           a.rmat, g);
    store_slots(a, e, 6, slots, g, 3, 1);
}

// Node t's slots [start, end) added in sorted order onto what the families before this one
// left, one after another: a node shared across families gets the CPU force pass's single
// chain of subtractions.
TV_HD inline void sum_node(std::uint64_t t, const std::int32_t* start, const std::int32_t* end,
                           const std::uint32_t* keys, const double* slotForces, double* nodal) {
    const std::int32_t a = start[t], b = end[t];
    if (a == b) return;
    const std::uint64_t n = keys[a];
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
}

#pragma GCC diagnostic pop

} // namespace tervane::gpu::forces
