#include "gpu/time_integration.hpp"

#include "core/gpu_api.hpp"
#include "gpu/gpu_module_standins.hpp"
#include "gpu/nodal_kernels.hpp"
#include "gpu/reductions.hpp"
#include "platform/gpu_runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tervane::gpu {

namespace {

constexpr int kCompute = 0, kSend = 1, kReceive = 2;

template <class T> T* alloc(std::uint64_t count) {
    return static_cast<T*>(device_alloc(count, sizeof(T), __FILE__, __LINE__));
}
template <class T> void put(const void* host, T* dev, std::uint64_t count) {
    if (host && dev && count > 0)
        copy_host_to_device(count, sizeof(T), host, dev, __FILE__, __LINE__);
}
template <class T> void get(const T* dev, void* host, std::uint64_t count) {
    if (host && dev && count > 0)
        copy_device_to_host(count, sizeof(T), dev, host, __FILE__, __LINE__);
}
template <class T> void release_array(T*& p) {
    device_free(p, __FILE__, __LINE__);
    p = nullptr;
}

// Sum of n per-node floats on the device, brought to the host.
double device_sum(const float* p, std::int32_t n, CubStorage& storage) {
    const float* slot = reduce_sum_float(p, storage, n, nullptr);
    float value = 0.0f;
    if (slot) get(slot, &value, 1);
    return static_cast<double>(value);
}

} // namespace

TimeIntegrationModule::TimeIntegrationModule(const TimeIntegrationSetupParam& record, std::int32_t,
                                             std::int32_t, std::string reportPath)
    : record_(record), n_(std::max(record.values[0], 0)), acceleration_(reportPath),
      integration_(reportPath) {
    // The list lengths come from their pointer lists: I from the last of the first list's,
    // J from element 2n of the merge list's.
    if (groupCount() > 0 && n_ > 0) {
        if (const auto* icon1 = static_cast<const std::int32_t*>(record_.arrays[5]))
            firstLength_ = std::max(icon1[n_] - 1, 0);
        if (const auto* jcon1 = static_cast<const std::int32_t*>(record_.arrays[8]))
            mergeLength_ = std::max(jcon1[2 * n_] - 1, 0);
    }
}

TimeIntegrationModule::~TimeIntegrationModule() {
    release();
}

void TimeIntegrationModule::allocateArrays() {
    const auto n = static_cast<std::uint64_t>(n_);
    const std::uint64_t v = 3 * n;
    const std::int32_t* s = record_.values;
    start_ = alloc<double>(v);
    acc_ = alloc<double>(v);
    velo_ = alloc<double>(v);
    force_ = alloc<double>(v);
    eforce_ = alloc<double>(v);
    if (s[5] != 0) dforce_ = alloc<double>(v);
    if (s[1] > 0) mforce_ = alloc<double>(v);
    disp_ = alloc<double>(v);
    mass_ = alloc<double>(n);
    added_ = alloc<double>(n);
    if (s[10] == 0 && s[11] != 0) vecmass_ = alloc<double>(v);
    if (s[8] > 0) contactMass_ = alloc<float>(static_cast<std::uint64_t>(s[8]) * n);
    speed_ = alloc<double>(n);
    planes_ = alloc<double>(18);
    free_ = alloc<std::int32_t>(n);
    bc_ = alloc<std::int32_t>(n);
    rigid_ = alloc<std::int32_t>(n);
    symm_ = alloc<std::int32_t>(n);
    capHit_ = alloc<std::int32_t>(1);
    extWork_ = alloc<float>(n);
    dampWork_ = alloc<float>(n);
    // Always: a capped update may run although the set-up cap was 0.
    capEnergy_ = alloc<float>(n);
    if (groupCount() > 0) {
        firstPointers_ = alloc<std::int32_t>(n + 1);
        firstTargets_ = alloc<std::int32_t>(static_cast<std::uint64_t>(firstLength_));
        firstWeights_ = alloc<double>(static_cast<std::uint64_t>(firstLength_));
        mergePointers_ = alloc<std::int32_t>(2 * n + 2);
        mergeTargets_ = alloc<std::int32_t>(static_cast<std::uint64_t>(mergeLength_));
        mergeWeights_ = alloc<double>(3 * static_cast<std::uint64_t>(mergeLength_));
        moved_ = alloc<double>(n);
        n2f_ = alloc<std::int32_t>(n);
        freeList_ = alloc<std::int32_t>(n);
        nodeList_ = alloc<std::int32_t>(n);
        if (s[1] > 0) rfail_ = alloc<double>(20 * static_cast<std::uint64_t>(s[1]));
    }
}

