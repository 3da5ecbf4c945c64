// The solver object's side of the element phases: the hand-over of a family's arrays, the
// per-cycle phases over every device's module of a family (one task per device, each with its
// run's view of the record) and the element data requests of the solver core.
#include "core/gpu_api.hpp"
#include "gpu/device_tasks.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/tervane_solver.hpp"
#include "model/feature_counts.hpp"
#include "particles/pressure_smoothing.hpp"

#include <algorithm>
#include <atomic>

namespace tervane::gpu {

// A device task's worker runs the launches of its device on itself alone.
void TervaneSolver::runDeviceJob(void* context) {
    // Whether the job returns or throws, the worker flag is cleared on the way out, so a failing
    // job leaves no flag set on the pool thread for the next one. The exception itself is passed
    // on unchanged.
    const auto* job = static_cast<const DeviceJob*>(context);
    set_host_device_worker(true);
    try {
        job->run(job->body, job->index);
    } catch (...) {
        set_host_device_worker(false);
        throw;
    }
    set_host_device_worker(false);
}

// Blocks until every job is done, which is why callers can pass a body that lives on their own
// stack. A single job runs directly on the calling thread, without the pool and without the worker
// flag that runDeviceJob sets.
void TervaneSolver::runDeviceJobs(std::size_t count, void (*run)(void*, std::size_t), void* body) {
    if (count == 0) return;
    if (count == 1) {
        run(body, 0);
        return;
    }
    // No ticket is pending here, so the lists may grow.
    if (deviceJobs.size() < count) {
        // The two lists grow together and are not shrunk here. Growing moves their entries, and
        // the pool holds pointers to them from the enqueue below until waitAll returns, so a
        // resize must never fall between the two.
        deviceJobs.resize(count);
        deviceTickets.resize(count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        deviceJobs[i] = {run, body, i};
        devicePool->enqueue(deviceTickets[i], runDeviceJob, &deviceJobs[i]);
    }
    waitAll(deviceTickets.data(), count);
}

// An unknown family, or one that was not set up, yields the shared empty list, so the phases
// simply loop zero times. Otherwise entry i is the module on devices[i], the order in which
// distributeElements appended them.
const std::vector<ElementProcessingModule*>& TervaneSolver::familyList(std::uint32_t family) const {
    static const std::vector<ElementProcessingModule*> none;
    const int slot = family_slot(family);
    if (slot < 0 || !familyModules[static_cast<std::size_t>(slot)]) return none;
    return elementModuleLists[static_cast<std::size_t>(slot)];
}

// Creates the module that stands for the whole family; the memory plan takes its estimate and its
// record from here. The modules that run on the devices are made later by distributeElements and
// kept in elementModuleLists. A family without a slot is ignored.
void TervaneSolver::setupElementProcessing(std::uint32_t family,
                                           const ElementRuntimeRecord& record) {
    const int slot = family_slot(family);
    if (slot < 0) return;
    // Only the timer and the options are filled in. The nodal vectors do not belong to a
    // whole-family module; the per-device modules get theirs in distributeElements.
    NodeBufferRecord buffers;
    buffers.getSetTimer = getSetTimer.get();
    buffers.debugOptions = debugOptions;
    buffers.modelOption = modelOption;
    // A reference to the slot's pointer, so the delete and the new assignment act on the slot
    // itself. Whether the slot was empty has to be read before both.
    auto*& module = familyModules[static_cast<std::size_t>(slot)];
    // A family set up again (for the host stress update) keeps its one count.
    const bool fresh = module == nullptr;
    delete module;
    module =
        new ElementProcessingModule(family, 1, record, buffers, userMaterialLibrary, infoFilePath);
    // The blocks decide the arrays of the memory estimate (equation of state, element data).
    module->buildMaterialBlocks(record);
    if (fresh) ++moduleCount;
}

bool TervaneSolver::runElementStrainsRotations(std::uint32_t family, const DefgradRuntimeParam& d) {
    // Phases and data requests take this lock because runDeviceJobs reuses the member lists
    // deviceJobs and deviceTickets; two phases at once would overwrite each other's jobs.
    const std::lock_guard<std::mutex> lock(elementLock);
    const std::vector<ElementProcessingModule*>& list = familyList(family);
    // Atomic because several device tasks may write it at once. It only ever goes from true to
    // false, so one failing device decides the result while the others still finish, and a family
    // without modules reports true.
    std::atomic<bool> done{true};
    onDevices(list.size(), [&](std::size_t i) {
        // The module's own record tells which run of elements it holds. Its first element and
        // points per element cut the matching part out of the caller's arrays, which cover the
        // whole family.
        const ElementRuntimeRecord r = list[i]->copyRuntimeRecord();
        const DefgradRuntimeParam view = slice_defgrad_param(
            d, family, r.firstElement, static_cast<std::uint64_t>(r.pointsPerElement));
        if (!list[i]->runStrainsRotations(view)) done = false;
    });
    exit_on_gpu_error();
    return done;
}

bool TervaneSolver::runElementStressUpdate(std::uint32_t family, const StressParam& s,
                                           double* partReals, float* energies) {
    const std::lock_guard<std::mutex> lock(elementLock);
    const std::vector<ElementProcessingModule*>& list = familyList(family);
    std::atomic<bool> done{true};
    onDevices(list.size(), [&](std::size_t i) {
        const ElementRuntimeRecord r = list[i]->copyRuntimeRecord();
        const StressParam view =
            slice_stress_param(s, r.firstElement, static_cast<std::uint64_t>(r.pointsPerElement));
        if (!list[i]->runStressUpdate(view)) done = false;
    });
    // The parts' work is booked element after element, as the host update books it.
    for (ElementProcessingModule* m : list) {
        m->addStressWork(partReals);
        if (energies) m->getElementDataFloat(13, energies);
    }
    exit_on_gpu_error();
    return done;
}

// Asks the whole-family modules, not the per-device ones. Families that are not set up, have no
// elements or are entirely rigid have no say; with none left the answer is true.
bool TervaneSolver::elementStressRuns() const {
    for (const ElementProcessingModule* m : familyModules)
        if (m != nullptr && m->elementCount() > 0 && !m->allRigid() && !m->stressUpdateRuns())
            return false;
    return true;
}

void TervaneSolver::runElementPressureSmoothing(const SmoothPressureParam& p) {
    const std::lock_guard<std::mutex> lock(elementLock);
    constexpr std::uint32_t kSmoothed[] = {2u, 4u, 6u, 7u, 8u, 9u};
    // Devices that have a counts vector (D) and a force vector (F) are counted separately, so that
    // no index runs past the shorter list.
    const std::size_t D = std::min(devices.size(), deviceNodeIntResults.size());
    const std::size_t F = std::min(devices.size(), deviceNodeForces.size());
    const auto N = static_cast<std::uint64_t>(nodeCount);
    const auto nodal = static_cast<std::uint64_t>(nodalLength);
    // The passes borrow the nodal force vectors, which still hold the last force phase's sums.
    onDevices(std::max(D, F), [&](std::size_t d) {
        set_device(devices[d]);
        if (d < D) device_memset(0, N, 4, deviceNodeIntResults[d], __FILE__, __LINE__);
        if (d < F) device_memset(0, nodal, 8, deviceNodeForces[d], __FILE__, __LINE__);
    });
    // A longer interval sums the cycles since the last distribution: the first device's
    // vectors go on from the sums carried over, in the host smoothing's order of additions.
    const bool carried = pressure_smoothing > 1 && D > 0 && F > 0;
    // A size that differs from the node count means first use or a changed model; the carry then
    // restarts from zero.
    if (carried && smoothCarry.size() != static_cast<std::size_t>(N)) {
        smoothCarry.assign(static_cast<std::size_t>(N), 0.0);
        smoothCarryCounts.assign(static_cast<std::size_t>(N), 0);
    }
    if (carried) {
        set_device(devices[0]);
        // Only the first device receives the carry, the others start from zero. Otherwise the
        // reduction over the devices would count the earlier cycles once per device.
        copy_host_to_device(N, 8, smoothCarry.data(), deviceNodeForces[0], __FILE__, __LINE__);
        copy_host_to_device(N, 4, smoothCarryCounts.data(), deviceNodeIntResults[0], __FILE__,
                            __LINE__);
    }
    // The families add into the same nodal vectors: one after another, their devices at once.
    for (const std::uint32_t family : kSmoothed) {
        const std::vector<ElementProcessingModule*>& list = familyList(family);
        onDevices(list.size(),
                  [&](std::size_t i) { list[i]->smoothPressureAccumulate(p.nodeDataChanged); });
    }
    // Each device has summed only its own run of elements, so a node shared between runs has
    // partial sums on several devices. Sums and counts are gathered, reduced into host vector 0
    // and sent back, after which every device holds the totals.
    if (elementDeviceCount >= 2) {
        std::vector<TaskTicket> tickets;
        const auto n3 = static_cast<std::size_t>(nodalLength);
        const auto n = static_cast<std::size_t>(nodeCount);
        getNodeBasedData<double>(hostNodeVectors[0], deviceNodeForces, hostNodeVectors, tickets, n3,
                                 streams, kDoubleData);
        reduceNodeData<double>(hostNodeVectors[0], hostNodeVectors, tickets, n3);
        getNodeBasedData<std::int32_t>(hostNodeIntVectors[0], deviceNodeIntResults,
                                       hostNodeIntVectors, tickets, n, streams, kInt32Data);
        reduceNodeData<std::int32_t>(hostNodeIntVectors[0], hostNodeIntVectors, tickets, n);
        setNodeBasedData<double>(deviceNodeForces, hostNodeVectors[0], tickets, n3, streams);
        setNodeBasedData<std::int32_t>(deviceNodeIntResults, hostNodeIntVectors[0], tickets, n,
                                       streams);
    }
    // The host smoothing's countdown: the first call distributes, then every interval-th.
    if (pressure_smoothing_countdown != 0) {
        --pressure_smoothing_countdown;
        if (carried) {
            set_device(devices[0]);
            // Device 0 holds the complete sums at this point, its own or the reduced ones, so
            // saving its vectors alone is enough.
            copy_device_to_host(N, 8, deviceNodeForces[0], smoothCarry.data(), __FILE__, __LINE__);
            copy_device_to_host(N, 4, deviceNodeIntResults[0], smoothCarryCounts.data(), __FILE__,
                                __LINE__);
        }
    } else {
        pressure_smoothing_countdown = pressure_smoothing;
        for (const std::uint32_t family : kSmoothed) {
            const std::vector<ElementProcessingModule*>& list = familyList(family);
            onDevices(list.size(), [&](std::size_t i) { list[i]->smoothPressureApply(); });
        }
        // What was just distributed must not enter the next interval, so the carry starts again
        // from zero.
        std::fill(smoothCarry.begin(), smoothCarry.end(), 0.0);
        std::fill(smoothCarryCounts.begin(), smoothCarryCounts.end(), 0);
        --pressure_smoothing_countdown;
    }
    // The borrowed force vectors are given back zeroed, so no smoothing sums remain in them.
    onDevices(F, [&](std::size_t d) {
        set_device(devices[d]);
        device_memset(0, nodal, 8, deviceNodeForces[d], __FILE__, __LINE__);
    });
    exit_on_gpu_error();
}

// Follows the pattern of the strain phase: one task per device, each with its slice, and false as
// soon as one device reports failure. Nodal sums of different devices are not combined here.
bool TervaneSolver::runElementForces(std::uint32_t family, const InternalForcesParam& f) {
    const std::lock_guard<std::mutex> lock(elementLock);
    const std::vector<ElementProcessingModule*>& list = familyList(family);
    std::atomic<bool> done{true};
    onDevices(list.size(), [&](std::size_t i) {
        const ElementRuntimeRecord r = list[i]->copyRuntimeRecord();
        const InternalForcesParam view =
            slice_forces_param(f, r.firstElement, static_cast<std::uint64_t>(r.pointsPerElement));
        if (!list[i]->runForces(view)) done = false;
    });
    exit_on_gpu_error();
    return done;
}

// Elements are numbered from 1 across the whole family, and the modules hold consecutive runs of
// it. With modules of 600 and 400 elements, element 750 becomes index 749, passes the first module
// and is read as entry 149 of the second. A number beyond the last element leaves values
// untouched.
void TervaneSolver::getElementValue(std::uint32_t family, std::int32_t code, std::uint64_t element,
                                    double* values) {
    const std::lock_guard<std::mutex> lock(elementLock);
    getSetTimer->start(2);
    const std::vector<ElementProcessingModule*>& list = familyList(family);
    // Unsigned: element 0 wraps past every module and reads nothing.
    const std::uint64_t index = element - 1;
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::uint64_t count = list[i]->elementCount();
        if (index < before + count) {
            set_device(devices[i]);
            list[i]->getElementValue(code, index - before, values);
            break;
        }
        before += count;
    }
    exit_on_gpu_error();
    getSetTimer->stop(2);
}

// Walks the devices one after another on the calling thread. Each module is given the same
// unshifted pointer to the family's array, so the offset of its run is left to the module.
void TervaneSolver::getElementData(std::uint32_t family, std::int32_t code, double* host) {
    const std::lock_guard<std::mutex> lock(elementLock);
    getSetTimer->start(2);
    const std::vector<ElementProcessingModule*>& list = familyList(family);
    for (std::size_t i = 0; i < list.size(); ++i) {
        set_device(devices[i]);
        list[i]->getElementData(code, host);
    }
    exit_on_gpu_error();
    getSetTimer->stop(2);
}

void TervaneSolver::getElementDataFloat(std::uint32_t family, std::int32_t code, float* host) {
    const std::lock_guard<std::mutex> lock(elementLock);
    getSetTimer->start(2);
    const std::vector<ElementProcessingModule*>& list = familyList(family);
    for (std::size_t i = 0; i < list.size(); ++i) {
        set_device(devices[i]);
        list[i]->getElementDataFloat(code, host);
    }
    exit_on_gpu_error();
    getSetTimer->stop(2);
}

// The counterpart of getElementData, again with the whole family's array passed to each module.
// Writes are booked on timer 1, reads on timer 2.
void TervaneSolver::setElementData(std::uint32_t family, std::int32_t code, const double* host) {
    const std::lock_guard<std::mutex> lock(elementLock);
    getSetTimer->start(1);
    const std::vector<ElementProcessingModule*>& list = familyList(family);
    for (std::size_t i = 0; i < list.size(); ++i) {
        set_device(devices[i]);
        list[i]->setElementData(code, host);
    }
    exit_on_gpu_error();
    getSetTimer->stop(1);
}

void TervaneSolver::setElementDataFloat(std::uint32_t family, std::int32_t code,
                                        const float* host) {
    const std::lock_guard<std::mutex> lock(elementLock);
    getSetTimer->start(1);
    const std::vector<ElementProcessingModule*>& list = familyList(family);
    for (std::size_t i = 0; i < list.size(); ++i) {
        set_device(devices[i]);
        list[i]->setElementDataFloat(code, host);
    }
    exit_on_gpu_error();
    getSetTimer->stop(1);
}

} // namespace tervane::gpu
