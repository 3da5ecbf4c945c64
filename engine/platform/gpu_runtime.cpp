/*
 * Emulates GPU devices over host memory and picks the backend that gpu_runtime hands out. One
 * process-wide host object holds the configured devices, the bytes used on each, the live blocks
 * and the queued faults; one atomic pointer names the backend in use and is null until the first
 * request. The host object is configured before it is published, so a thread that picks up the
 * pointer finds the devices in place. Copies and fills finish before they return, which is why
 * streams and events are mere tokens and synchronising has nothing to wait for.
 */
#include "platform/gpu_runtime.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace tervane::platform {

#ifdef TERVANE_HAVE_CUDA
GpuRuntime& cuda_runtime_backend(); // platform/cuda/cuda_runtime_backend.cu
#endif

namespace {

constexpr std::size_t kHostAlignment = 64;
constexpr std::uint64_t kMiB = 1ull << 20;

HostBlockRoutines large_blocks;
constexpr std::size_t kLargeFrom = std::size_t{1} << 20;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Calls that go through take or takeLocked can be made to fail by a queued fault; the others, such
// as freeHost or streamCreate, have no fault point. mutex_ is not recursive, so code that already
// holds it must call takeLocked, as malloc and free do.
class HostRuntime final : public GpuRuntime {
  public:
    void configure(const HostDeviceSetup& setup) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A new configuration resets the devices, and a reset device holds no memory: what was
        // still allocated on the old ones is released rather than leaked.
        for (const auto& [block, info] : blocks_)
            release(block);
        blocks_.clear();
        setup_ = setup;
        // One counter per device in the order of setup_.devices, so a device ordinal indexes both.
        // The threads' current ordinals are left alone; one beyond the new list is turned down by
        // find.
        used_.assign(setup_.devices.size(), 0);
        faults_.clear();
        lastError_ = 0;
    }
    const HostDeviceSetup& setup() const { return setup_; }
    void fault(const std::string& call, int status) {
        std::lock_guard<std::mutex> lock(mutex_);
        faults_[call] = status;
    }
    // A launch fault is parked in lastError_ until getLastError reads it. Without a queued fault
    // an earlier error stays in place.
    void noteLaunch() {
        const int s = take("launch");
        if (s != 0) lastError_ = s;
    }

    GpuBackendKind kind() const override { return GpuBackendKind::host; }