std::int64_t TimeIntegrationModule::estimateMemory() {
    // Tests of the device plan give the module a figure of their own.
    if (standin_figures.timeIntegrationMb > 0) return standin_figures.timeIntegrationMb;
    if (n_ == 0) return 0;
    const bool was = memory_estimate_mode();
    set_memory_estimate_mode(true);
    allocateArrays();
    set_memory_estimate_mode(was);
    return estimated_memory_mb(__FILE__);
}

void TimeIntegrationModule::allocate() {
    if (n_ == 0 || allocated_) return;
    allocateArrays();
    allocated_ = true;
}

void TimeIntegrationModule::checkTargets(const std::int32_t* targets, std::int64_t count,
                                         const char* list) const {
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int32_t t = targets[k];
        if (t >= 1 && t <= n_) continue;
        // A target outside the nodes would be written past the per-node arrays.
        std::cout << " Error: constraint list " << list << ", entry " << (k + 1) << ": target node "
                  << t << " is not a node of the model (1 to " << n_ << ")" << std::endl;
        std::exit(1);
    }
}

void TimeIntegrationModule::uploadConstantData(double* deviceNodeVector) {
    coord_ = deviceNodeVector;
    if (n_ == 0) return;
    set_device(device_.deviceIndex);
    const auto n = static_cast<std::uint64_t>(n_);
    rigidOn_ = record_.arrays[4] != nullptr;
    put<std::int32_t>(record_.arrays[4], rigid_, n);
    put<std::int32_t>(record_.arrays[11], symm_, n);
    put<double>(record_.arrays[12], planes_, 9);
    put<double>(record_.arrays[13], planes_ + 9, 9);
    if (groupCount() > 0) {
        const auto* icon2 = static_cast<const std::int32_t*>(record_.arrays[6]);
        const auto* jcon2 = static_cast<const std::int32_t*>(record_.arrays[9]);
        if (firstLength_ > 0) checkTargets(icon2, firstLength_, "ip_icon2");
        if (mergeLength_ > 0) checkTargets(jcon2, mergeLength_, "ip_jcon2");
        put<std::int32_t>(record_.arrays[5], firstPointers_, n + 1);
        put<std::int32_t>(icon2, firstTargets_, static_cast<std::uint64_t>(firstLength_));
        put<double>(record_.arrays[7], firstWeights_, static_cast<std::uint64_t>(firstLength_));
        put<std::int32_t>(record_.arrays[8], mergePointers_, 2 * n + 2);
        put<std::int32_t>(jcon2, mergeTargets_, static_cast<std::uint64_t>(mergeLength_));
        put<double>(record_.arrays[10], mergeWeights_,
                    3 * static_cast<std::uint64_t>(mergeLength_));
        // The level groups' node lists (the hand-over sizes them for every node).
        put<std::int32_t>(record_.arrays[2], freeList_, n);
        put<std::int32_t>(record_.arrays[3], nodeList_, n);
    }
}

DeviceLists TimeIntegrationModule::deviceLists() const {
    return {{firstPointers_, firstTargets_, firstWeights_, mergePointers_, mergeTargets_,
             mergeWeights_},
            freeList_,
            nodeList_,
            n2fOn_ ? n2f_ : nullptr,
            freeOn_ ? free_ : nullptr};
}

void TimeIntegrationModule::uploadForces(TimeIntegrationDataParam p) {
    if (n_ == 0) return;
    set_device(device_.deviceIndex);
    const std::uint64_t v = 3 * static_cast<std::uint64_t>(n_);
    acceleration_.start(kSend);
    // An array the host does not pass this cycle is absent from the sums.
    freeOn_ = p.arrays[0] != nullptr;
    eforceOn_ = p.arrays[2] != nullptr;
    dforceOn_ = p.arrays[3] != nullptr && dforce_;
    mforceOn_ = p.arrays[5] != nullptr && mforce_;
    put<std::int32_t>(p.arrays[0], free_, static_cast<std::uint64_t>(n_));
    put<double>(p.arrays[2], eforce_, v);
    put<double>(p.arrays[3], dforce_, v);
    put<double>(p.arrays[5], mforce_, v);
    acceleration_.stop(kSend);
}

