/*
 * Advances the nodes of a model by one time step on the GPU, or through the same launches on host
 * memory when CUDA launches are off. In a cycle, forces are uploaded, then turned into
 * accelerations, then velocities and coordinates move and the results return to the host. Later
 * steps rely on state left by earlier ones: the free flags come from the force upload and the
 * masses from the acceleration step. Stream 0 carries the kernels, stream 1 most uploads and
 * downloads, and stream 2 the forces for the work sums; events order them. Allocation and the
 * constant upload must precede the cycles.
 */
#include "gpu/time_integration.hpp"

#include "core/gpu_api.hpp"
#include "gpu/gpu_module_standins.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/nodal_kernels.hpp"
#include "gpu/reductions.hpp"
#include "platform/gpu_runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tervane::gpu {

namespace {

using platform::GpuStream;

// Slots of the two phase timers: uploads run under kSend, kernels under kCompute, downloads under
// kReceive. The acceleration timer collects kSend time from both the force upload and the
// acceleration step.
constexpr int kCompute = 0, kSend = 1, kReceive = 2;

// Counts are elements, not bytes. The file name passed here is also the one estimateMemory() asks
// the total for, so device arrays of this module should be allocated through this helper.
template <class T> T* alloc(std::uint64_t count) {
    return static_cast<T*>(device_alloc(count, sizeof(T), __FILE__, __LINE__));
}
// A null pointer on either side or a zero count makes the copy a no-op, so callers can pass
// optional arrays without testing them first.
template <class T> void put(const void* host, T* dev, std::uint64_t count) {
    if (host && dev && count > 0)
        copy_host_to_device(count, sizeof(T), host, dev, __FILE__, __LINE__);
}
template <class T> void get(const T* dev, void* host, std::uint64_t count) {
    if (host && dev && count > 0)
        copy_device_to_host(count, sizeof(T), dev, host, __FILE__, __LINE__);
}
// The copy is only queued: the host array must stay unchanged, and the device array must not be
// read on another stream, until stream s has passed this point.
template <class T> void put_on(const void* host, T* dev, std::uint64_t count, GpuStream s) {
    if (host && dev && count > 0)
        copy_host_to_device_async(count, sizeof(T), host, dev, s, __FILE__, __LINE__);
}
// The host may read the array only after s has been synchronized. A null host pointer skips the
// copy, which is how results the caller did not ask for are dropped.
template <class T> void get_on(const T* dev, void* host, std::uint64_t count, GpuStream s) {
    if (host && dev && count > 0)
        copy_device_to_host_async(count, sizeof(T), dev, host, s, __FILE__, __LINE__);
}
template <class T> void pin(void* host, std::uint64_t count) {
    if (host && count > 0) pin_host_memory(host, count, sizeof(T), __FILE__, __LINE__);
}

// Each per-cycle call page-locks its host arrays once per process, so that the copies of
// later cycles overlap the kernels.
bool forcesPinned = false, accelerationsPinned = false, integrationPinned = false;
// Takes the pointer by reference so that the member itself becomes null; source() then treats the
// array as absent.
template <class T> void release_array(T*& p) {
    device_free(p, __FILE__, __LINE__);
    p = nullptr;
}

// Sum of n per-node floats on the device, queued on the stream into *out; the storage's slot
// serves the next sum, so the copy follows the sum on the same stream.
void device_sum(const float* p, std::int32_t n, CubStorage& storage, GpuStream s, float* out) {
    *out = 0.0f;
    // Without a slot from the reduction, *out keeps the 0 written above. Otherwise the value is
    // valid only once the host has synchronized s.
    if (const float* slot = reduce_sum_float(p, storage, n, s)) get_on(slot, out, 1, s);
}

} // namespace

