// The two nodal pressure smoothing passes of an element module. The bodies are the host
// smoothing's own (a corner's trace, a node's average, an element's interpolation), so that a
// host device gives the host's numbers: a node adds its corners' traces one after another in
// family, element and corner order, as the host loop does.
#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "core/named_arrays.hpp"
#include "gpu/device_sort.hpp"
#include "gpu/element_processing.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/node_index.hpp"
#include "model/element_connectivity.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "particles/pressure_smoothing.hpp"
#include "platform/gpu_runtime.hpp"

#include <algorithm>

namespace tervane::gpu {

bool ElementProcessingModule::smoothing() const {
    const bool tetrahedra = family_ == 1 || family_ == 3 || family_ == 5;
    return allocated_ && record_.hasArrays() && E_ != 0 && !tetrahedra && buffers_.nodeForces &&
           buffers_.nodeIntResults;
}

// Corner slot t = e K + j keys node j of element e (connectivity stride N: the quadratic and
// cubic pentahedra have more nodes than points); sorted stably by node, so a node meets its
// corners in element order.
void ElementProcessingModule::buildSmoothingIndex() {
    const auto K = static_cast<std::uint64_t>(smoothing_slots_per_element(family_));
    std::fill_n(smoothStart_, M_, 0u);
    std::fill_n(smoothEnd_, M_, 0u);
    const std::int32_t* const connectivity = connectivity_;
    std::uint32_t* const keys = smoothKeys_;
    std::uint32_t* const values = smoothValues_;
    const std::uint64_t N = N_;
    const auto last = static_cast<std::uint32_t>(M_ - 1);
    host_launch(K_, [&](std::uint64_t t) {
        const std::int32_t n = connectivity[(t / K) * N + t % K];
        keys[t] = n < 1 ? 0u : std::min(static_cast<std::uint32_t>(n - 1), last);
        values[t] = static_cast<std::uint32_t>(t);
    });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_set_index", __FILE__, __LINE__);
    smart_sort(smoothKeys_, smoothValues_, K_, cache_, nullptr);
    std::uint32_t* const start = smoothStart_;
    std::uint32_t* const end = smoothEnd_;
    std::uint32_t* const positions = smoothPositions_;
    const std::uint64_t count = K_;
    host_launch(count, [&](std::uint64_t i) {
        find_key_range(i, start, end, keys, count);
        positions[values[i]] = static_cast<std::uint32_t>(i);
    });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_find_node_start", __FILE__, __LINE__);
    smoothIndexBuilt_ = true;
}

void ElementProcessingModule::smoothPressureAccumulate(std::int32_t reindex) {
    if (!smoothing()) return;
    if (bound_) set_device(device_.deviceIndex);
    if (!smoothIndexBuilt_ || reindex > 0) buildSmoothingIndex();
    // Which parts give their traces, from the parts' materials.
    smoothGive_.assign(static_cast<std::size_t>(std::max(part_total, 0)) + 1, 0);
    for (std::int32_t p = 1; p <= part_total; ++p)
        smoothGive_[static_cast<std::size_t>(p)] = psmooth_part_role(p, nullptr).give;
    const auto K = static_cast<std::uint64_t>(smoothing_slots_per_element(family_));
    const std::uint64_t P = P_;
    const auto family = static_cast<std::int32_t>(family_);
    const std::uint32_t* const start = smoothStart_;
    const std::uint32_t* const end = smoothEnd_;
    const std::uint32_t* const slots = smoothValues_;
    const std::int32_t* const part = partHost_.data();
    const std::int32_t* const give = smoothGive_.data();
    const auto parts = static_cast<std::int32_t>(smoothGive_.size());
    const double* const stress = stress_a_;
    double* const sums = buffers_.nodeForces;
    std::int32_t* const counts = buffers_.nodeIntResults;
    host_launch(M_, [&](std::uint64_t n) {
        for (std::uint32_t i = start[n]; i < end[n]; ++i) {
            const std::uint64_t e = slots[i] / K;
            const std::int32_t p = part[e];
            if (p < 1 || p >= parts || give[p] == 0) continue;
            const auto j = static_cast<std::int32_t>(slots[i] % K) + 1;
            sums[n] += psmooth_corner_trace(stress + 6 * P * e, family, j);
            counts[n] += 1;
        }
    });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_sum_node_pressure", __FILE__, __LINE__);
}

void ElementProcessingModule::smoothPressureApply() {
    if (!smoothing() || !history_) return;
    if (bound_) set_device(device_.deviceIndex);
    const auto nodes = static_cast<std::int32_t>(M_);
    smoothNodal_.resize(2 * M_);
    double* const ps = smoothNodal_.data();
    for (std::uint64_t n = 0; n < M_; ++n) {
        ps[2 * n] = buffers_.nodeForces[n];
        ps[2 * n + 1] = static_cast<double>(buffers_.nodeIntResults[n]);
    }
    // Split nodes share their masters' sums, from the host's map as the host smoothing reads it.
    const bool split = node_split_switch == 1 && room(ip_split_n2m) >= nodes;
    psmooth_nodal_average(ps, split ? ptr(ip_split_n2m) : nullptr, nodes);
    const double* const matParm = room(ip_mat_parm) > 0 ? ptr(ip_mat_parm) : nullptr;
    const auto family = static_cast<std::int32_t>(family_);
    const auto P = static_cast<std::int32_t>(P_);
    const std::uint64_t N = N_;
    const std::int32_t corners = std::min(static_cast<std::int32_t>(N_), 8);
    const std::int32_t* const connectivity = connectivity_;
    for (const MaterialBlock& b : blocks_) {
        const PsmoothRole role = psmooth_part_role(b.part, matParm);
        const std::int32_t H = b.historyPerPoint;
        if (role.take == 0 || H < role.take) continue;
        double* const history = history_ + b.historyOffset;
        const auto first = static_cast<std::uint64_t>(b.firstElement);
        host_launch(static_cast<std::uint64_t>(b.elementCount), [&](std::uint64_t k) {
            const std::int32_t* en = connectivity + (first + k) * N;
            double p[8];
            for (std::int32_t j = 0; j < corners; ++j)
                p[j] = ps[2 * static_cast<std::int64_t>(en[j] - 1)];
            psmooth_element_distribute(p, family, P, corners,
                                       history + static_cast<std::int64_t>(k) * P * H, H,
                                       role.take);
        });
        platform::host_device_note_launch();
    }
    check_kernel_launch("kernel_smoothed_pressure", __FILE__, __LINE__);
}

} // namespace tervane::gpu
