#pragma once
// Device discovery and choice: the usable devices with one GpuDeviceInfo each, the NVIDIA
// management library binding that adds memory, driver-model, process and link figures, the
// peer lists, and the choice of the run's devices with its messages.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane::gpu {

struct GpuDeviceInfo {
    std::array<char, 256> name{}; // zero-terminated, at most 255 characters
    std::int32_t deviceIndex = 0;
    std::int32_t pciBusId = 0; // the key for matching NVML devices
    std::uint64_t freeMemoryMb = 0;
    std::uint64_t usedMemoryMb = 0;
    std::uint64_t memoryCapMb = 0;
    std::int32_t kernelTimeout = 0; // 1: kernels run under a display watchdog
    std::int32_t ccMajor = 0, ccMinor = 0;
    std::int32_t throughput = 0;
    std::int32_t processCount = 0;
    std::array<std::int32_t, 4> peers{-1, -1, -1, -1};
    std::int32_t peerGroupKey = -1;
    std::int32_t pcieLinkWidth = 0;
    std::int64_t allocationGranularity = 0;

    void setName(const std::string& text);
};

enum DeviceChoiceStatus : int {
    kChoiceOk = 0,
    kChoiceNoDevice = 1,
    kChoiceAllBusy = 2,
    kChoiceTooFew = 3,
    kChoiceNotAvailable = 6,
};

// Cores per multiprocessor by compute capability.
int cores_per_multiprocessor(int major, int minor);
bool device_usable(int major, int minor);

// The NVIDIA management library, loaded at run time. Every query leaves its outputs as they
// are when the library is absent, its start fails or the device is not found.
class NvmlLibrary {
  public:
    NvmlLibrary(); // load
    ~NvmlLibrary();
    NvmlLibrary(const NvmlLibrary&) = delete;
    NvmlLibrary& operator=(const NvmlLibrary&) = delete;

    void unload();
    bool isLoaded() const { return loaded_; }
    void versionStrings(char* driver, char* nvml) const; // 100 characters each
    void freeMemoryAndDriverModel(int pciBus, std::uint64_t& freeMb, int& driverModel) const;
    void processMemoryMb(int pciBus, std::uint64_t& mb) const;
    void fillDeviceInfo(std::vector<GpuDeviceInfo>& devices) const;
    void eccCounts(int pciBus, int& mode, int counterType, std::uint64_t& corrected,
                   std::uint64_t& uncorrected) const;

  private:
    template <class F> F entry(int k) const { return reinterpret_cast<F>(fn_[k]); }
    template <class Visit> void walk(Visit&& visit) const;
    bool loaded_ = false;
    void* handle_ = nullptr;
    std::array<void*, 18> fn_{};
};

// The binding of the process, loaded on first use and released at exit.
const NvmlLibrary& process_nvml();

// Usable devices; 0 without a driver or a device (nothing is reported then).
int count_cuda_devices();
// Fills the list with the usable devices; ends the process on a driver mismatch or when the
// runtime finds no device.
void build_device_list(std::vector<GpuDeviceInfo>& list);
// The peer lists and peer-group keys of a built list (the NVML process counts already in).
void fill_peer_lists(std::vector<GpuDeviceInfo>& list);
std::vector<int> peer_devices(const GpuDeviceInfo& device, const std::vector<GpuDeviceInfo>& list);
void collect_device_candidates(const std::vector<GpuDeviceInfo>& list, int policy,
                               std::vector<GpuDeviceInfo>& out);
void sort_devices_by_policy(std::vector<GpuDeviceInfo>& list, int policy);
int choose_devices(int usableCount, int requested, int policy, int wanted,
                   const std::vector<int>& requestedList, std::vector<GpuDeviceInfo>& chosen,
                   std::vector<GpuDeviceInfo>& all);
// Prints the message of a non-zero status and ends the process with exit code 1.
void device_choice_error(int status);
// The message text of device_choice_error (empty for 0).
std::string device_choice_message(int status);

void query_driver_versions(char* driver, char* nvml);
void query_cuda_versions(int& driver, int& runtime);

// The device report of --list-gpu (empty for no device).
std::string cuda_info_text(const std::vector<GpuDeviceInfo>& devices, int runtimeVersion,
                           int driverVersion);
// Prints the device report on standard output and ends the process with exit code 0.
[[noreturn]] void print_cuda_info();

} // namespace tervane::gpu
