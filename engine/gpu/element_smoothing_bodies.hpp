#pragma once
// The per-item bodies of an element module's pressure smoothing, over plain records that hold
// device addresses: the corner keys, the corner index ranges, each node's sum of its corners'
// traces, each node's average and each element's interpolation. The host-device launchers and the
// CUDA unit run the same bodies, so a host device gives the host smoothing's bits.

#include "core/device_callable.hpp"
#include "gpu/node_index.hpp"
#include "particles/pressure_smoothing.hpp"

#include <cstdint>

namespace tervane::gpu {

// The corner index: corner slot t = e K + j keys node j of element e (connectivity stride N).
struct SmoothingIndexArrays {
    std::uint64_t slots = 0;                // K per element times the elements
    std::uint32_t cornersPerElement = 0;    // K
    std::uint32_t nodesPerElement = 0;      // N
    std::uint32_t lastNode = 0;             // M - 1
    const std::int32_t* connectivity = nullptr;
    std::uint32_t* keys = nullptr;
    std::uint32_t* values = nullptr;
    std::uint32_t* start = nullptr;
    std::uint32_t* end = nullptr;
    std::uint32_t* positions = nullptr;
};

// The node sums of the first pass.
struct SmoothingSumArrays {
    std::uint64_t nodes = 0;
    std::uint32_t cornersPerElement = 0; // K
    std::uint32_t points = 0;            // P
    std::int32_t cornerPoint[8] = {};    // point (from 1) whose trace corner j hands its node
    std::int32_t parts = 0;              // entries of give
    const std::uint32_t* start = nullptr;
    const std::uint32_t* end = nullptr;
    const std::uint32_t* slots = nullptr; // sorted corner slots
    const std::int32_t* part = nullptr;   // per element
    const std::int32_t* give = nullptr;   // per part: its elements give their traces
    const double* stress = nullptr;
    double* sums = nullptr;
    std::int32_t* counts = nullptr;
};

// The nodal average of the second pass: (pressure, count) per node from the summed vectors.
// With node splitting, master gives each node the node that answers for it (from 1, 0 for
// itself) and a master's split nodes (from 0, ascending) lie in splitNodes from splitStart[m]
// to splitStart[m + 1]; no master has a master itself.
struct SmoothingAverageArrays {
    std::uint64_t nodes = 0;
    const double* sums = nullptr;
    const std::int32_t* counts = nullptr;
    double* nodal = nullptr;
    const std::int32_t* master = nullptr; // null without splitting
    const std::uint32_t* splitStart = nullptr;
    const std::uint32_t* splitNodes = nullptr;
};

// One receiving block's interpolation of the second pass.
struct SmoothingApplyArrays {
    std::uint64_t elements = 0, first = 0;
    std::uint32_t nodesPerElement = 0; // N
    std::int32_t points = 0, corners = 0, stride = 0, take = 0;
    const std::int32_t* connectivity = nullptr;
    const double* nodal = nullptr;   // (pressure, count) per node
    const double* weights = nullptr; // 8 corner weights per point
    double* history = nullptr;       // the block's, from its first element
};

namespace smoothing {

TV_HD inline void corner_key(std::uint64_t t, const SmoothingIndexArrays& a) {
    const std::uint64_t K = a.cornersPerElement;
    const std::int32_t n = a.connectivity[(t / K) * a.nodesPerElement + t % K];
    const auto node = static_cast<std::uint32_t>(n - 1);
    a.keys[t] = n < 1 ? 0u : (node < a.lastNode ? node : a.lastNode);
    a.values[t] = static_cast<std::uint32_t>(t);
}

TV_HD inline void corner_range(std::uint64_t i, const SmoothingIndexArrays& a) {
    find_key_range(i, a.start, a.end, a.keys, a.slots);
    a.positions[a.values[i]] = static_cast<std::uint32_t>(i);
}

// Node n adds its corners' traces one after another in sorted (element, corner) order.
TV_HD inline void sum_node(std::uint64_t n, const SmoothingSumArrays& a) {
    for (std::uint32_t i = a.start[n]; i < a.end[n]; ++i) {
        const std::uint64_t e = a.slots[i] / a.cornersPerElement;
        const std::int32_t p = a.part[e];
        if (p < 1 || p >= a.parts || a.give[p] == 0) continue;
        const std::uint32_t j = a.slots[i] % a.cornersPerElement;
        a.sums[n] += psmooth_point_trace(a.stress + 6 * std::uint64_t{a.points} * e,
                                         a.cornerPoint[j]);
        a.counts[n] += 1;
    }
}

// Node n's pressure, with the host average's arithmetic; the count is kept beside it. A split
// node takes its master's: the master's own sum, then its split nodes' in node order, as the
// host average adds them.
TV_HD inline void average_node(std::uint64_t n, const SmoothingAverageArrays& a) {
    std::uint64_t k = n;
    if (a.master != nullptr && a.master[n] > 0) k = static_cast<std::uint64_t>(a.master[n] - 1);
    double sum = a.sums[k];
    double count = static_cast<double>(a.counts[k]);
    if (a.master != nullptr)
        for (std::uint32_t i = a.splitStart[k]; i < a.splitStart[k + 1]; ++i) {
            sum += a.sums[a.splitNodes[i]];
            count += static_cast<double>(a.counts[a.splitNodes[i]]);
        }
    a.nodal[2 * n] = psmooth_node_pressure(sum, count);
    a.nodal[2 * n + 1] = count;
}

// Element k of the block takes its corners' nodal pressures at every point.
TV_HD inline void apply_element(std::uint64_t k, const SmoothingApplyArrays& a) {
    const std::int32_t* en = a.connectivity + (a.first + k) * a.nodesPerElement;
    double p[8];
    for (std::int32_t j = 0; j < a.corners; ++j)
        p[j] = a.nodal[2 * static_cast<std::int64_t>(en[j] - 1)];
    psmooth_interpolate(a.weights, p, a.points, a.corners,
                        a.history + static_cast<std::int64_t>(k) * a.points * a.stride, a.stride,
                        a.take);
}

} // namespace smoothing

// Launchers: host devices run the bodies on the *SMP threads, the CUDA backend one item per
// thread. Each checks its launch.
void launch_smoothing_keys(const SmoothingIndexArrays& a);
void launch_smoothing_ranges(const SmoothingIndexArrays& a);
void launch_smoothing_sums(const SmoothingSumArrays& a);
void launch_smoothing_average(const SmoothingAverageArrays& a);
void launch_smoothing_apply(const SmoothingApplyArrays& a);

} // namespace tervane::gpu
