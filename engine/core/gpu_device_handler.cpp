#include "core/gpu_device_handler.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "platform/gpu_runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace tervane::gpu {

void GpuDeviceInfo::setName(const std::string& text) {
    name.fill('\0');
    std::memcpy(name.data(), text.data(), std::min<std::size_t>(text.size(), name.size() - 1));
}

int cores_per_multiprocessor(int major, int minor) {
    const int cc = major * 10 + minor;
    switch (cc) {
    case 50:
    case 52:
    case 53:
        return 128;
    case 60:
        return 64;
    case 61:
    case 62:
        return 128;
    case 70:
    case 72:
    case 75:
        return 64;
    case 80:
        return 64;
    case 86:
    case 87:
        return 128;
    default:
        return 128;
    }
}

bool device_usable(int major, int minor) {
    if (major == 9999 && minor == 9999) return false;
    return major * 10 + minor >= 50;
}

namespace {

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr unsigned long long kNvmlValueNotAvailable = ~0ull;

platform::GpuRuntime& rt() {
    return platform::gpu_runtime();
}

// The library's records as far as these queries read them.
struct NvmlPci {
    char busIdLegacy[16];
    unsigned domain, bus, device, pciDeviceId, pciSubSystemId;
    char busId[32];
    unsigned reserved[8];
};
struct NvmlMemory {
    unsigned long long total, free, used;
};
struct NvmlProcess {
    unsigned pid;
    unsigned long long usedGpuMemory;
};

enum NvmlEntry {
    kInit,
    kShutdown,
    kGetCount,
    kGetHandle,
    kGetPci,
    kGetMemory,
    kAppClock,
    kMaxClock,
    kApiRestriction,
    kSetAppClocks,
    kProcesses,
    kResetAppClocks,
    kLinkWidth,
    kDriverModel,
    kDriverVersion,
    kNvmlVersion,
    kEccMode,
    kEccErrors
};
constexpr const char* kNvmlNames[18] = {"nvmlInit",
                                        "nvmlShutdown",
                                        "nvmlDeviceGetCount",
                                        "nvmlDeviceGetHandleByIndex",
                                        "nvmlDeviceGetPciInfo",
                                        "nvmlDeviceGetMemoryInfo",
                                        "nvmlDeviceGetApplicationsClock",
                                        "nvmlDeviceGetMaxClockInfo",
                                        "nvmlDeviceGetAPIRestriction",
                                        "nvmlDeviceSetApplicationsClocks",
                                        "nvmlDeviceGetComputeRunningProcesses",
                                        "nvmlDeviceResetApplicationsClocks",
                                        "nvmlDeviceGetCurrPcieLinkWidth",
                                        "nvmlDeviceGetDriverModel",
                                        "nvmlSystemGetDriverVersion",
                                        "nvmlSystemGetNVMLVersion",
                                        "nvmlDeviceGetEccMode",
                                        "nvmlDeviceGetTotalEccErrors"};

using FnVoid = int (*)();
using FnCount = int (*)(unsigned*);
using FnHandle = int (*)(unsigned, void**);
using FnPci = int (*)(void*, NvmlPci*);
using FnMemory = int (*)(void*, NvmlMemory*);
using FnProcesses = int (*)(void*, unsigned*, NvmlProcess*);
using FnUnsigned = int (*)(void*, unsigned*);
using FnTwoInts = int (*)(void*, int*, int*);
using FnText = int (*)(char*, unsigned);
using FnEccErrors = int (*)(void*, int, int, unsigned long long*);

} // namespace

NvmlLibrary::NvmlLibrary() {
    handle_ = ::dlopen("libnvidia-ml.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    fn_[kInit] = ::dlsym(handle_, kNvmlNames[kInit]);
    if (!fn_[kInit]) {
        ::dlclose(handle_);
        handle_ = nullptr;
        return;
    }
    for (int k = 1; k < 18; ++k)
        fn_[static_cast<std::size_t>(k)] = ::dlsym(handle_, kNvmlNames[k]);
    loaded_ = true;
}

NvmlLibrary::~NvmlLibrary() {
    unload();
}

void NvmlLibrary::unload() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
    loaded_ = false;
    fn_.fill(nullptr);
}

