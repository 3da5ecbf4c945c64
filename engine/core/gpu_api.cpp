/*
 * Wraps the CUDA runtime calls for memory, copies, fills and device queries, and hands their
 * status to the error check with a file and line. Allocations are recorded in one tracker per
 * memory kind; a free looks its block up there, and leak reports and byte totals read the same
 * records. In estimate mode the allocators return null and device requests are merely noted for
 * estimated_memory_mb(). The lock covers the trackers, registered ranges and grid size, so the
 * estimate mode, reserve and stored device choice must not be changed from several threads at
 * once.
 */
#include "core/gpu_api.hpp"

#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "core/gpu_scratch.hpp"
#include "core/pools.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace tervane::gpu {

namespace {

// Two 64-bit words. The size also keeps the caller's address on the 16-byte alignment of the block
// itself.
constexpr std::uint64_t kHostHeader = 16;
constexpr std::uint64_t kMiB = 1ull << 20;
// Counted in elements, so the extra bytes grow with the element size: 70144 bytes for 4-byte
// elements.
constexpr std::uint64_t kCachedHeadroom = 17536; // elements

struct RegisteredHostRange {
    const void* start;
    std::uint64_t bytes;
};

// Guards the trackers, the registered ranges and the cached grid size.
std::mutex api_lock;
// The order has to follow the numeric values of MemoryKind, because tracker() uses them as the
// index.
GpuMemoryTracker trackers[3] = {{"GPU (device)"}, {"CPU (paged)"}, {"CPU (pinned)"}};
std::vector<RegisteredHostRange> registered;
int grid_dim_x = 0;
bool grid_dim_known = false;

bool estimate_mode = false;
std::vector<AllocationRecord> estimates;
// Per thread, as the CUDA runtime keeps a current device for each host thread; -1 means this
// thread has not asked for it yet.
thread_local int current_device = -1;
// Smallest size a device allocation is recorded with; 0 until set_device() finds a value, which
// leaves the requested sizes as they are.
std::uint64_t granularity = 0;
std::int32_t reserve_mb = 0;
bool choice_stored = false;
std::vector<GpuDeviceInfo> stored_chosen, stored_all;

platform::GpuRuntime& rt() {
    return platform::gpu_runtime();
}

GpuMemoryTracker& tracker(MemoryKind k) {
    return trackers[static_cast<int>(k)];
}

std::uint64_t bytes_of(std::uint64_t count, std::int64_t elementSize) {
    return count * static_cast<std::uint64_t>(elementSize);
}

// Host block: header {record index, requested bytes}, the caller's address 16 bytes in.
void* host_block_finish(void* block, std::uint64_t bytes, MemoryKind kind, const char* file,
                        int line) {
    std::lock_guard<std::mutex> lock(api_lock);
    GpuMemoryTracker& t = tracker(kind);
    // The index is read and the record appended under the same lock, so the header names the
    // position the record really gets. The record stores the start of the block, not the address
    // returned, which is why the free functions step back by the header size before the lookup.
    const std::uint64_t header[2] = {t.records.size(), bytes};
    std::memcpy(block, header, sizeof header);
    t.records.push_back({block, bytes, file, line});
    return static_cast<char*>(block) + kHostHeader;
}

// Marks every live record of the address released; true when one matched.
bool release_record(MemoryKind kind, const void* address) {
    std::lock_guard<std::mutex> lock(api_lock);
    bool found = false;
    for (AllocationRecord& r : tracker(kind).records)
        if (r.address == address && r.live) {
            // Records stay in the list after release, so the indices in block headers remain
            // right. The size of 0 takes the block out of tracked_bytes(), and the cleared live
            // flag keeps an old record from matching when its address is handed out again.
            r.size = 0;
            r.live = false;
            found = true;
        }
    return found;
}

// A pool frees or moves its storage: ranges inside the old block must not stay registered,
// or a later block at the same address would be taken as page-locked.
void unregister_ranges_in(const void* block, std::size_t bytes) {
    const char* lo = static_cast<const char*>(block);
    const char* hi = lo + bytes;
    // The addresses are collected under the lock but unregistered after it is dropped: an error
    // report reads the trackers, and the mutex cannot be taken twice by one thread.
    std::vector<const void*> gone;
    {
        std::lock_guard<std::mutex> lock(api_lock);
        auto inside = [&](const RegisteredHostRange& r) {
            const char* s = static_cast<const char*>(r.start);
            return s >= lo && s < hi;
        };
        // Collected before the erase below, since remove_if leaves unspecified values in the tail
        // it moves aside.
        for (const RegisteredHostRange& r : registered)
            if (inside(r)) gone.push_back(r.start);
        registered.erase(std::remove_if(registered.begin(), registered.end(), inside),
                         registered.end());
    }
    for (const void* p : gone)
        check_cuda(rt().hostUnregister(const_cast<void*>(p)), __FILE__, __LINE__);
}

// With the function-sync option an asynchronous call waits for its stream, so a failure on the
// stream shows up at the call that queued the work.
void async_done(platform::GpuStream stream, const char* file, int line) {
    if (debug_option_enabled(kDebugFunctionSync))
        check_cuda(rt().streamSynchronize(stream), file, line);
}

} // namespace

