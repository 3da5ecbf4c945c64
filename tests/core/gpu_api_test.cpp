/*
 * Checks the GPU memory layer against simulated devices, so no real card is needed. A test
 * describes the devices in a setup, installs it with use(), calls the allocation, copy or query
 * functions, and then reads the byte counts, tracker records and error flag these leave behind.
 * Those are process-wide, so the steps within a test build on each other. EXPECT_EXIT runs its
 * statement in a child process, which lets a test go on after a call that ends the program.
 */
#include "core/gpu_api.hpp"

#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "core/gpu_scratch.hpp"
#include "core/pools.hpp"
#include "support/host_devices.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace tervane;
using namespace tervane::gpu;
using tervane::testing_support::host_setup;

namespace {

class GpuApi : public tervane::testing_support::HostDevices {};

constexpr const char* kA = "engine/gpu/module_a.cu";
constexpr const char* kB = "engine/gpu/module_b.cu";

TEST_F(GpuApi, EstimateModeRecordsDeviceSizesPerSourceOnly) {
    CachedAllocator alloc;
    // While this mode is on, allocations return null and leave the tracked byte counts at zero;
    // just the requested sizes are summed, by source name.
    set_memory_estimate_mode(true);
    EXPECT_EQ(device_alloc(1000, 8, kA, 10), nullptr);
    reserve_cached_memory(0, 4, alloc, kA, 11); // 17536 elements of headroom: 70144 bytes
    EXPECT_EQ(device_alloc(1u << 22, 1, kB, 12), nullptr);
    EXPECT_EQ(host_alloc(100, kA, 13), nullptr);
    EXPECT_EQ(pinned_alloc(100, 1, kA, 14), nullptr);
    set_memory_estimate_mode(false);
    EXPECT_EQ(alloc.freeBlocks() + alloc.handedOut(), 0u);
    EXPECT_EQ(tracked_bytes(MemoryKind::device) + tracked_bytes(MemoryKind::paged) +
                  tracked_bytes(MemoryKind::pinned),
              0u);
    // 1000 * 8 bytes plus the 70144 of the cache come to 78144, which rounds up to 2 MiB.
    EXPECT_EQ(estimated_memory_mb(kA), 2);
    // Reading the estimate also clears it, so a second read gives 0. The loop below relies on this
    // to start each case from nothing.
    EXPECT_EQ(estimated_memory_mb(kA), 0);
    EXPECT_EQ(estimated_memory_mb(kB), 4);

    // Rounding to an even number of MiB.
    const struct {
        std::uint64_t bytes;
        std::int64_t mb;
    } cases[] = {{0, 0}, {1, 2}, {2u << 20, 2}, {(2u << 20) + 1, 4}, {(6u << 20), 6}};
    for (const auto& c : cases) {
        set_memory_estimate_mode(true);
        if (c.bytes) device_alloc(c.bytes, 1, kA, 20);
        set_memory_estimate_mode(false);
        EXPECT_EQ(estimated_memory_mb(kA), c.mb) << c.bytes;
    }
}

TEST_F(GpuApi, DeviceBlocksAreChargedTheGranularityOfTheCurrentDevice) {
    platform::HostDeviceSetup setup = host_setup(2);
    setup.devices[0].granularity = 256;
    setup.devices[1].granularity = 512;
    use(setup);
    std::vector<GpuDeviceInfo> chosen, all;
    // An empty list and -1 leave the selection to policy 3; both devices are wanted, so that
    // device 1 can be made current next.
    EXPECT_EQ(choose_devices(count_cuda_devices(), -1, 3, 2, {}, chosen, all), 0);
    set_device(1);
    EXPECT_EQ(allocation_granularity(), 512u);
    void* p = device_alloc(100, 1, kA, 30);
    ASSERT_NE(p, nullptr);
    // The 100 bytes are charged as one full 512-byte unit of device 1; device 0 would have charged
    // 256.
    EXPECT_EQ(tracked_bytes(MemoryKind::device), 512u);
    device_free(p, kA, 31);
    EXPECT_EQ(tracked_bytes(MemoryKind::device), 0u);
    // Freeing keeps the record and sets its size to 0, so the number of records does not show how
    // many blocks are live.
    ASSERT_EQ(tracker_for_kind(0)->records.size(), 1u);
    EXPECT_EQ(tracker_for_kind(0)->records[0].size, 0u);
    device_free(p, kA, 32); // no longer live: ignored
    EXPECT_FALSE(gpu_error_flag);
    EXPECT_EQ(tracker_for_kind(3), nullptr);
    EXPECT_EQ(tracked_bytes(3), 0u);

    // The device already current: no runtime call, so a pending fault stays unseen.
    platform::host_device_fault("setDevice", 1);
    set_device(1);
    EXPECT_FALSE(gpu_error_flag);
    EXPECT_EQ(cached_current_device(), 1);
}

TEST_F(GpuApi, HostBlocksCarryTheirHeaderAndPinnedFallsBackToPaged) {
    char* a = static_cast<char*>(host_alloc_zeroed(10, 4, kA, 40));
    ASSERT_NE(a, nullptr);
    std::uint64_t header[2];
    // Two 64-bit words sit just before the pointer handed out, the second being the size in bytes,
    // 10 * 4 = 40. Such a pointer therefore has to go back through host_free, not plain free.
    std::memcpy(header, a - 16, sizeof header);
    EXPECT_EQ(header[0], 0u);
    EXPECT_EQ(header[1], 40u);
    EXPECT_EQ(a[39], 0);
    void* pinned = pinned_alloc(8, 8, kA, 41);
    EXPECT_EQ(tracked_bytes(MemoryKind::pinned), 64u);
    host_free(a, kA, 42);
    pinned_free(pinned, kA, 43);
    EXPECT_EQ(tracked_bytes(MemoryKind::paged) + tracked_bytes(MemoryKind::pinned), 0u);

    // With this option a pinned request is served and counted as paged memory, and pin_host_memory
    // registers nothing. pinned_free still has to take the 64 bytes off the paged count.
    set_debug_options(kDebugNoPinned);
    void* q = pinned_alloc(8, 8, kA, 44);
    EXPECT_EQ(tracked_bytes(MemoryKind::paged), 64u);
    EXPECT_EQ(tracked_bytes(MemoryKind::pinned), 0u);
    double array[4];
    pin_host_memory(array, 4, 8, kA, 45);
    EXPECT_FALSE(is_host_registered(array));
    pinned_free(q, kA, 46);
    EXPECT_EQ(tracked_bytes(MemoryKind::paged), 0u);
}

TEST_F(GpuApi, RegisteredRangesAreKeptOncePerStartAndLeaveWithTheirPoolBlock) {
    double array[8];
    pin_host_memory(array, 8, 8, kA, 50);
    pin_host_memory(array, 8, 8, kA, 51);
    EXPECT_TRUE(is_host_registered(array));
    // The lookup matches the exact start of a range; an address inside it does not count.
    EXPECT_FALSE(is_host_registered(array + 1));
    // Pinning the same start twice counts its 8 * 8 bytes once.
    EXPECT_EQ(registered_host_bytes(), 64u);

    pools_reset();
    db_alloc(1000, "r");
    // Element 1 is the first one used, since pool indices start at 1.
    double* first = pool<Pool::r>().data + 1;
    pin_host_memory(first, 1000, 8, kA, 52);
    EXPECT_TRUE(is_host_registered(first));
    // Asking for more than the present size forces the pool to grow. From here on, first is only
    // an address to look up and must not be read through.
    db_alloc(pool<Pool::r>().size + 10, "r"); // moves the pool's storage
    EXPECT_FALSE(is_host_registered(first));
    EXPECT_EQ(registered_host_bytes(), 64u);
    pools_reset();

    // A refused registration is reported (its out-of-memory report reads the ranges) and the
    // range is not counted as page-locked.
    double other[2];
    platform::host_device_fault("hostRegister", 2);
    ::testing::internal::CaptureStderr();
    pin_host_memory(other, 2, 8, kA, 53);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), " Error: Unable to allocate GPU memory\n");
    EXPECT_TRUE(gpu_error_flag);
    EXPECT_FALSE(is_host_registered(other));
}

