/*
 * Checks the texts that failing GPU calls leave on stderr and in an info file, using host devices
 * in place of a graphics card. The fixture points the library at an info file of its own; the
 * tests feed status codes to the check functions and compare both texts with the exact wording
 * expected. The error flag and the info path are shared state, so a test that provokes another
 * reported error first installs a fresh device setup with use(), and sets the path again if it
 * goes on to read the file.
 */
#include "core/gpu_errors.hpp"

#include "core/gpu_api.hpp"
#include "support/host_devices.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tervane;
using namespace tervane::gpu;

namespace {

class GpuErrors : public tervane::testing_support::HostDevices {
  protected:
    void SetUp() override {
        HostDevices::SetUp();
        // The process id in the name keeps test processes that run at the same time from sharing a
        // file.
        info = std::filesystem::temp_directory_path() /
               ("gpu_errors_" + std::to_string(::getpid()) + ".info");
        // Several tests compare the report from its first byte, so nothing left by an earlier run
        // may still be in the file.
        std::filesystem::remove(info);
        set_gpu_info_path(info.string());
    }
    void TearDown() override {
        std::filesystem::remove(info);
        HostDevices::TearDown();
    }
    // A file that does not exist yields an empty string, so a report that was never written fails
    // the comparison instead of throwing.
    std::string infoText() const {
        std::ifstream in(info);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path info;
};

TEST_F(GpuErrors, OnlyTheFirstFailureIsReported) {
    ::testing::internal::CaptureStderr();
    // Status 0 is success and must leave the flag clear; otherwise the real failure below would
    // not count as the first.
    check_cuda(0, "a.cpp", 1);
    EXPECT_FALSE(gpu_error_flag);
    check_cuda(1, "engine/gpu/first.cpp", 11);
    check_cuda(101, "engine/gpu/second.cpp", 22);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the very start, so this is a starts-with test that
    // tolerates further output after the message.
    EXPECT_EQ(err.rfind(" CUDA error in file [first.cpp], line 11 : invalid argument [1].\n", 0),
              0u)
        << err;
    EXPECT_EQ(err.find("second"), std::string::npos);
    const std::string text = infoText();
    EXPECT_EQ(text.rfind("\n[ CUDA FUNCTION ERROR ]\n\n  CUDA error in file [first.cpp], line 11 : "
                         "invalid argument [1].\n",
                         0),
              0u)
        << text;
    EXPECT_TRUE(gpu_error_flag);
}

TEST_F(GpuErrors, ExitAfterAnErrorRunsTheFinalOutputAndEndsWithOne) {
    exit_on_gpu_error(); // flag clear: returns
    // Static, so that the lambda can reach it without a capture.
    static int finals = 0;
    gpu_final_output_install([] {
        ++finals;
        std::fputs("final output\n", stderr);
    });
    check_cuda(1, "a.cpp", 1);
    // The exit happens in a child process, so the test itself goes on. The pattern is matched
    // against the child's stderr, which is why the installed function prints there.
    EXPECT_EXIT(exit_on_gpu_error(), ::testing::ExitedWithCode(1), "final output");
    // Takes the function out again so that it does not stay installed for later tests.
    gpu_final_output_install(nullptr);
}

// Sizes below 1 MiB appear in KB, others in MB: 524288 / 1024 gives 512 KB, while 3 << 20 =
// 3145728 bytes gives 3 MB. With kDebugNoPinned the paged-locked line must be absent from the
// report.
TEST_F(GpuErrors, AllocationReportShowsKilobytesBelowOneMebibyte) {
    const struct {
        std::uint64_t deviceBytes;
        std::int32_t debug;
        const char* deviceLine;
        bool pagedLocked;
    } cases[] = {
        {524288, 0, "         GPU memory allocated:    512 KB\n", true},
        {3u << 20, 0, "         GPU memory allocated:      3 MB\n", true},
        {3u << 20, kDebugNoPinned, "         GPU memory allocated:      3 MB\n", false},
    };
    for (const auto& c : cases) {
        // Only the first failure is reported, so each case needs a fresh setup before it provokes
        // its own.
        use(tervane::testing_support::host_setup(1));
        set_gpu_info_path(info.string());
        std::filesystem::remove(info);
        set_debug_options(c.debug);
        // This live allocation is what the report must show as allocated device memory; it is
        // freed only after the text has been checked.
        void* p = device_alloc(c.deviceBytes, 1, "a.cpp", 1);
        ::testing::internal::CaptureStderr();
        // 5 << 20 bytes is the size of the failed request, reported as 5 MB apart from the memory
        // already held.
        check_cuda_status(2, 5u << 20, "C:/src\\gpu_module.cpp", 77);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  " Error: Unable to allocate GPU memory\n");
        const std::string text = infoText();
        EXPECT_NE(text.find("\n[ CUDA MEMORY ALLOCATION ERROR ]\n\n"
                            "  Error: Unable to allocate enough memory or other resources.\n"
                            "         Termination at [gpu_module.cpp], line 77.\n\n"
                            "  Info:  Attempted to allocate 5 MB.\n\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(c.deviceLine), std::string::npos) << text;
        EXPECT_NE(text.find("         Host memory allocated:     0 KB\n"), std::string::npos);
        // Comparing the search result with the expected flag covers both the presence and the
        // absence of the line.
        EXPECT_EQ(text.find("         Paged-locked memory:       0 KB\n\n") != std::string::npos,
                  c.pagedLocked)
            << text;
        device_free(p, "a.cpp", 2);
    }
}

TEST_F(GpuErrors, DriverAndImageStatusesHaveTheirOwnMessages) {
    platform::HostDeviceSetup setup = tervane::testing_support::host_setup(1);
    // CUDA encodes a version as 1000 x major + 10 x minor, so 11040 reads as 11.4 and 12020 as
    // 12.2 in the message.
    setup.driverVersion = 11040;
    setup.runtimeVersion = 12020;
    use(setup);
    set_gpu_info_path(info.string());
    ::testing::internal::CaptureStderr();
    check_cuda(35, "a.cpp", 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind(" Error: This software requires a newer version of the graphics driver.\n"
                        "        Current driver supports CUDA 11.4, required is 12.2.\n",
                        0),
              0u)
        << err;
    // This report starts directly with its heading, without the leading blank line of the
    // function, kernel and memory reports.
    EXPECT_EQ(infoText().rfind("[ CUDA ERROR ]\n\n Error: This software requires", 0), 0u);

    use(tervane::testing_support::host_setup(1));
    ::testing::internal::CaptureStderr();
    check_cuda(209, "a.cpp", 1);
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        " Error: The selected GPU is not supported. We no longer support graphics cards with\n"
        "        compute capability 2.X or lower as they are no longer supported by "
        "Nvidia.\n\n");
}

TEST_F(GpuErrors, KernelSyncTurnsAFailedWaitIntoAFunctionError) {
    // With this option check_kernel_launch also waits for the device, so a fault planted in the
    // wait surfaces as a function error and not as a kernel error.
    set_debug_options(kDebugKernelSync);
    platform::host_device_fault("deviceSynchronize", 700);
    ::testing::internal::CaptureStderr();
    check_kernel_launch("kernel_x", "k.cu", 5);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gpu_error_flag);
    EXPECT_NE(infoText().find("[ CUDA FUNCTION ERROR ]"), std::string::npos);