// Silent unless set_leak_report() turned the report on. It walks the records without taking the
// lock, so no other thread should allocate or free meanwhile.
void GpuMemoryTracker::reportLeaks() const {
    if (!leakReport) return;
    for (const AllocationRecord& r : records)
        if (r.live) {
            const std::string name(source_file_name(r.file ? r.file : ""));
            std::printf(" %s memory not freed: <%s>, line %i\n", label_, name.c_str(), r.line);
        }
    std::fflush(stdout);
}

const GpuMemoryTracker* tracker_for_kind(int kind) {
    return kind >= 0 && kind < 3 ? &trackers[kind] : nullptr;
}

// Sum over the live records, 0 for an unknown kind. Host blocks count without their header; small
// device blocks count with the allocation granularity.
std::uint64_t tracked_bytes(int kind) {
    if (kind < 0 || kind > 2) return 0;
    std::lock_guard<std::mutex> lock(api_lock);
    std::uint64_t sum = 0;
    for (const AllocationRecord& r : trackers[kind].records)
        sum += r.size;
    return sum;
}

std::uint64_t tracked_bytes(MemoryKind kind) {
    return tracked_bytes(static_cast<int>(kind));
}

void set_leak_report(bool on) {
    std::lock_guard<std::mutex> lock(api_lock);
    for (GpuMemoryTracker& t : trackers)
        t.leakReport = on;
}

void report_leaks() {
    tracker(MemoryKind::paged).reportLeaks();
    tracker(MemoryKind::pinned).reportLeaks();
    tracker(MemoryKind::device).reportLeaks();
}

void* device_alloc(std::uint64_t count, std::int32_t elementSize, const char* file, int line) {
    const std::uint64_t bytes = bytes_of(count, elementSize);
    if (estimate_mode) {
        // The null result is the normal outcome in estimate mode, so callers must not treat it as
        // a failure or use it as an address.
        estimates.push_back({nullptr, bytes, file, line});
        return nullptr;
    }
    void* p = nullptr;
    const int status = rt().malloc(&p, bytes);
    check_cuda_status(status, bytes, file, line);
    if (status != 0) return nullptr;
    // Locked only after the status check, because the error report may read the trackers itself.
    std::lock_guard<std::mutex> lock(api_lock);
    // With a granularity of 2 MiB a request of 100 bytes is recorded as 2 MiB, while one of 3 MiB
    // keeps its own size.
    tracker(MemoryKind::device).records.push_back({p, std::max(granularity, bytes), file, line});
    return p;
}

void* host_alloc(std::uint64_t bytes, const char* file, int line) {
    // Host requests are not noted in estimate mode; the estimate covers device memory alone.
    if (estimate_mode) return nullptr;
    void* block = std::malloc(bytes + kHostHeader);
    if (!block) return nullptr;
    return host_block_finish(block, bytes, MemoryKind::paged, file, line);
}

void* host_alloc_zeroed(std::uint64_t count, std::int32_t elementSize, const char* file, int line) {
    const std::uint64_t bytes = bytes_of(count, elementSize);
    void* p = host_alloc(bytes, file, line);
    if (p) std::memset(p, 0, bytes);
    return p;
}

