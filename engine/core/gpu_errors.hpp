#pragma once
// GPU failures reported in one place and one form: the first failed runtime call or kernel
// launch of a run goes to standard error and to the GPU information file, a process-wide flag
// is set, and the solver object ends the run after its current operation (exit_on_gpu_error).
// Also the GPU debug option mask and GpuTimer, the per-module wall-clock timer.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace tervane::gpu {

// Set by the first reported error and never cleared; read and set from every thread.
extern std::atomic<bool> gpu_error_flag;

inline constexpr std::int32_t kDebugKernelSync = 1;
inline constexpr std::int32_t kDebugFunctionSync = 2;
inline constexpr std::int32_t kDebugLeaks = 4;
inline constexpr std::int32_t kDebugLog = 8;
inline constexpr std::int32_t kDebugNoPinned = 16;
inline constexpr std::int32_t kDebugNoP2P = 32;
inline constexpr std::int32_t kDebugMultiOnSingle = 1024;

// The last component of a source path: after the last '\', else after the last '/'.
std::string_view source_file_name(std::string_view path);

void check_cuda(int status, const char* file, int line);
void check_cuda_status(int status, std::uint64_t bytes, const char* file, int line);
void check_kernel_launch(const char* label, const char* file, int line);

// When an error was reported: the core's final output (installed by output), then exit 1.
void exit_on_gpu_error();
using GpuFinalOutput = void (*)();
void gpu_final_output_install(GpuFinalOutput hook);

void set_debug_options(std::int32_t mask);
bool debug_option_enabled(std::int32_t bit);
std::int32_t debug_options();

void set_gpu_info_path(const std::string& path);
const std::string& gpu_info_path();

// Error flag clear, mask 0, no information file (a new run; tests).
void gpu_errors_reset();

class GpuTimer {
  public:
    GpuTimer() : GpuTimer("gpu.info") {}
    explicit GpuTimer(std::string reportPath) : path_(std::move(reportPath)) {}

    void start(int kind);
    void stop(int kind);
    float total() const;
    float accumulated(int kind) const { return kind >= 0 && kind < 3 ? slots_[kind].seconds : 0; }
    void printRow(bool toFile, const char* label) const;

  private:
    struct Slot {
        std::int64_t startNs = 0, stopNs = 0;
        float seconds = 0;
    };
    std::array<Slot, 3> slots_{}; // compute, send, receive
    std::string path_;
};

} // namespace tervane::gpu