// A negative node count becomes 0, and with 0 nodes the per-cycle calls, allocate() and the memory
// estimate return at once.
TimeIntegrationModule::TimeIntegrationModule(const TimeIntegrationSetupParam& record, std::int32_t,
                                             std::int32_t, std::string reportPath)
    : record_(record), n_(std::max(record.values[0], 0)), acceleration_(reportPath),
      integration_(reportPath) {
    // The list lengths come from their pointer lists: I from the last of the first list's,
    // J from element 2n of the merge list's.
    if (groupCount() > 0 && n_ > 0) {
        // The pointers count from 1, so the last one minus 1 is the number of entries. With 4
        // nodes and pointers 1, 3, 3, 6, 6, element 4 gives 6 - 1 = 5 entries. A missing list
        // leaves the length as it was.
        if (const auto* icon1 = static_cast<const std::int32_t*>(record_.arrays[5]))
            firstLength_ = std::max(icon1[n_] - 1, 0);
        // The merge pointers take two places per node, hence element 2n: with 4 nodes it is
        // element 8, and a value of 7 there means 6 entries.
        if (const auto* jcon1 = static_cast<const std::int32_t*>(record_.arrays[8]))
            mergeLength_ = std::max(jcon1[2 * n_] - 1, 0);
    }
}

// The pinned results are freed here and not in release(), which returns early when nothing is
// allocated and otherwise leaves them for a later allocate().
TimeIntegrationModule::~TimeIntegrationModule() {
    release();
    pinned_free(results_, __FILE__, __LINE__);
    results_ = nullptr;
}

// The pin switches are shared by all instances in the process. After a reset, the next call of
// each step pins the arrays it is given again.
void TimeIntegrationModule::pinSwitchesReset() {
    forcesPinned = accelerationsPinned = integrationPinned = false;
}

// Can be called repeatedly: the streams and events are made once until release() destroys them,
// and the results buffer once until the destructor frees it.
void TimeIntegrationModule::allocateHostBuffers() {
    platform::GpuRuntime& rt = platform::gpu_runtime();
    if (!streamsMade_) {
        for (GpuStream& st : streams_)
            check_cuda(rt.streamCreate(st), __FILE__, __LINE__);
        for (platform::GpuEvent& e : events_)
            check_cuda(rt.eventCreate(e), __FILE__, __LINE__);
        streamsMade_ = true;
    }
    // Three floats, for the external work, damping work and cap energy sums of a cycle.
    if (!results_)
        results_ = static_cast<float*>(pinned_alloc(3, sizeof(float), __FILE__, __LINE__));
}

// Blocks the host until the work queued on stream k is done, unlike wait(), which holds back only
// a stream.
void TimeIntegrationModule::sync(int k) {
    check_cuda(platform::gpu_runtime().streamSynchronize(streams_[k]), __FILE__, __LINE__);
}
// Marks the point stream k has reached. Events are reused within a cycle, so a later record
// replaces the earlier meaning, and a wait must be issued after the record it refers to.
void TimeIntegrationModule::record(int event, int k) {
    if (streamsMade_)
        check_cuda(platform::gpu_runtime().eventRecord(events_[event], streams_[k]), __FILE__,
                   __LINE__);
}
// Makes stream k hold its later work until the event has passed, while the host goes on queuing.
void TimeIntegrationModule::wait(int k, int event) {
    if (streamsMade_)
        check_cuda(platform::gpu_runtime().streamWaitEvent(streams_[k], events_[event]), __FILE__,
                   __LINE__);
}
// Blocks the host up to the recorded point only; work queued on that stream after the record may
// still be running.
void TimeIntegrationModule::reach(int event) {
    if (streamsMade_)
        check_cuda(platform::gpu_runtime().eventSynchronize(events_[event]), __FILE__, __LINE__);
}