void* pinned_alloc(std::uint64_t count, std::int32_t elementSize, const char* file, int line) {
    if (estimate_mode) return nullptr;
    const std::uint64_t bytes = bytes_of(count, elementSize);
    // The block then lives in the paged tracker, and pinned_free() tests the same option to find
    // it there. The option must not change between an allocation and its free, or the lookup
    // misses and the block is kept.
    if (debug_option_enabled(kDebugNoPinned)) return host_alloc(bytes, file, line);
    void* block = nullptr;
    const int status = rt().mallocHost(&block, bytes + kHostHeader);
    check_cuda_status(status, bytes, file, line);
    if (status != 0 || !block) return nullptr;
    return host_block_finish(block, bytes, MemoryKind::pinned, file, line);
}

void device_free(void* p, const char* file, int line) {
    if (estimate_mode || !p) return;
    // An address without a live record, such as one freed before, is ignored. The record is
    // released ahead of the runtime call: once freed, the address can go to another thread, whose
    // new record would otherwise be marked as released.
    if (release_record(MemoryKind::device, p)) check_cuda(rt().free(p), file, line);
}

void host_free(void* p, const char* file, int line) {
    if (estimate_mode || !p) return;
    // p must be an address returned by host_alloc(), as the block and its record start one header
    // earlier.
    void* block = static_cast<char*>(p) - kHostHeader;
    if (release_record(MemoryKind::paged, block)) std::free(block);
}

void pinned_free(void* p, const char* file, int line) {
    if (estimate_mode || !p) return;
    if (debug_option_enabled(kDebugNoPinned)) return host_free(p, file, line);
    void* block = static_cast<char*>(p) - kHostHeader;
    if (release_record(MemoryKind::pinned, block)) check_cuda(rt().freeHost(block), file, line);
}

void pin_host_memory(void* p, std::uint64_t count, std::int32_t elementSize, const char* file,
                     int line) {
    if (debug_option_enabled(kDebugNoPinned) || !p) return;
    int status = 0;
    {
        // First-use check, registration and append under the lock; the report after it, since
        // the report itself reads the trackers.
        std::lock_guard<std::mutex> lock(api_lock);
        // Ranges are compared by start address alone, so a second call with the same start and a
        // larger count does not extend the registration.
        for (const RegisteredHostRange& r : registered)
            if (r.start == p) return;
        const std::uint64_t bytes = bytes_of(count, elementSize);
        status = rt().hostRegister(p, bytes);
        // A range the runtime refused is not page-locked and is not counted as such.
        if (status == 0) registered.push_back({p, bytes});
        // Installed once per process, guarded by the lock held here, and not removed by
        // gpu_api_reset().
        static bool hooked = false;
        if (!hooked) {
            pool_free_hook_install(unregister_ranges_in);
            hooked = true;
        }
    }
    check_cuda(status, file, line);
}

// True for the exact start of a registered range; an address further inside gives false.
bool is_host_registered(const void* p) {
    std::lock_guard<std::mutex> lock(api_lock);
    for (const RegisteredHostRange& r : registered)
        if (r.start == p) return true;
    return false;
}

std::uint64_t registered_host_bytes() {
    std::lock_guard<std::mutex> lock(api_lock);
    std::uint64_t sum = 0;
    for (const RegisteredHostRange& r : registered)
        sum += r.bytes;
    return sum;
}

