#pragma once
// The GPU runtime as the GPU host sees it: one small interface with two backends. The CUDA
// backend (built where nvcc is found, cudart linked statically) forwards each call to the CUDA
// runtime; the host backend runs "devices" that are ordinals over aligned host memory, so that
// the GPU path of a deck runs and is tested on machines without a GPU. Everything above this
// interface (trackers, checks, device choice, kernels' launchers) is written once.
//
// Every call returns a runtime status: 0 for success, otherwise one of the statuses below,
// which keep the CUDA runtime's numbers because the messages above the interface name them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane::platform {

inline constexpr int kGpuSuccess = 0;
inline constexpr int kGpuInvalidValue = 1;
inline constexpr int kGpuOutOfMemory = 2;
inline constexpr int kGpuInsufficientDriver = 35;
inline constexpr int kGpuInvalidDevice = 101;
inline constexpr int kGpuNoDevice = 100;
inline constexpr int kGpuNoKernelImage = 209;

// Device attributes asked for by number (the runtime's own numbering).
inline constexpr int kAttrMaxGridDimX = 5;
inline constexpr int kAttrClockRate = 13;
inline constexpr int kAttrTextureAlignment = 14;
inline constexpr int kAttrMultiProcessorCount = 16;
inline constexpr int kAttrKernelTimeout = 17;
inline constexpr int kAttrPciBusId = 33;
inline constexpr int kAttrCcMajor = 75;
inline constexpr int kAttrCcMinor = 76;

// Copy directions: host to device 1, device to host 2, device to device 3.
enum class CopyKind : int { host_to_device = 1, device_to_host = 2, device_to_device = 3 };

// An opaque stream; nullptr is the default stream.
using GpuStream = void*;
// An opaque event: a mark in a stream that another stream or the host can wait for.
using GpuEvent = void*;

enum class GpuBackendKind { host, cuda };

class GpuRuntime {
  public:
    virtual ~GpuRuntime() = default;
    virtual GpuBackendKind kind() const = 0;

    virtual int getDeviceCount(int& count) = 0;
    virtual int deviceAttribute(int& value, int attribute, int device) = 0;
    virtual int deviceName(std::string& name, int device) = 0;
    virtual int driverVersion(int& version) = 0;
    virtual int runtimeVersion(int& version) = 0;
    virtual int getDevice(int& device) = 0;
    virtual int setDevice(int device) = 0;
    virtual int deviceReset() = 0;
    virtual int memGetInfo(std::size_t& free, std::size_t& total) = 0;
    virtual int deviceCanAccessPeer(int& can, int device, int peer) = 0;
    // Lets the current device reach `peer`; enabling it again is no error.
    virtual int deviceEnablePeerAccess(int peer) = 0;

    virtual int malloc(void** p, std::size_t bytes) = 0;
    virtual int free(void* p) = 0;
    virtual int mallocHost(void** p, std::size_t bytes) = 0;
    virtual int freeHost(void* p) = 0;
    virtual int hostRegister(void* p, std::size_t bytes) = 0;
    virtual int hostUnregister(void* p) = 0;

    virtual int memcpy(void* dst, const void* src, std::size_t bytes, CopyKind kind) = 0;
    virtual int memcpyAsync(void* dst, const void* src, std::size_t bytes, CopyKind kind,
                            GpuStream stream) = 0;
    virtual int memset(void* p, int value, std::size_t bytes) = 0;
    virtual int memsetAsync(void* p, int value, std::size_t bytes, GpuStream stream) = 0;

    virtual int streamCreate(GpuStream& stream) = 0;
    virtual int streamDestroy(GpuStream stream) = 0;
    virtual int streamSynchronize(GpuStream stream) = 0;
    virtual int deviceSynchronize() = 0;

    virtual int eventCreate(GpuEvent& event) = 0;
    virtual int eventDestroy(GpuEvent event) = 0;
    // Marks the point of the stream reached by the work queued on it so far.
    virtual int eventRecord(GpuEvent event, GpuStream stream) = 0;
    // Work queued on the stream after this waits until the event's work is done.
    virtual int streamWaitEvent(GpuStream stream, GpuEvent event) = 0;
    virtual int eventSynchronize(GpuEvent event) = 0;

    // Last launch error; reading it clears it.
    virtual int getLastError() = 0;
    virtual std::string errorString(int status) = 0;
};

// One host device as a test or the solver object describes it.
struct HostDevice {
    std::string name = "Host device";
    std::uint64_t freeMemoryMb = 16384;
    std::uint64_t totalMemoryMb = 16384;
    int kernelTimeout = 0;
    int pciBus = 0;                 // 0: the device's ordinal + 1
    std::int64_t granularity = 512; // texture alignment, bytes
    int ccMajor = 8, ccMinor = 0;
    int multiProcessors = 1;
    int clockKhz = 1000000;
    std::vector<int> peers; // ordinals this device reaches peer-to-peer
};

// What the host backend reports; with no device its driver version reads 0 (no driver).
struct HostDeviceSetup {
    std::vector<HostDevice> devices;
    int driverVersion = 12080;
    int runtimeVersion = 12080;
};

// The backend in use. At start: the CUDA runtime when it is linked and sees a driver and a
// device, otherwise the host backend with no device.
GpuRuntime& gpu_runtime();

// Switches to the host backend with this configuration (the solver object for a run, tests).
void use_host_devices(const HostDeviceSetup& setup);
const HostDeviceSetup& host_device_setup();

// Where the host backend takes its large blocks (a module's per-point arrays): take gives a
// block of at least the bytes asked, aligned to 64 bytes at least, or nullptr when it has none
// to give (the backend then takes an aligned block of its own); give frees a block if it is one
// of take's and says so. Installed at engine start so that such blocks lie on 2 MB pages, as
// the pools do: a module streams through some 40 of them every cycle, and on 4 KB pages nearly
// every one of its accesses to a new page misses the address-translation cache. Blocks already
// held are freed by whoever gave them.
struct HostBlockRoutines {
    void* (*take)(std::size_t bytes) = nullptr;
    bool (*give)(void* block) = nullptr;
};
void host_device_blocks_install(HostBlockRoutines routines);

// Back to the start-up choice, the host backend emptied.
void gpu_runtime_reset();

// True when the CUDA runtime backend is part of this build.
bool cuda_runtime_linked();

// Test access to the host backend: the status its next call of `call` ("malloc",
// "mallocHost", "memcpy", "deviceSynchronize", "launch", ...) returns instead of doing its
// work; a launch fault is what getLastError reads next. Cleared by use_host_devices.
void host_device_fault(const std::string& call, int status);

// The host backend's launch hook: a launcher reports an invalid launch (count 0 on the CUDA
// backend never reaches here) through getLastError.
void host_device_note_launch();

} // namespace tervane::platform
