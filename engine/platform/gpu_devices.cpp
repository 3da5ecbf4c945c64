/*
 * Turns the runtime's device count into a list and that list into a text report, then prints it
 * and ends the process. The text builder takes the list and both versions as arguments and asks
 * the runtime nothing, so it can be fed made-up devices. With a device count of 0 the list and the
 * text are both empty, and the process still exits with code 0.
 */
#include "platform/gpu_devices.hpp"

#include "platform/cuda_runtime.hpp"

#include <cstdio>
#include <cstdlib>

namespace tervane::gpu {

std::vector<GpuDeviceInfo> list_cuda_devices() {
    std::vector<GpuDeviceInfo> devices;
    const int n = platform::cuda_device_count();
    for (int i = 0; i < n; ++i) {
        GpuDeviceInfo d;
        d.index = i;
        devices.push_back(d);
    }
    return devices;
}

std::string cuda_info_text(const std::vector<GpuDeviceInfo>& devices, int runtime_version,
                           int driver_version) {
    if (devices.empty()) return {};
    std::string out;
    char line[512];
    if (runtime_version != 0 || driver_version != 0) {
        out += " CUDA info:\n";
        // Versions are packed numbers: 12080 prints as 12.8, from 12080 / 1000 = 12 and (12080 %
        // 100) / 10 = 8.
        if (runtime_version != 0) {
            std::snprintf(line, sizeof line, "  CUDA (runtime): %d.%d\n", runtime_version / 1000,
                          (runtime_version % 100) / 10);
            out += line;
        }
        if (driver_version != 0) {
            std::snprintf(line, sizeof line, "  CUDA (driver):  %d.%d\n", driver_version / 1000,
                          (driver_version % 100) / 10);
            out += line;
        }
        out += "\n";
    }
    out += " Available GPUs:\n\n";
    for (const GpuDeviceInfo& d : devices) {
        std::string note;
        // The timeout note wins over the peer note, so a device with both shows only (unsafe).
        if (d.kernelTimeout == 1) {
            note = "(unsafe)";
        } else if (devices.size() > 1 && !d.peers.empty()) {
            note = d.peers.size() == 1 ? "(P2P access with device " : "(P2P access with devices ";
            for (std::size_t k = 0; k < d.peers.size(); ++k)
                note += (k ? ", " : "") + std::to_string(d.peers[k]);
            note += ")";
        }
        std::snprintf(line, sizeof line, "  Device %d: %5llu MB [%s] %s\n", d.index,
                      static_cast<unsigned long long>(d.freeMemoryMb), d.name.c_str(),
                      note.c_str());
        out += line;
    }
    return out;
}

void print_cuda_info() {
    const std::string text = cuda_info_text(list_cuda_devices(), platform::cuda_runtime_version(),
                                            platform::cuda_driver_version());
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    std::exit(0);
}

} // namespace tervane::gpu
