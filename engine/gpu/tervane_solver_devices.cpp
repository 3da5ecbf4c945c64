// Device initialisation: the requested devices, the device choice and the first sections of
// the device report.

#include "gpu/tervane_solver.hpp"

#include "core/gpu_api.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace tervane::gpu {

namespace {

// The values go through C varargs, so each must match its conversion exactly: callers cast 64-bit
// figures to unsigned long long and pass names as char pointers. A line longer than 599 characters
// is cut off, not overrun.
std::string format(const char* pattern, auto... values) {
    char line[600];
    std::snprintf(line, sizeof line, pattern, values...);
    return line;
}

// -1 marks an empty table entry and is skipped. A device already in the list keeps its first
// position, which is what lets the element devices stay in front.
void append_unique(std::vector<std::int32_t>& list, std::int32_t device) {
    if (device != -1 && std::find(list.begin(), list.end(), device) == list.end())
        list.push_back(device);
}

// "12.2" from 12020.
std::string version_number(int v) {
    // The thousands are the major version and the tens digit the minor one: 11080 gives 11080 /
    // 1000 = 11 and 80 / 10 = 8, so "11.8".
    return format("%d.%d", v / 1000, (v % 100) / 10);
}

struct DebugLine {
    std::int32_t bit;
    const char* text;
};
// Table order is the order of the report lines; initDevices tests each bit against debugOptions.
constexpr DebugLine kDebugLines[] = {
    {kDebugKernelSync, "  - CUDA kernel synchronization"},
    {kDebugFunctionSync, "  - CUDA function synchronization"},
    {kDebugLeaks, "  - Print memory leakage"},
    {kDebugLog, "  - Print debug data log"},
    {kDebugNoPinned, "  - Pinned memory disabled"},
    {kDebugNoP2P, "  - GPU P2P functionality disabled"},
    {kDebugMultiOnSingle, "  - Simulation of multi-GPU on single-GPU"},
};

} // namespace

// With row 1 holding 0, 1, 0, row 0 holding 2 and row 2 holding 1, and -1 elsewhere, the list is
// 0, 1, 2 and elementCount is 2. A null table gives an empty list, on which initDevices keeps the
// counts it already had.
RequestedDevices requested_devices(const std::int32_t* phaseDevices) {
    RequestedDevices r;
    if (!phaseDevices) return r;
    auto row = [phaseDevices](int k) { return phaseDevices + k * kPhaseColumns; };
    // A device named twice in the element row counts once: each element device is one share.
    for (int c = 0; c < kPhaseColumns; ++c)
        append_unique(r.list, row(1)[c]);
    // Taken before the other rows are added, so that the first elementCount entries are exactly
    // the element devices.
    r.elementCount = r.list.size();
    for (int k : {0, 2, 3, 4, 5, 6})
        for (int c = 0; c < kPhaseColumns; ++c)
            append_unique(r.list, row(k)[c]);
    return r;
}

int device_ordering_code(std::size_t elementDeviceCount, std::int32_t deviceOption) {
    return elementDeviceCount == 2 || elementDeviceCount == 4 ? 6 : deviceOption;
}

