// The two nodal pressure smoothing passes of an element module. The bodies are the host
// smoothing's own (a corner's trace, a node's average, an element's interpolation), so that a
// host device gives the host's numbers: a node adds its corners' traces one after another in
// family, element and corner order, as the host loop does.
#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "core/named_arrays.hpp"
#include "gpu/device_sort.hpp"
#include "gpu/element_processing.hpp"
#include "gpu/element_smoothing_bodies.hpp"
#include "gpu/vector_operations.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/node_index.hpp"
#include "model/element_connectivity.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "particles/pressure_smoothing.hpp"
#include "platform/gpu_runtime.hpp"

#include <algorithm>

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#endif

namespace tervane::gpu {

bool ElementProcessingModule::smoothing() const {
    const bool tetrahedra = family_ == 1 || family_ == 3 || family_ == 5;
    return allocated_ && record_.hasArrays() && E_ != 0 && !tetrahedra && buffers_.nodeForces &&
           buffers_.nodeIntResults;
}

void launch_smoothing_keys(const SmoothingIndexArrays& a) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (a.slots > 0) cuda_launch::smoothing_keys(a);
        check_kernel_launch("kernel_set_index", __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(a.slots, [&](std::uint64_t t) { smoothing::corner_key(t, a); });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_set_index", __FILE__, __LINE__);
}

void launch_smoothing_ranges(const SmoothingIndexArrays& a) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (a.slots > 0) cuda_launch::smoothing_ranges(a);
        check_kernel_launch("kernel_find_node_start", __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(a.slots, [&](std::uint64_t i) { smoothing::corner_range(i, a); });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_find_node_start", __FILE__, __LINE__);
}

void launch_smoothing_sums(const SmoothingSumArrays& a) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (a.nodes > 0) cuda_launch::smoothing_sums(a);
        check_kernel_launch("kernel_sum_node_pressure", __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(a.nodes, [&](std::uint64_t n) { smoothing::sum_node(n, a); });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_sum_node_pressure", __FILE__, __LINE__);
}

void launch_smoothing_average(const SmoothingAverageArrays& a) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (a.nodes > 0) cuda_launch::smoothing_average(a);
        check_kernel_launch("kernel_average_node_pressure", __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(a.nodes, [&](std::uint64_t n) { smoothing::average_node(n, a); });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_average_node_pressure", __FILE__, __LINE__);
}

void launch_smoothing_apply(const SmoothingApplyArrays& a) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (a.elements > 0) cuda_launch::smoothing_apply(a);
        check_kernel_launch("kernel_smoothed_pressure", __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(a.elements, [&](std::uint64_t k) { smoothing::apply_element(k, a); });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_smoothed_pressure", __FILE__, __LINE__);
}

// Corner slot t = e K + j keys node j of element e (connectivity stride N: the quadratic and
// cubic pentahedra have more nodes than points); sorted stably by node, so a node meets its
// corners in element order.
void ElementProcessingModule::buildSmoothingIndex() {
    SmoothingIndexArrays a;
    a.slots = K_;
    a.cornersPerElement = static_cast<std::uint32_t>(smoothing_slots_per_element(family_));
    a.nodesPerElement = static_cast<std::uint32_t>(N_);
    a.lastNode = static_cast<std::uint32_t>(M_ - 1);
    a.connectivity = connectivity_;
    a.keys = smoothKeys_;
    a.values = smoothValues_;
    a.start = smoothStart_;
    a.end = smoothEnd_;
    a.positions = smoothPositions_;
    launch_set_mem_uint(smoothStart_, 0u, M_, nullptr);
    launch_set_mem_uint(smoothEnd_, 0u, M_, nullptr);
    launch_smoothing_keys(a);
    smart_sort(smoothKeys_, smoothValues_, K_, cache_, nullptr);
    launch_smoothing_ranges(a);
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
    copy_host_to_device(smoothGive_.size(), sizeof(std::int32_t), smoothGive_.data(),
                        smoothGiveDevice_, __FILE__, __LINE__);
    SmoothingSumArrays a;
    a.nodes = M_;
    a.cornersPerElement = static_cast<std::uint32_t>(smoothing_slots_per_element(family_));
    a.points = static_cast<std::uint32_t>(P_);
    const auto family = static_cast<std::int32_t>(family_);
    for (std::uint32_t j = 0; j < a.cornersPerElement && j < 8; ++j)
        a.cornerPoint[j] = psmooth_corner_point(family, static_cast<std::int32_t>(j) + 1);
    a.parts = static_cast<std::int32_t>(smoothGive_.size());
    a.start = smoothStart_;
    a.end = smoothEnd_;
    a.slots = smoothValues_;
    a.part = smoothPart_;
    a.give = smoothGiveDevice_;
    a.stress = stress_a_;
    a.sums = buffers_.nodeForces;
    a.counts = buffers_.nodeIntResults;
    launch_smoothing_sums(a);
}

// The map is compared with the last one loaded at every call: nodes split between any two
// cycles, and a node's master is the host average's (itself, 0 or beyond the nodes: none).
bool ElementProcessingModule::splitMapOnDevice() {
    if (splitMaster_ == nullptr || splitStart_ == nullptr || splitNodes_ == nullptr) return false;
    const std::int32_t* n2m = ptr(ip_split_n2m);
    const auto nodes = static_cast<std::int64_t>(M_);
    splitMasterHost_.resize(M_);
    bool changed = !splitMapLoaded_;
    for (std::int64_t n = 0; n < nodes; ++n) {
        const std::int32_t m = n2m[n];
        const std::int32_t master = m > 0 && m != n + 1 && m <= nodes ? m : 0;
        if (splitMasterHost_[static_cast<std::size_t>(n)] != master) {
            splitMasterHost_[static_cast<std::size_t>(n)] = master;
            changed = true;
        }
    }
    if (!changed) return !splitChained_;
    splitMapLoaded_ = true;
    splitChained_ = false;
    // Counting sort by master, nodes ascending within each.
    std::vector<std::uint32_t>& start = splitStartHost_;
    start.assign(M_ + 1, 0u);
    splitNodesHost_.resize(M_);
    for (std::int64_t n = 0; n < nodes; ++n)
        if (const std::int32_t m = splitMasterHost_[static_cast<std::size_t>(n)]; m != 0) {
            splitChained_ = splitChained_ || splitMasterHost_[static_cast<std::size_t>(m - 1)] != 0;
            ++start[static_cast<std::size_t>(m)];
        }
    if (splitChained_) return false;
    for (std::uint64_t k = 1; k <= M_; ++k)
        start[k] += start[k - 1];
    for (std::int64_t n = 0; n < nodes; ++n)
        if (const std::int32_t m = splitMasterHost_[static_cast<std::size_t>(n)]; m != 0)
            splitNodesHost_[start[static_cast<std::size_t>(m - 1)]++] = static_cast<std::uint32_t>(n);
    // Each start now holds its own end: move them up one.
    for (std::uint64_t k = M_; k > 0; --k)
        start[k] = start[k - 1];
    start[0] = 0;
    copy_host_to_device(M_, sizeof(std::int32_t), splitMasterHost_.data(), splitMaster_, __FILE__,
                        __LINE__);
    copy_host_to_device(M_ + 1, sizeof(std::uint32_t), start.data(), splitStart_, __FILE__,
                        __LINE__);
    copy_host_to_device(M_, sizeof(std::uint32_t), splitNodesHost_.data(), splitNodes_, __FILE__,
                        __LINE__);
    return true;
}

void ElementProcessingModule::smoothPressureApply() {
    if (!smoothing() || !history_) return;
    const double* const matParm = room(ip_mat_parm) > 0 ? ptr(ip_mat_parm) : nullptr;
    const auto family = static_cast<std::int32_t>(family_);
    // A host table; the CUDA launch reads its constant-memory copy.
    const double* const weights = psmooth_point_weights(family, 1);
    // The variable block b receives the pressure into, 0 when it takes none.
    const auto taken = [&](const MaterialBlock& b) {
        const std::int32_t take = psmooth_part_role(b.part, matParm).take;
        return take != 0 && b.historyPerPoint >= take && weights != nullptr ? take : 0;
    };
    // Without a receiving block the nodal pressures would go nowhere.
    if (std::none_of(blocks_.begin(), blocks_.end(),
                     [&](const MaterialBlock& b) { return taken(b) != 0; }))
        return;
    if (bound_) set_device(device_.deviceIndex);
    const auto nodes = static_cast<std::int32_t>(M_);
    // Each module averages the full sums into its own copy: the nodal vectors stay as they are
    // for the next family's pass.
    const bool split = record_.splitNodes == 1 && room(ip_split_n2m) >= nodes;
    if (!split || splitMapOnDevice()) {
        SmoothingAverageArrays v;
        v.nodes = M_;
        v.sums = buffers_.nodeForces;
        v.counts = buffers_.nodeIntResults;
        v.nodal = smoothNodalDevice_;
        if (split) {
            v.master = splitMaster_;
            v.splitStart = splitStart_;
            v.splitNodes = splitNodes_;
        }
        launch_smoothing_average(v);
    } else {
        // Chained masters: the host average's node order decides what reaches whom, so the
        // host averages from its own map.
        smoothNodal_.resize(2 * M_);
        smoothSums_.resize(M_);
        smoothCounts_.resize(M_);
        copy_device_to_host(M_, sizeof(double), buffers_.nodeForces, smoothSums_.data(),
                            __FILE__, __LINE__);
        copy_device_to_host(M_, sizeof(std::int32_t), buffers_.nodeIntResults,
                            smoothCounts_.data(), __FILE__, __LINE__);
        double* const ps = smoothNodal_.data();
        for (std::uint64_t n = 0; n < M_; ++n) {
            ps[2 * n] = smoothSums_[n];
            ps[2 * n + 1] = static_cast<double>(smoothCounts_[n]);
        }
        psmooth_nodal_average(ps, ptr(ip_split_n2m), nodes);
        copy_host_to_device(2 * M_, sizeof(double), ps, smoothNodalDevice_, __FILE__, __LINE__);
    }
    SmoothingApplyArrays a;
    a.nodesPerElement = static_cast<std::uint32_t>(N_);
    a.points = static_cast<std::int32_t>(P_);
    a.corners = std::min(static_cast<std::int32_t>(N_), 8);
    a.connectivity = connectivity_;
    a.nodal = smoothNodalDevice_;
    a.weights = weights;
    for (const MaterialBlock& b : blocks_) {
        const std::int32_t take = taken(b);
        if (take == 0) continue;
        a.elements = static_cast<std::uint64_t>(b.elementCount);
        a.first = static_cast<std::uint64_t>(b.firstElement);
        a.stride = b.historyPerPoint;
        a.take = take;
        a.history = history_ + b.historyOffset;
        launch_smoothing_apply(a);
    }
}

} // namespace tervane::gpu