// Runs visit(handle, bus) for the library's devices in order; stops at the first failed walk
// call or when visit returns false.
template <class Visit> void NvmlLibrary::walk(Visit&& visit) const {
    if (!loaded_ || !fn_[kGetCount] || !fn_[kGetHandle] || !fn_[kGetPci]) return;
    if (entry<FnVoid>(kInit)() != 0) return;
    unsigned count = 0;
    if (entry<FnCount>(kGetCount)(&count) == 0)
        for (unsigned i = 0; i < count; ++i) {
            void* h = nullptr;
            NvmlPci pci{};
            if (entry<FnHandle>(kGetHandle)(i, &h) != 0) break;
            if (entry<FnPci>(kGetPci)(h, &pci) != 0) break;
            if (!visit(h, static_cast<int>(pci.bus))) break;
        }
    if (fn_[kShutdown]) entry<FnVoid>(kShutdown)();
}

void NvmlLibrary::versionStrings(char* driver, char* nvml) const {
    if (!loaded_ || !fn_[kDriverVersion] || entry<FnVoid>(kInit)() != 0) return;
    if (entry<FnText>(kDriverVersion)(driver, 100) == 0 && fn_[kNvmlVersion])
        entry<FnText>(kNvmlVersion)(nvml, 100);
    if (fn_[kShutdown]) entry<FnVoid>(kShutdown)();
}

void NvmlLibrary::freeMemoryAndDriverModel(int pciBus, std::uint64_t& freeMb,
                                           int& driverModel) const {
    if (!fn_[kDriverModel] || !fn_[kGetMemory]) return;
    walk([&](void* h, int bus) {
        int current = 0, pending = 0;
        if (entry<FnTwoInts>(kDriverModel)(h, &current, &pending) != 0) return false;
        if (bus != pciBus) return true;
        NvmlMemory m{};
        if (entry<FnMemory>(kGetMemory)(h, &m) != 0) return false;
        freeMb = m.free / kMiB;
        driverModel = current;
        return true;
    });
}

void NvmlLibrary::processMemoryMb(int pciBus, std::uint64_t& mb) const {
    if (!fn_[kProcesses]) return;
    const unsigned self = static_cast<unsigned>(::getpid());
    walk([&](void* h, int bus) {
        if (bus != pciBus) return true;
        NvmlProcess procs[32]{};
        unsigned n = 32;
        if (entry<FnProcesses>(kProcesses)(h, &n, procs) == 0)
            for (unsigned k = 0; k < std::min(n, 32u); ++k)
                if (procs[k].pid == self && procs[k].usedGpuMemory != kNvmlValueNotAvailable)
                    mb = procs[k].usedGpuMemory / kMiB;
        return true;
    });
}

void NvmlLibrary::fillDeviceInfo(std::vector<GpuDeviceInfo>& devices) const {
    walk([&](void* h, int bus) {
        NvmlMemory m{};
        const bool memOk = fn_[kGetMemory] && entry<FnMemory>(kGetMemory)(h, &m) == 0;
        NvmlProcess procs[32]{};
        unsigned n = 32;
        const bool procOk = fn_[kProcesses] && entry<FnProcesses>(kProcesses)(h, &n, procs) == 0;
        unsigned width = 0;
        const bool linkOk = fn_[kLinkWidth] && entry<FnUnsigned>(kLinkWidth)(h, &width) == 0;
        int current = -1, pending = -1;
        const bool modelOk =
            fn_[kDriverModel] && entry<FnTwoInts>(kDriverModel)(h, &current, &pending) == 0;
        for (GpuDeviceInfo& d : devices) {
            if (d.pciBusId != bus) continue;
            if (memOk && modelOk && current == 0) {
                d.freeMemoryMb = m.free / kMiB;
                d.usedMemoryMb = m.used / kMiB;
            }
            if (procOk) d.processCount = static_cast<std::int32_t>(n);
            if (linkOk) d.pcieLinkWidth = static_cast<std::int32_t>(width);
        }
        return true;
    });
}