TEST_F(GpuApi, LeakReportListsLiveBlocksUntilAnErrorSilencesIt) {
    set_debug_options(kDebugLeaks);
    // The path mixes both kinds of slash; the report keeps only what follows the last one of
    // either kind.
    void* p = device_alloc(16, 4, "C:\\src/gpu\\element_processing.cu", 120);
    void* q = host_alloc(8, "engine/gpu/node_exchange.cpp", 7);
    host_free(q, "x", 0);
    ::testing::internal::CaptureStdout();
    report_leaks();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " GPU (device) memory not freed: <element_processing.cu>, line 120\n");
    // Once an error is flagged the report prints nothing, although p is still live, so leaks have
    // to be reported before any failure.
    check_cuda(1, "a.cpp", 1);
    ::testing::internal::CaptureStdout();
    report_leaks();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    device_free(p, "x", 0);
}

TEST_F(GpuApi, DriverCheckTakesTheRuntimeMajorOrEndsTheRun) {
    platform::HostDeviceSetup setup = host_setup(1);
    // Versions are 1000 * major + 10 * minor: a 12.2 driver with a 12.4 runtime passes, because
    // the majors agree.
    setup.driverVersion = 12020;
    setup.runtimeVersion = 12040;
    use(setup);
    EXPECT_EQ(check_driver_version(), 12);
    use(host_setup(0));
    EXPECT_EQ(check_driver_version(), 0); // no driver
    setup.driverVersion = 11080;
    setup.runtimeVersion = 12000;
    use(setup);
    EXPECT_EXIT(check_driver_version(), ::testing::ExitedWithCode(1),
                "requires a CUDA 11 compatible driver");
    setup.driverVersion = 10020;
    use(setup);
    EXPECT_EXIT(check_driver_version(), ::testing::ExitedWithCode(1), "");
}