// The one list of device arrays, used both for the real allocation and for the estimate. An array
// whose switch is off stays null, source() then returns null for it, and the kernels receive a
// null pointer for that term. A switch changed here must agree with the conditions in the
// per-cycle calls.
void TimeIntegrationModule::allocateArrays() {
    const auto n = static_cast<std::uint64_t>(n_);
    // Vectors hold three components per node: 1000 nodes give 3000 doubles, or 24000 bytes, per
    // array.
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
    // The same test as vectorMass in runAccelerations(); the two have to change together.
    if (s[10] == 0 && s[11] != 0) vecmass_ = alloc<double>(v);
    if (s[8] > 0) contactMass_ = alloc<float>(static_cast<std::uint64_t>(s[8]) * n);
    speed_ = alloc<double>(n);
    // Two blocks of 9 doubles, each with 3 values for every one of the three symmetry walls.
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
    // Sized for every node, because the number of petrified nodes is known only when the host
    // sends the list.
    if (s[3] > 0) {
        petrifyList_ = alloc<std::int32_t>(n);
        petrifyTargets_ = alloc<double>(v);
    }
    if (groupCount() > 0) {
        firstPointers_ = alloc<std::int32_t>(n + 1);
        firstTargets_ = alloc<std::int32_t>(static_cast<std::uint64_t>(firstLength_));
        firstWeights_ = alloc<double>(static_cast<std::uint64_t>(firstLength_));
        mergePointers_ = alloc<std::int32_t>(2 * n + 2);
        mergeTargets_ = alloc<std::int32_t>(static_cast<std::uint64_t>(mergeLength_));
        // Three weights for each merge entry, against one for each entry of the first list.
        mergeWeights_ = alloc<double>(3 * static_cast<std::uint64_t>(mergeLength_));
        moved_ = alloc<double>(n);
        n2f_ = alloc<std::int32_t>(n);
        freeList_ = alloc<std::int32_t>(n);
        nodeList_ = alloc<std::int32_t>(n);
        if (s[1] > 0) rfail_ = alloc<double>(20 * static_cast<std::uint64_t>(s[1]));
    }
}

// Runs allocateArrays() in estimate mode, so the figure follows the real list of arrays. The
// former mode is put back afterwards because it is not local to this module.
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

// A second call does nothing until release() has run. The choice between working in place and
// copying is made here and holds for the cycles that follow.
void TimeIntegrationModule::allocate() {
    if (n_ == 0 || allocated_) return;
    allocateHostBuffers();
    allocateArrays();
    allocated_ = true;
    inPlace_ = !cuda_launches();
}

// Returns the pointer a kernel should read: null when either side is missing, the host's own array
// when working in place, otherwise the device array with its upload queued on s. In the last case
// a kernel on another stream must first wait for s.
template <class T>
T* TimeIntegrationModule::source(void* host, T* dev, std::uint64_t count, GpuStream s) const {
    if (!host || !dev) return nullptr;
    if (inPlace_) return static_cast<T*>(host);
    put_on<T>(host, dev, count, s);
    return dev;
}

// For arrays a kernel writes without needing their old contents, so nothing is uploaded. Without a
// host array the device's own is used, even in place.
template <class T> T* TimeIntegrationModule::target(void* host, T* dev) const {
    return inPlace_ && host ? static_cast<T*>(host) : dev;
}

// Counterpart of source() and target(): if the kernel worked directly in the host array there is
// nothing to copy.
template <class T>
void TimeIntegrationModule::back(const T* used, void* host, std::uint64_t count, GpuStream s) {
    if (used != host) get_on(used, host, count, s);
}