void NvmlLibrary::eccCounts(int pciBus, int& mode, int counterType, std::uint64_t& corrected,
                            std::uint64_t& uncorrected) const {
    if (!fn_[kEccMode] || !fn_[kEccErrors]) return;
    walk([&](void* h, int bus) {
        if (bus != pciBus) return true;
        int current = 0, pending = 0;
        if (entry<FnTwoInts>(kEccMode)(h, &current, &pending) != 0) return false;
        mode = current;
        if (current != 0) {
            unsigned long long c = 0, u = 0;
            if (entry<FnEccErrors>(kEccErrors)(h, 0, counterType, &c) == 0 &&
                entry<FnEccErrors>(kEccErrors)(h, 1, counterType, &u) == 0) {
                corrected = c;
                uncorrected = u;
            }
        }
        return true;
    });
}

const NvmlLibrary& process_nvml() {
    static NvmlLibrary nvml;
    return nvml;
}

int count_cuda_devices() {
    // Without a driver or a device there is nothing to count and nothing to report: the run
    // goes on without GPU devices.
    int driver = 0;
    if (rt().driverVersion(driver) != 0 || driver == 0) return 0;
    int n = 0;
    const int status = rt().getDeviceCount(n);
    if (status == platform::kGpuNoDevice || status == platform::kGpuInsufficientDriver) {
        rt().getLastError();
        return 0;
    }
    check_cuda(status, __FILE__, __LINE__);
    int usable = 0;
    for (int i = 0; i < n; ++i) {
        int major = 0, minor = 0;
        check_cuda(rt().deviceAttribute(major, platform::kAttrCcMajor, i), __FILE__, __LINE__);
        check_cuda(rt().deviceAttribute(minor, platform::kAttrCcMinor, i), __FILE__, __LINE__);
        if (device_usable(major, minor)) ++usable;
    }
    return usable;
}

void build_device_list(std::vector<GpuDeviceInfo>& list) {
    list.clear();
    int driver = 0;
    if (rt().driverVersion(driver) != 0 || driver == 0) return;
    int n = 0;
    const int status = rt().getDeviceCount(n);
    if (status == platform::kGpuInsufficientDriver) {
        std::fputs(" Error: CUDA Driver and Runtime version may be mismatched.\n"
                   "        Please download the latest driver from "
                   "https://www.nvidia.com/Download/index.aspx\n",
                   stderr);
        std::fflush(stderr);
        std::exit(1);
    }
    if (n == 0 || status == platform::kGpuNoDevice) {
        std::fputs(" Error: No device supporting CUDA\n", stderr);
        std::fflush(stderr);
        std::exit(1);
    }
    auto attr = [](int a, int dev) {
        int v = 0;
        check_cuda(rt().deviceAttribute(v, a, dev), __FILE__, __LINE__);
        return v;
    };
    // Enumeration enters every device; the caller's current device is given back afterwards,
    // so that set_device's per-thread record stays true.
    int entered = 0;
    const bool knownEntered = rt().getDevice(entered) == 0;
    for (int i = 0; i < n; ++i) {
        GpuDeviceInfo d;
        d.deviceIndex = i;
        d.ccMajor = attr(platform::kAttrCcMajor, i);
        d.ccMinor = attr(platform::kAttrCcMinor, i);
        if (!device_usable(d.ccMajor, d.ccMinor)) continue;
        const std::int64_t clock = attr(platform::kAttrClockRate, i);
        const std::int64_t mps = attr(platform::kAttrMultiProcessorCount, i);
        d.throughput = static_cast<std::int32_t>(cores_per_multiprocessor(d.ccMajor, d.ccMinor) *
                                                 mps * clock / 1000);
        std::size_t free = 0, total = 0;
        if (rt().setDevice(i) != 0) {
            rt().getLastError();
        } else {
            check_cuda(rt().memGetInfo(free, total), __FILE__, __LINE__);
            rt().deviceReset();
        }
        std::string name;
        check_cuda(rt().deviceName(name, i), __FILE__, __LINE__);
        d.setName(name);
        d.pciBusId = attr(platform::kAttrPciBusId, i);
        d.kernelTimeout = attr(platform::kAttrKernelTimeout, i);
        d.allocationGranularity = attr(platform::kAttrTextureAlignment, i);
        d.freeMemoryMb = free / kMiB;
        d.usedMemoryMb = (total - free) / kMiB;
        list.push_back(d);
    }
    if (knownEntered && rt().setDevice(entered) != 0) rt().getLastError();
    NvmlLibrary nvml;
    if (nvml.isLoaded()) nvml.fillDeviceInfo(list);
    fill_peer_lists(list);
}

