#pragma once
// Every host-side use of the GPU runtime by the GPU host goes through these wrappers:
// allocation with tracking, copies and memsets, making a device current, memory queries, the
// reserve, the driver check, and the estimate mode by which each device module sizes itself
// before anything is allocated. Each takes the caller's source path and line, so that errors
// and leak reports name the place of the call; every runtime status goes to check_cuda.
//
// The trackers, the registered host ranges and the cached grid size share one process-wide
// lock: per-device worker threads pin host arrays and allocate page-locked buffers on first
// use. Estimate mode, the device choice cache, the granularity and the reserve belong to the
// thread that runs the solver object.

#include "platform/gpu_runtime.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane::gpu {

struct GpuDeviceInfo;  // core/gpu_device_handler.hpp
class CachedAllocator; // core/gpu_scratch.hpp

enum class MemoryKind : int { device = 0, paged = 1, pinned = 2 };

struct AllocationRecord {
    const void* address = nullptr; // host blocks: the block start, 16 bytes before the caller's
    std::uint64_t size = 0;        // 0: released
    const char* file = nullptr;    // lives as long as the process (a source path literal)
    std::int32_t line = 0;
    bool live = true; // a zero-byte host block is still a block to free
};

class GpuMemoryTracker {
  public:
    GpuMemoryTracker(const char* label) : label_(label) {}
    const char* label() const { return label_; }
    // Writes " %s memory not freed: <%s>, line %i" per live record when the switch is on.
    void reportLeaks() const;
    std::vector<AllocationRecord> records;
    bool leakReport = false;

  private:
    const char* label_;
};

// The tracker of a kind; nullptr for any other value. Read under no lock: tests and reports.
const GpuMemoryTracker* tracker_for_kind(int kind);
std::uint64_t tracked_bytes(MemoryKind kind);
std::uint64_t tracked_bytes(int kind);
void set_leak_report(bool on);
// The three leak reports in the order paged, pinned, device (run at process exit).
void report_leaks();

void* device_alloc(std::uint64_t count, std::int32_t elementSize, const char* file, int line);
void* host_alloc(std::uint64_t bytes, const char* file, int line);
void* host_alloc_zeroed(std::uint64_t count, std::int32_t elementSize, const char* file, int line);
void* pinned_alloc(std::uint64_t count, std::int32_t elementSize, const char* file, int line);
void device_free(void* p, const char* file, int line);
void host_free(void* p, const char* file, int line);
void pinned_free(void* p, const char* file, int line);
void pin_host_memory(void* p, std::uint64_t count, std::int32_t elementSize, const char* file,
                     int line);
bool is_host_registered(const void* p);
std::uint64_t registered_host_bytes();

void copy_host_to_device(std::uint64_t count, std::int32_t elementSize, const void* src, void* dst,
                         const char* file, int line);
void copy_device_to_host(std::uint64_t count, std::int32_t elementSize, const void* src, void* dst,
                         const char* file, int line);
void copy_device_to_device(std::uint64_t count, std::int32_t elementSize, const void* src,
                           void* dst, const char* file, int line);
void copy_host_to_device_async(std::uint64_t count, std::int32_t elementSize, const void* src,
                               void* dst, platform::GpuStream stream, const char* file, int line);
void copy_device_to_host_async(std::uint64_t count, std::int32_t elementSize, const void* src,
                               void* dst, platform::GpuStream stream, const char* file, int line);
void copy_device_to_device_async(std::uint64_t count, std::int32_t elementSize, const void* src,
                                 void* dst, platform::GpuStream stream, const char* file, int line);
void device_memset(int value, std::uint64_t count, std::int64_t elementSize, void* p,
                   const char* file, int line);
void device_memset_async(int value, std::uint64_t count, std::int64_t elementSize, void* p,
                         platform::GpuStream stream, const char* file, int line);

void set_device(int device);
// The calling thread's current device as set_device knows it (-1: not yet asked).
int cached_current_device();
std::uint64_t allocation_granularity();

void set_memory_estimate_mode(bool on);
bool memory_estimate_mode();
// MiB recorded under this source path since the last call, rounded up to an even number.
std::int64_t estimated_memory_mb(const char* file);

void reserve_cached_memory(std::uint64_t count, std::int32_t elementSize, CachedAllocator& alloc,
                           const char* file, int line);

void set_memory_reserve(std::int32_t mb);
std::int32_t memory_reserve();
std::int64_t device_free_memory_mb(int device, int pciBus);
std::int64_t device_process_memory_mb(int device, int pciBus);
int max_grid_dim_x();

// The runtime's major version, or 0 without a driver; a driver older than CUDA 11 or than the
// runtime ends the process with exit code 1.
int check_driver_version();

void cache_device_choice(const std::vector<GpuDeviceInfo>& chosen,
                         const std::vector<GpuDeviceInfo>& all);
// Copies the stored choice into both lists; the number of chosen devices (0: none stored).
std::size_t restore_device_choice(std::vector<GpuDeviceInfo>& chosen,
                                  std::vector<GpuDeviceInfo>& all);

// Everything back to its start: empty trackers, estimate list and ranges, no choice stored
// (a new process in tests). Blocks still held are not released.
void gpu_api_reset();

} // namespace tervane::gpu