// The source comes before the destination in this family of copies, the reverse of memcpy.
void copy_host_to_device(std::uint64_t count, std::int32_t elementSize, const void* src, void* dst,
                         const char* file, int line) {
    check_cuda(
        rt().memcpy(dst, src, bytes_of(count, elementSize), platform::CopyKind::host_to_device),
        file, line);
}
void copy_device_to_host(std::uint64_t count, std::int32_t elementSize, const void* src, void* dst,
                         const char* file, int line) {
    check_cuda(
        rt().memcpy(dst, src, bytes_of(count, elementSize), platform::CopyKind::device_to_host),
        file, line);
}
void copy_device_to_device(std::uint64_t count, std::int32_t elementSize, const void* src,
                           void* dst, const char* file, int line) {
    check_cuda(
        rt().memcpy(dst, src, bytes_of(count, elementSize), platform::CopyKind::device_to_device),
        file, line);
}
// The call can return before the copy has run, so both blocks must stay valid, and the source
// unchanged, until the stream has got past it.
void copy_host_to_device_async(std::uint64_t count, std::int32_t elementSize, const void* src,
                               void* dst, platform::GpuStream stream, const char* file, int line) {
    check_cuda(rt().memcpyAsync(dst, src, bytes_of(count, elementSize),
                                platform::CopyKind::host_to_device, stream),
               file, line);
    async_done(stream, file, line);
}
void copy_device_to_host_async(std::uint64_t count, std::int32_t elementSize, const void* src,
                               void* dst, platform::GpuStream stream, const char* file, int line) {
    check_cuda(rt().memcpyAsync(dst, src, bytes_of(count, elementSize),
                                platform::CopyKind::device_to_host, stream),
               file, line);
    async_done(stream, file, line);
}
void copy_device_to_device_async(std::uint64_t count, std::int32_t elementSize, const void* src,
                                 void* dst, platform::GpuStream stream, const char* file,
                                 int line) {
    check_cuda(rt().memcpyAsync(dst, src, bytes_of(count, elementSize),
                                platform::CopyKind::device_to_device, stream),
               file, line);
    async_done(stream, file, line);
}
// The value fills single bytes, not elements: 1 with 4-byte elements leaves 0x01010101 in each.
void device_memset(int value, std::uint64_t count, std::int64_t elementSize, void* p,
                   const char* file, int line) {
    check_cuda(rt().memset(p, value, bytes_of(count, elementSize)), file, line);
}
void device_memset_async(int value, std::uint64_t count, std::int64_t elementSize, void* p,
                         platform::GpuStream stream, const char* file, int line) {
    check_cuda(rt().memsetAsync(p, value, bytes_of(count, elementSize), stream), file, line);
    async_done(stream, file, line);
}

void set_device(int device) {
    // The first call on a thread asks the runtime where it stands, so a thread already on the
    // wanted device skips the switch.
    if (current_device == -1) {
        int d = -1;
        check_cuda(rt().getDevice(d), __FILE__, __LINE__);
        current_device = d;
    }
    if (device == current_device) return;
    // The list comes from cache_device_choice(), which therefore has to run first; a device
    // missing from it leaves the former granularity in place.
    for (const GpuDeviceInfo& info : stored_all)
        if (info.deviceIndex == device) {
            granularity = static_cast<std::uint64_t>(info.allocationGranularity);
            break;
        }
    check_cuda(rt().setDevice(device), __FILE__, __LINE__);
    current_device = device;
}

int cached_current_device() {
    return current_device;
}
std::uint64_t allocation_granularity() {
    return granularity;
}

void set_memory_estimate_mode(bool on) {
    estimate_mode = on;
}
bool memory_estimate_mode() {
    return estimate_mode;
}

// Sums the noted requests of one source file and clears their sizes, so a second call counts just
// what was added since. File names are compared as text, as equal names need not share one
// pointer. The sum is rounded up to whole 2 MiB steps: 5 MiB gives 6, nothing gives 0.
std::int64_t estimated_memory_mb(const char* file) {
    const std::string_view f(file ? file : "");
    std::uint64_t sum = 0;
    for (AllocationRecord& r : estimates)
        if (r.size != 0 && std::string_view(r.file ? r.file : "") == f) {
            sum += r.size;
            r.size = 0;
        }
    const std::uint64_t twoMiB = 2 * kMiB;
    return static_cast<std::int64_t>(2 * ((sum + twoMiB - 1) / twoMiB));
}

void reserve_cached_memory(std::uint64_t count, std::int32_t elementSize, CachedAllocator& alloc,
                           const char* file, int line) {
    // 1000 elements of 4 bytes ask for (1000 + 17536) * 4 = 74144 bytes.
    const std::uint64_t bytes = bytes_of(count + kCachedHeadroom, elementSize);
    if (estimate_mode) {
        estimates.push_back({nullptr, bytes, file, line});
        return;
    }
    char* block = alloc.allocate(static_cast<std::ptrdiff_t>(bytes));
    // The block goes straight back to the allocator, so the caller owns nothing and has nothing to
    // free.
    if (block) alloc.deallocate(block, bytes);
}

void set_memory_reserve(std::int32_t mb) {
    // Ten is added to the caller's figure, so memory_reserve() returns 10 after a call with 0, but
    // 0 when no call was made.
    reserve_mb = mb + 10;
}
std::int32_t memory_reserve() {
    return reserve_mb;
}