void fill_peer_lists(std::vector<GpuDeviceInfo>& list) {
    for (GpuDeviceInfo& j : list)
        for (const GpuDeviceInfo& k : list) {
            if (k.deviceIndex == j.deviceIndex) continue;
            int can = 0;
            check_cuda(rt().deviceCanAccessPeer(can, j.deviceIndex, k.deviceIndex), __FILE__,
                       __LINE__);
            if (!can) continue;
            for (std::int32_t& slot : j.peers)
                if (slot == -1) {
                    slot = k.deviceIndex;
                    break;
                }
            // Each reachable peer overwrites the key: the last one in list order decides it.
            const int a = j.deviceIndex, b = k.deviceIndex;
            j.peerGroupKey =
                (j.processCount + k.processCount) * 100 + 10 * std::min(a, b) + std::max(a, b);
        }
}

std::vector<int> peer_devices(const GpuDeviceInfo& device, const std::vector<GpuDeviceInfo>& list) {
    std::vector<int> out;
    for (const GpuDeviceInfo& k : list) {
        if (k.deviceIndex == device.deviceIndex) continue;
        int can = 0;
        check_cuda(rt().deviceCanAccessPeer(can, device.deviceIndex, k.deviceIndex), __FILE__,
                   __LINE__);
        if (can) out.push_back(k.deviceIndex);
    }
    return out;
}

void collect_device_candidates(const std::vector<GpuDeviceInfo>& list, int policy,
                               std::vector<GpuDeviceInfo>& out) {
    const bool anyHeadless = std::any_of(
        list.begin(), list.end(), [](const GpuDeviceInfo& d) { return d.kernelTimeout == 0; });
    for (const GpuDeviceInfo& d : list)
        if (policy < 0 || policy > 2 || !anyHeadless || d.kernelTimeout == 0) out.push_back(d);
}

void sort_devices_by_policy(std::vector<GpuDeviceInfo>& list, int policy) {
    // Key: larger first; ties go to the wider link, then keep list order.
    auto key = [policy](const GpuDeviceInfo& d) -> std::int64_t {
        switch (policy) {
        case 0:
        case 3:
            return static_cast<std::int64_t>(d.freeMemoryMb);
        case 1:
        case 4:
            return d.throughput;
        case 2:
        case 5:
            return -static_cast<std::int64_t>(d.processCount);
        case 6:
            return d.peerGroupKey;
        default:
            return 0;
        }
    };
    if (policy < 0 || policy > 6) return;
    std::stable_sort(list.begin(), list.end(), [&](const GpuDeviceInfo& a, const GpuDeviceInfo& b) {
        const std::int64_t ka = key(a), kb = key(b);
        if (ka != kb) return ka > kb;
        return a.pcieLinkWidth > b.pcieLinkWidth;
    });
}