    int getDeviceCount(int& count) override {
        count = static_cast<int>(setup_.devices.size());
        // With no device a queued fault is not used up and waits for a later call.
        return count == 0 ? kGpuNoDevice : take("getDeviceCount");
    }
    int deviceAttribute(int& value, int attribute, int device) override {
        const HostDevice* d = find(device);
        if (!d) return kGpuInvalidDevice;
        switch (attribute) {
        case kAttrMaxGridDimX:
            value = 2147483647;
            break;
        case kAttrClockRate:
            value = d->clockKhz;
            break;
        case kAttrTextureAlignment:
            value = static_cast<int>(d->granularity);
            break;
        case kAttrMultiProcessorCount:
            value = d->multiProcessors;
            break;
        case kAttrKernelTimeout:
            value = d->kernelTimeout;
            break;
        case kAttrPciBusId:
            value = d->pciBus != 0 ? d->pciBus : device + 1;
            break;
        case kAttrCcMajor:
            value = d->ccMajor;
            break;
        case kAttrCcMinor:
            value = d->ccMinor;
            break;
        default:
            // An unknown attribute leaves value as the caller set it.
            return kGpuInvalidValue;
        }
        return 0;
    }
    int deviceName(std::string& name, int device) override {
        const HostDevice* d = find(device);
        if (!d) return kGpuInvalidDevice;
        name = d->name;
        return 0;
    }
    int driverVersion(int& version) override {
        version = setup_.devices.empty() ? 0 : setup_.driverVersion;
        return 0;
    }
    int runtimeVersion(int& version) override {
        version = setup_.runtimeVersion;
        return 0;
    }
    int getDevice(int& device) override {
        device = current_;
        return 0;
    }
    int setDevice(int device) override {
        if (!find(device)) return kGpuInvalidDevice;
        // The ordinal is checked before the fault, and either failure leaves the thread on its
        // former device.
        if (const int s = take("setDevice")) return s;
        current_ = device;
        return 0;
    }
    int deviceReset() override { return 0; }
    int memGetInfo(std::size_t& free, std::size_t& total) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const HostDevice* d = find(current_);
        if (!d) return kGpuInvalidDevice;
        // With 16384 MB configured and 1024 MB allocated, 15360 MB are free. Comparing before
        // subtracting keeps the unsigned result from wrapping.
        const std::uint64_t cap = d->freeMemoryMb * kMiB;
        const std::uint64_t used = used_[static_cast<std::size_t>(current_)];
        free = static_cast<std::size_t>(cap > used ? cap - used : 0);
        // Taking the larger figure keeps total from falling below free when a device is described
        // with less total than free memory.
        total = static_cast<std::size_t>(std::max(d->totalMemoryMb, d->freeMemoryMb) * kMiB);
        return 0;
    }
    int deviceCanAccessPeer(int& can, int device, int peer) override {
        const HostDevice* d = find(device);
        if (!d || !find(peer)) return kGpuInvalidDevice;
        can = 0;
        // Reach is one-way: listing 1 under device 0 does not let device 1 reach device 0.
        for (int p : d->peers)
            if (p == peer) can = 1;
        return 0;
    }

    int deviceEnablePeerAccess(int peer) override {
        int can = 0;
        if (const int s = deviceCanAccessPeer(can, current_, peer)) return s;
        return can ? take("deviceEnablePeerAccess") : kGpuInvalidDevice;
    }

    // Allocates on the calling thread's current device within its configured free memory. On
    // failure *p is null and nothing is booked. The bytes asked for are counted, not the rounded
    // size that raw takes, and free later subtracts the same figure.
    int malloc(void** p, std::size_t bytes) override {
        *p = nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        if (const int s = takeLocked("malloc")) return s;
        const HostDevice* d = find(current_);
        if (!d) return kGpuInvalidDevice;
        std::uint64_t& used = used_[static_cast<std::size_t>(current_)];
        if (used + bytes > d->freeMemoryMb * kMiB) return kGpuOutOfMemory;
        void* block = raw(bytes);
        if (!block) return kGpuOutOfMemory;
        used += bytes;
        blocks_[block] = {current_, bytes};
        *p = block;
        return 0;
    }
    int free(void* p) override {
        if (!p) return 0;
        std::lock_guard<std::mutex> lock(mutex_);
        // A fault returns before the lookup, so the block stays allocated and booked, and a later
        // call can still free it.
        if (const int s = takeLocked("free")) return s;
        auto it = blocks_.find(p);
        if (it == blocks_.end()) return kGpuInvalidValue;
        // The use is taken off the device recorded at allocation, since the freeing thread may
        // have another one current.
        used_[static_cast<std::size_t>(it->second.device)] -= it->second.bytes;
        blocks_.erase(it);
        release(p);
        return 0;
    }
    // Host memory counts against no device and is not entered in blocks_, so configure does not
    // release it; it has to go back through freeHost.
    int mallocHost(void** p, std::size_t bytes) override {
        *p = nullptr;
        if (const int s = take("mallocHost")) return s;
        *p = raw(bytes);
        return *p ? 0 : kGpuOutOfMemory;
    }
    int freeHost(void* p) override {
        release(p);
        return 0;
    }
    int hostRegister(void* p, std::size_t bytes) override { return take("hostRegister"); }
    int hostUnregister(void* p) override { return 0; }

    // Both sides are host memory, so kind makes no difference here, and memmove allows overlapping
    // ranges. A count of 0 skips the copy, so the pointers may then be null.
    int memcpy(void* dst, const void* src, std::size_t bytes, CopyKind kind) override {
        if (const int s = take("memcpy")) return s;
        if (bytes) std::memmove(dst, src, bytes);
        return 0;
    }
    // Goes through memcpy, so a fault queued as "memcpy" hits this call as well.
    int memcpyAsync(void* dst, const void* src, std::size_t bytes, CopyKind kind,
                    GpuStream) override {
        return memcpy(dst, src, bytes, kind);
    }
    int memset(void* p, int value, std::size_t bytes) override {
        if (const int s = take("memset")) return s;
        if (bytes) std::memset(p, value, bytes);
        return 0;
    }
    int memsetAsync(void* p, int value, std::size_t bytes, GpuStream) override {
        return memset(p, value, bytes);
    }

    // Counting from 1 and shifting by 4 gives 16, 32, 48 and so on, never nullptr, which means the
    // default stream.
    int streamCreate(GpuStream& stream) override {
        // A distinct token per stream: the host backend completes work when it is issued.
        stream = reinterpret_cast<GpuStream>(static_cast<std::uintptr_t>(++streams_) << 4);
        return 0;
    }
    int streamDestroy(GpuStream) override { return 0; }
    int streamSynchronize(GpuStream) override { return take("streamSynchronize"); }
    int deviceSynchronize() override { return take("deviceSynchronize"); }

    // Work is done when it is issued, so an event is passed as soon as it is recorded.
    int eventCreate(GpuEvent& event) override {
        event = reinterpret_cast<GpuEvent>(static_cast<std::uintptr_t>(++events_) << 4);
        return 0;
    }
    int eventDestroy(GpuEvent) override { return 0; }
    int eventRecord(GpuEvent event, GpuStream) override {
        return event ? take("eventRecord") : kGpuInvalidValue;
    }
    int streamWaitEvent(GpuStream, GpuEvent event) override {
        return event ? take("streamWaitEvent") : kGpuInvalidValue;
    }
    int eventSynchronize(GpuEvent event) override {
        return event ? take("eventSynchronize") : kGpuInvalidValue;
    }

    int getLastError() override {
        const int s = lastError_;
        lastError_ = 0;
        return s;
    }
    std::string errorString(int status) override {
        switch (status) {
        case 0:
            return "no error";
        case kGpuInvalidValue:
            return "invalid argument";
        case kGpuOutOfMemory:
            return "out of memory";
        case kGpuInsufficientDriver:
            return "CUDA driver version is insufficient for CUDA runtime version";
        case kGpuNoDevice:
            return "no CUDA-capable device is detected";
        case kGpuInvalidDevice:
            return "invalid device ordinal";
        case kGpuNoKernelImage:
            return "no kernel image is available for execution on the device";
        default:
            return "unknown error";
        }
    }

  private:
    struct Block {
        int device;
        std::size_t bytes;
    };
    // Returns a block aligned to at least 64 bytes, or nullptr. With large-block routines
    // installed, 1.5 MB is asked for as 2 MB and 2.5 MB as 4 MB; if take has none to give, the
    // request falls through to aligned_alloc.
    static void* raw(std::size_t bytes) {
        // Whole 2 MB pages from 1 MB on: a family's per-point arrays are about that size from
        // a few thousand elements on, and a page at most half used costs less than the
        // translations of its small pages every cycle.
        if (large_blocks.take && bytes >= kLargeFrom)
            if (void* block = large_blocks.take((bytes + kLargePage - 1) / kLargePage * kLargePage))
                return block;
        // aligned_alloc wants a multiple of the alignment, so 100 bytes become 128. A request of 0
        // takes 64, which gives it an address of its own to serve as key in blocks_.
        const std::size_t rounded = (bytes + kHostAlignment - 1) / kHostAlignment * kHostAlignment;
        return std::aligned_alloc(kHostAlignment, rounded == 0 ? kHostAlignment : rounded);
    }
    // Blocks of both origins come through here, so give is asked first and std::free sees only
    // those it turns down.
    static void release(void* block) {
        if (large_blocks.give && large_blocks.give(block)) return;
        std::free(block);
    }
    const HostDevice* find(int device) const {
        if (device < 0 || device >= static_cast<int>(setup_.devices.size())) return nullptr;
        return &setup_.devices[static_cast<std::size_t>(device)];
    }
    int take(const char* call) {
        std::lock_guard<std::mutex> lock(mutex_);
        return takeLocked(call);
    }
    // Returns the fault queued for this call name, or 0, and erases it, so each fault fires once.
    // The caller must hold mutex_.
    int takeLocked(const char* call) {
        if (faults_.empty()) return 0;
        auto it = faults_.find(call);
        if (it == faults_.end()) return 0;
        const int s = it->second;
        faults_.erase(it);
        return s;
    }

    std::mutex mutex_;
    HostDeviceSetup setup_{};
    std::vector<std::uint64_t> used_;
    std::unordered_map<void*, Block> blocks_;
    std::map<std::string, int> faults_;
    std::atomic<int> lastError_{0};
    std::atomic<std::uintptr_t> streams_{0};
    std::atomic<std::uintptr_t> events_{0};
    // Each thread has its own current device, starting at ordinal 0, so setDevice in one thread
    // does not move the others.
    static thread_local int current_;
};