// Node numbers count from 1, so with 100 nodes both 0 and 101 stop the program, and the message
// gives the entry's position counted from 1 as well.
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
    // The coordinate array belongs to the caller: it is used as the device's coordinates but
    // release() does not free it.
    coord_ = deviceNodeVector;
    if (n_ == 0) return;
    set_device(device_.deviceIndex);
    const auto n = static_cast<std::uint64_t>(n_);
    // Remembered because rigid_ is allocated in any case; without a host list the time integration
    // passes null instead of the unfilled array.
    rigidOn_ = record_.arrays[4] != nullptr;
    put<std::int32_t>(record_.arrays[4], rigid_, n);
    put<std::int32_t>(record_.arrays[11], symm_, n);
    put<double>(record_.arrays[12], planes_, 9);
    // The second block starts at element 9, and the wall launches rely on this offset.
    put<double>(record_.arrays[13], planes_ + 9, 9);
    if (groupCount() > 0) {
        const auto* icon2 = static_cast<const std::int32_t*>(record_.arrays[6]);
        const auto* jcon2 = static_cast<const std::int32_t*>(record_.arrays[9]);
        // The targets are checked before anything of the lists is uploaded, so no kernel sees a
        // bad one.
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

// Bundles the constant lists with n2fIn_ and freeIn_, which change per cycle. It must therefore be
// called after those two have been set for the current step.
DeviceLists TimeIntegrationModule::deviceLists() const {
    return {{firstPointers_, firstTargets_, firstWeights_, mergePointers_, mergeTargets_,
             mergeWeights_},
            freeList_,
            nodeList_,
            n2fIn_,
            freeIn_};
}

// Queues the force uploads and returns without waiting. The pointers kept in freeIn_, eforceIn_,
// dforceIn_ and mforceIn_ are read by runAccelerations(), so this call has to come first in the
// cycle.
void TimeIntegrationModule::uploadForces(TimeIntegrationDataParam p) {
    if (n_ == 0) return;
    set_device(device_.deviceIndex);
    const auto n = static_cast<std::uint64_t>(n_);
    const std::uint64_t v = 3 * n;
    const std::int32_t* s = record_.values;
    acceleration_.start(kSend);
    if (!forcesPinned) {
        forcesPinned = true;
        pin<std::int32_t>(p.arrays[0], n);
        pin<double>(p.arrays[2], v);
        if (s[5] != 0) pin<double>(p.arrays[3], v);
        if (s[6] != 0) pin<double>(p.arrays[4], v);
        if (s[1] > 0) pin<double>(p.arrays[5], v);
        if (s[12] != 0) pin<double>(p.arrays[6], v);
        if (s[8] > 0) pin<float>(p.arrays[1], v);
    }
    // The uploads are queued on stream 1; the acceleration step waits for them. An array the
    // host does not pass this cycle is absent from the sums. The coordinate update of the
    // constraint lists reads the free flags of this upload, so they are copied there even on a
    // host device (the host may hold a node free in between).
    const GpuStream up = streams_[1];
    if (groupCount() > 0) {
        put_on<std::int32_t>(p.arrays[0], free_, n, up);
        freeIn_ = p.arrays[0] ? free_ : nullptr;
    } else {
        freeIn_ = source<std::int32_t>(p.arrays[0], free_, n, up);
    }
    eforceIn_ = source<double>(p.arrays[2], eforce_, v, up);
    dforceIn_ = source<double>(p.arrays[3], dforce_, v, up);
    mforceIn_ = source<double>(p.arrays[5], mforce_, v, up);
    acceleration_.stop(kSend);
}

// Turns the forces into accelerations. With constraint lists the total force is gathered first,
// then moved group by group between nodes, and only then divided into accelerations; without lists
// a single launch does it all.
void TimeIntegrationModule::runAccelerations(AccelerationParam p) {
    if (n_ == 0) return;
    set_device(device_.deviceIndex);
    const auto n = static_cast<std::uint64_t>(n_);
    const std::uint64_t v = 3 * n;
    const std::int32_t* s = record_.values;
    const std::int32_t contacts = s[8];
    const std::uint64_t records = 20 * static_cast<std::uint64_t>(s[1]);
    const bool vectorMass = s[10] == 0 && s[11] != 0;
    if (!accelerationsPinned) {
        accelerationsPinned = true;
        pin<double>(p.arrays[11], v);
        pin<double>(p.arrays[10], v);
        pin<double>(p.arrays[6], n);
        pin<double>(p.arrays[7], n);
        if (vectorMass) pin<double>(p.arrays[8], v);
        if (contacts > 0) pin<float>(p.arrays[9], static_cast<std::uint64_t>(contacts) * n);
        if (s[7] > 0) pin<std::int32_t>(p.arrays[4], n);
        if (s[1] > 0) pin<double>(p.arrays[5], records);
        pin<double>(p.arrays[12], n);
    }
    const GpuStream compute = streams_[0], up = streams_[1];
    acceleration_.start(kSend);
    sync(1); // the force uploads
    // Force and acceleration go up on the compute stream itself, so the kernels follow them by
    // queue order; the other inputs use stream 1 and need the event below.
    double* force = source<double>(p.arrays[11], force_, v, compute);
    // A node without mass keeps its previous acceleration.
    double* acc = source<double>(p.arrays[10], acc_, v, compute);
    // These range arrays are read by the host, not by kernels. Group g spans the values at g - 1
    // and g, so each array needs one element more than there are groups.
    const auto* ptrFree = static_cast<const std::int32_t*>(p.arrays[0]);
    const auto* ptrNode = static_cast<const std::int32_t*>(p.arrays[1]);
    const bool lists = groupCount() > 0 && ptrFree && ptrNode;
    double* rfail = nullptr;
    if (lists) {
        rfail = source<double>(p.arrays[5], rfail_, records, up);
        n2fIn_ = source<std::int32_t>(p.arrays[4], n2f_, n, up);
        record(2, 1);
    }
    // When copying, this upload fills mass_ itself, which the velocity update later reads, and no
    // separate copy is needed.
    const double* mass = source<double>(p.arrays[6], mass_, n, up);
    // The cap of the velocity update reads the masses of this phase: read in place, they are
    // kept in the device's array by the first launch.
    double* keepMass = mass != mass_ ? mass_ : nullptr;
    const double* added = source<double>(p.arrays[7], added_, n, up);
    const double* vecmass = source<double>(p.arrays[8], vecmass_, v, up);
    // The contact masses count only if their array was allocated, this cycle asks for them and the
    // host passes them; otherwise the kernels get null.
    const bool contactMass = contactMass_ && p.p15 == 1 && p.arrays[9];
    const float* cm = contactMass ? source<float>(p.arrays[9], contactMass_,
                                                  static_cast<std::uint64_t>(contacts) * n, up)
                                  : nullptr;
    record(1, 1);
    acceleration_.stop(kSend);
    acceleration_.start(kCompute);
    // The launches below go to this stream until it is reset to null after the last one.
    nodal_launch_stream(compute);
    wait(0, 1);
    if (lists) {
        wait(0, 2);
        // The assembled force is kept in the step-start array while the total force gathers
        // the transfers, from the last level group down.
        launch_list_totals(n, freeIn_, eforceIn_, dforceIn_, mforceIn_, mass, added, cm, contacts,
                           force, start_, moved_, keepMass);
        record(0, 0);
        // The host reads the level groups' ranges between the launches.
        reach(0);
        check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
        const DeviceLists l = deviceLists();
        // With 3 groups the order is 3, 2, 1: a force moved by a later group is in place before an
        // earlier group passes it on. The coordinate update runs the groups the other way.
        for (std::int32_t g = groupCount(); g >= 1; --g)
            launch_level_transfers(l, ptrFree[g - 1], ptrFree[g], ptrNode[g - 1], ptrNode[g], mass,
                                   added, cm, contacts, rfail, rfail ? s[1] : 0, start_, force,
                                   moved_);
        launch_list_accelerations(n, force, moved_, vecmass, acc);
    } else {
        launch_node_accelerations(n, freeIn_, eforceIn_, dforceIn_, mforceIn_, mass, added, cm,
                                  contacts, vecmass, force, acc, keepMass);
    }
    record(0, 0);
    nodal_launch_stream(nullptr);
    // The compute stream must be finished before stream 1 copies the force back, since the two
    // streams are not ordered otherwise.
    sync(0);
    acceleration_.stop(kCompute);
    acceleration_.start(kReceive);
    back(force, p.arrays[11], v, up);
    if (lists) back(rfail, p.arrays[5], records, up);
    reach(0);
    back(acc, p.arrays[10], v, compute);
    // The host arrays are complete only after this, as the downloads above were merely queued on
    // two streams.
    check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
    acceleration_.stop(kReceive);
}

// Moves velocities and coordinates by one step, then adds up work and energy. It reads mass_ from
// runAccelerations() and, with constraint lists, the free flags from uploadForces(), so both must
// have run before.
void TimeIntegrationModule::runTimeIntegration(TimeIntegrationParam p, double* displacement) {
    if (n_ == 0) return;
    set_device(device_.deviceIndex);
    const auto n = static_cast<std::uint64_t>(n_);
    const std::uint64_t v = 3 * n;
    const double cap = p.reals[0], dtPrev = p.reals[1], dt = p.reals[2];
    const bool rebar = record_.values[4] > 0;
    const bool damping = record_.values[5] != 0 && p.arrays[12];
    if (!integrationPinned) {
        integrationPinned = true;
        pin<std::int32_t>(p.arrays[3], n);
        pin<double>(p.arrays[17], n);
        for (const int k : {6, 7, 8, 9, 11})
            pin<double>(p.arrays[k], v);
        if (record_.values[5] != 0) pin<double>(p.arrays[12], v);
        if (record_.values[3] > 0) {
            pin<std::int32_t>(p.arrays[4], n);
            pin<double>(p.arrays[10], v);
        }
    }
    const GpuStream compute = streams_[0], up = streams_[1], side = streams_[2];
    integration_.start(kSend);
    // The device's coordinates stand between cycles; the host's replace them when it moved
    // nodes. Read in place, the host's are updated and the device's follow at the end.
    double* x = coord_;
    // When copying, x is coord_ itself after the upload. In place, x is the host array in the
    // cycles that take this branch and coord_ in the others, and back() then copies coord_ to the
    // host.
    if (p.p23 != 0 || firstCycle_) x = source<double>(p.arrays[8], coord_, v, up);
    if (!x) x = coord_;
    record(1, 1);
    firstCycle_ = false;
    const std::int32_t* bc = source<std::int32_t>(p.arrays[3], bc_, n, up);
    double* velo = source<double>(p.arrays[7], velo_, v, up);
    // With rebar trusses the accelerations are neither uploaded nor applied, since the velocities
    // arrive already updated.
    const double* acc = rebar ? nullptr : source<double>(p.arrays[6], acc_, v, up);
    double* disp = source<double>(displacement, disp_, v, up);
    // Without a host array the displacements are still computed on the device; back() later skips
    // the copy to the null pointer.
    if (!disp) disp = disp_;
    // When copying, this is the same start_ that held the assembled force in the acceleration
    // step. Its old contents are no longer needed by now and are overwritten by the step-start
    // coordinates.
    double* x0 = target<double>(p.arrays[9], start_);
    const auto* ptrFree = static_cast<const std::int32_t*>(p.arrays[1]);
    const auto* ptrNode = static_cast<const std::int32_t*>(p.arrays[2]);
    const bool lists = groupCount() > 0 && ptrFree && ptrNode && disp;
    if (lists) n2fIn_ = source<std::int32_t>(p.arrays[5], n2f_, n, up);
    wait(0, 1);
    sync(0);
    sync(1);
    sync(2);
    integration_.stop(kSend);

    integration_.start(kCompute);
    nodal_launch_stream(compute);
    // A cap of exactly 0 means no cap. Otherwise the flag and the energies are cleared first, on
    // the compute stream, so that the values read back belong to this cycle alone.
    const bool capped = cap != 0.0;
    if (capped) {
        device_memset_async(0, 1, sizeof(std::int32_t), capHit_, compute, __FILE__, __LINE__);
        device_memset_async(0, n, sizeof(float), capEnergy_, compute, __FILE__, __LINE__);
    }
    const bool external = p.arrays[11] != nullptr;
    double* speed = target<double>(p.arrays[17], speed_);
    const double* ef = nullptr;
    const double* df = nullptr;
    if (dt > 0.0) {
        // The forces of the work come on stream 2, while the velocities and coordinates move.
        ef = source<double>(p.arrays[11], eforce_, v, side);
        // Missing external forces become zeros, so the work kernels have a valid array to read.
        // The external work is then not summed, because external is false.
        if (!ef) {
            device_memset_async(0, v, sizeof(double), eforce_, side, __FILE__, __LINE__);
            ef = eforce_;
        }
        if (damping) df = source<double>(p.arrays[12], dforce_, v, side);
        record(2, 2);
    }
    const std::int32_t* rigid = rigidOn_ ? rigid_ : nullptr;
    const bool walls[3] = {record_.values[13] != 0, record_.values[14] != 0,
                           record_.values[15] != 0};
    // With rebar trusses the host has updated the velocities already.
    const double* stepAcc = rebar ? nullptr : acc;
    // Velocities stand at mid-step, so the acceleration acts over the mean of the two steps: 0.002
    // before and 0.004 now give 0.003.
    const double half = 0.5 * (dtPrev + dt);
    // What the host's coordinates become, the device's become too.
    double* mirror = x != coord_ ? coord_ : nullptr;
    if (lists) {
        if (stepAcc)
            launch_node_velocities(n, bc, rigid, stepAcc, half, cap, mass_, velo, capEnergy_,
                                   capHit_);
        // Released ties first, then the level groups from the first up: each group's merged
        // nodes (in list order), then its free nodes.
        const DeviceLists l = deviceLists();
        if (l.n2f && l.freeFlag)
            for (std::int32_t g = 1; g <= groupCount(); ++g)
                launch_merge_release(l, ptrNode[g - 1], ptrNode[g]);
        for (std::int32_t g = 1; g <= groupCount(); ++g) {
            // An empty range has no merged nodes to move, so the launch is skipped; the group's
            // free nodes are still handled.
            if (ptrNode[g] > ptrNode[g - 1])
                launch_level_merged_coordinates(l, ptrNode[g - 1], ptrNode[g], bc, velo, disp, x,
                                                x0, dt);
            launch_free_node_coordinates(l, ptrFree[g - 1], ptrFree[g], rigid, bc, velo, disp, x,
                                         x0, dt);
        }
        // Walls come after every group has moved, so they correct the final positions. Plane 1
        // takes its values at offsets 3 and 12 of planes_.
        for (int plane = 0; plane < 3; ++plane)
            if (walls[plane])
                launch_symmetry_wall(n, plane, symm_, rigid, planes_ + 3 * plane,
                                     planes_ + 9 + 3 * plane, x0, x, velo);
        // Event 0 is recorded before the work launch, so the velocities can be copied back while
        // the work is still being computed.
        record(0, 0);
        if (dt > 0.0) {
            wait(0, 2);
            launch_node_work(n, x, x0, ef, df, dt, speed, extWork_, dampWork_, mirror);
        } else if (mirror) {
            // With no work launch to hand the mirror to, the device's coordinates are brought up
            // to date by a plain copy.
            put<double>(x, mirror, v);
        }
    } else {
        // Without constraint lists every node moves by its own velocity.
        NodeStepArgs a{};
        a.bc = bc;
        a.rigid = rigid;
        a.acc = stepAcc;
        a.half = half;
        a.cap = cap;
        a.mass = mass_;
        a.capEnergy = capEnergy_;
        a.capHit = capHit_;
        a.dt = dt;
        a.velo = velo;
        a.x = x;
        a.x0 = x0;
        a.disp = disp;
        a.symm = symm_;
        a.planes = planes_;
        for (int plane = 0; plane < 3; ++plane)
            a.walls[plane] = walls[plane];
        a.work = dt > 0.0;
        a.ef = ef;
        a.df = df;
        a.speed = speed;
        a.extWork = extWork_;
        a.dampWork = dampWork_;
        a.mirror = mirror;
        // Event 2 is recorded in this cycle only when dt is positive, so only then is there
        // something to wait for.
        if (dt > 0.0) wait(0, 2);
        launch_node_step(n, a);
        record(0, 0);
    }
    // Petrified nodes land on their targets after every other step, the speeds and works
    // included, as on the CPU path. The list is the module's own copy: the host sends it again
    // only when its groups changed, and its length counts to the first 0.
    if (record_.values[3] > 0) {
        if (p.p22 != 0 && p.arrays[4]) {
            put_on<std::int32_t>(p.arrays[4], petrifyList_, n, up);
            const auto* list = static_cast<const std::int32_t*>(p.arrays[4]);
            petrifyCount_ = 0;
            // Counts on the host's list up to the first 0 or n_ entries: 12, 7, 0, 5 gives 2. The
            // count stays valid for later cycles that send no new list.
            while (petrifyCount_ < n_ && list[petrifyCount_] != 0)
                ++petrifyCount_;
        }
        if (petrifyCount_ > 0 && p.arrays[10]) {
            const auto count = static_cast<std::uint64_t>(petrifyCount_);
            const double* targets = source<double>(p.arrays[10], petrifyTargets_, 3 * count, up);
            // The list and targets travel on stream 1 while the launch runs on stream 0, so they
            // must have arrived first.
            sync(1);
            launch_petrify(count, petrifyList_, targets, x, mirror);
        }
    }
    // Event 1 marked the uploads until now; from here it marks the final coordinates.
    record(1, 0);
    nodal_launch_stream(nullptr);
    reach(0);
    integration_.stop(kCompute);

    // Velocities are final at event 0, coordinates (petrify) at event 1.
    integration_.start(kReceive);
    back(velo, p.arrays[7], v, up);
    reach(1);
    back(x, p.arrays[8], v, up);
    back(x0, p.arrays[9], v, up);
    back(disp, displacement, v, up);
    if (lists) back(n2fIn_, p.arrays[5], n, up);
    float local[3];
    // The sums arrive asynchronously, so this storage must outlive the synchronization below; the
    // local array serves when there is no pinned buffer.
    float* sums = results_ ? results_ : local; // external work, damping work, cap energy
    if (capped) {
        get_on(capHit_, p.arrays[0], 1, compute);
        device_sum(capEnergy_, n_, storage_, compute, &sums[2]);
    }
    // Each sum is filled only under its own conditions. The additions below repeat those
    // conditions, so an unfilled element is never read.
    const bool worked = dt > 0.0;
    if (worked) {
        back(speed, p.arrays[17], n, compute);
        if (external) device_sum(extWork_, n_, storage_, compute, &sums[0]);
        if (damping) device_sum(dampWork_, n_, storage_, compute, &sums[1]);
    }
    // Both streams must be finished before the host reads the sums, and before the caller reads
    // the downloaded arrays.
    sync(0);
    sync(1);
    if (capped)
        if (auto* energy = static_cast<double*>(p.arrays[16]))
            *energy += static_cast<double>(sums[2]);
    if (worked) {
        if (auto* work = static_cast<double*>(p.arrays[14]); work && external)
            *work += static_cast<double>(sums[0]);
        // The host's totals run on over the cycles. Damping work is subtracted: a total of 10 and
        // a sum of 2.5 leave 7.5, while external work and cap energy are added.
        if (auto* dissipated = static_cast<double*>(p.arrays[15]); damping && dissipated)
            *dissipated -= static_cast<double>(sums[1]);
    }
    check_cuda(platform::gpu_runtime().deviceSynchronize(), __FILE__, __LINE__);
    integration_.stop(kReceive);
}

void TimeIntegrationModule::printTimes() const {
    acceleration_.printRow(true, "acceleration");
    integration_.printRow(true, "time integration");
}

// Frees what allocate() made, except the pinned results, and leaves null pointers and cleared
// switches so that allocate() can run again. A second call returns at once.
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
    release_array(petrifyList_);
    release_array(petrifyTargets_);
    // The count describes the device list just freed, so it must not survive it.
    petrifyCount_ = 0;
    storage_.release();
    if (streamsMade_) {
        platform::GpuRuntime& rt = platform::gpu_runtime();
        for (GpuStream& st : streams_) {
            check_cuda(rt.streamDestroy(st), __FILE__, __LINE__);
            // The handles are cleared together with streamsMade_, which turns record(), wait() and
            // reach() into no-ops until new streams exist.
            st = nullptr;
        }
        for (platform::GpuEvent& e : events_) {
            check_cuda(rt.eventDestroy(e), __FILE__, __LINE__);
            e = nullptr;
        }
        streamsMade_ = false;
    }
    allocated_ = false;
}

} // namespace tervane::gpu