// Needs phaseDevices, memoryCaps, availableDevices and the debug options in place. It is meant to
// run once per object, because devices is appended to and not cleared.
void TervaneSolver::initDevices(std::int32_t requested, std::int32_t ordering) {
    NvmlLibrary nvml;
    const RequestedDevices wanted = requested_devices(phaseDevices);
    const bool multiOnSingle = debug_option_enabled(kDebugMultiOnSingle);
    // When several devices are simulated on one, the table does not override the counts;
    // deviceCount then says how many entries to simulate.
    if (!wanted.list.empty() && !multiOnSingle) {
        deviceCount = wanted.list.size();
        elementDeviceCount = wanted.elementCount;
    }
    // Reads elementDeviceCount, so it has to follow the block above, which may just have changed
    // it.
    const int code = device_ordering_code(elementDeviceCount, ordering);
    std::vector<GpuDeviceInfo> listed;
    const int status =
        choose_devices(static_cast<int>(availableDevices), requested, code,
                       static_cast<int>(deviceCount), wanted.list, deviceInfos, listed);
    // Adds deviceCount - 1 copies of the first chosen device, three for a count of 4. This comes
    // before the caps are applied, so the copies receive them too.
    if (multiOnSingle && deviceCount != 1 && !deviceInfos.empty()) {
        const GpuDeviceInfo first = deviceInfos.front();
        for (std::size_t k = 1; k < deviceCount; ++k)
            deviceInfos.push_back(first);
    }
    for (GpuDeviceInfo& d : deviceInfos) {
        auto cap = memoryCaps.find(d.deviceIndex);
        if (cap != memoryCaps.end()) d.memoryCapMb = static_cast<std::uint64_t>(cap->second);
    }
    // A single cap in a run with a single device applies whatever index it was given for: a cap of
    // 8000 MB for device 3 also limits a run on device 0.
    if (deviceCount == 1 && memoryCaps.size() == 1 && !deviceInfos.empty())
        deviceInfos.front().memoryCapMb = static_cast<std::uint64_t>(memoryCaps.begin()->second);
    if (status != kChoiceOk) device_choice_error(status);

    // Zero-filled, so a text that the query leaves untouched reads as empty in the tests below.
    char driverText[101] = {}, nvmlText[101] = {};
    query_driver_versions(driverText, nvmlText);
    int cudaDriver = 0, cudaRuntime = 0;
    query_cuda_versions(cudaDriver, cudaRuntime);

    infoLog << "[ GENERAL INFO ]\n\n";
    infoLog << "  Solver version: " << version << "\n";
    if (driverText[0] != '\0') infoLog << "  Driver version: " << driverText << "\n";
    if (driverText[0] == '\0' && nvmlText[0] == '\0') {
        infoLog << "  Couldn't extract driver version.\n";
    } else {
        infoLog << "  NVML version:   " << (nvml.isLoaded() && nvmlText[0] != '\0' ? nvmlText : "-")
                << "\n";
        if (cudaRuntime != 0)
            infoLog << "  CUDA (runtime): " << version_number(cudaRuntime) << "\n";
        if (cudaDriver != 0) infoLog << "  CUDA (driver):  " << version_number(cudaDriver) << "\n";
    }
    if (debugOptions != 0) {
        infoLog << "\n[ DEBUG OPTION(S) ENABLED ]\n\n";
        for (const DebugLine& l : kDebugLines)
            if (debugOptions & l.bit) infoLog << l.text << "\n";
    }

    infoLog << "\n[ AVAILABLE DEVICES ]\n\n";
    // Points into listed, which must not grow or be reordered until the ECC section is written.
    std::vector<const GpuDeviceInfo*> withEcc;
    for (const GpuDeviceInfo& d : listed) {
        infoLog << format("  Device %d: %5llu MB [%s]", d.deviceIndex,
                          static_cast<unsigned long long>(d.freeMemoryMb), d.name.data());
        // The timeout mark takes the place of the peer list; a device with this flag never shows
        // its peers.
        if (d.kernelTimeout == 1) {
            infoLog << " (unsafe)";
        } else if (listed.size() >= 2) {
            const std::vector<int> peers = peer_devices(d, listed);
            if (!peers.empty()) {
                infoLog << (peers.size() == 1 ? " (P2P access with device "
                                              : " (P2P access with devices ");
                for (std::size_t k = 0; k < peers.size(); ++k)
                    infoLog << (k ? ", " : "") << peers[k];
                infoLog << ")";
            }
        }
        // Preset to 0, so a device whose ECC mode is not reported counts as one without ECC.
        int mode = 0;
        std::uint64_t corrected = 0, uncorrected = 0;
        nvml.eccCounts(d.pciBusId, mode, 0, corrected, uncorrected);
        if (mode == 1) {
            withEcc.push_back(&d);
            if (uncorrected != 0)
                infoLog << " (ecc - errors: " << uncorrected << ")";
            else
                infoLog << " (ecc)";
        }
        infoLog << "\n";
    }
    if (!withEcc.empty()) {
        infoLog << "\n[ ECC ERROR INFO ]\n\n";
        for (const GpuDeviceInfo* d : withEcc) {
            int mode = 0;
            std::uint64_t vc = 0, vu = 0, ac = 0, au = 0;
            // The third argument selects the counter set: 0 for the volatile counts, 1 for the
            // aggregate ones.
            nvml.eccCounts(d->pciBusId, mode, 0, vc, vu);
            nvml.eccCounts(d->pciBusId, mode, 1, ac, au);
            infoLog << "  Device " << d->deviceIndex << " [" << d->name.data() << "]\n"
                    << "      Volatile\n"
                    << "          Correctable:   " << vc << "\n"
                    << "          Uncorrectable: " << vu << "\n"
                    << "      Aggregate\n"
                    << "          Correctable:   " << ac << "\n"
                    << "          Uncorrectable: " << au << "\n\n";
        }
        infoLog << "  Explanation:\n"
                << "    Volatile counts are reset each time the driver loads.\n"
                << "    Aggregate counts persist across reboots.\n";
    }

    platform::GpuRuntime& rt = platform::gpu_runtime();
    const bool resetLog = debug_option_enabled(kDebugLog);
    if (resetLog) infoLog << "\n[ DEVICE RESET ]\n\n";
    // A reset destroys everything this process holds on the current device, so devices in use are
    // left out and set_device comes first. The resets run in every case; the debug bit only adds
    // the log lines.
    for (const GpuDeviceInfo& d : listed) {
        const bool inUse =
            std::any_of(deviceInfos.begin(), deviceInfos.end(),
                        [&](const GpuDeviceInfo& u) { return u.deviceIndex == d.deviceIndex; });
        if (inUse || d.freeMemoryMb == 0) continue;
        if (resetLog) infoLog << "  cudaDeviceReset() on device " << d.deviceIndex << "\n";
        set_device(d.deviceIndex);
        check_cuda(rt.deviceReset(), __FILE__, __LINE__);
    }

    if (!memoryCaps.empty()) {
        infoLog << "\n[ MEMORY CAP ]\n\n";
        for (const GpuDeviceInfo& d : deviceInfos)
            if (d.memoryCapMb != 0)
                infoLog << format("  Device %d: %5llu MB [%s]\n", d.deviceIndex,
                                  static_cast<unsigned long long>(d.memoryCapMb), d.name.data());
        infoLog << "\n  Note: Memory cap is only applicable for VAA tool.\n";
    }

    // The resets may have left another device current.
    if (!deviceInfos.empty()) set_device(deviceInfos.front().deviceIndex);
    contextMemoryMb = 0;
    std::uint64_t largestContext = 0;
    std::string console;
    infoLog << "\n[ DEVICE(S) IN USE ]\n\n";
    for (const GpuDeviceInfo& d : deviceInfos) {
        devices.push_back(d.deviceIndex);
        set_device(d.deviceIndex);
        // A page-locked byte creates the device's context, so that its memory can be measured.
        void* byte = nullptr;
        // Only the side effect matters, so a failed allocation is passed over and there is then
        // nothing to free.
        if (rt.mallocHost(&byte, 1) == 0) rt.freeHost(byte);
        const auto context =
            static_cast<std::uint64_t>(device_process_memory_mb(d.deviceIndex, d.pciBusId));
        // 0 means no figure was obtained. Contexts of 300, 0 and 450 MB give a sum of 750 and a
        // largest of 450.
        if (context != 0) {
            contextMemoryMb += context;
            largestContext = std::max(largestContext, context);
        }
        infoLog << "  Using device " << d.deviceIndex << " [" << d.name.data() << "]\n";
        if (!writeReports) console += std::string(" Using device [") + d.name.data() + "]\n";
    }
    infoLog << "\n";
    // One figure has to serve for whichever device is asked about, hence the largest context and
    // not the sum.
    if (listed.size() >= 2) set_memory_reserve(static_cast<std::int32_t>(largestContext));
    // appendLog empties infoLog into the information file. Without reports the text stays in
    // infoLog and the console gets just the short device lines.
    if (writeReports) {
        appendLog();
    } else {
        // The blanks and the carriage return overwrite what stands on the current console line, so
        // the device lines start at its left edge.
        std::cout << std::string(70, ' ') << '\r' << console << '\n';
        std::cout.flush();
    }
    // Kept to the end because the ECC counts above are read through this library.
    nvml.unload();
}

} // namespace tervane::gpu
