// Nodal vectors between the host and the devices: the broadcast of host vectors to every
// device in use, and the gather and sum of the element devices' partial vectors, on the host
// or, where pairs of devices reach each other's memory, partly on the devices. The order of
// the additions is fixed for a configuration, so a run repeats its bits.
#include "core/gpu_api.hpp"
#include "gpu/tervane_solver.hpp"
#include "gpu/vector_operations.hpp"

#include <algorithm>

namespace tervane::gpu {

namespace {

// A null stream array gives the null stream, which is the default one, for any slot, so callers
// need no test of their own.
platform::GpuStream stream_of(platform::GpuStream* streams, std::size_t slot) {
    return streams ? streams[slot] : nullptr;
}

void wait_stream(int device, platform::GpuStream stream) {
    set_device(device);
    platform::gpu_runtime().streamSynchronize(stream);
}

// The tag picks the addition: 0 adds 32-bit integers, any other value doubles.
template <class T>
void device_add(T* x, const T* y, std::size_t n, platform::GpuStream stream,
                TervaneSolver::DataTypes type) {
    // The length goes through bytes so that each branch counts in the type it adds. The tag
    // therefore has to match T: ten doubles are 80 bytes and pass as 10 doubles, but under the
    // integer tag they would be added as 20 ints.
    const std::size_t bytes = n * sizeof(T);
    if (type == TervaneSolver::kInt32Data)
        launch_vector_add_int(reinterpret_cast<int*>(x), reinterpret_cast<const int*>(y),
                              bytes / sizeof(int), stream);
    else
        launch_vector_add(reinterpret_cast<double*>(x), reinterpret_cast<const double*>(y),
                          max_grid_dim_x(), bytes / sizeof(double), stream);
}

} // namespace

// Starts from peerAccess as a permission: when it is false no device is asked. Otherwise the
// runtime is asked whether the lower device of a pair reaches the higher one, the direction in
// which the gather reads. Both pairs of four have to answer yes.
bool TervaneSolver::canAccessPeer() {
    bool answer = peerAccess;
    if (answer) {
        platform::GpuRuntime& rt = platform::gpu_runtime();
        const auto can = [&](std::size_t a, std::size_t b) {
            int yes = 0;
            check_cuda(rt.deviceCanAccessPeer(yes, devices[a], devices[b]), __FILE__, __LINE__);
            return yes != 0;
        };
        if (elementDeviceCount == 4) {
            const bool first = can(0, 1);
            const bool second = can(2, 3);
            answer = first && second;
        } else if (elementDeviceCount == 2) {
            answer = can(0, 1);
        }
    }
    peerAccessChecked = true;
    return answer;
}

// The answer is asked for once and kept in peerAccess. A count of three takes the host path even
// with access granted, because the exchanges below pair slots 0-1 and 2-3 only.
bool TervaneSolver::peerMode() {
    if (!peerAccessChecked) peerAccess = canAccessPeer();
    return peerAccess && (elementDeviceCount == 2 || elementDeviceCount == 4) &&
           devices.size() >= elementDeviceCount;
}

// First half of a gather; reduceNodeData is the second. On return host may hold only a part of the
// sum and copies may still be running, so neither host nor staging may be read in between.
template <class T>
void TervaneSolver::getNodeBasedData(T* host, const std::vector<T*>& deviceVectors,
                                     const std::vector<T*>& staging,
                                     std::vector<TaskTicket>& tickets, std::size_t n,
                                     platform::GpuStream* streamList, DataTypes type) {
    const std::size_t E = std::min(elementDeviceCount, deviceVectors.size());
    const bool peers = peerMode();
    if (peers && E == 2) {
        // Device 0 adds the vector of device 1 into its own, so deviceVectors[0] is no partial any
        // more. The copy is queued behind the addition on the same stream and so carries the full
        // sum; the wait for it is in reduceNodeData.
        set_device(devices[0]);
        device_add(deviceVectors[0], deviceVectors[1], n, stream_of(streamList, 0), type);
        copy_device_to_host_async(n, sizeof(T), deviceVectors[0], host, stream_of(streamList, 0),
                                  __FILE__, __LINE__);
        return;
    }
    const auto gather = [](void* context) {
        const auto* job = static_cast<const ExchangeJob*>(context);
        TervaneSolver& s = *job->solver;
        const std::size_t d = job->slot;
        set_device(s.devices[d]);
        platform::GpuStream stream = stream_of(s.streams, d);
        if (job->target)
            device_add(static_cast<T*>(job->target), static_cast<const T*>(job->source), job->count,
                       stream, job->type);
        const void* from = job->target ? job->target : job->source;
        copy_device_to_host_async(job->count, sizeof(T), from, job->destination, stream, __FILE__,
                                  __LINE__);
        // The host path waits here; the pair path leaves the wait to the sum.
        if (!job->target) platform::gpu_runtime().streamSynchronize(stream);
    };
    // The contexts live until the sum has joined the tasks; the ticket list never grows past
    // its room while tasks are queued on it.
    const std::size_t tasks = peers ? 2 : E;
    gatherJobs.assign(tasks, ExchangeJob{});
    // An empty list without room for 4 tasks is reserved to 12. Joining comes before clear because
    // a queued task still refers to its ticket.
    if (tickets.capacity() < tickets.size() + tasks) {
        waitAll(tickets);
        tickets.clear();
        tickets.reserve(tasks + 8);
    }
    for (std::size_t k = 0; k < tasks; ++k) {
        ExchangeJob& job = gatherJobs[k];
        job.solver = this;
        job.count = n;
        job.type = type;
        // With four devices job 0 adds device 1 into device 0 and copies to host, while job 1 adds
        // device 3 into device 2 and copies to staging[1].
        if (peers) {
            job.slot = 2 * k;
            job.target = deviceVectors[2 * k];
            job.source = deviceVectors[2 * k + 1];
            job.destination = k == 0 ? host : staging[1];
        } else {
            // The target stays unset, which gather takes as the host path. The first partial goes
            // straight to host and saves one addition; the others wait in staging.
            job.slot = k;
            job.source = deviceVectors[k];
            job.destination = k == 0 ? host : staging[k];
        }
        tickets.emplace_back();
        devicePool->enqueue(tickets.back(), gather, &job);
    }
    (void)streamList; // the tasks take the solver's own streams
}

// Joins the gather tasks, then completes host. The join has to come first: before it, the tasks
// may not yet have queued the copies that the stream waits below are there to cover.
template <class T>
void TervaneSolver::reduceNodeData(T* host, const std::vector<T*>& staging,
                                   std::vector<TaskTicket>& tickets, std::size_t n) {
    waitAll(tickets);
    tickets.clear();
    const std::size_t E = std::min(elementDeviceCount, staging.size());
    const auto add = [&](const T* from) {
        for (std::size_t k = 0; k < n; ++k)
            host[k] += from[k];
    };
    if (!peerMode()) {
        // Starts at 1 because host already holds the partial of device 0. Three devices give (p0 +
        // p1) + p2.
        for (std::size_t d = 1; d < E; ++d)
            add(staging[d]);
        return;
    }
    // With two devices the sum is complete once this stream is idle. With four the result is (p0 +
    // p1) + (p2 + p3), which can round differently from the host path's ((p0 + p1) + p2) + p3.
    wait_stream(devices[0], stream_of(streams, 0));
    if (E == 4) {
        wait_stream(devices[2], stream_of(streams, 2));
        add(staging[1]);
    }
}

// Gives each device the whole vector, not a share of it, and joins the ticket list before it
// returns.
template <class T>
void TervaneSolver::setNodeBasedData(const std::vector<T*>& deviceVectors, const T* host,
                                     std::vector<TaskTicket>& tickets, std::size_t n,
                                     platform::GpuStream* streamList) {
    const std::size_t D = std::min(devices.size(), deviceVectors.size());
    const std::size_t E = std::min(elementDeviceCount, D);
    const bool peers = peerMode();
    if (!peers && !debug_option_enabled(kDebugMultiOnSingle)) {
        for (std::size_t d = 0; d < D; ++d) {
            set_device(devices[d]);
            copy_host_to_device(n, sizeof(T), host, deviceVectors[d], __FILE__, __LINE__);
        }
    } else if (!peers) {
        // The tasks hold pointers into scatterJobs, so it is sized once here and left alone until
        // the waitAll at the end.
        scatterJobs.assign(D, ExchangeJob{});
        // Queued tickets must not move: a list without room is joined and emptied first.
        if (tickets.capacity() < tickets.size() + D) {
            waitAll(tickets);
            tickets.clear();
            tickets.reserve(D + 8);
        }
        for (std::size_t d = 0; d < D; ++d) {
            ExchangeJob& job = scatterJobs[d];
            job.solver = this;
            job.slot = d;
            job.source = const_cast<T*>(host);
            job.target = deviceVectors[d];
            job.count = n;
            tickets.emplace_back();
            devicePool->enqueue(
                tickets.back(),
                [](void* context) {
                    const auto* j = static_cast<const ExchangeJob*>(context);
                    set_device(j->solver->devices[j->slot]);
                    copy_host_to_device(j->count, sizeof(T), j->source, j->target, __FILE__,
                                        __LINE__);
                },
                &job);
        }
    } else if (E == 2) {
        for (std::size_t d = 0; d < 2; ++d) {
            set_device(devices[d]);
            copy_host_to_device_async(n, sizeof(T), host, deviceVectors[d],
                                      stream_of(streamList, d), __FILE__, __LINE__);
        }
        for (std::size_t d = 0; d < 2; ++d)
            wait_stream(devices[d], stream_of(streamList, d));
    } else {
        // The host vector is sent once per pair. The device copy is queued behind the host copy on
        // the same stream, so it passes on a finished vector; the second pair starts after the
        // first has been waited for.
        platform::GpuStream s0 = stream_of(streamList, 0), s1 = stream_of(streamList, 1);
        set_device(devices[0]);
        copy_host_to_device_async(n, sizeof(T), host, deviceVectors[0], s0, __FILE__, __LINE__);
        copy_device_to_device_async(n, sizeof(T), deviceVectors[0], deviceVectors[1], s0, __FILE__,
                                    __LINE__);
        wait_stream(devices[0], s0);
        wait_stream(devices[1], s1);
        set_device(devices[1]);
        copy_host_to_device_async(n, sizeof(T), host, deviceVectors[2], s1, __FILE__, __LINE__);
        copy_device_to_device_async(n, sizeof(T), deviceVectors[2], deviceVectors[3], s1, __FILE__,
                                    __LINE__);
        wait_stream(devices[0], s0);
        wait_stream(devices[1], s1);
    }
    // The pair copies reach the element devices only; a contact or time-integration module on
    // a further device reads its own slot, so it gets a copy of its own.
    if (peers)
        for (std::size_t d = E; d < D; ++d) {
            set_device(devices[d]);
            copy_host_to_device(n, sizeof(T), host, deviceVectors[d], __FILE__, __LINE__);
        }
    waitAll(tickets);
    exit_on_gpu_error();
}

// The template bodies live in this source file, so other sources can link only against the types
// instantiated here; a further element type needs lines of its own.
template void TervaneSolver::getNodeBasedData<double>(double*, const std::vector<double*>&,
                                                      const std::vector<double*>&,
                                                      std::vector<TaskTicket>&, std::size_t,
                                                      platform::GpuStream*, DataTypes);
template void TervaneSolver::getNodeBasedData<std::int32_t>(std::int32_t*,
                                                            const std::vector<std::int32_t*>&,
                                                            const std::vector<std::int32_t*>&,
                                                            std::vector<TaskTicket>&, std::size_t,
                                                            platform::GpuStream*, DataTypes);
template void TervaneSolver::reduceNodeData<double>(double*, const std::vector<double*>&,
                                                    std::vector<TaskTicket>&, std::size_t);
template void TervaneSolver::reduceNodeData<std::int32_t>(std::int32_t*,
                                                          const std::vector<std::int32_t*>&,
                                                          std::vector<TaskTicket>&, std::size_t);
template void TervaneSolver::setNodeBasedData<double>(const std::vector<double*>&, const double*,
                                                      std::vector<TaskTicket>&, std::size_t,
                                                      platform::GpuStream*);
template void TervaneSolver::setNodeBasedData<std::int32_t>(const std::vector<std::int32_t*>&,
                                                            const std::int32_t*,
                                                            std::vector<TaskTicket>&, std::size_t,
                                                            platform::GpuStream*);

void TervaneSolver::setNodeData(const double* host) {
    if (!host) return;
    const auto n = static_cast<std::size_t>(nodalLength);
    // Pinning happens on the first call only, and the flag does not record which array it was for,
    // so the caller is expected to pass the same array each time.
    if (!coordinatesPinned) {
        pin_host_memory(const_cast<double*>(host), n, 8, __FILE__, __LINE__);
        coordinatesPinned = true;
    }
    getSetTimer->start(1);
    std::vector<TaskTicket> tickets;
    setNodeBasedData<double>(deviceNodeVectors, host, tickets, n, streams);
    exit_on_gpu_error();
    getSetTimer->stop(1);
}

// Sends nodeCount 4-byte entries, where setNodeData sends nodalLength doubles; the array has a
// pinning flag of its own.
void TervaneSolver::setNodeIntData(const std::int32_t* host) {
    if (!host) return;
    const auto n = static_cast<std::size_t>(nodeCount);
    if (!nodeIntsPinned) {
        pin_host_memory(const_cast<std::int32_t*>(host), n, 4, __FILE__, __LINE__);
        nodeIntsPinned = true;
    }
    getSetTimer->start(1);
    std::vector<TaskTicket> tickets;
    setNodeBasedData<std::int32_t>(deviceNodeInts, host, tickets, n, streams);
    exit_on_gpu_error();
    getSetTimer->stop(1);
}

void TervaneSolver::setInitForce() {
    forcesTimer->start(1);
    const auto n = static_cast<std::uint64_t>(nodalLength);
    const std::size_t D = std::min(devices.size(), deviceNodeForces.size());
    onDevices(D, [&](std::size_t d) {
        set_device(devices[d]);
        device_memset(0, n, 8, deviceNodeForces[d], __FILE__, __LINE__);
    });
    // The tasks are joined before the error check, and the emptied list is ready for the next
    // gather.
    waitAll(pendingTasks);
    pendingTasks.clear();
    exit_on_gpu_error();
    forcesTimer->stop(1);
}

// Starts the gather of the forces, which sumNodeForces finishes through the same staging vectors
// and ticket list. The damping energies are added to energy, so the caller sets its starting
// value; with null forces it stays untouched.
void TervaneSolver::getNodeForces(double* forces, double& energy) {
    if (!forces) return;
    const auto n = static_cast<std::size_t>(nodalLength);
    if (!forcesPinned) {
        pin_host_memory(forces, n, 8, __FILE__, __LINE__);
        forcesPinned = true;
    }
    forcesTimer->start(2);
    for (const std::uint32_t family : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u})
        for (const ElementProcessingModule* m : familyList(family))
            m->addDampingEnergy(energy);
    getNodeBasedData<double>(forces, deviceNodeForces, hostNodeVectors, pendingTasks, n, streams,
                             kDoubleData);
    exit_on_gpu_error();
    forcesTimer->stop(2);
}

// Takes the array that was given to getNodeForces, since that already holds the first part of the
// sum. After the return it holds the total.
void TervaneSolver::sumNodeForces(double* forces) {
    if (!forces) return;
    forcesTimer->start(2);
    reduceNodeData<double>(forces, hostNodeVectors, pendingTasks,
                           static_cast<std::size_t>(nodalLength));
    exit_on_gpu_error();
    forcesTimer->stop(2);
}

} // namespace tervane::gpu