std::int64_t device_free_memory_mb(int device, int pciBus) {
    std::uint64_t nvmlFree = 0;
    int model = -1;
    const NvmlLibrary& nvml = process_nvml();
    if (nvml.isLoaded()) nvml.freeMemoryAndDriverModel(pciBus, nvmlFree, model);
    // The NVML figure is used unless it is 0, which counts as no answer, or the driver model is 1.
    if (model != 1 && nvmlFree != 0) return static_cast<std::int64_t>(nvmlFree);
    // The runtime reports on the current device, so this path leaves the calling thread switched
    // to the device asked about.
    set_device(device);
    std::size_t free = 0, total = 0;
    check_cuda(rt().memGetInfo(free, total), __FILE__, __LINE__);
    const std::int64_t mb = static_cast<std::int64_t>(free / kMiB);
    // The reserve applies to this driver model alone and the result stops at 0: 500 free with a
    // reserve of 110 gives 390, 100 free gives 0.
    if (model == 1) return std::max<std::int64_t>(mb - reserve_mb, 0);
    return mb;
}

// A result of 0 can also mean that NVML is not loaded.
std::int64_t device_process_memory_mb(int device, int pciBus) {
    std::uint64_t mb = 0;
    const NvmlLibrary& nvml = process_nvml();
    if (nvml.isLoaded()) nvml.processMemoryMb(pciBus, mb);
    return static_cast<std::int64_t>(mb);
}

// Asked once, for the device current on the first calling thread, then served from the cache to
// all threads. The two statuses are checked after the lock is released because an error report may
// need it.
int max_grid_dim_x() {
    int s1 = 0, s2 = 0, value = 0;
    {
        std::lock_guard<std::mutex> lock(api_lock);
        if (!grid_dim_known) {
            int d = 0;
            s1 = rt().getDevice(d);
            s2 = rt().deviceAttribute(grid_dim_x, platform::kAttrMaxGridDimX, d);
            grid_dim_known = true;
        }
        value = grid_dim_x;
    }
    check_cuda(s1, __FILE__, __LINE__);
    check_cuda(s2, __FILE__, __LINE__);
    return value;
}

int check_driver_version() {
    int driver = 0;
    check_cuda(rt().driverVersion(driver), __FILE__, __LINE__);
    if (driver == 0) return 0;
    if (driver >= 11000) {
        int runtime = 0;
        check_cuda(rt().runtimeVersion(runtime), __FILE__, __LINE__);
        if (runtime == 0) return 0;
        // CUDA versions are 1000 * major + 10 * minor, and just the majors are compared: driver
        // 12020 with runtime 11080 passes and returns 11, the runtime's major. Driver 11040 with
        // runtime 12000 fails, and the process ends below.
        if (driver / 1000 >= runtime / 1000) return runtime / 1000;
    }
    std::fputs(" Error: This software requires a CUDA 11 compatible driver.\n"
               "        Please download the latest driver from "
               "https://www.nvidia.com/Download/index.aspx\n\n",
               stderr);
    std::fflush(stderr);
    std::fflush(stdout);
    std::exit(1);
}

void cache_device_choice(const std::vector<GpuDeviceInfo>& chosen,
                         const std::vector<GpuDeviceInfo>& all) {
    stored_chosen = chosen;
    stored_all = all;
    choice_stored = true;
}

std::size_t restore_device_choice(std::vector<GpuDeviceInfo>& chosen,
                                  std::vector<GpuDeviceInfo>& all) {
    // Cleared first, so the caller's old entries do not survive when no choice was stored.
    chosen.clear();
    all.clear();
    if (!choice_stored) return 0;
    chosen = stored_chosen;
    all = stored_all;
    return chosen.size();
}

// Forgets the bookkeeping without freeing or unregistering anything. Blocks allocated earlier no
// longer have a record, so a later free of them does nothing; release them first. The current
// device is forgotten for the calling thread alone.
void gpu_api_reset() {
    std::lock_guard<std::mutex> lock(api_lock);
    for (GpuMemoryTracker& t : trackers) {
        t.records.clear();
        t.leakReport = false;
    }
    registered.clear();
    grid_dim_known = false;
    grid_dim_x = 0;
    estimate_mode = false;
    estimates.clear();
    current_device = -1;
    granularity = 0;
    reserve_mb = 0;
    choice_stored = false;
    stored_chosen.clear();
    stored_all.clear();
}

} // namespace tervane::gpu