void TimeIntegrationModule::runAccelerations(AccelerationParam p) {
    if (n_ == 0) return;
    set_device(device_.deviceIndex);
    const auto n = static_cast<std::uint64_t>(n_);
    const std::uint64_t v = 3 * n;
    const std::int32_t contacts = record_.values[8];
    acceleration_.start(kSend);
    put<double>(p.arrays[11], force_, v);
    // A node without mass keeps its previous acceleration.
    put<double>(p.arrays[10], acc_, v);
    put<double>(p.arrays[6], mass_, n);
    put<double>(p.arrays[7], added_, n);
    put<double>(p.arrays[8], vecmass_, v);
    contactMassOn_ = contactMass_ && p.p15 == 1 && p.arrays[9];
    if (contactMassOn_)
        put<float>(p.arrays[9], contactMass_, static_cast<std::uint64_t>(contacts) * n);
    const auto* ptrFree = static_cast<const std::int32_t*>(p.arrays[0]);
    const auto* ptrNode = static_cast<const std::int32_t*>(p.arrays[1]);
    const bool lists = groupCount() > 0 && ptrFree && ptrNode;
    if (lists) {
        n2fOn_ = p.arrays[4] != nullptr;
        put<std::int32_t>(p.arrays[4], n2f_, n);
        put<double>(p.arrays[5], rfail_, 20 * static_cast<std::uint64_t>(record_.values[1]));
    }
    acceleration_.stop(kSend);
    acceleration_.start(kCompute);
    if (lists) {
        // The assembled force is kept in the step-start array while the total force gathers
        // the transfers, from the last level group down.
        const double* added = p.arrays[7] ? added_ : nullptr;
        const float* cm = contactMassOn_ ? contactMass_ : nullptr;
        launch_list_totals(n, freeOn_ ? free_ : nullptr, eforceOn_ ? eforce_ : nullptr,
                           dforceOn_ ? dforce_ : nullptr, mforceOn_ ? mforce_ : nullptr, mass_,
                           added, cm, contacts, force_, start_, moved_);
        const DeviceLists l = deviceLists();
        double* rfail = p.arrays[5] ? rfail_ : nullptr;
        for (std::int32_t g = groupCount(); g >= 1; --g)
            launch_level_transfers(l, ptrFree[g - 1], ptrFree[g], ptrNode[g - 1], ptrNode[g], mass_,
                                   added, cm, contacts, rfail, rfail ? record_.values[1] : 0,
                                   start_, force_, moved_);
        launch_list_accelerations(n, force_, moved_, p.arrays[8] ? vecmass_ : nullptr, acc_);
    } else {
        launch_node_accelerations(n, freeOn_ ? free_ : nullptr, eforceOn_ ? eforce_ : nullptr,
                                  dforceOn_ ? dforce_ : nullptr, mforceOn_ ? mforce_ : nullptr,
                                  mass_, p.arrays[7] ? added_ : nullptr,
                                  contactMassOn_ ? contactMass_ : nullptr, contacts,
                                  p.arrays[8] ? vecmass_ : nullptr, force_, acc_);
    }
    check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
    acceleration_.stop(kCompute);
    acceleration_.start(kReceive);
    get(force_, p.arrays[11], v);
    get(acc_, p.arrays[10], v);
    if (lists) get(rfail_, p.arrays[5], 20 * static_cast<std::uint64_t>(record_.values[1]));
    acceleration_.stop(kReceive);
}

