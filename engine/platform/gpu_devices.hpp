#pragma once
// GPU device discovery and the device report of the command line.

#include <cstdint>
#include <string>
#include <vector>

namespace tervane::gpu {

struct GpuDeviceInfo {
    std::string name;
    int index = 0;
    std::string pciBusId;
    std::uint64_t freeMemoryMb = 0;
    std::uint64_t memoryCapMb = 0;
    int kernelTimeout = 0;
    int firstPeer = -1;
    std::vector<int> peers; // devices this one can reach peer-to-peer
};

// Usable devices in index order; empty when there is none.
std::vector<GpuDeviceInfo> list_cuda_devices();

// The report text of print_cuda_info for a device list (empty for no device).
std::string cuda_info_text(const std::vector<GpuDeviceInfo>& devices, int runtime_version,
                           int driver_version);

// Prints the device report on standard output and ends the process with exit code 0.
[[noreturn]] void print_cuda_info();

} // namespace tervane::gpu
