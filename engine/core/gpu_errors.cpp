/*
 * Turns failed runtime calls and kernel launches into one report per run. The check functions
 * compete for gpu_error_flag; the winner writes to standard error and appends to the information
 * file, then returns to its caller. The run goes on until exit_on_gpu_error sees the flag, calls
 * the output hook and exits. The debug mask adds a device wait after launches and a leak report at
 * exit. GpuTimer is independent of this and sums wall-clock seconds for three kinds of work.
 */
#include "core/gpu_errors.hpp"

#include "core/gpu_api.hpp"
#include "platform/gpu_runtime.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tervane::gpu {

std::atomic<bool> gpu_error_flag{false};

namespace {

std::atomic<std::int32_t> debug_mask{0};
std::string info_path;
GpuFinalOutput final_output = nullptr;

constexpr const char* kSupportLine1 =
    "Check if the problem is already answered on our support page.";
constexpr const char* kSupportLine2 = "If not, please report this problem to your distributor.";
constexpr const char* kSupportAddress = "https://support.tervane.example/gpu";
constexpr const char* kDriverDownload =
    "        Please download the latest driver from https://www.nvidia.com/Download/index.aspx";

// Appends text to the information file; without a file the report stays on standard error.
void info_append(const std::string& text) {
    // The file is opened and closed for each report, so the text is on its way to disk even if the
    // run ends soon after. If it cannot be opened, the text is dropped silently.
    if (info_path.empty()) return;
    if (std::FILE* f = std::fopen(info_path.c_str(), "a")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

// The result holds at most 1023 characters; snprintf cuts longer text, so long reports are joined
// from several calls.
std::string format(const char* fmt, auto... args) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Total in KB below 1 MiB, else in MB.
std::string memory_line(const char* head, std::uint64_t bytes) {
    // Both divisions truncate: 1048575 bytes print as 1023 KB and 1572864 bytes as 1 MB.
    const bool kb = bytes < 1048576;
    return format("%s %5zu %s\n", head,
                  static_cast<std::size_t>(kb ? bytes / 1024 : bytes / 1048576), kb ? "KB" : "MB");
}

} // namespace

// The result points into path, so the caller's storage must outlive it. A backslash wins over any
// slash: "a/b\c.cpp" gives "c.cpp", and a path without either comes back whole.
std::string_view source_file_name(std::string_view path) {
    std::size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos) cut = path.rfind('/');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Passes a size of 0, so an out-of-memory status arriving this way is reported as an attempt to
// allocate 0 MB. Allocations call check_cuda_status with their byte count instead.
void check_cuda(int status, const char* file, int line) {
    check_cuda_status(status, 0, file, line);
}

void check_cuda_status(int status, std::uint64_t bytes, const char* file, int line) {
    // Once the flag is set, later failures are dropped here without a message; callers must still
    // test their own status before using a result.
    if (status == 0 || gpu_error_flag.load()) return;
    // Only the first error of a run is reported, even when threads fail together.
    bool expected = false;
    // Two threads can both pass the load above; the exchange succeeds for one of them, and the
    // other returns without a message.
    if (!gpu_error_flag.compare_exchange_strong(expected, true)) return;
    set_leak_report(false);
    const std::string name(source_file_name(file ? file : ""));
    platform::GpuRuntime& rt = platform::gpu_runtime();
    std::string err, info;
    if (status == platform::kGpuNoKernelImage) {
        err =
            " Error: The selected GPU is not supported. We no longer support graphics cards with\n"
            "        compute capability 2.X or lower as they are no longer supported by "
            "Nvidia.\n\n";
        info = "[ CUDA ERROR ]\n\n" + err;
    } else if (status == platform::kGpuInsufficientDriver) {
        int driver = 0, runtime = 0;
        rt.driverVersion(driver);
        const int rs = rt.runtimeVersion(runtime);
        err = " Error: This software requires a newer version of the graphics driver.\n";
        // The version line is left out when the runtime query itself fails for the driver's sake
        // or yields 0. The digits are split as in 12040: 12040 / 1000 is 12 and (12040 % 100) / 10
        // is 4, printed as 12.4.
        if (rs != platform::kGpuInsufficientDriver && runtime != 0)
            err += format("        Current driver supports CUDA %d.%d, required is %d.%d.\n",
                          driver / 1000, (driver % 100) / 10, runtime / 1000, (runtime % 100) / 10);
        err += std::string(kDriverDownload) + "\n\n";
        info = "[ CUDA ERROR ]\n\n" + err;
    } else if (status == platform::kGpuOutOfMemory) {
        err = " Error: Unable to allocate GPU memory\n";
        info = "\n[ CUDA MEMORY ALLOCATION ERROR ]\n\n";
        info += "  Error: Unable to allocate enough memory or other resources.\n";
        info += format("         Termination at [%s], line %i.\n\n", name.c_str(), line);
        info +=
            format("  Info:  Attempted to allocate %d MB.\n\n", static_cast<int>(bytes / 1048576));
        info += memory_line("         GPU memory allocated: ", tracked_bytes(MemoryKind::device));
        info += memory_line("         Host memory allocated:", tracked_bytes(MemoryKind::paged));
        // Host memory registered with the runtime counts as paged-locked too, so both figures are
        // added. With kDebugNoPinned the line is omitted.
        if (!debug_option_enabled(kDebugNoPinned))
            info += memory_line("         Paged-locked memory:  ",
                                tracked_bytes(MemoryKind::pinned) + registered_host_bytes()) +
                    "\n";
    } else {
        const std::string text = rt.errorString(status);
        err = format(" CUDA error in file [%s], line %i : %s [%d].\n", name.c_str(), line,
                     text.c_str(), status);
        err += std::string(" ") + kSupportLine1 + "\n " + kSupportLine2 + "\n " + kSupportAddress +
               "\n\n";
        info =
            format("\n[ CUDA FUNCTION ERROR ]\n\n  CUDA error in file [%s], line %i : %s [%d].\n",
                   name.c_str(), line, text.c_str(), status);
        info += std::string("  ") + kSupportLine1 + "\n  " + kSupportLine2 + "\n  " +
                kSupportAddress + "\n\n";
    }
    std::fputs(err.c_str(), stderr);
    std::fflush(stderr);
    info_append(info);
}

// Belongs directly after the launch: the status is taken from the runtime's last error, and a
// failure left by another call in between would be reported under this label.
void check_kernel_launch(const char* label, const char* file, int line) {
    if (gpu_error_flag.load()) return;
    platform::GpuRuntime& rt = platform::gpu_runtime();
    const int status = rt.getLastError();
    if (status != 0) {
        bool expected = false;
        if (!gpu_error_flag.compare_exchange_strong(expected, true)) return;
        set_leak_report(false);
        int device = -1;
        // The device number is for the message only; -1 stands for a failed query, which must not
        // hide the launch error itself.
        if (rt.getDevice(device) != 0) device = -1;
        const std::string name(source_file_name(file ? file : ""));
        const std::string text = rt.errorString(status);
        const std::string body =
            format("CUDA error [device %d]: %s in file <%s>, line %i : %s [%d].", device, label,
                   name.c_str(), line, text.c_str(), status);
        const std::string err = " " + body + "\n " + kSupportLine1 + "\n " + kSupportLine2 + "\n " +
                                kSupportAddress + "\n\n";
        std::fputs(err.c_str(), stderr);
        std::fflush(stderr);
        info_append("\n[ CUDA KERNEL ERROR ]\n\n  " + body + "\n  " + kSupportLine1 + "\n  " +
                    kSupportLine2 + "\n  " + kSupportAddress + "\n\n");
        return;
    }
    // Kernels run asynchronously, so a fault during execution would otherwise surface at some
    // later call. Waiting here ties it to this file and line, at the cost of running host and
    // device in turn.
    if (debug_option_enabled(kDebugKernelSync))
        check_cuda_status(rt.deviceSynchronize(), 0, file, line);
}

void exit_on_gpu_error() {
    if (!gpu_error_flag.load()) return;
    // The hook runs before std::exit, while static objects still exist. Exit handlers, such as the
    // leak report, follow it.
    if (final_output) final_output();
    std::fflush(stdout);
    std::exit(1);
}

void gpu_final_output_install(GpuFinalOutput hook) {
    final_output = hook;
}

void set_debug_options(std::int32_t mask) {
    debug_mask = mask;
    // The function-local static is initialised once, so setting the mask repeatedly still
    // registers a single exit report.
    if (mask & kDebugLeaks) {
        set_leak_report(true);
        // The reports list what the modules did not release, so they run at process exit.
        static const bool registered = std::atexit(report_leaks) == 0;
        (void)registered;
    }
}

bool debug_option_enabled(std::int32_t bit) {
    return (debug_mask.load() & bit) != 0;
}
std::int32_t debug_options() {
    return debug_mask.load();
}

// The path is a plain string without a lock, and any thread that reports an error reads it; set it
// before such threads run.
void set_gpu_info_path(const std::string& path) {
    info_path = path;
}
const std::string& gpu_info_path() {
    return info_path;
}

// The installed output hook stays in place, as does the leak report setting.
void gpu_errors_reset() {
    gpu_error_flag = false;
    debug_mask = 0;
    info_path.clear();
}

namespace {
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void GpuTimer::start(int kind) {
    if (kind < 0 || kind > 2) return;
    slots_[static_cast<std::size_t>(kind)].startNs = now_ns();
}

// Adds the time since the last start of the same kind; the kinds have separate slots, so their
// intervals may overlap.
void GpuTimer::stop(int kind) {
    if (kind < 0 || kind > 2) return;
    Slot& s = slots_[static_cast<std::size_t>(kind)];
    s.stopNs = now_ns();
    // The subtraction is done in 64-bit integers before the conversion, because a float keeps
    // about seven digits and would lose short intervals in a large clock value. A difference of
    // 250000000 ns gives 0.25 s.
    const float elapsed = static_cast<float>(s.stopNs - s.startNs) * 1e-9f;
    if (elapsed > 0) s.seconds += elapsed;
}

float GpuTimer::total() const {
    return slots_[1].seconds + slots_[0].seconds + slots_[2].seconds;
}

void GpuTimer::printRow(bool toFile, const char* label) const {
    // The columns run total, compute, send, receive, which is not the slot order of total().
    const double t = total(), c = slots_[0].seconds, s = slots_[1].seconds, r = slots_[2].seconds;
    if (toFile) {
        if (std::FILE* f = std::fopen(path_.c_str(), "a")) {
            std::fprintf(f, "   %-21s%10.3f  %10.3f  %10.3f  %10.3f\n", label, t, c, s, r);
            std::fclose(f);
        }
        return;
    }
    std::printf("  %-21s%10.3f  %10.3f  %10.3f  %10.3f\n", label, t, c, s, r);
}

} // namespace tervane::gpu