void TimeIntegrationModule::runTimeIntegration(TimeIntegrationParam p, double* displacement) {
    if (n_ == 0) return;
    set_device(device_.deviceIndex);
    const auto n = static_cast<std::uint64_t>(n_);
    const std::uint64_t v = 3 * n;
    const double cap = p.reals[0], dtPrev = p.reals[1], dt = p.reals[2];
    const bool rebar = record_.values[4] > 0;
    integration_.start(kSend);
    if (p.p23 != 0 || firstCycle_) put<double>(p.arrays[8], coord_, v);
    firstCycle_ = false;
    put<std::int32_t>(p.arrays[3], bc_, n);
    put<double>(p.arrays[7], velo_, v);
    if (!rebar) put<double>(p.arrays[6], acc_, v);
    put<double>(displacement, disp_, v);
    const auto* ptrFree = static_cast<const std::int32_t*>(p.arrays[1]);
    const auto* ptrNode = static_cast<const std::int32_t*>(p.arrays[2]);
    const bool lists = groupCount() > 0 && ptrFree && ptrNode && disp_;
    if (lists) {
        n2fOn_ = p.arrays[5] != nullptr;
        put<std::int32_t>(p.arrays[5], n2f_, n);
    }
    integration_.stop(kSend);

    integration_.start(kCompute);
    const bool capped = cap != 0.0;
    if (capped) {
        device_memset(0, 1, sizeof(std::int32_t), capHit_, __FILE__, __LINE__);
        device_memset(0, n, sizeof(float), capEnergy_, __FILE__, __LINE__);
    }
    // With rebar trusses the host has updated the velocities already.
    if (!rebar)
        launch_node_velocities(n, bc_, rigidOn_ ? rigid_ : nullptr, acc_, 0.5 * (dtPrev + dt), cap,
                               mass_, velo_, capEnergy_, capHit_);
    if (lists) {
        // Released ties first, then the level groups from the first up: each group's merged
        // nodes (in list order), then its free nodes.
        const DeviceLists l = deviceLists();
        if (l.n2f && l.freeFlag)
            for (std::int32_t g = 1; g <= groupCount(); ++g)
                launch_merge_release(l, ptrNode[g - 1], ptrNode[g]);
        for (std::int32_t g = 1; g <= groupCount(); ++g) {
            if (ptrNode[g] > ptrNode[g - 1])
                launch_level_merged_coordinates(l, ptrNode[g - 1], ptrNode[g], bc_, velo_, disp_,
                                                coord_, start_, dt);
            launch_free_node_coordinates(l, ptrFree[g - 1], ptrFree[g], rigidOn_ ? rigid_ : nullptr,
                                         bc_, velo_, disp_, coord_, start_, dt);
        }
    } else {
        // Without constraint lists every node moves by its own velocity.
        launch_node_advance(n, bc_, velo_, dt, coord_, start_, disp_);
    }
    for (int plane = 0; plane < 3; ++plane)
        if (record_.values[13 + plane] != 0)
            launch_symmetry_wall(n, plane, symm_, rigidOn_ ? rigid_ : nullptr, planes_ + 3 * plane,
                                 planes_ + 9 + 3 * plane, start_, coord_, velo_);
    const bool damping = record_.values[5] != 0 && p.arrays[12];
    const bool external = p.arrays[11] != nullptr;
    if (dt > 0.0) {
        put<double>(p.arrays[11], eforce_, v);
        if (damping) put<double>(p.arrays[12], dforce_, v);
        if (!external) device_memset(0, v, sizeof(double), eforce_, __FILE__, __LINE__);
        launch_node_work(n, coord_, start_, eforce_, damping ? dforce_ : nullptr, dt, speed_,
                         extWork_, dampWork_);
    }
    check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
    integration_.stop(kCompute);

    integration_.start(kReceive);
    get(velo_, p.arrays[7], v);
    get(coord_, p.arrays[8], v);
    get(start_, p.arrays[9], v);
    get(disp_, displacement, v);
    if (lists) get(n2f_, p.arrays[5], n);
    if (capped) {
        get(capHit_, p.arrays[0], 1);
        if (auto* energy = static_cast<double*>(p.arrays[16]))
            *energy += device_sum(capEnergy_, n_, storage_);
    }
    if (dt > 0.0) {
        get(speed_, p.arrays[17], n);
        if (auto* work = static_cast<double*>(p.arrays[14]); work && external)
            *work += device_sum(extWork_, n_, storage_);
        if (auto* dissipated = static_cast<double*>(p.arrays[15]); damping && dissipated)
            *dissipated -= device_sum(dampWork_, n_, storage_);
    }
    check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
    integration_.stop(kReceive);
}

void TimeIntegrationModule::printTimes() const {
    acceleration_.printRow(true, "acceleration");
    integration_.printRow(true, "time integration");
}

void TimeIntegrationModule::release() {
    if (!allocated_) return;
    if (device_.deviceIndex >= 0) set_device(device_.deviceIndex);
    release_array(start_);
    release_array(acc_);
    release_array(velo_);
    release_array(force_);
    release_array(eforce_);
    release_array(dforce_);
    release_array(mforce_);
    release_array(disp_);
    release_array(mass_);
    release_array(added_);
    release_array(vecmass_);
    release_array(contactMass_);
    release_array(speed_);
    release_array(planes_);
    release_array(free_);
    release_array(bc_);
    release_array(rigid_);
    release_array(symm_);
    release_array(capHit_);
    release_array(extWork_);
    release_array(dampWork_);
    release_array(capEnergy_);
    release_array(firstPointers_);
    release_array(firstTargets_);
    release_array(firstWeights_);
    release_array(mergePointers_);
    release_array(mergeTargets_);
    release_array(mergeWeights_);
    release_array(moved_);
    release_array(rfail_);
    release_array(n2f_);
    release_array(freeList_);
    release_array(nodeList_);
    storage_.release();
    allocated_ = false;
}

} // namespace tervane::gpu