    use(tervane::testing_support::host_setup(1));
    set_gpu_info_path(info.string());
    std::filesystem::remove(info);
    // The fault is planted before the launch is noted, so that this launch is the one that fails;
    // the check then names the kernel and the device.
    platform::host_device_fault("launch", 98);
    platform::host_device_note_launch();
    ::testing::internal::CaptureStderr();
    check_kernel_launch("kernel_vector_add", "engine/gpu/vector_operations.cpp", 9);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind(
                  " CUDA error [device 0]: kernel_vector_add in file <vector_operations.cpp>, line "
                  "9 : unknown error [98].\n",
                  0),
              0u);
    EXPECT_EQ(infoText().rfind(
                  "\n[ CUDA KERNEL ERROR ]\n\n  CUDA error [device 0]: kernel_vector_add", 0),
              0u);
}

TEST(GpuErrorText, SourceNameIsTheLastComponent) {
    const struct {
        const char* path;
        // A backslash takes precedence over a slash wherever it stands: a\b/c.cu is cut after the
        // backslash and keeps b/c.cu. Slashes count only in a path without a backslash.
        const char* name;
    } cases[] = {{"a/b\\c.cu", "c.cu"},
                 {"a\\b/c.cu", "b/c.cu"},
                 {"x/y/z.cpp", "z.cpp"},
                 {"plain.cpp", "plain.cpp"}};
    for (const auto& c : cases)
        EXPECT_EQ(source_file_name(c.path), c.name) << c.path;
}

TEST(GpuTimerRows, OtherKindsChangeNothingAndRowsKeepTheirColumns) {
    GpuTimer t("unused.info");
    // Kind 3 is not a timed kind: starting and stopping it must add nothing, so the total equals
    // the time of kind 0 alone.
    t.start(3);
    t.stop(3);
    t.start(0);
    t.stop(0);
    EXPECT_EQ(t.accumulated(3), 0.0f);
    EXPECT_GE(t.accumulated(0), 0.0f);
    EXPECT_EQ(t.total(), t.accumulated(0));
    GpuTimer idle;
    ::testing::internal::CaptureStdout();
    idle.printRow(false, "Contact");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "  Contact                   0.000       0.000       0.000       0.000\n");
}

} // namespace
