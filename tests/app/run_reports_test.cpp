/*
 * Checks the reports a run gives at its start, on the console and in the echo file, and the list
 * of output files. Each echo test names the output folder, derives the file names from it, opens
 * the echo files and only then switches the echo on. Console text is captured around the calls,
 * while the echo is read back from disk after its unit is closed. Switches, counts and the lane
 * width are global, so the tests put them back at the end.
 */
#include "app/engine_reset.hpp"
#include "model/gpu_phases.hpp"
#include "model/feature_counts.hpp"
#include "app/run_reports.hpp"
#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/lane_width.hpp"
#include "core/result_files.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace tervane;
using tervane::testing::ScopedCwd;
using tervane::testing::slurp;
using tervane::testing::TempDir;

TEST(RunReports, MemoryLinesAndOsText) {
    // The number is cut, not rounded, and set right in six columns: 12.7 gives four blanks and 12.
    // Seven digits do not fit, so six asterisks take their place.
    EXPECT_EQ(memory_line("Used CPU memory:", 12.7f, " MB"), " Used CPU memory:    12 MB");
    EXPECT_EQ(memory_line("Used GPU memory:", 1234567.0f, " MB"), " Used GPU memory:****** MB");
    const std::string os = os_version_text();
    EXPECT_FALSE(os.empty());
    EXPECT_LE(os.size(), 29u);
}

TEST(RunReports, EchoBlocksAndOutputList) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    engine_reset();
    output_folder = dir.str();
    result_file_names();
    ASSERT_TRUE(echo_files_open(false));
    echo_enabled = 1;
    banner_print();
    // Contact has both its switch and a count, so it stays on. The echo must show what is left
    // after the report has checked the switches against the model.
    gpu_phase_switches[kGpuContact] = 1;
    contact_count = 2;
    gpu_phase_switches[kGpuTimeIntegration] = 1; // no cubic hexahedra, no mass scaling: off
    ::testing::internal::CaptureStdout();
    memory_report(0);
    gpu_acceleration_report();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.rfind(" Used CPU memory:", 0), 0u);
    // The GPU table belongs to the echo alone.
    EXPECT_EQ(console.find("GPU"), std::string::npos);
    EXPECT_EQ(gpu_element_switch, 0); // no solid element at all

    io::unit_open(100, "result_with_a_rather_long_name_beyond_forty.out", io::OpenMode::Replace);
    io::unit_open(101, "b.out", io::OpenMode::Replace);
    // Called while units 100 and 101 are open; the echo files, open too, must not be listed.
    list_out_write();
    io::unit_close(100, true);
    io::unit_close(101, true);
    // Closing writes out buffered text, which the read below depends on.
    io::unit_close(kEchoUnit);
    io::unit_close(kBinaryInfoUnit);

    const std::string echo = slurp(dir.str() + "/tervane.info");
    EXPECT_NE(echo.find("\n TERVANE Solver, version 11.0.2 (build 5791) ["), std::string::npos);
    EXPECT_NE(echo.find("[ MEMORY USAGE ]\n\n  CPU: 0 MB\n\n[ GPU ACCELERATION ]\n\n"
                        "  Time integration            off\n"
                        "  Element processing          off\n"
                        "  Stress update               off\n"
                        "  Contact                     on\n"
                        "  Discrete particle           off\n"
                        "  Surface SPH                 off\n"
                        "  CFD                         off\n\n"),
              std::string::npos)
        << echo;
    // Names take a field of 40 characters: the long one is cut after "beyond_fo", and the five of
    // "b.out" are filled up with 35 blanks.
    EXPECT_EQ(slurp("list_out.txt"),
              "result_with_a_rather_long_name_beyond_fo\nb.out" + std::string(35, ' ') + "\n");
    engine_reset();
}

// Under the thread line, the console names the kernels that run narrower than the run's width
// and the echo lists every kernel's width; with a width forced, or where every kernel takes the
// widest, the thread line stands alone.
TEST(RunReports, ThreadReportSaysWhichKernelsRunNarrower) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    engine_reset();
    output_folder = dir.str();
    result_file_names();
    ASSERT_TRUE(echo_files_open(false));
    echo_enabled = 1;
    // Depends on the machine, so the expected texts below are built from it.
    const std::int32_t widest = lane_width_offered();
    const std::string narrower =
        widest == 8 ? " SIMD lanes: 4 in the hexahedron strain update, tetrahedron deformation "
                      "gradients, elastic update, Johnson-Cook update, metal update, "
                      "explosive initiation update\n"
                    : "";
    // 0 leaves the choice of width free and has to come first, as the echo check looks at the
    // first block. If the widest is 1, the last two passes are the same.
    for (const std::int32_t forced : {0, 1, widest}) {
        SCOPED_TRACE(forced);
        lane_width_select(forced);
        ::testing::internal::CaptureStdout();
        thread_report(3);
        const std::string console = ::testing::internal::GetCapturedStdout();
        const std::string lines = forced == 0 ? narrower : "";
        EXPECT_EQ(lane_kernel_lines(), lines);
        // The empty line at the end is there with or without the kernel line.
        EXPECT_EQ(console, thread_line(3, forced == 0 ? widest : forced) + "\n" + lines + "\n");
    }
    // The selected width outlasts the loop, so the free choice is restored for later tests.
    lane_width_select(0);
    io::unit_close(kEchoUnit);
    io::unit_close(kBinaryInfoUnit);
    const std::string echo = slurp(dir.str() + "/tervane.info");
    // The pass forced to the widest echoes these same lines, but without a kernel list after them.
    const std::string block =
        "[ THREADS ]\n\n  Threads used: 3\n  SIMD lanes:   " + std::to_string(widest) + "\n";
    // The six kernels at 4 are those the console line names.
    const std::string kernels = "    hexahedron deformation gradients:   8\n"
                                "    hexahedron strain update:           4\n"
                                "    hexahedron forces:                  8\n"
                                "    tetrahedron deformation gradients:  4\n"
                                "    tetrahedron strain update:          8\n"
                                "    tetrahedron forces:                 8\n"
                                "    elastic update:                     4\n"
                                "    Johnson-Cook update:                4\n"
                                "    metal update:                       4\n"
                                "    explosive initiation update:        4\n\n";
    // The first block is the unforced run's.
    const auto first = echo.find(block);
    // Has to stop the test: adding to npos would wrap round and compare at a wrong place.
    ASSERT_NE(first, std::string::npos) << echo;
    // The list must follow the block directly; at other widths an empty line does.
    if (widest == 8)
        EXPECT_EQ(echo.compare(first + block.size(), kernels.size(), kernels), 0) << echo;
    else
        EXPECT_EQ(echo.compare(first + block.size(), 1, "\n"), 0) << echo;
    engine_reset();
}