thread_local int HostRuntime::current_ = 0;

HostRuntime& host_runtime() {
    static HostRuntime runtime;
    return runtime;
}

GpuRuntime* start_choice() {
#ifdef TERVANE_HAVE_CUDA
    GpuRuntime& cuda = cuda_runtime_backend();
    int driver = 0, count = 0;
    if (cuda.driverVersion(driver) == 0 && driver > 0 && cuda.getDeviceCount(count) == 0 &&
        count > 0)
        return &cuda;
    // Clears any error the unsuccessful probe left, so that it does not surface at a later
    // reading.
    cuda.getLastError();
#endif
    return &host_runtime();
}

std::atomic<GpuRuntime*> active{nullptr};

} // namespace

// The start-up probe runs once, on the first call that finds no active backend; after a reset its
// result is reused. The exchange succeeds only while active is still null, so a concurrent
// use_host_devices wins, and the reload returns whichever backend was set.
GpuRuntime& gpu_runtime() {
    GpuRuntime* r = active.load(std::memory_order_acquire);
    if (!r) {
        static GpuRuntime* const first = start_choice();
        GpuRuntime* expected = nullptr;
        active.compare_exchange_strong(expected, first);
        r = active.load(std::memory_order_acquire);
    }
    return *r;
}

// Takes no lock, so it belongs before other threads start allocating. Blocks that came from
// aligned_alloc earlier still free properly, because give has to turn down what is not its own.
void host_device_blocks_install(HostBlockRoutines routines) {
    large_blocks = routines;
}

void use_host_devices(const HostDeviceSetup& setup) {
    host_runtime().configure(setup);
    active.store(&host_runtime(), std::memory_order_release);
}

const HostDeviceSetup& host_device_setup() {
    return host_runtime().setup();
}

// Emptying the host object also frees its device blocks and drops queued faults; pointers from its
// malloc are dead afterwards.
void gpu_runtime_reset() {
    host_runtime().configure(HostDeviceSetup{{}, 12080, 12080});
    active.store(nullptr, std::memory_order_release);
}

bool cuda_runtime_linked() {
#ifdef TERVANE_HAVE_CUDA
    return true;
#else
    return false;
#endif
}

// The name must match the string the method passes to take. A second fault for the same name
// replaces the first, and a status of 0 amounts to no fault.
void host_device_fault(const std::string& call, int status) {
    host_runtime().fault(call, status);
}

void host_device_note_launch() {
    host_runtime().noteLaunch();
}

} // namespace tervane::platform
