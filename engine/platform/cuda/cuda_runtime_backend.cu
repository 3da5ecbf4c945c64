// The CUDA runtime behind the GPU runtime interface: each call forwards to the runtime and
// returns its status unchanged.

#include "platform/gpu_runtime.hpp"

#include <cuda_runtime_api.h>

namespace tervane::platform {

namespace {

cudaMemcpyKind cuda_kind(CopyKind kind) {
    switch (kind) {
    case CopyKind::host_to_device:
        return cudaMemcpyHostToDevice;
    case CopyKind::device_to_host:
        return cudaMemcpyDeviceToHost;
    default:
        return cudaMemcpyDeviceToDevice;
    }
}

cudaStream_t cuda_stream(GpuStream s) {
    return static_cast<cudaStream_t>(s);
}

class CudaRuntime final : public GpuRuntime {
  public:
    GpuBackendKind kind() const override { return GpuBackendKind::cuda; }

    int getDeviceCount(int& count) override {
        count = 0;
        return cudaGetDeviceCount(&count);
    }
    int deviceAttribute(int& value, int attribute, int device) override {
        return cudaDeviceGetAttribute(&value, static_cast<cudaDeviceAttr>(attribute), device);
    }
    int deviceName(std::string& name, int device) override {
        cudaDeviceProp prop{};
        const cudaError_t s = cudaGetDeviceProperties(&prop, device);
        if (s == cudaSuccess) {
            prop.name[sizeof prop.name - 1] = '\0';
            name = prop.name;
        }
        return s;
    }
    int driverVersion(int& version) override {
        version = 0;
        return cudaDriverGetVersion(&version);
    }
    int runtimeVersion(int& version) override {
        version = 0;
        return cudaRuntimeGetVersion(&version);
    }
    int getDevice(int& device) override { return cudaGetDevice(&device); }
    int setDevice(int device) override { return cudaSetDevice(device); }
    int deviceReset() override { return cudaDeviceReset(); }
    int memGetInfo(std::size_t& free, std::size_t& total) override {
        return cudaMemGetInfo(&free, &total);
    }
    int deviceCanAccessPeer(int& can, int device, int peer) override {
        can = 0;
        return cudaDeviceCanAccessPeer(&can, device, peer);
    }
    int deviceEnablePeerAccess(int peer) override {
        const cudaError_t s = cudaDeviceEnablePeerAccess(peer, 0);
        if (s != cudaErrorPeerAccessAlreadyEnabled) return s;
        cudaGetLastError();
        return 0;
    }

    int malloc(void** p, std::size_t bytes) override { return cudaMalloc(p, bytes); }
    int free(void* p) override { return cudaFree(p); }
    int mallocHost(void** p, std::size_t bytes) override { return cudaMallocHost(p, bytes); }
    int freeHost(void* p) override { return cudaFreeHost(p); }
    int hostRegister(void* p, std::size_t bytes) override {
        return cudaHostRegister(p, bytes, cudaHostRegisterPortable);
    }
    int hostUnregister(void* p) override { return cudaHostUnregister(p); }

    int memcpy(void* dst, const void* src, std::size_t bytes, CopyKind kind) override {
        return cudaMemcpy(dst, src, bytes, cuda_kind(kind));
    }
    int memcpyAsync(void* dst, const void* src, std::size_t bytes, CopyKind kind,
                    GpuStream stream) override {
        return cudaMemcpyAsync(dst, src, bytes, cuda_kind(kind), cuda_stream(stream));
    }
    int memset(void* p, int value, std::size_t bytes) override {
        return cudaMemset(p, value, bytes);
    }
    int memsetAsync(void* p, int value, std::size_t bytes, GpuStream stream) override {
        return cudaMemsetAsync(p, value, bytes, cuda_stream(stream));
    }

    int streamCreate(GpuStream& stream) override {
        cudaStream_t s = nullptr;
        const cudaError_t status = cudaStreamCreate(&s);
        stream = s;
        return status;
    }
    int streamDestroy(GpuStream stream) override { return cudaStreamDestroy(cuda_stream(stream)); }
    int streamSynchronize(GpuStream stream) override {
        return cudaStreamSynchronize(cuda_stream(stream));
    }
    int deviceSynchronize() override { return cudaDeviceSynchronize(); }

    int eventCreate(GpuEvent& event) override {
        cudaEvent_t e = nullptr;
        // Events order streams here; they time nothing.
        const cudaError_t status = cudaEventCreateWithFlags(&e, cudaEventDisableTiming);
        event = e;
        return status;
    }
    int eventDestroy(GpuEvent event) override {
        return cudaEventDestroy(static_cast<cudaEvent_t>(event));
    }
    int eventRecord(GpuEvent event, GpuStream stream) override {
        return cudaEventRecord(static_cast<cudaEvent_t>(event), cuda_stream(stream));
    }
    int streamWaitEvent(GpuStream stream, GpuEvent event) override {
        return cudaStreamWaitEvent(cuda_stream(stream), static_cast<cudaEvent_t>(event), 0);
    }
    int eventSynchronize(GpuEvent event) override {
        return cudaEventSynchronize(static_cast<cudaEvent_t>(event));
    }

    int getLastError() override { return cudaGetLastError(); }
    std::string errorString(int status) override {
        return cudaGetErrorString(static_cast<cudaError_t>(status));
    }
};

} // namespace

GpuRuntime& cuda_runtime_backend() {
    static CudaRuntime runtime;
    return runtime;
}

} // namespace tervane::platform