int choose_devices(int usableCount, int requested, int policy, int wanted,
                   const std::vector<int>& requestedList, std::vector<GpuDeviceInfo>& chosen,
                   std::vector<GpuDeviceInfo>& all) {
    if (restore_device_choice(chosen, all) > 0) return kChoiceOk;
    if (usableCount == 0) return kChoiceNoDevice;
    build_device_list(all);
    chosen.clear();
    if (!requestedList.empty()) {
        for (int ordinal : requestedList) {
            auto it = std::find_if(all.begin(), all.end(), [ordinal](const GpuDeviceInfo& d) {
                return d.deviceIndex == ordinal;
            });
            if (it != all.end()) chosen.push_back(*it);
        }
    } else if (requested == -1) {
        collect_device_candidates(all, policy, chosen);
        sort_devices_by_policy(chosen, policy);
        if (wanted >= 0 && chosen.size() > static_cast<std::size_t>(wanted))
            chosen.resize(static_cast<std::size_t>(wanted));
    } else {
        auto it = std::find_if(all.begin(), all.end(), [requested](const GpuDeviceInfo& d) {
            return d.deviceIndex == requested;
        });
        if (it == all.end()) return kChoiceNotAvailable;
        chosen.push_back(*it);
    }
    std::uint64_t most = 0;
    for (const GpuDeviceInfo& d : chosen)
        most = std::max(most, d.freeMemoryMb);
    if (chosen.empty() || most == 0) return kChoiceAllBusy;
    if (chosen.size() < static_cast<std::size_t>(std::max(wanted, 0)) &&
        !debug_option_enabled(kDebugMultiOnSingle))
        return kChoiceTooFew;
    cache_device_choice(chosen, all);
    return kChoiceOk;
}

std::string device_choice_message(int status) {
    switch (status) {
    case kChoiceNoDevice:
        return "  Error: No CUDA 5.2 (or higher) capable devices found.";
    case kChoiceAllBusy:
        return "  Error: All CUDA 5.2 (or higher) capable devices are either busy or unavailable.";
    case kChoiceTooFew:
        return " Error: The system contains less number of CUDA 5.2 (or higher)\n"
               "        capable devices than specified for the simulation";
    case kChoiceNotAvailable:
        return " Error: the requested GPU is not available.";
    default:
        return {};
    }
}

void device_choice_error(int status) {
    if (status == kChoiceOk) return;
    std::printf("\n%s\n", device_choice_message(status).c_str());
    std::fflush(stdout);
    std::exit(1);
}

void query_driver_versions(char* driver, char* nvml) {
    NvmlLibrary binding;
    binding.versionStrings(driver, nvml);
}

void query_cuda_versions(int& driver, int& runtime) {
    rt().driverVersion(driver);
    rt().runtimeVersion(runtime);
}

std::string cuda_info_text(const std::vector<GpuDeviceInfo>& devices, int runtimeVersion,
                           int driverVersion) {
    if (devices.empty()) return {};
    std::string out;
    char line[512];
    if (runtimeVersion != 0 || driverVersion != 0) {
        out += " CUDA info:\n";
        if (runtimeVersion != 0) {
            std::snprintf(line, sizeof line, "  CUDA (runtime): %d.%d\n", runtimeVersion / 1000,
                          (runtimeVersion % 100) / 10);
            out += line;
        }
        if (driverVersion != 0) {
            std::snprintf(line, sizeof line, "  CUDA (driver):  %d.%d\n", driverVersion / 1000,
                          (driverVersion % 100) / 10);
            out += line;
        }
        out += "\n";
    }
    out += " Available GPUs:\n\n";
    for (const GpuDeviceInfo& d : devices) {
        std::vector<int> peers;
        for (int p : d.peers)
            if (p != -1) peers.push_back(p);
        std::string note;
        if (d.kernelTimeout == 1) {
            note = "(unsafe)";
        } else if (devices.size() > 1 && !peers.empty()) {
            note = peers.size() == 1 ? "(P2P access with device " : "(P2P access with devices ";
            for (std::size_t k = 0; k < peers.size(); ++k)
                note += (k ? ", " : "") + std::to_string(peers[k]);
            note += ")";
        }
        std::snprintf(line, sizeof line, "  Device %d: %5llu MB [%s] %s\n", d.deviceIndex,
                      static_cast<unsigned long long>(d.freeMemoryMb), d.name.data(), note.c_str());
        out += line;
    }
    return out;
}

void print_cuda_info() {
    std::vector<GpuDeviceInfo> devices;
    if (count_cuda_devices() > 0) build_device_list(devices);
    int driver = 0, runtime = 0;
    query_cuda_versions(driver, runtime);
    const std::string text = cuda_info_text(devices, runtime, driver);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    std::exit(0);
}

} // namespace tervane::gpu