TEST_F(GpuApi, MemoryQueriesAndCopies) {
    platform::HostDeviceSetup setup = host_setup(1);
    setup.devices[0].freeMemoryMb = 64;
    use(setup);
    EXPECT_EQ(device_free_memory_mb(0, 1), 64); // no NVML here: the runtime's figure
    void* p = device_alloc(3u << 20, 1, kA, 60);
    // 64 MB less the 3 MiB block just allocated.
    EXPECT_EQ(device_free_memory_mb(0, 1), 61);
    EXPECT_EQ(device_process_memory_mb(0, 1), 0);
    EXPECT_EQ(max_grid_dim_x(), 2147483647);
    set_memory_reserve(5);
    EXPECT_EQ(memory_reserve(), 15);

    const double src[3] = {1, 2, 3};
    double back[3] = {};
    copy_host_to_device(3, 8, src, p, kA, 61);
    // The length counts elements, here one of 8 bytes, so only the first double becomes 0 and the
    // third keeps its 3.
    device_memset_async(0, 1, 8, p, nullptr, kA, 62);
    copy_device_to_host(3, 8, p, back, kA, 63);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[2], 3);
    device_free(p, kA, 64);

    // A device with no room: null, no record, the allocation report flagged.
    EXPECT_EQ(device_alloc(65u << 20, 1, kA, 65), nullptr);
    EXPECT_TRUE(gpu_error_flag);
    // The one record belongs to the block freed above; the failed request of 65 MiB, more than the
    // device's 64, added none.
    EXPECT_EQ(tracker_for_kind(0)->records.size(), 1u);
}

} // namespace
